// APU synchronisation: maps the guest CPU's master clock onto the audio unit's clock (the APU frame
// timeline), carries CPU writes to the four APU ports to the audio unit at the right APU cycle, brings
// the audio unit up to the CPU before a port read, keeps the fallback catch-up used while no timeline
// runs, and holds the port observers. Threading: emulation thread only; every step that runs or writes
// the audio unit holds RtlApuLock (the *_locked call expects its caller to hold it).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kApuCyclesPerFrame = 17088,          // APU cycles of one frame of 357,368 master clocks
    kApuSyncBudget = 1048576,            // most APU cycles one catch-up may run
    kApuPortObserverMax = 8,             // per observer table
    kApuPaceCheckMasterClocks = 1023,    // a pace check syncs once more than this has passed
    kApuWallClockCyclesPerMs = 1024,     // wall-clock catch-up while the host stops pulling audio
    kApuWallClockMaxMs = 32,
    kApuConsumerAliveMs = 249,
};

// The extended frame clock, in this order in the rollback residue (four little-endian u64).
struct ApuFrameClock {
    uint64_t start_master;   // CPU master clock at the current frame's start
    uint64_t start_apu;      // APU cycle at which the current frame began
    uint64_t end_apu;        // APU cycle at which the last completed frame ended
    uint64_t last_frame_apu; // length of the last completed frame in APU cycles
};
static_assert(std::endian::native == std::endian::little, "ApuFrameClock is stored as host bytes");
static_assert(sizeof(ApuFrameClock) == 32);
static_assert(offsetof(ApuFrameClock, start_apu) == 8);
static_assert(offsetof(ApuFrameClock, end_apu) == 16);
static_assert(offsetof(ApuFrameClock, last_frame_apu) == 24);

// Frame timeline (the frame loop, reset and rollback write these too).
extern uint8_t g_apu_frame_time_valid;     // the timeline is active: set at every frame start
extern uint64_t g_apu_frame_start_master;  // CPU master clock at the current frame's start
extern ApuFrameClock g_apu_frame_clock;
extern uint8_t g_extended_frame_timing;    // set by RtlEnableExtendedFrameTiming, never cleared
// Fallback catch-up: the pace estimate at the last catch-up, the master clock at the last sync.
extern uint64_t g_apu_last_sync_cycles;
extern uint64_t g_apu_last_sync_master;

// Write observer: (port address $2140-$217F, value); non-zero consumes the write (it never reaches
// the audio unit). Read observer: (port address, the byte read); it may rewrite the byte, and non-zero
// ends the walk. Both are called on the emulation thread; add and remove them there only.
typedef int (*RtlApuPortObserver)(uint16_t address, uint8_t value);
typedef int (*RtlApuPortReadObserver)(uint16_t address, uint8_t *value);

// A CPU write to an APU port ($2140-$217F; the port is address & 3). Takes the APU lock itself.
void RtlApuWrite(uint16_t address, uint8_t value);
// With the APU lock held: bring the audio unit up to the CPU's present master clock.
void rtl_sync_apu_to_cpu_locked();
// Outside the lock: sync when the CPU has run more than 1,023 master clocks since the last sync.
void rtl_apu_pace_check();
// The fallback accumulator (adds to the machine's catch-up debt) unless the interpreter drives the
// audio unit. Called with the APU lock held.
void rtl_accumulate_apu_catchup();

// Offers a value read from an APU port to the read observers; returns the byte as they left it.
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value);
// Offers a write to every write observer (all of them run); 1 when one of them consumed it.
int rtl_apu_port_observers_filter(uint16_t address, uint8_t value);
// 1 when added or already registered; 0 for null or a full table.
int RtlAddApuPortObserver(RtlApuPortObserver observer);
void RtlRemoveApuPortObserver(RtlApuPortObserver observer);
int RtlAddApuPortReadObserver(RtlApuPortReadObserver observer);
void RtlRemoveApuPortReadObserver(RtlApuPortReadObserver observer);

uint8_t rtl_apu_frame_timeline_active();
uint8_t rtl_apu_extended_frame_timing();
void RtlEnableExtendedFrameTiming();
// Length of the last frame in 60 Hz frames (extended timing with a measured frame), else 1.0.
double RtlLastFramePeriods();

// Frame loop steps. Begin: before the game's frame routine. End: after the frame counter has been
// advanced, skipped for speculative frames; takes the APU lock and runs the audio unit to the frame's
// end. Reset: the timeline's part of a runtime reset (clock zeroed, timeline inactive, estimates 0,
// start and sync masters = the CPU master clock); the frame counter is the caller's.
void rtl_apu_frame_timeline_begin();
void rtl_apu_frame_timeline_end();
void rtl_apu_timeline_reset();

// Either out pointer may be null; the flag is stored as 0 or 1.
void rtl_apu_snapshot_pacing(uint64_t *start_master, uint8_t *valid);
void rtl_apu_restore_pacing(uint64_t start_master, uint8_t valid);
// Frame-end catch-up totals, kept while CORVANE_PHASE_MS is set; either pointer may be null.
void rtl_apu_perf_snapshot(uint64_t *nanoseconds, uint64_t *calls);
// Nothing in this build.
void RtlNetplayAudioReset();
