// The audio trace on its own, every hook called with the APU lock held as its callers hold it: drop runs
// and audibility, the port filters (overwrites, repeated reads, fresh values), the copy-outs and their
// oldest-record rule, the divergence figures, the WAV file (header field by field, the newest ring's
// worth, refused and failed writes) and the per-second statistics line with an injected clock.
#include <gtest/gtest.h>

#include "console/snes.h"
#include "diagnostics/audio_trace.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_files.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every hook of this file is called inside one of these, as the emulation thread calls them.
struct Locked {
    // The constructor takes the APU lock and the destructor releases it, so each braced block in
    // the tests below is one locked stretch; the block closes before stats() or a copy-out reads
    // the results, so those reads run outside the lock.
    Locked() { RtlApuLock(); }
    ~Locked() { RtlApuUnlock(); }
};

// Milliseconds the trace reads in place of a real clock, once SetUp installs injected_tick; the
// statistics tests step it to 1000, 1999, 2000 and so on, and each line they print starts with
// this value.
uint64_t s_tick = 0;
uint64_t injected_tick()
{
    return s_tick;
}

// SetUp installs the clock before the reset and arms after it, so every test starts from empty
// rings already at their full sizes; TearDown resets again and clears the tick source so nothing
// later reads s_tick.
class AudioTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_tick = 0;
        audio_trace_set_tick_source_for_test(injected_tick);
        audio_trace_reset_for_test();
        audio_trace_arm();  // the rings at their full sizes, as a client's audio command leaves them
    }
    void TearDown() override
    {
        audio_trace_reset_for_test();
        audio_trace_set_tick_source_for_test(nullptr);
    }

    // The default occupancy of 100 is the figure that shows up in the occupancy and hiwater
    // columns of the statistics lines.
    static void sample(int16_t left, int16_t right, bool dropped = false, uint32_t occupancy = 100)
    {
        Locked lock;
        audio_trace_on_sample(left, right, dropped ? 1 : 0, occupancy);
    }
    static void reg(uint8_t r, uint8_t v)
    {
        Locked lock;
        audio_trace_on_reg_write(r, v);
    }

    static AudioTraceStats stats()
    {
        AudioTraceStats s;
        audio_trace_get_stats(&s);
        return s;
    }

    // Copies from absolute index 0 into a buffer as large as the event ring, keeps only the n
    // records actually returned, then filters by kind; a kind of 0 keeps every record.
    static std::vector<AudioTraceEvent> events(uint8_t kind = 0)
    {
        std::vector<AudioTraceEvent> all(kAudioTraceEvents);
        uint32_t n = audio_trace_copy_events(0, kAudioTraceEvents, all.data(), nullptr);
        all.resize(n);
        std::vector<AudioTraceEvent> kept;
        for (const AudioTraceEvent &e : all)
            if (kind == 0 || e.kind == kind)
                kept.push_back(e);
        return kept;
    }
};

// Trace: drops on frames 0..9 form one run (aux 10, stamped 0); the register write ends it, frames
// 10 and 11 form a run of 2, the stored frame 12 ends that one, and frames 13..15 form a run of 3.
// That gives 16 frames produced and 15 dropped. The first check shows an open run's record already
// carries its current length.
TEST_F(AudioTraceTest, DroppedFramesFormRunsThatWritesAndStoredFramesEnd)
{
    for (int i = 0; i < 10; i++)
        sample(1, 1, true);
    std::vector<AudioTraceEvent> drops = events(kAudioEventDrop);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].aux, 10u);
    EXPECT_EQ(drops[0].sample, 0u) << "stamped with the frame that opened the run";
    EXPECT_EQ(stats().drop_runs, 1u);
    EXPECT_EQ(stats().dropped, 10u);

    // A register write between drops, or a stored frame, closes the run.
    reg(0x2C, 0);
    sample(1, 1, true);
    sample(1, 1, true);
    sample(1, 1, false);
    sample(1, 1, true);
    sample(1, 1, true);
    sample(1, 1, true);
    drops = events(kAudioEventDrop);
    ASSERT_EQ(drops.size(), 3u);
    EXPECT_EQ(drops[1].aux, 2u);
    EXPECT_EQ(drops[1].sample, 10u);
    EXPECT_EQ(drops[2].aux, 3u);
    EXPECT_EQ(drops[2].sample, 13u);
    AudioTraceStats s = stats();
    EXPECT_EQ(s.drop_runs, 3u);
    EXPECT_EQ(s.dropped, 15u);
    EXPECT_EQ(s.produced, 16u);
}

// The quiet band is a magnitude of 256 or less on both channels: (256, 256) and (200, -256) stay
// quiet, while 257 on either channel counts. The stored -32768 frame is not counted, because only
// dropped frames can be audible.
TEST_F(AudioTraceTest, OnlyDroppedFramesBeyondTheQuietBandAreAudible)
{
    struct Case {
        int16_t left, right;
        bool dropped;
        bool audible;
    };
    const Case cases[] = {
        {200, -256, true, false}, {0, 257, true, true},    {-257, 0, true, true},
        {256, 256, true, false},  {-32768, 0, false, false}, {32767, 32767, true, true},
    };
    for (const Case &c : cases) {
        uint64_t before = stats().dropped_audible;
        sample(c.left, c.right, c.dropped);
        EXPECT_EQ(stats().dropped_audible - before, c.audible ? 1u : 0u) << c.left << "," << c.right;
    }
}

// Four frames are produced but only those under the CPU or audio producer are split out (1 and 2);
// the last, under the none producer, counts only in the total. The high-water mark keeps 900
// although later reports are lower. Of the two key-on writes to 0x4C, only the non-zero one
// counts.
TEST_F(AudioTraceTest, ProducerAndOccupancyAreCounted)
{
    {
        Locked lock;
        audio_trace_set_producer(kAudioProducerCpu);
        audio_trace_on_sample(0, 0, 0, 300);
        audio_trace_set_producer(kAudioProducerAudio);
        audio_trace_on_sample(0, 0, 0, 900);
        audio_trace_on_sample(0, 0, 0, 20);
        audio_trace_set_producer(kAudioProducerNone);
        audio_trace_on_sample(0, 0, 0, 10);
        audio_trace_on_consume(0, 700, 5);
        audio_trace_on_output_underflow(4, 534);
        audio_trace_on_output_priming(7);
        audio_trace_on_fast_forward_discard(40, 3);
        audio_trace_on_pace(1, 1000);
        audio_trace_on_pace(0, 24);
        audio_trace_on_guest_sync(1, 500);
        audio_trace_on_guest_sync(0, 60);
        audio_trace_on_reg_write(0x4C, 1);
        audio_trace_on_reg_write(0x4C, 0);
    }
    AudioTraceStats s = stats();
    EXPECT_EQ(s.produced, 4u);
    EXPECT_EQ(s.produced_cpu, 1u);
    EXPECT_EQ(s.produced_audio, 2u);
    EXPECT_EQ(s.occupancy_highwater, 900u);
    EXPECT_EQ(s.occupancy_current, 3u);
    EXPECT_EQ(s.consumed, 700u);
    EXPECT_EQ(s.consume_calls, 1u);
    EXPECT_EQ(s.output_underflows, 1u);
    EXPECT_EQ(s.output_missing_frames, 534u);
    EXPECT_EQ(s.output_priming, 1u);
    EXPECT_EQ(s.fast_forward_discarded, 40u);
    EXPECT_EQ(s.pace_baseline_cycles, 1024u);
    EXPECT_EQ(s.pace_accumulate_calls, 2u);
    EXPECT_EQ(s.pace_consumer_active, 0u);
    EXPECT_EQ(s.guest_frame_sync_cycles, 500u);
    EXPECT_EQ(s.guest_read_sync_cycles, 60u);
    EXPECT_EQ(s.reg_writes, 2u);
    EXPECT_EQ(s.kon_writes, 1u) << "a key-on write of 0 keys nothing on";
    std::vector<AudioTraceEvent> consumes = events(kAudioEventConsume);
    ASSERT_EQ(consumes.size(), 1u);
    EXPECT_EQ(consumes[0].aux, 5u);
    // One consume of 700 frames sets the quantum to 700, and the sample clocks report the same 4
    // and 700 as the statistics.
    EXPECT_EQ(audio_trace_consume_quantum(), 700u);
    uint64_t produced = 0, consumed = 0;
    audio_trace_sample_clocks(&produced, &consumed);
    EXPECT_EQ(produced, 4u);
    EXPECT_EQ(consumed, 700u);
}

// Before any consume the quantum is already 534, and a consume of only 100 frames leaves it there,
// so it never drops below 534.
TEST_F(AudioTraceTest, ConsumeQuantumIsAtLeastOneFrameOfOutput)
{
    EXPECT_EQ(audio_trace_consume_quantum(), 534u);
    {
        Locked lock;
        audio_trace_on_consume(0, 100, 0);
    }
    EXPECT_EQ(audio_trace_consume_quantum(), 534u);
}

// A value applied to a port and then replaced by another apply before the audio CPU read it counts
// as one overwrite, unless the replaced value was 0. A read of 9 followed by applying 4 adds
// nothing. Only the two port writes count as cpu_port_writes; applies do not. Each case resets
// first so its counts stand alone.
TEST_F(AudioTraceTest, AValueReplacedBeforeTheAudioCpuReadItIsAnOverwriteUnlessItWasZero)
{
    struct Case {
        uint8_t first;
        uint64_t overwrites;
    };
    for (Case c : {Case{5, 1}, Case{0, 0}}) {
        audio_trace_reset_for_test();
        {
            Locked lock;
            audio_trace_on_cpu_port_write(1, c.first);
            audio_trace_on_cpu_port_apply(1, c.first);
            audio_trace_on_cpu_port_write(1, 9);
            audio_trace_on_cpu_port_apply(1, 9);
            // Read, then a new value: nothing was lost.
            audio_trace_on_spc_port_read(1, 9);
            audio_trace_on_cpu_port_apply(1, 4);
        }
        AudioTraceStats s = stats();
        EXPECT_EQ(s.cpu_port_overwrites[1], c.overwrites) << "first value " << (int)c.first;
        EXPECT_EQ(s.cpu_port_overwrites[0] + s.cpu_port_overwrites[2] + s.cpu_port_overwrites[3], 0u);
        EXPECT_EQ(s.cpu_port_writes, 2u);
    }
}

// 1000 reads of an unchanged port are all seen but only the first is logged. After 7 is applied
// again, the next read of 7 is logged, the repeat is not, and the read of 8 is logged because the
// value changed: 1 + 2 = 3 logged.
TEST_F(AudioTraceTest, RepeatedReadsOfAnUnchangedPortAreLoggedOnce)
{
    {
        Locked lock;
        audio_trace_on_cpu_port_apply(2, 7);
        for (int i = 0; i < 1000; i++)
            audio_trace_on_spc_port_read(2, 7);
    }
    EXPECT_EQ(stats().spc_port_reads_seen, 1000u);
    EXPECT_EQ(stats().spc_port_reads_logged, 1u);
    {
        // The same value applied again makes the next read news, even though it reads equal.
        Locked lock;
        audio_trace_on_cpu_port_apply(2, 7);
        audio_trace_on_spc_port_read(2, 7);
        audio_trace_on_spc_port_read(2, 7);
        audio_trace_on_spc_port_read(2, 8);
    }
    EXPECT_EQ(stats().spc_port_reads_logged, 3u);
    EXPECT_EQ(events(kAudioEventSpcRead).size(), 3u);

    // The audio CPU's writes are logged when they change; the CPU's reads when news arrived or they differ.
    {
        Locked lock;
        // All four audio CPU writes are counted, but only the change from 0 to 0xAA is logged. The
        // first CPU read of 0xAA is logged and its 49 repeats are not; rewriting the same 0xAA
        // makes the next read news again, giving 2.
        audio_trace_on_spc_port_write(0, 0);  // equal to the starting value: not logged
        audio_trace_on_spc_port_write(0, 0xAA);
        audio_trace_on_spc_port_write(0, 0xAA);
        for (int i = 0; i < 50; i++)
            audio_trace_on_cpu_port_read(0, 0xAA);
        audio_trace_on_spc_port_write(0, 0xAA);
        audio_trace_on_cpu_port_read(0, 0xAA);
    }
    AudioTraceStats s = stats();
    EXPECT_EQ(s.spc_port_writes, 4u);
    EXPECT_EQ(events(kAudioEventSpcWrite).size(), 1u);
    EXPECT_EQ(s.cpu_port_reads_logged, 2u);
}

void probe_line_dot(int *line, int *dot)
{
    *line = 123;
    *dot = 45;
}

TEST_F(AudioTraceTest, PortEventsCarryFrameAndBeam)
{
    snes_frame_counter = 77;
    {
        Locked lock;
        audio_trace_set_beam_probe(probe_line_dot);
        audio_trace_on_sample(0, 0, 0, 1);
        audio_trace_on_cpu_port_write(3, 0x42);
        audio_trace_set_beam_probe(nullptr);
        audio_trace_on_cpu_port_apply(3, 0x42);
    }
    AudioPortEvent ports[4] = {};
    uint64_t oldest = 99, total = 0;
    ASSERT_EQ(audio_trace_copy_port_events(0, 4, ports, &oldest, &total), 2u);
    EXPECT_EQ(oldest, 0u);
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(ports[0].kind, kAudioEventCpuWrite);
    EXPECT_EQ(ports[0].port, 3);
    EXPECT_EQ(ports[0].value, 0x42);
    EXPECT_EQ(ports[0].sample, 1u);
    EXPECT_EQ(ports[0].frame, 77u);
    EXPECT_EQ(ports[0].line, 123);
    EXPECT_EQ(ports[0].dot, 45);
    EXPECT_EQ(ports[1].kind, kAudioEventCpuApply);
    EXPECT_EQ(ports[1].line, 0) << "no probe: 0, 0";
    std::vector<AudioTraceEvent> applied = events(kAudioEventCpuApply);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].aux, 77u) << "port events carry the frame in aux";
    EXPECT_EQ(applied[0].adr, 3);
    snes_frame_counter = 0;
}

// After 1000 more events than the ring holds, the 1000 oldest are overwritten, and indexes stay
// absolute: the oldest held is 1000, with adr 1000 & 0x7F = 104 and val 1000 >> 7 = 7. A start 3
// before the newest yields 3 records, and a start past the newest yields none.
TEST_F(AudioTraceTest, CopiesStartAtTheOldestHeldRecord)
{
    const uint64_t written = kAudioTraceEvents + 1000;
    {
        Locked lock;
        for (uint64_t i = 0; i < written; i++)
            audio_trace_on_reg_write((uint8_t)(i & 0x7F), (uint8_t)(i >> 7));
    }
    std::vector<AudioTraceEvent> out(16);
    uint64_t oldest = 0;
    ASSERT_EQ(audio_trace_copy_events(0, 16, out.data(), &oldest), 16u);
    EXPECT_EQ(oldest, 1000u);
    EXPECT_EQ(out[0].adr, 1000 & 0x7F) << "the first copied record is the oldest held one";
    EXPECT_EQ(out[0].val, (uint8_t)(1000 >> 7));
    EXPECT_EQ(audio_trace_copy_events(written - 3, 16, out.data(), nullptr), 3u) << "stops at the newest";
    EXPECT_EQ(audio_trace_copy_events(written + 5, 16, out.data(), nullptr), 0u);
}

// Each shadow report adds the mean of its two squared errors: (9 + 16) / 2 + (1 + 1) / 2 = 13.5,
// with max 4. BRR differences appear scaled by 32768: 16384 apart gives 0.5, so two such
// mismatches give max 0.5 and squares 0.25 + 0.25. The equal first compare is no mismatch, so the
// second compare is recorded as the first and the third is not.
TEST_F(AudioTraceTest, DivergenceFiguresAndTheFirstBrrMismatch)
{
    {
        Locked lock;
        audio_trace_on_shadow_div(3.0, -4.0);
        audio_trace_on_shadow_div(1.0, 1.0);
        audio_trace_on_faithful_div(-0.5);
        audio_trace_on_echo_div(2.0);
        audio_trace_on_brr_compare(0x1234, 0xB3, 5, 100, 100, 1, 2);
        audio_trace_on_brr_compare(0x2000, 0x42, 7, 16384, 0, -3, -4);
        audio_trace_on_brr_compare(0x3000, 0x43, 8, 0, 16384, 5, 6);
    }
    AudioTraceStats s = stats();
    EXPECT_EQ(s.cubic.count, 2u);
    EXPECT_DOUBLE_EQ(s.cubic.sum_squares, (9.0 + 16.0) / 2 + 1.0);
    EXPECT_DOUBLE_EQ(s.cubic.max_abs, 4.0);
    EXPECT_EQ(s.faithful_gauss.count, 1u);
    EXPECT_DOUBLE_EQ(s.faithful_gauss.max_abs, 0.5);
    EXPECT_DOUBLE_EQ(s.faithful_echo.sum_squares, 4.0);
    EXPECT_EQ(s.faithful_brr.count, 3u);
    EXPECT_DOUBLE_EQ(s.faithful_brr.max_abs, 0.5);
    EXPECT_DOUBLE_EQ(s.faithful_brr.sum_squares, 0.5);
    const AudioTraceBrrMismatch &m = s.first_brr_mismatch;
    EXPECT_EQ(m.valid, 1u);
    EXPECT_EQ(m.block, 0x2000);
    EXPECT_EQ(m.header, 0x42);
    EXPECT_EQ(m.sample, 7);
    EXPECT_EQ(m.canonical, 16384);
    EXPECT_EQ(m.reference, 0);
    EXPECT_EQ(m.old, -3);
    EXPECT_EQ(m.older, -4);
}

// Little-endian field readers for the WAV bytes; the top byte is cast to uint32_t before the
// 24-bit shift so a byte of 0x80 or more does not overflow a signed int.
uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
uint16_t le16(const std::vector<uint8_t> &b, size_t at)
{
    return (uint16_t)(b[at] | b[at + 1] << 8);
}
// The frame each test sample carries: its own index, so a file shows which frames it holds.
int16_t left_of(uint64_t i)
{
    // Left is the index's low 15 bits and right the next 15 bits negated, so for i + 40000 with
    // small i the right channel is -1, since 40000 >> 15 is 1.
    return (int16_t)(i & 0x7FFF);
}
int16_t right_of(uint64_t i)
{
    return (int16_t)-(int16_t)((i >> 15) & 0x7FFF);
}

// Ten frames of 4 bytes each make 40 data bytes after a 44-byte header (84 in all, RIFF size 36 +
// 40): PCM format, 2 channels, 32040 Hz, byte rate 32040 * 4 = 128160, block align 4, 16 bits.
// Dropped frames (i % 3 == 0) are still written. A window of 3 from frame 4 gives 44 + 12 = 56
// bytes; a start of 50 is clamped to 10 and gives a header-only file.
TEST_F(AudioTraceTest, WavFileOfTheRecordedFrames)
{
    testsupport::TempDir dir;
    for (uint64_t i = 0; i < 10; i++)
        sample(left_of(i), right_of(i + 40000), i % 3 == 0);
    fs::path path = dir / "ten.wav";
    uint64_t start = 99, count = 99;
    ASSERT_EQ(audio_trace_dump_wav(path.c_str(), -1, 0, &start, &count), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(count, 10u);
    std::vector<uint8_t> b = testsupport::read_file(path);
    ASSERT_EQ(b.size(), 84u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 36u + 40u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);
    EXPECT_EQ(le16(b, 22), 2);
    EXPECT_EQ(le32(b, 24), 32040u);
    EXPECT_EQ(le32(b, 28), 128160u);
    EXPECT_EQ(le16(b, 32), 4);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 40u);
    for (uint64_t i = 0; i < 10; i++) {
        EXPECT_EQ((int16_t)le16(b, 44 + 4 * i), left_of(i)) << i;
        EXPECT_EQ((int16_t)le16(b, 46 + 4 * i), right_of(i + 40000)) << i;
    }

    // A window: from 4, at most 3; a start past the newest gives an empty file.
    ASSERT_EQ(audio_trace_dump_wav(path.c_str(), 4, 3, &start, &count), 0);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(count, 3u);
    b = testsupport::read_file(path);
    ASSERT_EQ(b.size(), 56u);
    EXPECT_EQ((int16_t)le16(b, 44), left_of(4));
    ASSERT_EQ(audio_trace_dump_wav(path.c_str(), 50, 0, &start, &count), 0);
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(testsupport::read_file(path).size(), 44u);
}

// The PCM ring holds 4194304 frames, so after 5000000 the oldest held is 5000000 - 4194304 =
// 805696. Offsets 3388607 and 3388608 are absolute frames 4194303 and 4194304, either side of
// where the ring's storage wraps. A requested first frame older than that moves up to 805696 and
// keeps the count of 2.
TEST_F(AudioTraceTest, WavFileAfterTheRingWrappedHoldsTheNewestRingsWorth)
{
    testsupport::TempDir dir;
    const uint64_t total = 5000000;
    {
        Locked lock;
        for (uint64_t i = 0; i < total; i++)
            audio_trace_on_sample(left_of(i), right_of(i), 0, 10);
    }
    fs::path path = dir / "all.wav";
    uint64_t start = 0, count = 0;
    ASSERT_EQ(audio_trace_dump_wav(path.c_str(), -1, 0, &start, &count), 0);
    EXPECT_EQ(start, 805696u);
    EXPECT_EQ(count, 4194304u);
    std::vector<uint8_t> b = testsupport::read_file(path);
    ASSERT_EQ(b.size(), 44u + 4u * 4194304u);
    EXPECT_EQ(le32(b, 40), 4u * 4194304u);
    for (uint64_t k : {0ull, 1ull, 3388607ull, 3388608ull, 4194303ull}) {
        uint64_t i = 805696 + k;
        EXPECT_EQ((int16_t)le16(b, 44 + 4 * k), left_of(i)) << k;
        EXPECT_EQ((int16_t)le16(b, 46 + 4 * k), right_of(i)) << k;
    }
    // A first older than the ring holds starts at the oldest held.
    ASSERT_EQ(audio_trace_dump_wav(path.c_str(), 5, 2, &start, &count), 0);
    EXPECT_EQ(start, 805696u);
    EXPECT_EQ(count, 2u);
}

// A path in a missing folder, an empty path, a null path and a folder all return -1; start and
// count are zeroed, and nothing is created.
TEST_F(AudioTraceTest, AWavThatCannotBeWrittenFailsAndLeavesNoFile)
{
    testsupport::TempDir dir;
    for (int i = 0; i < 10; i++)
        sample(1000, -1000);
    uint64_t start = 7, count = 7;
    fs::path missing = dir / "no-such-folder" / "x.wav";
    EXPECT_EQ(audio_trace_dump_wav(missing.c_str(), -1, 0, &start, &count), -1);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(audio_trace_dump_wav("", -1, 0, &start, &count), -1);
    EXPECT_EQ(audio_trace_dump_wav(nullptr, -1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(audio_trace_dump_wav(dir.path().c_str(), -1, 0, nullptr, nullptr), -1) << "a folder";

    // A disk that fills up mid-write keeps the earlier file whole and leaves nothing beside it.
    fs::path path = dir / "keep.wav";
    ASSERT_EQ(audio_trace_dump_wav(path.c_str(), 0, 5, nullptr, nullptr), 0);
    std::vector<uint8_t> earlier = testsupport::read_file(path);
    // The injected fault makes the second dump fail partway through. The earlier five-frame file
    // must still read back byte for byte, and keep.wav must remain the only name in the folder.
    PlatformFileFaults faults = {60, false, false};
    platform_files_set_faults(&faults);
    EXPECT_EQ(audio_trace_dump_wav(path.c_str(), -1, 0, &start, &count), -1);
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_file(path), earlier);
    EXPECT_EQ(testsupport::file_names(dir.path()), (std::vector<std::string>{"keep.wav"}));
}

// The first sample at 1000 prints the header and a line with produced 1. At 1999 less than a
// second has passed, so nothing is printed. At 2000 the line shows produced 5, dropped 1 and one
// run. Lines come only from samples, so moving the clock to 9000 prints nothing. Each printed line
// also leaves a snapshot, giving two.
TEST_F(AudioTraceTest, StatisticsLineOncePerSecondOnStandardError)
{
    testsupport::ScopedEnv env;
    env.set("CORVANE_AUDIO_STATS", "1");
    audio_trace_reset_for_test();
    testing::internal::CaptureStderr();
    s_tick = 1000;
    sample(1, 1);  // first second: header and a line
    sample(1, 1);
    sample(1, 1, true);
    s_tick = 1999;
    sample(1, 1);
    s_tick = 2000;
    sample(1, 1);  // second line
    s_tick = 9000;  // no samples while the audio is stopped: no lines
    std::string out = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0], "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy "
                        "hiwater prod_cpu prod_audio missing_frames priming");
    EXPECT_EQ(lines[1], "1000 1 0 0 0 0 0 0 100 100 0 0 0 0");
    EXPECT_EQ(lines[2], "2000 5 0 1 0 1 0 0 100 100 0 0 0 0");

    AudioTraceSnap snaps[4];
    uint64_t oldest = 9;
    ASSERT_EQ(audio_trace_copy_snaps(0, 4, snaps, &oldest), 2u);
    EXPECT_EQ(oldest, 0u);
    EXPECT_EQ(snaps[1].ms, 2000u);
    EXPECT_EQ(snaps[1].produced, 5u);
    EXPECT_EQ(snaps[1].dropped, 1u);
}

// A pre-existing line shows that the file is appended to. With "0" or an empty value, nothing goes
// to standard error or to the file: the file ends with just five lines. A file name sends the
// header and one line per second there, the last being 3000 with 3 produced.
TEST_F(AudioTraceTest, StatisticsOutputModes)
{
    testsupport::TempDir dir;
    fs::path file = dir / "stats.txt";
    {
        std::ofstream(file) << "earlier\n";
    }
    struct Case {
        const char *value;
        bool to_file;
    };
    // The name is held in a std::string outside the loop so the c_str pointer in the third case
    // stays valid while it is used.
    const std::string file_name = file.string();
    for (Case c : {Case{"0", false}, Case{"", false}, Case{file_name.c_str(), true}}) {
        testsupport::ScopedEnv env;
        env.set("CORVANE_AUDIO_STATS", c.value);
        audio_trace_reset_for_test();
        testing::internal::CaptureStderr();
        for (uint64_t second = 1; second <= 3; second++) {
            s_tick = second * 1000;
            sample(0, 0);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.value;
        audio_trace_reset_for_test();  // closes the file
        s_tick = 0;
    }
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << "appended: the earlier line, the header and three seconds";
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_EQ(lines[1].rfind("# ms produced", 0), 0u);
    EXPECT_EQ(lines[4].rfind("3000 3 ", 0), 0u) << lines[4];
}

// A default run keeps a share of each ring; a client's audio command grows them to their full sizes
// keeping every record held, and the reset for tests gives the storage back.
TEST(AudioTraceRings, ADefaultRunKeepsTheNewestSamplesAndArmingKeepsThemAtTheirIndexes)
{
    // This test has no fixture and is never armed at the start, so it starts from the reset's
    // smaller default ring. Writing 1000 frames more than that ring holds leaves frames 1000
    // onward.
    audio_trace_reset_for_test();
    const uint64_t default_run = audio_trace_pcm_capacity();
    ASSERT_GT(default_run, 0u);
    ASSERT_LT(default_run, (uint64_t)kAudioTracePcmFrames);
    const uint64_t total = default_run + 1000;
    {
        Locked lock;
        for (uint64_t i = 0; i < total; i++)
            audio_trace_on_sample(left_of(i), right_of(i), 0, 10);
    }
    testsupport::TempDir dir;
    fs::path before = dir / "before.wav";
    uint64_t start = 0, count = 0;
    ASSERT_EQ(audio_trace_dump_wav(before.c_str(), -1, 0, &start, &count), 0);
    EXPECT_EQ(start, 1000u) << "the default-run ring holds the newest samples only";
    EXPECT_EQ(count, default_run);

    // Arming grows the ring to its full size but keeps every held frame at the same absolute
    // index, so the dump matches the earlier file byte for byte. The next sample lands at index
    // total.
    audio_trace_arm();
    EXPECT_EQ(audio_trace_pcm_capacity(), (uint64_t)kAudioTracePcmFrames);
    fs::path after = dir / "after.wav";
    ASSERT_EQ(audio_trace_dump_wav(after.c_str(), -1, 0, &start, &count), 0);
    EXPECT_EQ(start, 1000u);
    EXPECT_EQ(count, default_run);
    EXPECT_EQ(testsupport::read_file(after), testsupport::read_file(before)) << "arming kept every sample";
    {
        Locked lock;
        audio_trace_on_sample(7, -7, 0, 10);
    }
    ASSERT_EQ(audio_trace_dump_wav(after.c_str(), (int64_t)total, 0, &start, &count), 0);
    EXPECT_EQ(count, 1u);
    std::vector<uint8_t> b = testsupport::read_file(after);
    EXPECT_EQ((int16_t)le16(b, 44), 7);

    // The reset shrinks the ring back to the default size.
    audio_trace_reset_for_test();
    EXPECT_EQ(audio_trace_pcm_capacity(), default_run) << "the reset gives the grown ring back";
}

}  // namespace
