// Preloaded (LD_PRELOAD, after the address sanitizer's runtime) into the programs that the end-to-end tests
// start on a real display, in the sanitizer build only: keeps the system libraries that SDL opens and closes
// at run time loaded for the whole run, so that the leak report at exit can name them and their
// suppressions apply (support/leak_check.h). Our own code in those programs is leak-checked like the test
// programs. Runs once, before main, on the only thread there is.
#include <dlfcn.h>

#include "tests/support/leak_check.h"

namespace {

__attribute__((constructor)) void pin_system_libraries()
{
    for (const char *lib : testsupport::kPinnedLibraries)
        dlopen(lib, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
}

}  // namespace
