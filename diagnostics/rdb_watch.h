// Reverse-debug write watches and the polled watchpoints.
//
// Write watches: up to 16 {work-RAM offset, value or any}. The work-RAM write hooks hand every guest
// write to rdb_check_watch while watches are armed; the first matching watch holds the guest inside the
// write (after the byte is stored) and records who wrote what, for the `parked` query.
//
// Polled watchpoints: up to 8 work-RAM offsets whose byte is compared with the last value seen at every
// safe point of the emulation thread. A change prints a "[WATCH]" line and queues a push that the server
// thread sends to the connected client as {"watchpoint":{...}}. They never hold the guest.
//
// Threading: the server thread arms and clears (an entry is complete before the count or active flag
// that publishes it is raised, with release order); rdb_check_watch and the sampler run on the emulation
// thread; the parked capture is read by the server thread under the hold (the guest is held in the
// write then). The push queue has one producer (emulation thread) and one consumer (server thread).
#pragma once

#include <atomic>
#include <cstdint>

enum : uint32_t {
    kRdbWatchMax = 16,
    kWatchpointSlots = 8,
    kRdbNameField = 48,  // 47 characters and the terminating zero
    kRdbStackNames = 16,
    kWorkRamBytes = 0x20000,  // offsets at or beyond this are refused by the watch commands
    kWatchPushQueue = 256,
};

struct RdbWatch {
    std::atomic<int32_t> offset{0};
    std::atomic<int32_t> value{-1};  // -1: any value
};

struct RdbWatchTable {
    RdbWatch watches[kRdbWatchMax];
    std::atomic<int32_t> count{0};
};

// What a write watch saw when it held the guest. index is -1 while no watch holds it.
struct RdbParkedWatch {
    std::atomic<int32_t> index{-1};
    uint32_t offset = 0;
    uint32_t value = 0;
    uint32_t width = 0;
    char writer[kRdbNameField] = {};
    char stack[kRdbStackNames][kRdbNameField] = {};  // innermost last
    int32_t stack_count = 0;                         // names stored (at most 16)
    int32_t depth = 0;                               // the whole call-stack depth at the hit
};

struct WatchpointSlot {
    std::atomic<uint32_t> offset{0};
    uint8_t last = 0;
    std::atomic<int32_t> active{0};
};

extern std::atomic<int32_t> g_rdb_watch_armed;
extern RdbWatchTable g_rdb_watches;
extern RdbParkedWatch g_rdb_parked;
extern WatchpointSlot g_watchpoints[kWatchpointSlots];

// ---- write watches ----

// A guest write (width 1: a byte, 2: a 16-bit value at offset and offset + 1) that an armed watch may
// hold the guest on. Emulation thread.
void rdb_check_watch(uint32_t offset, uint32_t value, uint32_t width);
// Appends a watch (value -1: any) and arms the watches. Its index, or -1 when 16 are held.
int32_t rdb_watch_add(uint32_t offset, int32_t value);
// No watches, disarmed. A guest held in a write stays held.
void rdb_watch_clear();

// ---- polled watchpoints ----

// Activates the first inactive slot on offset with the byte now there as its last value (0 without
// work RAM). The slot, or -1 when all 8 are active. The caller holds the guest.
int32_t watchpoint_add(uint32_t offset);
// Deactivates the first active slot on offset: that slot, or -1 when none watches it.
int32_t watchpoint_remove(uint32_t offset);
// One sampling pass: each active slot whose byte changed prints its line and queues a push.
// Emulation thread, at its safe points.
void watchpoint_sample();
// The queued pushes, oldest first, each handed to send as one JSON line (without its line end).
// Server thread.
void watchpoint_send_pushes(void (*send)(const char *line));

// Forgets every write watch, watchpoint, queued push and the parked capture (the server starts or
// stops).
void rdb_watch_reset();

// ---- for tests ----
// Calls of rdb_check_watch since start.
uint64_t rdb_check_watch_calls_for_test();
