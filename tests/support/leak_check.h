// What the address sanitizer and its leak checker are told in every test program (support/test_defaults.cpp).
#pragma once

namespace testsupport {

// The leak scan runs at exit. The runtime's own record of the thread-local blocks that libraries loaded
// at run time ask for (__tls_get_addr) is not kept: once the GL driver has been loaded, unloaded and loaded
// again, that record can hold a range that is not memory at all, and the scan of it crashes the checker
// ("Tracer caught signal 11") after every test has passed. Those blocks are allocated by the dynamic
// loader, whose allocations the checker treats as reachable and scans, so what they point to is still
// found.
inline constexpr char kSanitizerOptions[] = "detect_leaks=1:intercept_tls_get_addr=0";

// One-off allocations inside system libraries that SDL loads at run time (D-Bus, Mesa, X11, ALSA,
// PulseAudio): not ours.
inline constexpr char kLeakSuppressions[] = "leak:libdbus-1.so\n"
                                            "leak:libGLX_mesa.so\n"
                                            "leak:libGLX.so\n"
                                            "leak:libEGL_mesa.so\n"
                                            "leak:swrast_dri.so\n"
                                            "leak:libLLVM\n"
                                            "leak:libX11.so\n"
                                            "leak:libsensors.so\n"
                                            "leak:libdrm\n"
                                            "leak:libelf.so\n"
                                            "leak:libpciaccess.so\n"
                                            "leak:libasound.so\n"
                                            "leak:libpulse\n";

// System libraries that SDL opens at run time and closes again at SDL_Quit. Their one-off allocations would
// then show up in the leak report under an unloaded module that no suppression can name (the GL driver's,
// for one, from the renderer probe that loads and unloads it before the game's window opens), so a process
// that is leak-checked on a real display keeps them loaded for its whole life (RTLD_NODELETE): the test
// programs themselves (test_support.cpp), and the programs the end-to-end tests start, through the
// preloaded module support/child_leak_check.cpp.
inline constexpr const char *kPinnedLibraries[] = {
    "libdbus-1.so.3",  "libGLX_mesa.so.0", "libGL.so.1",      "libEGL.so.1",     "libX11.so.6",
    "libXi.so.6",      "libXrandr.so.2",   "libXcursor.so.1", "libXext.so.6",    "libXss.so.1",
    "libudev.so.1",    "libasound.so.2",   "libpulse.so.0",   "libsensors.so.5", "libelf.so.1",
    "libpciaccess.so.0", "libdrm.so.2",    "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};

}  // namespace testsupport
