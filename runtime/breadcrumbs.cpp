// Breadcrumb ring. Any thread: the lock is a function-level static, so it exists before its first use
// whichever thread gets there first; the stderr echo runs after the lock is released, so echoes of
// different threads interleave only line by line.
#include "runtime/breadcrumbs.h"

#include "platform/platform_time.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <time.h>

// Breadcrumb number n lives in slot n % 160, so once 160 are written each new one overwrites the
// oldest.
static Breadcrumb s_ring[kHostReportRingSize];
// Total breadcrumbs written since the last reset; the ring holds min(total, 160) of them.
static uint32_t s_write_idx;
static bool s_have_base;
// Set by the first breadcrumb after start or reset; every stamp is milliseconds after it.
static uint64_t s_base_ms;

static std::mutex &bc_lock()
{
    static std::mutex lock;
    return lock;
}

static void bc_record(const char *message)
{
    uint32_t t;
    {
        std::lock_guard<std::mutex> guard(bc_lock());
        uint64_t now_ms = corvane_host_now_ns() / 1000000u;
        if (!s_have_base) {
            s_have_base = true;
            s_base_ms = now_ms;
        }
        t = (uint32_t)(now_ms - s_base_ms);
        Breadcrumb &slot = s_ring[s_write_idx % kHostReportRingSize];
        slot.t_ms = t;
        // "%s" keeps a message containing '%' literal; the copy is cut to 191 characters and
        // always terminated.
        std::snprintf(slot.msg, sizeof(slot.msg), "%s", message);
        s_write_idx += 1;
    }
    // Uses t copied under the lock: t = 12345 prints "[host +12.345s]".
    std::fprintf(stderr, "[host +%u.%03us] %s\n", t / 1000u, t % 1000u, message);
    std::fflush(stdout);
    std::fflush(stderr);
}

int host_report_breadcrumb(const char *format, ...)
{
    char message[kHostReportMessageMax + 1];
    va_list args;
    va_start(args, format);
    // A null format records an empty message.
    std::vsnprintf(message, sizeof(message), format ? format : "", args);
    va_end(args);
    bc_record(message);
    return 0;
}

uint32_t host_report_breadcrumb_count()
{
    std::lock_guard<std::mutex> guard(bc_lock());
    return s_write_idx;
}

bool host_report_breadcrumb_at(uint32_t index, Breadcrumb *out)
{
    std::lock_guard<std::mutex> guard(bc_lock());
    uint32_t held = s_write_idx < kHostReportRingSize ? s_write_idx : kHostReportRingSize;
    if (index >= held || !out)
        return false;
    // With 200 written, held is 160 and oldest is 40, so index 0 reads slot 40 % 160 = 40.
    uint32_t oldest = s_write_idx - held;
    *out = s_ring[(oldest + index) % kHostReportRingSize];
    return true;
}

uint32_t host_report_breadcrumbs_copy(Breadcrumb *out, uint32_t capacity, uint32_t *count)
{
    bool locked = false;
    // Up to 1000 tries 1 ms apart (about a second); if the lock never comes, the ring is read
    // without it.
    for (int tries = 0; tries < 1000 && !(locked = bc_lock().try_lock()); tries++) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    uint32_t total = s_write_idx;
    uint32_t held = total < kHostReportRingSize ? total : kHostReportRingSize;
    if (held > capacity)
        held = capacity;
    for (uint32_t i = 0; out && i < held; i++)
        out[i] = s_ring[(total - held + i) % kHostReportRingSize];
    if (locked)
        bc_lock().unlock();
    if (count)
        *count = total;
    // A null out copies nothing and returns 0, but *count is still filled.
    return out ? held : 0;
}

void host_report_breadcrumbs_reset()
{
    std::lock_guard<std::mutex> guard(bc_lock());
    std::memset(s_ring, 0, sizeof(s_ring));
    s_write_idx = 0;
    s_have_base = false;
    s_base_ms = 0;
}
