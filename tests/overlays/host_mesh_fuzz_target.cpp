// libFuzzer target for the mesh loader (built only with clang; see CMakeLists.txt here). A contract
// breach aborts, so the fuzzer keeps the input.
#include <cstdlib>

#include "overlays/host_mesh_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (meshfuzz::fuzz_one_input(data, size) != 0)
        std::abort();
    return 0;
}
