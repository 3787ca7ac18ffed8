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

}  // namespace testsupport
