// Linked into every test program: the environment every test runs in, whatever started it.
//  - SDL uses its dummy video and audio drivers unless a test asks for another (tests that need X
//    set the video driver with override priority and get DISPLAY from the Xvfb fixture);
//  - the sanitizers report leaks, except one-off allocations inside system libraries that SDL loads
//    at run time (D-Bus, Mesa, X11, ALSA/PulseAudio), which are not ours.
#include <cstdlib>

namespace {
struct TestEnvironmentDefaults {
    TestEnvironmentDefaults()
    {
        setenv("SDL_VIDEO_DRIVER", "dummy", 0);
        setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    }
} s_test_environment_defaults;
}  // namespace

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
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
}
