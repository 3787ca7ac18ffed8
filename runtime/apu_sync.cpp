// APU synchronisation: the guest CPU runs ahead of the audio unit and the audio unit is caught up when
// the CPU talks to it and at every frame's end. CPU time becomes APU time through the frame timeline
// (17,088 APU cycles per 357,368 master clocks); without a timeline a cycle debt is paid instead.
// Threading: emulation thread only. Write observers run before the APU lock is taken; everything that
// runs or writes the audio unit holds it, because the host's audio thread drains the S-DSP ring.
#include "runtime/apu_sync.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "console/trace_hooks.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_switches.h"
#include "platform/platform_time.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/overlay_funcs.h"

uint8_t g_apu_frame_time_valid = 0;
uint64_t g_apu_frame_start_master = 0;
ApuFrameClock g_apu_frame_clock = {};
uint8_t g_extended_frame_timing = 0;
uint64_t g_apu_last_sync_cycles = 0;
uint64_t g_apu_last_sync_master = 0;

static RtlApuPortObserver s_apu_port_observers[kApuPortObserverMax];
static uint32_t s_apu_port_observer_count = 0;
static RtlApuPortReadObserver s_apu_read_observers[kApuPortObserverMax];
static uint32_t s_apu_read_observer_count = 0;

// Wall-clock watch of the host's audio consumer.
static uint32_t s_watch_read_cursor = 0;
static uint64_t s_watch_cursor_moved_ms = 0;  // 0: never seen moving
static uint64_t s_watch_last_catchup_ms = 0;
static bool s_watch_have_catchup = false;

static uint64_t s_apu_boundary_calls = 0;
static uint64_t s_apu_boundary_ns = 0;

// ---------------------------------------------------------------------------------------------------
// CPU time on the APU clock

static uint64_t apu_cycles_of_master(uint64_t master_clocks)
{
    return master_clocks * kApuCyclesPerFrame / kSnesMasterClocksPerFrame;
}

// The APU cycle that the CPU's present master clock stands for.
static uint64_t guest_apu_cycle_now()
{
    uint64_t m = g_cpu.master_cycles;
    if (g_extended_frame_timing) {
        if (m < g_apu_frame_clock.start_master)
            return g_apu_frame_clock.start_apu;
        return g_apu_frame_clock.start_apu + apu_cycles_of_master(m - g_apu_frame_clock.start_master);
    }
    // The offset is clamped inside the frame: a CPU that overran its frame (or whose clock sits below
    // the frame start, which wraps the unsigned difference) never reaches the next frame's first cycle.
    uint64_t into_frame = std::min<uint64_t>(m - g_apu_frame_start_master, kSnesMasterClocksPerFrame - 1);
    uint64_t frame_base = (uint64_t)((int64_t)snes_frame_counter * (int64_t)kApuCyclesPerFrame);
    return frame_base + apu_cycles_of_master(into_frame);
}

// The audio unit learns its time base from the first queued port write. Code that polls the ports
// before writing any (a driver waiting for the boot ROM's $AA/$BB) would otherwise never see the unit
// move on the timeline, so a sync anchors the time base at the present guest cycle when it has none.
static void anchor_time_base_if_unset(Apu *apu, uint64_t guest_cycle)
{
    if (apu->timeBaseValid)
        return;
    apu->anchorGuest = guest_cycle;
    apu->anchorApu = apu->apuClock;
    apu->lastGuest = guest_cycle;
    apu->timeBaseValid = 1;
}

// ---------------------------------------------------------------------------------------------------
// Fallback accumulator

// CORVANE_APU_TOUCH_CYCLES per 256 CPU clocks; 1 when unset or not positive.
static double touch_scale()
{
    double scale = g_switches.apu_touch_cycles / 256.0;
    return scale > 0.0 ? scale : 1.0;
}

// When the host's audio output stops pulling samples, the S-DSP ring fills and nothing else keeps the
// audio unit moving: it is then advanced by wall-clock time, 1,024 APU cycles per millisecond.
static void wall_clock_watch(Snes *snes)
{
    uint64_t now = corvane_host_now_ns() / 1000000u;
    if (rtl_overlay_runahead_active()) {
        s_watch_last_catchup_ms = now;
        s_watch_have_catchup = true;
        trace_pace(1, 0);
        return;
    }
    uint32_t cursor = snes->apu->dsp->ringRead;
    bool alive;
    if (cursor != s_watch_read_cursor) {
        s_watch_read_cursor = cursor;
        s_watch_cursor_moved_ms = now;
        alive = now != 0;
    } else {
        alive = s_watch_cursor_moved_ms != 0 && now - s_watch_cursor_moved_ms <= kApuConsumerAliveMs;
    }
    uint64_t added = 0;
    if (!alive && s_watch_have_catchup) {
        uint64_t elapsed = now > s_watch_last_catchup_ms ? now - s_watch_last_catchup_ms : 0;
        added = std::min<uint64_t>(elapsed, kApuWallClockMaxMs) * kApuWallClockCyclesPerMs;
        snes->apuCatchupCycles += (double)added;
    }
    s_watch_last_catchup_ms = now;
    s_watch_have_catchup = true;
    trace_pace(alive ? 1 : 0, added);
}

void rtl_accumulate_apu_catchup()
{
    if (g_interp_apu_driving != 0 || !g_snes)
        return;
    uint64_t delta = g_apu_pace_cycles_estimate - g_apu_last_sync_cycles;
    g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
    // Each APU-port access counts as touch-cycles CPU cycles; 2/7 of them become APU cycles.
    uint64_t cpu_cycles = (uint64_t)((double)delta * touch_scale());
    g_snes->apuCatchupCycles += 2.0 * (double)cpu_cycles / 7.0;
    g_apu_last_sync_master = g_cpu.master_cycles;
    wall_clock_watch(g_snes);
}

// ---------------------------------------------------------------------------------------------------
// Port writes and syncs

void RtlApuWrite(uint16_t address, uint8_t value)
{
    if (rtl_apu_port_observers_filter(address, value))
        return;
    if (!g_snes)
        return;
    Apu *apu = g_snes->apu;
    uint8_t port = address & 3;
    RtlApuLock();
    if (!g_apu_frame_time_valid) {
        rtl_accumulate_apu_catchup();
        snes_catchupApu(g_snes);
    }
    trace_cpu_port_write(port, value);
    if (g_apu_frame_time_valid) {
        uint64_t guest_cycle = guest_apu_cycle_now();
        // A full queue never drops a write: the unit runs until a slot frees up.
        while (!apu_schedulePortWrite(apu, port, value, guest_cycle))
            apu_cycle(apu);
    } else {
        apu_writePortNow(apu, port, value);
    }
    RtlApuUnlock();
}

void rtl_sync_apu_to_cpu_locked()
{
    if (!g_snes)
        return;
    if (!g_apu_frame_time_valid) {
        rtl_accumulate_apu_catchup();
        snes_catchupApu(g_snes);
        return;
    }
    Apu *apu = g_snes->apu;
    trace_audio_producer(1);
    uint64_t clock_before = apu->apuClock;
    uint64_t guest_cycle = guest_apu_cycle_now();
    anchor_time_base_if_unset(apu, guest_cycle);
    int ok = apu_runToGuestCycle(apu, guest_cycle, kApuSyncBudget);
    trace_audio_guest_sync(0, apu->apuClock - clock_before);
    trace_audio_producer(0);
    if (!ok)
        std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

void rtl_apu_pace_check()
{
    if (snes_frame_counter == 0)
        return;
    uint64_t m = g_cpu.master_cycles;
    if (m - g_apu_last_sync_master <= kApuPaceCheckMasterClocks)
        return;
    RtlApuLock();
    g_apu_last_sync_master = m;
    rtl_sync_apu_to_cpu_locked();
    RtlApuUnlock();
}

// ---------------------------------------------------------------------------------------------------
// Observers

uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value)
{
    uint8_t byte = value;
    for (uint32_t k = 0; k < s_apu_read_observer_count; k++) {
        if (s_apu_read_observers[k] && s_apu_read_observers[k](address, &byte))
            break;
    }
    return byte;
}

int rtl_apu_port_observers_filter(uint16_t address, uint8_t value)
{
    int consumed = 0;
    for (uint32_t k = 0; k < s_apu_port_observer_count; k++) {
        if (s_apu_port_observers[k] && s_apu_port_observers[k](address, value))
            consumed = 1;
    }
    return consumed;
}

template <typename Observer>
static int observer_add(Observer *table, uint32_t *count, Observer observer)
{
    if (!observer)
        return 0;
    for (uint32_t k = 0; k < *count; k++) {
        if (table[k] == observer)
            return 1;
    }
    if (*count >= kApuPortObserverMax)
        return 0;
    table[(*count)++] = observer;
    return 1;
}

template <typename Observer>
static void observer_remove(Observer *table, uint32_t *count, Observer observer)
{
    for (uint32_t k = 0; k < *count; k++) {
        if (table[k] != observer)
            continue;
        for (uint32_t j = k + 1; j < *count; j++)
            table[j - 1] = table[j];
        *count -= 1;
        table[*count] = nullptr;
        return;
    }
}

int RtlAddApuPortObserver(RtlApuPortObserver observer)
{
    return observer_add(s_apu_port_observers, &s_apu_port_observer_count, observer);
}

void RtlRemoveApuPortObserver(RtlApuPortObserver observer)
{
    observer_remove(s_apu_port_observers, &s_apu_port_observer_count, observer);
}

int RtlAddApuPortReadObserver(RtlApuPortReadObserver observer)
{
    return observer_add(s_apu_read_observers, &s_apu_read_observer_count, observer);
}

void RtlRemoveApuPortReadObserver(RtlApuPortReadObserver observer)
{
    observer_remove(s_apu_read_observers, &s_apu_read_observer_count, observer);
}

// ---------------------------------------------------------------------------------------------------
// Frame timeline

uint8_t rtl_apu_frame_timeline_active()
{
    return g_apu_frame_time_valid;
}

uint8_t rtl_apu_extended_frame_timing()
{
    return g_extended_frame_timing;
}

void RtlEnableExtendedFrameTiming()
{
    g_extended_frame_timing = 1;
}

double RtlLastFramePeriods()
{
    if (g_extended_frame_timing && g_apu_frame_clock.last_frame_apu != 0)
        return (double)g_apu_frame_clock.last_frame_apu / (double)kApuCyclesPerFrame;
    return 1.0;
}

void rtl_apu_frame_timeline_begin()
{
    uint64_t m = g_cpu.master_cycles;
    g_apu_frame_time_valid = 1;
    g_apu_frame_start_master = m;
    g_apu_frame_clock.start_master = m;
    // The end of the last frame is where this one starts on the APU clock.
    g_apu_frame_clock.start_apu = g_apu_frame_clock.end_apu;
}

static bool phase_timing_on()
{
    return g_switches.phase_ms;
}

// The APU cycle the audio unit must reach at this frame's end. With extended timing a frame is never
// shorter than 17,088 APU cycles, and one that overran its master-clock budget gives proportionally more.
static uint64_t frame_end_target()
{
    if (!g_extended_frame_timing)
        return (uint64_t)((int64_t)snes_frame_counter * (int64_t)kApuCyclesPerFrame);
    uint64_t m = g_cpu.master_cycles;
    uint64_t ran = m < g_apu_frame_clock.start_master ? 0 : apu_cycles_of_master(m - g_apu_frame_clock.start_master);
    uint64_t target = g_apu_frame_clock.start_apu + std::max<uint64_t>(ran, kApuCyclesPerFrame);
    g_apu_frame_clock.end_apu = target;
    g_apu_frame_clock.last_frame_apu = target - g_apu_frame_clock.start_apu;
    return target;
}

void rtl_apu_frame_timeline_end()
{
    if (!g_snes)
        return;
    bool timed = phase_timing_on();
    uint64_t started_ns = timed ? corvane_host_now_ns() : 0;
    Apu *apu = g_snes->apu;
    RtlApuLock();
    trace_audio_producer(1);
    uint64_t target = frame_end_target();
    uint64_t clock_before = apu->apuClock;
    int ok = apu_runToGuestCycle(apu, target, kApuSyncBudget);
    trace_audio_guest_sync(1, apu->apuClock - clock_before);
    trace_audio_producer(0);
    if (!ok)
        std::fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
    RtlApuUnlock();
    if (timed) {
        s_apu_boundary_ns += corvane_host_now_ns() - started_ns;
        s_apu_boundary_calls += 1;
    }
}

void rtl_apu_timeline_reset()
{
    uint64_t m = g_cpu.master_cycles;
    g_apu_frame_clock = ApuFrameClock{};
    g_apu_frame_start_master = m;
    g_apu_last_sync_master = m;
    g_apu_frame_time_valid = 0;
    g_main_cpu_cycles_estimate = 0;
    g_apu_pace_cycles_estimate = 0;
    g_apu_last_sync_cycles = 0;
}

// ---------------------------------------------------------------------------------------------------
// Snapshots of the pacing state

void rtl_apu_snapshot_pacing(uint64_t *start_master, uint8_t *valid)
{
    if (start_master)
        *start_master = g_apu_frame_start_master;
    if (valid)
        *valid = g_apu_frame_time_valid ? 1 : 0;
}

void rtl_apu_restore_pacing(uint64_t start_master, uint8_t valid)
{
    g_apu_frame_start_master = start_master;
    g_apu_frame_time_valid = valid ? 1 : 0;
}

void rtl_apu_perf_snapshot(uint64_t *nanoseconds, uint64_t *calls)
{
    if (nanoseconds)
        *nanoseconds = s_apu_boundary_ns;
    if (calls)
        *calls = s_apu_boundary_calls;
}

void RtlNetplayAudioReset() {}
