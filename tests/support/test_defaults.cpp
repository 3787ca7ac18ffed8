// Linked into every test program: the environment every test runs in, whatever started it.
//  - SDL uses its dummy video and audio drivers unless a test asks for another (tests that need X
//    set the video driver with override priority and get DISPLAY from the Xvfb fixture);
//  - the sanitizers report leaks, except one-off allocations inside system libraries that SDL loads
//    at run time (D-Bus, Mesa, X11, ALSA/PulseAudio), which are not ours (support/leak_check.h).
#include <cstdlib>

#include "tests/support/leak_check.h"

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
    return testsupport::kSanitizerOptions;
}

extern "C" const char *__lsan_default_suppressions()
{
    return testsupport::kLeakSuppressions;
}
