// Linked into every GoogleTest program: when the leak checker's exit scan is pointless or unsafe, the program
// ends without it.
//  - A run that only lists the tests (what ctest does to discover them, once per program) allocates nothing
//    the test runs do not, and the scan costs as much as the listing.
//  - A program that has loaded an OpenGL driver: Mesa's software driver keeps worker threads running until
//    the process is gone, and the leak checker stops every thread under a tracer at exit; with those threads
//    about, the tracer itself can crash ("Tracer caught signal 11"), failing a program whose tests all
//    passed. The address sanitizer stays on for everything the tests run; only the final scan is skipped.
// Every other program keeps the leak check.
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set when the test program has finished its run: the status its main() is about to return.
int s_program_status = -1;

// File-name parts of the libraries that bring a GL driver's threads into the process.
const char *const kGlDriverLibraries[] = {"_dri.so", "libGLX_mesa", "libEGL_mesa", "libLLVM", "libgallium"};

int note_gl_driver(struct dl_phdr_info *info, size_t, void *found)
{
    if (!info->dlpi_name)
        return 0;
    for (const char *part : kGlDriverLibraries) {
        if (strstr(info->dlpi_name, part)) {
            *static_cast<bool *>(found) = true;
            return 1;
        }
    }
    return 0;
}

bool gl_driver_loaded()
{
    bool found = false;
    dl_iterate_phdr(note_gl_driver, &found);
    return found;
}

class ProgramStatusRecorder : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest &unit) override { s_program_status = unit.Passed() ? 0 : 1; }
};

// Registered after the sanitizer runtime's own exit handler, so it runs before the leak scan.
void end_without_leak_scan_when_pointless_or_unsafe()
{
    if (GTEST_FLAG_GET(list_tests)) {
        fflush(stdout);
        _exit(0);
    }
    if (s_program_status < 0 || !gl_driver_loaded())
        return;
    fflush(stdout);
    fflush(stderr);
    _exit(s_program_status);
}

struct LeakScanExit {
    LeakScanExit()
    {
        testing::UnitTest::GetInstance()->listeners().Append(new ProgramStatusRecorder);
        atexit(end_without_leak_scan_when_pointless_or_unsafe);
    }
} s_leak_scan_exit;

}  // namespace
