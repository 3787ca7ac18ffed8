// Reverse-debug watches: the check that the work-RAM write hooks hand every guest write to while watches
// are armed. Stand-in until the watch commands are built: no watch is ever armed by a command, and the
// check only counts the writes it was given.
// Threading: the check runs on the emulation thread; the armed flag is set by the server thread.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> g_rdb_watch_armed;
// A guest write (width 1: a byte, 2: a 16-bit value at offset and offset + 1) that an armed watch may
// park on.
void rdb_check_watch(uint32_t offset, uint32_t value, uint32_t width);
// Calls of rdb_check_watch since start (for tests).
uint64_t rdb_check_watch_calls_for_test();
