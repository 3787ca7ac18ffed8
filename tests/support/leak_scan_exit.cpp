// Linked into every GoogleTest program: a run that only lists the tests (what ctest does to discover them,
// once per program) ends without the leak checker's exit scan: it allocates nothing the test runs do not, and
// the scan costs as much as the listing. Every run of tests keeps the scan, programs that drew with OpenGL
// included (support/leak_check.h says what keeps the scan safe there).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Registered after the sanitizer runtime's own exit handler, so it runs before the leak scan.
void end_listing_without_leak_scan()
{
    if (GTEST_FLAG_GET(list_tests)) {
        fflush(stdout);
        _exit(0);
    }
}

struct LeakScanExit {
    LeakScanExit() { atexit(end_listing_without_leak_scan); }
} s_leak_scan_exit;

}  // namespace
