// Reverse-debug write watches and the polled watchpoints (see rdb_watch.h).
// Threading: emulation thread for the check and the sampler; the server thread arms, clears and sends
// the queued pushes.
#include "diagnostics/rdb_watch.h"

#include "console/snes.h"
#include "diagnostics/debug_server_internal.h"
#include "runtime/guest_call_stack.h"

#include <cstdio>
#include <cstring>
#include <string>

// Raised by rdb_watch_add only after the new entry and the count are stored. Lowered by
// rdb_watch_clear before the count is zeroed.
std::atomic<int32_t> g_rdb_watch_armed{0};
RdbWatchTable g_rdb_watches;
RdbParkedWatch g_rdb_parked;
WatchpointSlot g_watchpoints[kWatchpointSlots];

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;

struct WatchPush {
    uint32_t offset;
    uint8_t old_value, new_value;
    int32_t frame;
    const char *func;  // the call stack's name text (lives for the whole run) or null
};

// A ring with one producer and one consumer. head and tail are free-running counters, so tail -
// head is the number queued even after they wrap past 2^32, and a counter modulo 256 picks the
// slot. For example, head 0xFFFFFFFF and tail 1 give 2 queued.
struct PushQueue {
    WatchPush items[kWatchPushQueue];
    std::atomic<uint32_t> head{0};  // written by the consumer
    std::atomic<uint32_t> tail{0};  // written by the producer
};

PushQueue s_pushes;
std::atomic<uint64_t> s_checks{0};

// Copies at most 47 characters and always writes the terminating zero. A null text gives an empty
// name.
void copy_name(char *out, const char *text)
{
    size_t i = 0;
    if (text) {
        for (; i + 1 < kRdbNameField && text[i]; i++)
            out[i] = text[i];
    }
    out[i] = 0;
}

// Fills the capture from the call stack as it is now, then publishes it by its index.
void capture(int32_t index, uint32_t offset, uint32_t value, uint32_t width)
{
    RdbParkedWatch &p = g_rdb_parked;
    p.offset = offset;
    p.value = value;
    p.width = width;
    copy_name(p.writer, g_last_tirvo_func);
    // A negative stack top counts as depth 0. The depth is then clamped to the entries that
    // g_tirvo_stack can hold, and only the innermost names are copied. For example, held 20 gives
    // n 16, which copies entries 4 to 19, innermost last.
    int32_t depth = g_tirvo_stack_top;
    if (depth < 0)
        depth = 0;
    int32_t held = depth > kTirvoStackMax ? kTirvoStackMax : depth;
    int32_t n = held < (int32_t)kRdbStackNames ? held : (int32_t)kRdbStackNames;
    for (int32_t i = 0; i < n; i++)
        copy_name(p.stack[i], g_tirvo_stack[held - n + i]);
    p.stack_count = n;
    p.depth = depth;
    // Stored last with release order, so a reader that sees index >= 0 with acquire order also
    // sees the fields filled above.
    p.index.store(index, kRelease);
}

// Index of the first watch matching the write, with the offset and value it saw; -1 for none.
int32_t match(uint32_t offset, uint32_t value, uint32_t width, uint32_t *seen_offset, uint32_t *seen_value)
{
    // The acquire load pairs with the release store of the count in rdb_watch_add, so every entry
    // below count is complete. The clamp keeps the loop inside the array.
    int32_t count = g_rdb_watches.count.load(kAcquire);
    if (count > (int32_t)kRdbWatchMax)
        count = kRdbWatchMax;
    // Watches are tried in index order, and the first match wins.
    for (int32_t i = 0; i < count; i++) {
        const RdbWatch &w = g_rdb_watches.watches[i];
        int32_t want = w.value.load(kRelaxed);
        uint32_t at = (uint32_t)w.offset.load(kRelaxed);
        if (width == 1) {
            uint32_t byte = value & 0xFF;
            if (at == offset && (want == -1 || (uint32_t)want == byte)) {
                *seen_offset = offset;
                *seen_value = byte;
                return i;
            }
            continue;
        }
        // A 16-bit write matches a watch on offset when the watch wants any value or the whole
        // word. It matches a watch on offset + 1 when the watch wants the high byte. For example,
        // 0x1234 written at 0x100 matches {0x101, 0x12}, which reports offset 0x101 and value
        // 0x12.
        uint32_t word = value & 0xFFFF;
        if (at == offset && (want == -1 || (uint32_t)want == word)) {
            *seen_offset = offset;
            *seen_value = word;
            return i;
        }
        uint32_t high = word >> 8;
        if (at == offset + 1 && (want == -1 || (uint32_t)want == high)) {
            *seen_offset = offset + 1;
            *seen_value = high;
            return i;
        }
    }
    return -1;
}

}  // namespace

// ---- write watches ----

void rdb_check_watch(uint32_t offset, uint32_t value, uint32_t width)
{
    // Counted before the width check, so calls with a rejected width are counted too.
    s_checks.fetch_add(1, kRelaxed);
    if (width != 1 && width != 2)
        return;
    uint32_t seen_offset = 0, seen_value = 0;
    int32_t index = match(offset, value, width, &seen_offset, &seen_value);
    if (index < 0)
        return;
    // A park already asked for between frames is served there, as for breakpoints: the guest code of
    // the draw hook is never held half-way through a frame.
    if (g_dbg_run.paused.load())
        return;
    // The capture is published before paused is raised, so the server finds the record complete
    // once it sees the pause.
    capture(index, seen_offset, seen_value, width);
    g_dbg_run.paused.store(1);
    // Holds here, serving the client's holds, until a continue command clears the pause.
    debug_server_wait_if_paused();
    // Runs after a continue: the parked query then reports no holding watch.
    g_rdb_parked.depth = 0;
    g_rdb_parked.index.store(-1, kRelease);
}

int32_t rdb_watch_add(uint32_t offset, int32_t value)
{
    // Only the server thread appends, so a relaxed read of its own count is enough. Duplicate
    // watches are not rejected.
    int32_t count = g_rdb_watches.count.load(kRelaxed);
    if (count >= (int32_t)kRdbWatchMax)
        return -1;
    g_rdb_watches.watches[count].offset.store((int32_t)offset, kRelaxed);
    g_rdb_watches.watches[count].value.store(value, kRelaxed);
    g_rdb_watches.count.store(count + 1, kRelease);
    g_rdb_watch_armed.store(1, kRelease);
    return count;
}

void rdb_watch_clear()
{
    // The entries stay in the array and are overwritten by later adds.
    g_rdb_watch_armed.store(0, kRelease);
    g_rdb_watches.count.store(0, kRelease);
}

// ---- polled watchpoints ----

int32_t watchpoint_add(uint32_t offset)
{
    const uint8_t *ram = dbg_ram();
    uint32_t size = dbg_ram_size();
    for (uint32_t i = 0; i < kWatchpointSlots; i++) {
        WatchpointSlot &slot = g_watchpoints[i];
        if (slot.active.load(kRelaxed))
            continue;
        slot.offset.store(offset, kRelaxed);
        // Seeding last with the current byte means the first sample reports only later changes. An
        // offset past work RAM, or no RAM at all, seeds 0.
        slot.last = (ram && offset < size) ? ram[offset] : 0;
        slot.active.store(1, kRelease);
        return (int32_t)i;
    }
    return -1;
}

// Removes only the first matching slot. A second slot on the same offset stays active.
int32_t watchpoint_remove(uint32_t offset)
{
    for (uint32_t i = 0; i < kWatchpointSlots; i++) {
        WatchpointSlot &slot = g_watchpoints[i];
        if (slot.active.load(kRelaxed) && slot.offset.load(kRelaxed) == offset) {
            slot.active.store(0, kRelease);
            return (int32_t)i;
        }
    }
    return -1;
}

void watchpoint_sample()
{
    // RAM is looked up once per pass and only when some slot is active. Without RAM the whole pass
    // ends.
    const uint8_t *ram = nullptr;
    uint32_t size = 0;
    for (uint32_t i = 0; i < kWatchpointSlots; i++) {
        WatchpointSlot &slot = g_watchpoints[i];
        if (!slot.active.load(kAcquire))
            continue;
        if (!ram) {
            ram = dbg_ram();
            size = dbg_ram_size();
            if (!ram)
                return;
        }
        uint32_t offset = slot.offset.load(kRelaxed);
        // Out-of-range offsets are skipped and keep their last value.
        if (offset >= size)
            continue;
        uint8_t now = ram[offset];
        if (now == slot.last)
            continue;
        const char *func = g_last_tirvo_func;
        std::fprintf(stderr, "[WATCH] @%d 0x%x: %02x->%02x func=%s\n", snes_frame_counter, offset, slot.last, now,
                     func ? func : "?");
        uint32_t tail = s_pushes.tail.load(kRelaxed);
        // When 256 pushes are pending, the push is dropped. The line is still printed, and last
        // still advances, so the change is not reported again.
        if (tail - s_pushes.head.load(kAcquire) < kWatchPushQueue) {
            WatchPush &push = s_pushes.items[tail % kWatchPushQueue];
            push.offset = offset;
            push.old_value = slot.last;
            push.new_value = now;
            push.frame = snes_frame_counter;
            push.func = func;
            // The release store of tail publishes the fields written above to the consumer.
            s_pushes.tail.store(tail + 1, kRelease);
            dbg_wake_server();
        }
        slot.last = now;
    }
}

void watchpoint_send_pushes(void (*send)(const char *line))
{
    // Only the pushes queued when this call starts are drained. Later ones wait for the next call.
    uint32_t head = s_pushes.head.load(kRelaxed);
    uint32_t tail = s_pushes.tail.load(kAcquire);
    std::string func;
    std::string line;
    while (head != tail) {
        const WatchPush &push = s_pushes.items[head % kWatchPushQueue];
        char values[160];
        std::snprintf(values, sizeof(values),
                      "{\"watchpoint\":{\"addr\":\"0x%x\",\"old\":\"0x%02x\",\"new\":\"0x%02x\",\"frame\":%d,"
                      "\"func\":\"",
                      push.offset, push.old_value, push.new_value, push.frame);
        // The push is fully copied into line before head is released, so the producer may reuse
        // its slot while send runs. With a null send, the queue is drained without sending
        // anything.
        line = values;
        line += dbg_json_escape(push.func ? push.func : "?", func);
        line += "\"}}";
        head += 1;
        s_pushes.head.store(head, kRelease);
        if (send)
            send(line.c_str());
    }
}

void rdb_watch_reset()
{
    rdb_watch_clear();
    for (WatchpointSlot &slot : g_watchpoints)
        slot.active.store(0, kRelease);
    // Queued pushes are dropped by moving head up to tail.
    s_pushes.head.store(s_pushes.tail.load(kAcquire), kRelease);
}

uint64_t rdb_check_watch_calls_for_test()
{
    return s_checks.load();
}
