// APU synchronisation on a whole machine: due cycles of port writes on the frame timeline (extended and
// plain), frame-end catch-up lengths, the boot ROM's $AA/$BB through the guest bus with and without a
// timeline, the fallback accumulator and its wall-clock cap, the pace check, both observer tables, and
// the APU lock shared by an audio-callback thread and the emulation thread.
#include "runtime/apu_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "console/apu.h"
#include "console/dsp.h"
#include "console/machine_fixture.h"
#include "console/spc.h"
#include "platform/platform_apu_lock.h"
#include "runtime/interp_bridge.h"
#include "runtime/register_dispatch.h"

namespace {

class ApuSyncTest : public machinetest::MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        g_extended_frame_timing = 0;
        g_interp_apu_driving = 0;
        snes_frame_counter = 0;
        g_cpu.master_cycles = 1000;
        rtl_apu_timeline_reset();
    }
    void TearDown() override
    {
        g_extended_frame_timing = 0;
        snes_frame_counter = 0;
        g_apu_frame_time_valid = 0;
        MachineTest::TearDown();
    }
    Apu *apu() { return snes->apu; }
    const ApuPortWrite &last_queued() { return apu()->portQueue[(apu()->queueTail - 1) & (kApuPortQueueSize - 1)]; }
    // Keeps the host's audio consumer looking alive, so the wall-clock watch adds nothing.
    void consumer_pulls() { apu()->dsp->ringRead += 1; }
};

// ---------------------------------------------------------------------------------------------------
// Frame timeline

TEST_F(ApuSyncTest, ExtendedTimelineDueCyclesFollowTheMasterClock)
{
    RtlEnableExtendedFrameTiming();
    ASSERT_EQ(rtl_apu_extended_frame_timing(), 1);
    g_apu_frame_clock.end_apu = 50000;  // where the last frame ended
    rtl_apu_frame_timeline_begin();
    ASSERT_EQ(rtl_apu_frame_timeline_active(), 1);
    EXPECT_EQ(g_apu_frame_clock.start_apu, 50000u);

    RtlApuWrite(0x2140, 0x11);
    EXPECT_EQ(apu()->lastGuest, 50000u);
    uint64_t first_due = last_queued().due;
    EXPECT_EQ(first_due, apu()->apuClock);

    g_cpu.master_cycles += 178684;
    RtlApuWrite(0x2141, 0x22);
    EXPECT_EQ(apu()->lastGuest, 50000u + 8544);
    EXPECT_EQ(last_queued().due - first_due, 8544u);
    EXPECT_EQ(apu_portQueueDepth(apu()), 2u);
    // Queued, not yet visible to the SPC700.
    EXPECT_EQ(apu()->cpuPorts[1], 0);

    // A sync delivers what is queued.
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    RtlApuUnlock();
    EXPECT_EQ(apu()->cpuPorts[0], 0x11);
    EXPECT_EQ(apu()->cpuPorts[1], 0x22);
    EXPECT_EQ(apu_portQueueDepth(apu()), 0u);

    // A clock below the frame start counts as the frame's first cycle.
    g_cpu.master_cycles = g_apu_frame_clock.start_master - 10;
    RtlApuWrite(0x2142, 0x33);
    EXPECT_EQ(apu()->lastGuest, 50000u);
}

TEST_F(ApuSyncTest, PlainTimelineNeverReachesTheNextFrame)
{
    snes_frame_counter = 3;
    rtl_apu_frame_timeline_begin();
    struct Case {
        uint64_t into_frame;
        uint64_t guest_cycle;
    } cases[] = {
        {0, 3 * 17088},
        {178684, 3 * 17088 + 8544},
        {357367, 3 * 17088 + 17087},
        {357368, 3 * 17088 + 17087},
        {5000000, 3 * 17088 + 17087},
    };
    uint64_t start = g_cpu.master_cycles;
    for (const Case &c : cases) {
        g_cpu.master_cycles = start + c.into_frame;
        RtlApuWrite(0x2142, 0x33);
        EXPECT_EQ(apu()->lastGuest, c.guest_cycle) << c.into_frame;
    }
    // A clock below the frame start wraps the unsigned distance and takes the clamp too.
    g_cpu.master_cycles = start - 1;
    RtlApuWrite(0x2142, 0x34);
    EXPECT_EQ(apu()->lastGuest, 3u * 17088 + 17087);
}

TEST_F(ApuSyncTest, FrameEndRunsAtLeastOneFrameAndOverrunsProportionally)
{
    RtlEnableExtendedFrameTiming();
    rtl_apu_frame_timeline_begin();
    RtlApuWrite(0x2140, 0x01);  // anchors the unit's time base at the frame's first cycle
    uint64_t clock0 = apu()->apuClock;

    g_cpu.master_cycles += 100000;
    snes_frame_counter += 1;
    rtl_apu_frame_timeline_end();
    EXPECT_EQ(apu()->apuClock - clock0, 17088u);
    EXPECT_EQ(g_apu_frame_clock.end_apu, 17088u);
    EXPECT_EQ(g_apu_frame_clock.last_frame_apu, 17088u);
    EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
    EXPECT_EQ(apu()->cpuPorts[0], 0x01);

    rtl_apu_frame_timeline_begin();
    EXPECT_EQ(g_apu_frame_clock.start_apu, 17088u);
    g_cpu.master_cycles += 714736;
    snes_frame_counter += 1;
    rtl_apu_frame_timeline_end();
    EXPECT_EQ(apu()->apuClock - clock0, 17088u + 34176);
    EXPECT_EQ(g_apu_frame_clock.last_frame_apu, 34176u);
    EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 2.0);
    EXPECT_EQ(RtlApuLockDepth(), 0);
}

TEST_F(ApuSyncTest, PlainFrameEndTargetsTheFrameCounter)
{
    rtl_apu_frame_timeline_begin();
    RtlApuWrite(0x2140, 0x01);
    uint64_t clock0 = apu()->apuClock;
    g_cpu.master_cycles += 20000;  // a short frame still ends at frame × 17,088
    snes_frame_counter = 1;
    rtl_apu_frame_timeline_end();
    EXPECT_EQ(apu()->apuClock - clock0, 17088u);
    EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
}

TEST_F(ApuSyncTest, ResetStopsTheTimelineAndPacingRoundTrips)
{
    rtl_apu_frame_timeline_begin();
    g_apu_frame_clock.end_apu = 77;
    g_apu_pace_cycles_estimate = 512;
    g_cpu.master_cycles = 123456;
    rtl_apu_timeline_reset();
    EXPECT_EQ(rtl_apu_frame_timeline_active(), 0);
    EXPECT_EQ(g_apu_frame_clock.end_apu, 0u);
    EXPECT_EQ(g_apu_frame_start_master, 123456u);
    EXPECT_EQ(g_apu_last_sync_master, 123456u);
    EXPECT_EQ(g_apu_pace_cycles_estimate, 0u);

    rtl_apu_restore_pacing(999, 7);
    uint64_t start = 0;
    uint8_t valid = 0;
    rtl_apu_snapshot_pacing(&start, &valid);
    EXPECT_EQ(start, 999u);
    EXPECT_EQ(valid, 1);
    rtl_apu_snapshot_pacing(nullptr, nullptr);
    rtl_apu_perf_snapshot(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// The boot ROM through the guest bus

// Polls $2140 the way a sound driver's loader does; the number of reads it took, or -1.
int poll_for_boot_rom(uint64_t clocks_per_read)
{
    for (int reads = 1; reads <= 4000; reads++) {
        g_cpu.master_cycles += clocks_per_read;
        if (cpu_read8(&g_cpu, 0x00, 0x2140) == 0xAA)
            return reads;
    }
    return -1;
}

TEST_F(ApuSyncTest, BootRomSignatureReadsThroughTheBusWithoutTimeline)
{
    EXPECT_GT(poll_for_boot_rom(40), 0);
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x2141), 0xBB);
    EXPECT_EQ(cpu_read16(&g_cpu, 0x80, 0x2140), 0xBBAA);
    EXPECT_EQ(RtlApuLockDepth(), 0);
}

TEST_F(ApuSyncTest, BootRomSignatureReadsThroughTheBusOnTheTimeline)
{
    // No port write has anchored the unit's time base yet: the first read does, and the unit then
    // follows the CPU's clock.
    rtl_apu_frame_timeline_begin();
    EXPECT_GT(poll_for_boot_rom(200), 0);
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x2141), 0xBB);
    EXPECT_EQ(snes->apuCatchupCycles, 0.0);
}

// ---------------------------------------------------------------------------------------------------
// Fallback accumulator and pace check

TEST_F(ApuSyncTest, FallbackAccumulatorCountsPortTouches)
{
    consumer_pulls();
    rtl_accumulate_apu_catchup();  // settles the estimate and the watch
    snes->apuCatchupCycles = 0;

    g_apu_pace_cycles_estimate += 7 * 256;  // seven APU-port accesses
    g_cpu.master_cycles = 4242;
    consumer_pulls();
    rtl_accumulate_apu_catchup();
    EXPECT_DOUBLE_EQ(snes->apuCatchupCycles, 2.0 * 7 * 256 / 7);
    EXPECT_EQ(g_apu_last_sync_cycles, g_apu_pace_cycles_estimate);
    EXPECT_EQ(g_apu_last_sync_master, 4242u);

    // The interpreter drives the unit itself: nothing accumulates.
    g_interp_apu_driving = 1;
    g_apu_pace_cycles_estimate += 256;
    consumer_pulls();
    rtl_accumulate_apu_catchup();
    EXPECT_DOUBLE_EQ(snes->apuCatchupCycles, 512.0);
    g_interp_apu_driving = 0;
}

TEST_F(ApuSyncTest, StoppedAudioOutputAddsAtMost32MillisecondsPerCatchup)
{
    rtl_accumulate_apu_catchup();
    // Let the consumer fall silent for longer than its 249 ms grace and the 32 ms cap.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rtl_accumulate_apu_catchup();
    snes->apuCatchupCycles = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    rtl_accumulate_apu_catchup();
    EXPECT_DOUBLE_EQ(snes->apuCatchupCycles, 32.0 * 1024);
}

TEST_F(ApuSyncTest, PaceCheckSyncsOnlyAfter1024MasterClocks)
{
    consumer_pulls();
    g_apu_last_sync_master = g_cpu.master_cycles;
    g_cpu.master_cycles += 5000;
    rtl_apu_pace_check();  // frame 0: never
    EXPECT_EQ(g_apu_last_sync_master, g_cpu.master_cycles - 5000);

    snes_frame_counter = 1;
    uint64_t base = g_cpu.master_cycles;
    g_apu_last_sync_master = base;
    g_cpu.master_cycles = base + 1023;
    rtl_apu_pace_check();
    EXPECT_EQ(g_apu_last_sync_master, base);
    g_cpu.master_cycles = base + 1024;
    rtl_apu_pace_check();
    EXPECT_EQ(g_apu_last_sync_master, base + 1024);
    EXPECT_EQ(RtlApuLockDepth(), 0);
}

// ---------------------------------------------------------------------------------------------------
// Observers

int s_calls[9];
template <int N>
int counting_observer(uint16_t, uint8_t value)
{
    s_calls[N] += 1;
    return N == 0 && value == 0xEE;  // observer 0 consumes $EE
}

TEST_F(ApuSyncTest, WriteObserversAllRunAndOneMayConsume)
{
    std::fill(std::begin(s_calls), std::end(s_calls), 0);
    ASSERT_EQ(RtlAddApuPortObserver(counting_observer<1>), 1);
    ASSERT_EQ(RtlAddApuPortObserver(counting_observer<0>), 1);
    ASSERT_EQ(RtlAddApuPortObserver(counting_observer<2>), 1);
    EXPECT_EQ(RtlAddApuPortObserver(counting_observer<0>), 1);  // already there: still one entry
    EXPECT_EQ(RtlAddApuPortObserver(nullptr), 0);

    RtlApuWrite(0x2143, 0xEE);
    EXPECT_EQ(apu()->cpuPorts[3], 0);
    RtlApuWrite(0x2143, 0x10);
    EXPECT_EQ(apu()->cpuPorts[3], 0x10);
    for (int n = 0; n < 3; n++)
        EXPECT_EQ(s_calls[n], 2) << n;

    EXPECT_EQ(RtlAddApuPortObserver(counting_observer<3>), 1);
    EXPECT_EQ(RtlAddApuPortObserver(counting_observer<4>), 1);
    EXPECT_EQ(RtlAddApuPortObserver(counting_observer<5>), 1);
    EXPECT_EQ(RtlAddApuPortObserver(counting_observer<6>), 1);
    EXPECT_EQ(RtlAddApuPortObserver(counting_observer<7>), 1);
    EXPECT_EQ(RtlAddApuPortObserver(counting_observer<8>), 0);  // the ninth

    // Removing one shifts the rest down and makes room again.
    RtlRemoveApuPortObserver(counting_observer<0>);
    RtlRemoveApuPortObserver(counting_observer<0>);  // not registered: ignored
    EXPECT_EQ(RtlAddApuPortObserver(counting_observer<8>), 1);
    RtlApuWrite(0x2143, 0xEE);
    EXPECT_EQ(apu()->cpuPorts[3], 0xEE);
    EXPECT_EQ(s_calls[0], 2);
    EXPECT_EQ(s_calls[8], 1);
    for (RtlApuPortObserver o : {counting_observer<1>, counting_observer<2>, counting_observer<3>,
                                 counting_observer<4>, counting_observer<5>, counting_observer<6>,
                                 counting_observer<7>, counting_observer<8>})
        RtlRemoveApuPortObserver(o);
    EXPECT_EQ(rtl_apu_port_observers_filter(0x2140, 0xEE), 0);
}

std::vector<int> s_read_order;
int read_add_one(uint16_t address, uint8_t *value)
{
    s_read_order.push_back(1);
    *value = (uint8_t)(*value + 1);
    return address == 0x2141;  // ends the walk for port 1
}
int read_double(uint16_t, uint8_t *value)
{
    s_read_order.push_back(2);
    *value = (uint8_t)(*value * 2);
    return 0;
}

TEST_F(ApuSyncTest, ReadObserversRewriteInOrderUntilOneStops)
{
    s_read_order.clear();
    ASSERT_EQ(RtlAddApuPortReadObserver(read_add_one), 1);
    ASSERT_EQ(RtlAddApuPortReadObserver(read_double), 1);
    EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 5), 12);
    EXPECT_EQ(rtl_apu_port_observers_read(0x2141, 5), 6);
    EXPECT_EQ(s_read_order, (std::vector<int>{1, 2, 1}));

    // The machine's byte read passes the port through them.
    apu()->spc->stopped = 1;
    apu()->smpPorts[2] = 0x20;
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x2142), 0x42);
    RtlRemoveApuPortReadObserver(read_add_one);
    RtlRemoveApuPortReadObserver(read_double);
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x2142), 0x20);
}

// ---------------------------------------------------------------------------------------------------
// The APU lock across threads

TEST_F(ApuSyncTest, AudioCallbackAndEmulationShareTheLockWithoutLosingWrites)
{
    RtlEnableExtendedFrameTiming();
    rtl_apu_frame_timeline_begin();
    const int kWrites = 3000;
    uint32_t tail0 = apu()->queueTail;
    std::atomic<bool> done{false};
    std::atomic<int> callbacks{0};
    std::atomic<int> bad_depth{0};

    // The host's audio callback: takes the mutex (nesting once, as a mix step that locks again would),
    // drains the S-DSP ring and lets go.
    std::thread audio([&] {
        while (!done.load()) {
            RtlApuLock();
            RtlApuLock();
            if (RtlApuLockDepth() != 2)
                bad_depth += 1;
            Dsp *dsp = apu()->dsp;
            dsp->ringRead = dsp->ringWrite;
            RtlApuUnlock();
            RtlApuUnlock();
            callbacks += 1;
            std::this_thread::yield();
        }
        if (RtlApuLockDepth() != 0)
            bad_depth += 1;
    });

    for (int k = 0; k < kWrites; k++) {
        g_cpu.master_cycles += 120;
        if (k % 3 == 0) {
            // A port read inside an outer lock: the sync and the write nest under it.
            RtlApuLock();
            rtl_sync_apu_to_cpu_locked();
            RtlApuWrite(0x2140, (uint8_t)k);
            RtlApuUnlock();
        } else {
            cpu_write8(&g_cpu, 0x00, 0x2140, (uint8_t)k);
            cpu_read8(&g_cpu, 0x00, 0x2141);
        }
        EXPECT_EQ(RtlApuLockDepth(), 0);
    }
    while (callbacks.load() < 10)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ(bad_depth.load(), 0);
    EXPECT_EQ(apu()->queueTail - tail0, (uint32_t)kWrites);
    RtlApuLock();
    ASSERT_EQ(apu_runUntilPortQueueEmpty(apu(), 0x1000000), 1);
    RtlApuUnlock();
    EXPECT_EQ(apu()->cpuPorts[0], (uint8_t)(kWrites - 1));
}

}  // namespace
