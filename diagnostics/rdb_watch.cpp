// Reverse-debug watch check, stand-in form: counts the writes it is handed and never parks.
// Threading: emulation thread.
#include "diagnostics/rdb_watch.h"

std::atomic<int32_t> g_rdb_watch_armed{0};

namespace {
std::atomic<uint64_t> s_checks{0};
}

void rdb_check_watch(uint32_t, uint32_t, uint32_t)
{
    s_checks.fetch_add(1, std::memory_order_relaxed);
}

uint64_t rdb_check_watch_calls_for_test()
{
    return s_checks.load();
}
