// Run-ahead on the demo cartridge with the real runtime, in process: runs at depths 1 to 4 against the
// plain run under one pad script (held stretches and changes). After every host frame the work RAM, the
// CPU registers, the S-DSP ring's write cursor and the PPU's register-write log equal the plain run's;
// the picture shown at frame N is the plain run's picture of frame N + d wherever the pad stays the same
// from N to N + d; and a reader thread that drains the S-DSP ring under the APU lock while the frames run
// receives exactly the plain run's samples, none missing and none repeated. A steady consumer pulling
// through the resampler is fed every block with run-ahead as without.
// Each run is a forked child of a clean test process (see demo_fixture.h).
#include "game/demo_fixture.h"

#include "console/apu.h"
#include "console/dsp.h"
#include "console/ppu.h"
#include "overlays/snes_runahead.h"
#include "platform/platform_apu_lock.h"
#include "runtime/audio_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using demofix::Registers;

constexpr int32_t kFrames = 96;
constexpr uint32_t kThrottleFill = 4096;  // the host's producer throttle level

uint16_t pad_at(int32_t frame)
{
    using namespace demofix;
    if (frame >= 12 && frame < 38)
        return kRight;
    if (frame >= 38 && frame < 41)
        return kRight | kDown;
    if (frame >= 41 && frame < 58)
        return kDown;
    if (frame == 58 || frame == 60)
        return kA;  // the sound
    if (frame >= 66 && frame < 88)
        return kLeft | kUp;
    if (frame == 90)
        return kA;
    return 0;
}

struct FrameRecord {
    uint64_t wram;
    uint64_t picture;
    uint32_t ring_write;
    uint32_t write_log;  // hash of the PPU register writes that shaped the frame just run
    Registers regs;
};

std::vector<uint32_t> s_pixels((size_t)demofix::kWidth * demofix::kHeight);

void bind_pixels()
{
    PpuBeginDrawing(g_ppu, s_pixels.data(), demofix::kWidth * 4, 1);
    PpuBindFrameBufferSize(g_ppu, s_pixels.data(), s_pixels.size() * sizeof(uint32_t));
}

// The host's capture: phase 0 is the game's draw step alone, phase 1 prepares the target and draws.
void capture(void *, int32_t phase)
{
    if (phase == 1)
        bind_pixels();
    g_rtl_game_info->draw_ppu_frame();
}

Dsp *dsp()
{
    return g_snes->apu->dsp;
}

// Drains the ring under the APU lock until told to stop, then once more.
struct Reader {
    std::vector<int16_t> samples;
    std::atomic<bool> stop{false};
    std::thread thread;

    bool drain_some()
    {
        int16_t block[2 * 256];
        RtlApuLock();
        int got = dsp_getSamples(dsp(), block, 256);
        RtlApuUnlock();
        samples.insert(samples.end(), block, block + 2 * got);
        return got > 0;
    }
    void start()
    {
        thread = std::thread([this] {
            while (!stop.load())
                if (!drain_some())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            while (drain_some()) {
            }
        });
    }
    void finish()
    {
        stop.store(true);
        thread.join();
    }
};

// The PPU register-write log's entries for a frame, hashed (entries and their frame and line stamps).
uint32_t write_log_hash(uint32_t frame)
{
    static std::vector<PpuWriteLogEntry> entries(4096);
    uint32_t count = ppu_wlog_collect(frame, entries.data(), (uint32_t)entries.size(), nullptr);
    std::vector<uint32_t> fields;
    for (uint32_t i = 0; i < count; i++) {
        const PpuWriteLogEntry &e = entries[i];
        fields.insert(fields.end(), {e.frame, (uint32_t)(int32_t)e.line, e.address, e.value, e.source});
    }
    return (uint32_t)demofix::fnv64(fields.data(), fields.size() * sizeof(uint32_t)) ^ count;
}

uint32_t ring_fill()
{
    RtlApuLock();
    uint32_t fill = dsp_available(dsp());
    RtlApuUnlock();
    return fill;
}

// The demo booted with the host's capture and run-ahead at the depth (0: off).
bool boot_with_runahead(int32_t depth)
{
    if (!demofix::boot(demofix::demo_image()))
        return false;
    bind_pixels();
    snes_runahead_set_capture(capture, nullptr);
    snes_runahead_set_frames(depth);
    return true;
}

// One host frame as the main loop runs it: run-ahead's, or a plain frame and its draw step.
void host_frame(uint16_t pad)
{
    if (snes_runahead_run_frame(pad) == 0) {
        RtlRunFrame(pad);
        bind_pixels();
        g_rtl_game_info->draw_ppu_frame();
    }
}

bool run_demo(FILE *out, int32_t depth)
{
    if (!boot_with_runahead(depth))
        return false;
    Reader reader;
    reader.start();
    for (int32_t frame = 0; frame < kFrames; frame++) {
        uint16_t pad = pad_at(frame);
        host_frame(pad);
        FrameRecord record{};
        record.wram = demofix::fnv64(g_ram, kSnesWramSize);
        record.picture = demofix::fnv64(s_pixels.data(), s_pixels.size() * sizeof(uint32_t));
        record.ring_write = dsp_output_ring_write(dsp());
        record.write_log = write_log_hash((uint32_t)snes_frame_counter - 1u);
        record.regs = demofix::registers_of(g_cpu);
        if (std::fwrite(&record, sizeof record, 1, out) != 1)
            return false;
        // As the host's throttle: no sample is ever dropped for a full ring.
        while (ring_fill() > kThrottleFill)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    reader.finish();
    uint64_t count = reader.samples.size();
    return std::fwrite(&count, sizeof count, 1, out) == 1 &&
           std::fwrite(reader.samples.data(), sizeof(int16_t), reader.samples.size(), out) == reader.samples.size();
}

struct RunResult {
    std::vector<FrameRecord> frames;
    std::vector<int16_t> samples;
};

RunResult run_in_child(const std::filesystem::path &dir, int32_t depth)
{
    std::filesystem::path out = dir / ("depth" + std::to_string(depth) + ".bin");
    demofix::in_child(out, [depth](FILE *f) { return run_demo(f, depth); });
    std::vector<uint8_t> bytes = testsupport::read_file(out);
    RunResult run;
    size_t frames_bytes = sizeof(FrameRecord) * kFrames;
    if (bytes.size() < frames_bytes + sizeof(uint64_t))
        return run;
    run.frames.resize(kFrames);
    std::memcpy(run.frames.data(), bytes.data(), frames_bytes);
    uint64_t count = 0;
    std::memcpy(&count, bytes.data() + frames_bytes, sizeof count);
    if (bytes.size() != frames_bytes + sizeof count + count * sizeof(int16_t))
        return run;
    run.samples.resize(count);
    std::memcpy(run.samples.data(), bytes.data() + frames_bytes + sizeof count, count * sizeof(int16_t));
    return run;
}

bool pad_held(int32_t from, int32_t to)
{
    for (int32_t frame = from + 1; frame <= to; frame++)
        if (pad_at(frame) != pad_at(from))
            return false;
    return true;
}

TEST(RunaheadDemo, EveryDepthKeepsThePlainTimelineAndShowsItsFuturePicture)
{
    testsupport::TempDir dir;
    RunResult plain = run_in_child(dir.path(), 0);
    ASSERT_EQ(plain.frames.size(), (size_t)kFrames);
    ASSERT_GT(plain.samples.size(), 534u * 2 * 80);  // the demo plays its sound; the reader got it all

    for (int32_t depth = 1; depth <= 4; depth++) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        RunResult ahead = run_in_child(dir.path(), depth);
        ASSERT_EQ(ahead.frames.size(), (size_t)kFrames);
        int32_t pictures_compared = 0;
        for (int32_t n = 0; n < kFrames; n++) {
            const FrameRecord &a = ahead.frames[(size_t)n];
            const FrameRecord &p = plain.frames[(size_t)n];
            ASSERT_EQ(a.wram, p.wram) << "frame " << n;
            ASSERT_EQ(a.regs, p.regs) << "frame " << n;
            ASSERT_EQ(a.ring_write, p.ring_write) << "frame " << n;
            ASSERT_EQ(a.write_log, p.write_log) << "frame " << n << ": the PPU write log holds guessed frames";
            if (n + depth < kFrames && pad_held(n, n + depth)) {
                EXPECT_EQ(a.picture, plain.frames[(size_t)(n + depth)].picture) << "frame " << n;
                pictures_compared++;
            }
        }
        EXPECT_GT(pictures_compared, kFrames / 2);
        EXPECT_TRUE(ahead.samples == plain.samples)
            << ahead.samples.size() << " samples against " << plain.samples.size();
    }
}

// A steady consumer in simulated time: the demo paced at its own 60.0988 Hz and a device that pulls
// 48,000 frames a second through the real resampler, one block of its share after every host frame.
// Rolling back every frame must not disturb the output: after it has primed, every block is fed from
// the ring (no priming, no underrun), the ring holds what the fill controller steers it to, and the
// device takes the S-DSP's 32,040 frames a second, as in the plain run.
struct ConsumerRecord {
    uint32_t fill;      // frames in the ring after the block
    uint32_t consumed;  // input frames the block took
};

constexpr int32_t kConsumerFrames = 600;  // 10 s of play
constexpr double kDeviceRate = 48000.0;
constexpr double kFrameRate = 60.098811862;

bool run_with_consumer(FILE *out, int32_t depth)
{
    if (!boot_with_runahead(depth))
        return false;
    RtlSetAudioOutputRate(kDeviceRate);
    std::vector<int16_t> block;
    double owed = 0.0;
    for (int32_t frame = 0; frame < kConsumerFrames; frame++) {
        host_frame(pad_at(frame % kFrames));
        owed += kDeviceRate / kFrameRate;
        int n = (int)owed;
        owed -= n;
        block.assign((size_t)n * 2, 0);
        uint32_t before = ring_fill();
        RtlRenderAudio(block.data(), n, 2);
        ConsumerRecord record{ring_fill(), before - ring_fill()};
        if (std::fwrite(&record, sizeof record, 1, out) != 1)
            return false;
    }
    return true;
}

TEST(RunaheadDemo, ASteadyConsumerIsFedEveryBlockWithAndWithoutRunAhead)
{
    testsupport::TempDir dir;
    for (int32_t depth : {0, 2}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        std::filesystem::path path = dir.path() / ("consumer" + std::to_string(depth) + ".bin");
        demofix::in_child(path, [depth](FILE *f) { return run_with_consumer(f, depth); });
        std::vector<ConsumerRecord> blocks = demofix::read_records<ConsumerRecord>(path);
        ASSERT_EQ(blocks.size(), (size_t)kConsumerFrames);
        // The ring fills to the priming level within the first few frames; from a second on, every block
        // must take its share of the ring.
        constexpr int32_t kSettled = 60;
        uint64_t consumed = 0;
        uint32_t lowest = UINT32_MAX, highest = 0;
        for (int32_t frame = kSettled; frame < kConsumerFrames; frame++) {
            const ConsumerRecord &b = blocks[(size_t)frame];
            ASSERT_GT(b.consumed, 0u) << "frame " << frame << ": a block not fed from the ring (fill " << b.fill << ")";
            consumed += b.consumed;
            lowest = std::min(lowest, b.fill);
            highest = std::max(highest, b.fill);
        }
        // 32,040 frames a second, within the controller's 0.5 % and a block's rounding.
        double seconds = (kConsumerFrames - kSettled) / kFrameRate;
        EXPECT_NEAR(consumed / seconds, 32040.0, 32040.0 * 0.006);
        EXPECT_GT(lowest, 534u) << "the ring came close to running dry";
        EXPECT_LE(highest, (uint32_t)kThrottleFill) << "the ring grew past the producer's throttle level";
    }
}

}  // namespace
