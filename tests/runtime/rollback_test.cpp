// Rollback residue, rollback blobs, netplay and ring-blanked saves and the execution state over the
// demo cartridge brought up and running: layout, determinism through the rollback path (the live
// S-DSP ring kept), refused blobs leaving the machine exactly as it was, the game's extra hooks and
// hostile residues.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/cpu.h"
#include "console/dsp.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "platform/platform_saveload_stream.h"
#include "runtime/apu_sync.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/rollback.h"
#include "runtime/snapshot.h"
#include "support/test_support.h"

namespace {

// Where the S-DSP output ring sits in a version-10 snapshot: header, Cpu record, Apu block, then the
// Dsp block (from its registers on) with the ring and, after it, the cursors.
constexpr size_t kDspAt = kSnapshotHeaderSize + sizeof(Cpu) + kApuSaveBlockSize;
// The Dsp block is saved from its regs field on, so a field's place in the snapshot is the block's
// start plus its distance from regs.
constexpr size_t kRingAt = kDspAt + offsetof(Dsp, outputRing) - offsetof(Dsp, regs);
constexpr size_t kRingBytes = sizeof(Dsp::outputRing);
constexpr size_t kCursorsAt = kDspAt + offsetof(Dsp, ringWrite) - offsetof(Dsp, regs);

// What one frame leaves behind for comparing a run with its replay: the fingerprint, the register
// file, the picture and the drained stereo samples interleaved left then right.
struct Frame {
    uint64_t fp;
    CpuState cpu;
    std::vector<uint32_t> pixels;
    std::vector<int16_t> audio;
};

// The game's rollback extra: four bytes of game state; a first byte of 0xBD is refused.
uint32_t s_game_value = 0;
// Counts every call to extra_load, refused ones included, so a test can tell how often the runtime
// handed an extra back to the game.
int s_extra_loads = 0;

// Writes the four bytes of s_game_value in host byte order and reports 4; with less than four
// bytes of room it writes nothing and returns 0.
size_t extra_save(uint8_t *destination, size_t capacity)
{
    if (capacity < 4)
        return 0;
    std::memcpy(destination, &s_game_value, 4);
    return 4;
}

// The call is counted before any check; a length other than 4 or a first byte of 0xBD refuses the
// extra and leaves s_game_value as it was.
bool extra_load(const uint8_t *data, size_t length)
{
    s_extra_loads++;
    if (length != 4 || data[0] == 0xBD)
        return false;
    std::memcpy(&s_game_value, data, 4);
    return true;
}

// RtlRollbackSnapshotBound is expected to grow by exactly this amount once the hooks are installed
// (1067148 becomes 1067212).
uint64_t extra_bound() { return 64; }

// Boots the demo cartridge under the generic frame driver with a fresh copy of its game info.
// TearDown frees the machine and unregisters the game, so each test starts from power-on.
class RollbackTest : public ::testing::Test {
protected:
    std::vector<uint8_t> image;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(256 * 224);
    // The tests change hooks on this copy after RtlRegisterGame and expect the runtime to see the
    // change, so it has to live as long as the fixture.
    RtlGameInfo info{};

    void SetUp() override
    {
        image = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
        ASSERT_FALSE(image.empty()) << "demo.sfc was not built";
        // Cleared so that no boot policy left by another test applies to this boot.
        snes_generic_frame_driver_set_boot_policy(nullptr);
        info = *snes_generic_frame_driver_game_info("demo");
        RtlRegisterGame(&info);
        ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
        // Both are file-scope globals and would otherwise carry over from the previous test.
        s_game_value = 0;
        s_extra_loads = 0;
    }

    void TearDown() override
    {
        SnesFree();
        RtlRegisterGame(nullptr);
    }

    void use_extra_hooks()
    {
        info.rollback_extra_bound = extra_bound;
        info.rollback_extra_save = extra_save;
        info.rollback_extra_load = extra_load;
    }

    // Input depends only on the frame number, so replaying the same numbers gives the same input.
    // The %7 test comes first: frame 3 gives bit 8, frame 5 gives Right, and frame 38 (38 % 7 = 3,
    // 38 % 11 = 5) gives bit 8 alone.
    static uint32_t input_for(int frame)
    {
        if (frame % 7 == 3)
            return 1u << 8;
        return frame % 11 == 5 ? (uint32_t)kRtlPadRight : 0u;
    }

    Dsp *dsp() const { return g_snes->apu->dsp; }

    // One frame; drain = take the S-DSP output it produced out of the ring.
    Frame step(int frame, bool drain = true)
    {
        // The pitch is 256 pixels of four bytes each; the buffer size is bound as well before the
        // game's own draw routine fills it.
        RtlRunFrame(input_for(frame));
        PpuBeginDrawing(g_ppu, pixels.data(), 256 * 4, 1);
        PpuBindFrameBufferSize(g_ppu, pixels.data(), pixels.size() * sizeof(uint32_t));
        g_rtl_game_info->draw_ppu_frame();
        Frame f;
        // The fingerprint of the frame just run sits in the ring slot g_fp_max_frame selects,
        // taken modulo the ring size.
        f.fp = g_fp_ring[g_fp_max_frame % kRtlFpRingSize];
        f.cpu = g_cpu;
        f.pixels = pixels;
        // Every available sample is peeked and then advanced past in one step, so the next frame's
        // audio starts from an empty ring. With drain false the samples stay buffered, which the
        // tests use to leave output in the live ring.
        if (drain) {
            uint32_t n = dsp_available(dsp());
            for (uint32_t k = 0; k < n; k++) {
                int16_t l, r;
                dsp_peek(dsp(), k, &l, &r);
                f.audio.push_back(l);
                f.audio.push_back(r);
            }
            dsp_advance(dsp(), n);
        }
        return f;
    }

    void run(int from, int count, bool drain = true)
    {
        for (int k = 0; k < count; k++)
            step(from + k, drain);
    }

    // Sizes the buffer to the bound, saves into it and trims it to the bytes written; a zero-size
    // save fails the calling test through EXPECT_GT.
    static std::vector<uint8_t> blob()
    {
        std::vector<uint8_t> bytes(RtlRollbackSnapshotBound());
        uint64_t size = RtlRollbackSaveToMemory(bytes.data(), bytes.size());
        EXPECT_GT(size, 0u);
        bytes.resize(size);
        return bytes;
    }

    // The first call with no buffer only asks for the size; the second writes the snapshot.
    static std::vector<uint8_t> snapshot()
    {
        std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
        RtlSaveSnapshotToMemory(bytes.data(), bytes.size());
        return bytes;
    }

    // The ring is copied out as raw bytes so that two moments can be compared byte for byte,
    // cursors included.
    std::vector<uint8_t> ring() const
    {
        auto copy = std::make_unique<DspOutputRingSnapshot>();
        dsp_output_ring_save(dsp(), copy.get());
        const uint8_t *p = reinterpret_cast<const uint8_t *>(copy.get());
        return std::vector<uint8_t>(p, p + sizeof(*copy));
    }

    // Everything a rollback load could change: the saved machine (S-DSP ring included), the residue,
    // the live register file, the frame counter, the state generation and the game's extra value.
    static std::vector<uint8_t> machine_print()
    {
        std::vector<uint8_t> bytes = snapshot();
        auto residue = std::make_unique<RollbackResidue>();
        rtl_rb_residue_capture(residue.get());
        bytes.insert(bytes.end(), residue->bytes, residue->bytes + sizeof(residue->bytes));
        // The register file is taken in two spans that skip the bytes from ram up to cpu_cycles.
        const uint8_t *cpu = reinterpret_cast<const uint8_t *>(&g_cpu);
        bytes.insert(bytes.end(), cpu, cpu + offsetof(CpuState, ram));
        bytes.insert(bytes.end(), cpu + offsetof(CpuState, cpu_cycles), cpu + sizeof(CpuState));
        uint64_t extra[3] = {(uint64_t)snes_frame_counter, RtlStateGeneration(), s_game_value};
        const uint8_t *e = reinterpret_cast<const uint8_t *>(extra);
        bytes.insert(bytes.end(), e, e + sizeof(extra));
        return bytes;
    }

    // memcpy reads a little-endian field at any alignment; the host is assumed to be little-endian
    // like the format.
    static uint64_t get64(const uint8_t *p)
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint32_t get32(const uint8_t *p)
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
};

// After 25 frames, checks the residue field by field against the live machine, then checks how the
// blob wraps the snapshot and the residue.
TEST_F(RollbackTest, ResidueLayoutAndBlobShape)
{
    run(0, 25);
    EXPECT_EQ(RtlRollbackSnapshotBound(), 1067148u);
    auto residue = std::make_unique<RollbackResidue>();
    // Filling with 0xEE first means that the zero checks below pass only if the capture itself
    // writes those bytes as zero.
    std::memset(residue->bytes, 0xEE, sizeof(residue->bytes));
    rtl_rb_residue_capture(residue.get());
    const uint8_t *b = residue->bytes;
    EXPECT_EQ(std::memcmp(b, "RBRS\x07\0\0\0", 8), 0);
    // A sits in the low half and X in the high half of the first 32-bit word of the CPU image.
    EXPECT_EQ(get32(b + kRbResCpu), (uint32_t)g_cpu.A | (uint32_t)g_cpu.X << 16);
    for (int k = 24; k < 32; k++)
        EXPECT_EQ(b[kRbResCpu + k], 0) << "work-RAM pointer byte " << k;
    EXPECT_EQ(get64(b + kRbResCpu + 40), g_cpu.master_cycles);
    EXPECT_EQ(get32(b + kRbResSched + 16384), g_snes->apu->queueHead);
    EXPECT_EQ(get64(b + kRbResSched + 16392), g_snes->apu->apuClock);
    for (int k = 16433; k < 16440; k++)
        EXPECT_EQ(b[kRbResSched + k], 0) << k;
    EXPECT_EQ(get64(b + kRbResMasterClock), g_snes->masterClock);
    EXPECT_EQ(get32(b + kRbResFrameCounter), 25u);
    EXPECT_EQ(b[kRbResFrameTimeValid], 1);
    EXPECT_EQ(std::memcmp(b + kRbResBridge, "SRBI", 4), 0);
    for (uint32_t k = kRbResBridge + 584; k < kRbResMemsel; k++)
        ASSERT_EQ(b[k], 0) << k;
    PpuRbResidue ppu;
    ppu_rb_residue_get(g_ppu, &ppu);
    EXPECT_EQ(std::memcmp(b + kRbResPpu, &ppu, sizeof(ppu)), 0);
    EXPECT_EQ(get64(b + kRbResFrameClock + 8), g_apu_frame_clock.start_apu);
    EXPECT_EQ(get64(b + kRbResFrameClock + 16), g_apu_frame_clock.end_apu);

    // Blob: snapshot, u32 extra length 0, residue; every byte of it written by the save.
    std::vector<uint8_t> snap = snapshot();
    // The 0xEE fill shows any byte the save leaves unwritten, and the check on bytes[size] shows
    // that nothing is written past the reported size.
    std::vector<uint8_t> bytes(RtlRollbackSnapshotBound(), 0xEE);
    uint64_t size = RtlRollbackSaveToMemory(bytes.data(), bytes.size());
    // 18572 is the four-byte extra length plus the 18568-byte residue; the same 18568 appears as
    // the execution state's length word.
    ASSERT_EQ(size, snap.size() + 18572);
    EXPECT_TRUE(std::equal(snap.begin(), snap.end(), bytes.begin()));
    EXPECT_EQ(get32(bytes.data() + snap.size()), 0u);
    EXPECT_EQ(std::memcmp(bytes.data() + snap.size() + 4, residue->bytes, sizeof(residue->bytes)), 0);
    EXPECT_EQ(bytes[size], 0xEE);
    // One byte too little, or no buffer, makes the save report 0 rather than write part of a blob.
    EXPECT_EQ(RtlRollbackSaveToMemory(bytes.data(), size - 1), 0u);
    EXPECT_EQ(RtlRollbackSaveToMemory(nullptr, size), 0u);
}

TEST_F(RollbackTest, RunAfterRollbackRepeatsWithTheLiveRingKept)
{
    // Save at frame K, record M frames, roll back and replay those same M frames.
    constexpr int K = 40, M = 12;
    run(0, K);
    std::vector<uint8_t> saved = blob();
    const uint32_t resume_at_save = snes_generic_frame_driver_resume_pc();
    std::vector<Frame> first;
    for (int k = 0; k < M; k++)
        first.push_back(step(K + k));
    // Leave a frame's output buffered in the live ring: the load must keep it, cursors and all.
    step(K + M, false);
    std::vector<uint8_t> live_ring = ring();
    uint64_t generation = RtlStateGeneration();
    // Spoiling A shows that the load restores the register file, not just the saved RAM.
    g_cpu.A ^= 0x5A5A;
    ASSERT_TRUE(RtlRollbackLoadFromMemory(saved.data(), saved.size()));
    EXPECT_EQ(ring(), live_ring);
    EXPECT_EQ(RtlStateGeneration(), generation) << "a rollback load is not counted as a load";
    EXPECT_EQ(snes_frame_counter, K);
    EXPECT_EQ(snes_generic_frame_driver_resume_pc(), resume_at_save) << "the guest resumes where it stopped";
    // The kept ring still holds frame K+M's samples; the first run had drained the ring before
    // frame K, so it is emptied here for the replayed audio to compare equal.
    dsp_advance(dsp(), dsp_available(dsp()));
    size_t sounding = 0;
    for (int k = 0; k < M; k++) {
        Frame again = step(K + k);
        ASSERT_EQ(again.fp, first[k].fp) << "frame " << K + k;
        // Only the bytes before ram and the master cycle count are compared, leaving out the
        // fields from ram onward.
        ASSERT_EQ(std::memcmp(&again.cpu, &first[k].cpu, offsetof(CpuState, ram)), 0) << "frame " << K + k;
        ASSERT_EQ(again.cpu.master_cycles, first[k].cpu.master_cycles) << "frame " << K + k;
        ASSERT_TRUE(again.pixels == first[k].pixels) << "picture of frame " << K + k;
        ASSERT_TRUE(again.audio == first[k].audio) << "audio of frame " << K + k;
        for (int16_t sample : again.audio)
            sounding += sample != 0;
    }
    // At least one nonzero sample, so the audio comparison cannot pass on silence alone.
    EXPECT_GT(sounding, 0u);
}

TEST_F(RollbackTest, RefusedBlobsLeaveTheMachineExactlyAsItWas)
{
    run(0, 30);
    std::vector<uint8_t> good = blob();
    // Four undrained frames move the machine away from the blob and fill the live ring, so a
    // refused load that touched either would show.
    run(30, 4, false);
    // The residue is the last kRollbackResidueSize bytes; the four bytes just before it are the
    // extra length word, so residue_at - 4 is its low byte and residue_at - 1 its high byte.
    const size_t residue_at = good.size() - kRollbackResidueSize;
    const size_t sched_at = residue_at + kRbResSched;
    struct Case {
        const char *what;
        size_t offset;   // byte flipped (SIZE_MAX: none)
        uint8_t mask;
        size_t length;   // 0: the whole blob
    } cases[] = {
        {"the length of the tail alone", SIZE_MAX, 0, kRollbackTailSize},
        {"one byte", SIZE_MAX, 0, 1},
        {"cut by one", SIZE_MAX, 0, good.size() - 1},
        {"residue magic", residue_at + 1, 0x01, 0},
        {"residue version", residue_at + 4, 0x06, 0},
        {"extra length past the blob", residue_at - 1, 0x7F, 0},
        {"extra without a hook", residue_at - 4, 0x04, 0},
        {"queue depth over the queue", sched_at + 16389, 0x10, 0},
        {"anchor after the unit's clock", sched_at + 16415, 0x01, 0},
        {"last due far ahead", sched_at + 16430, 0x01, 0},
        {"anchored in the guest's future", sched_at + 16407, 0x80, 0},
        {"time-base flag 2", sched_at + 16432, 0x02, 0},
        {"frame counter far ahead", residue_at + kRbResFrameCounter + 2, 0x10, 0},
        {"negative frame counter", residue_at + kRbResFrameCounter + 3, 0x80, 0},
        {"snapshot magic", 0, 0x01, 0},
        {"snapshot version", 4, 0x01, 0},
    };
    // Each case spoils a fresh copy of the good blob and requires the load to fail with the
    // machine print and the live ring unchanged. The version flip turns 7 into 1 (7 ^ 6), the 0x80
    // flip on the frame counter's top byte sets its sign bit, and 0x7F in the extra length's high
    // byte asks for about 0x7F000000 bytes.
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.offset != SIZE_MAX)
            bytes[c.offset] ^= c.mask;
        uint64_t length = c.length ? c.length : bytes.size();
        std::vector<uint8_t> before = machine_print();
        std::vector<uint8_t> live_ring = ring();
        EXPECT_FALSE(RtlRollbackLoadFromMemory(bytes.data(), length)) << c.what;
        EXPECT_TRUE(machine_print() == before) << c.what << ": a refused load changed the machine";
        EXPECT_EQ(ring(), live_ring) << c.what;
    }
    // A machine clock more than a frame behind the CPU's would be caught up beam piece by beam piece.
    std::vector<uint8_t> behind = good;
    // The CPU's master cycle count sits 40 bytes into the CPU image, as the layout test shows.
    uint64_t cpu_master = get64(good.data() + residue_at + kRbResCpu + 40);
    ASSERT_GT(cpu_master, kSnesMasterClocksPerFrame + 1000u);
    // One frame and 1000 clocks behind the CPU's count, which the load must refuse.
    uint64_t machine_master = cpu_master - kSnesMasterClocksPerFrame - 1000;
    std::memcpy(behind.data() + residue_at + kRbResMasterClock, &machine_master, 8);
    std::vector<uint8_t> before = machine_print();
    EXPECT_FALSE(RtlRollbackLoadFromMemory(behind.data(), behind.size()));
    EXPECT_TRUE(machine_print() == before);
    EXPECT_FALSE(RtlRollbackLoadFromMemory(nullptr, good.size()));
    // The good blob still loads, so each refusal above came from its own spoiled byte.
    ASSERT_TRUE(RtlRollbackLoadFromMemory(good.data(), good.size()));
}

TEST_F(RollbackTest, GameExtraTravelsAndARefusedExtraPutsEverythingBack)
{
    use_extra_hooks();
    EXPECT_EQ(RtlRollbackSnapshotBound(), 1067148u + 64);
    run(0, 20);
    s_game_value = 0x11111111;
    std::vector<uint8_t> saved = blob();
    std::vector<uint8_t> at_save = machine_print();
    // With a four-byte extra the blob is snapshot, extra, length word, residue; the tail is the
    // length word and the residue.
    uint64_t snap_size = saved.size() - kRollbackTailSize - 4;
    EXPECT_EQ(get32(saved.data() + snap_size + 4), 4u) << "the length word follows the extra";
    EXPECT_EQ(get32(saved.data() + snap_size), 0x11111111u);

    run(20, 6);
    s_game_value = 0x22222222;
    ASSERT_TRUE(RtlRollbackLoadFromMemory(saved.data(), saved.size()));
    EXPECT_EQ(s_game_value, 0x11111111u);
    EXPECT_EQ(snes_frame_counter, 20);

    // Refused by the game after the snapshot went in: the machine and the game's state come back.
    run(20, 5);
    s_game_value = 0x33333333;
    std::vector<uint8_t> bad = saved;
    // 0xBD as the extra's first byte makes extra_load refuse after the snapshot has been taken in.
    bad[snap_size] = 0xBD;
    std::vector<uint8_t> before = machine_print();
    s_extra_loads = 0;
    EXPECT_FALSE(RtlRollbackLoadFromMemory(bad.data(), bad.size()));
    // The first call refuses the spoiled extra; the second hands back the extra captured from the
    // live state before the load.
    EXPECT_EQ(s_extra_loads, 2) << "the refused extra, then the live one put back";
    EXPECT_EQ(s_game_value, 0x33333333u);
    EXPECT_TRUE(machine_print() == before);
    // The machine put back after the refusal must still run a frame.
    step(25);

    // A hook that writes nothing fails the save.
    info.rollback_extra_save = [](uint8_t *, size_t) -> size_t { return 0; };
    std::vector<uint8_t> room(RtlRollbackSnapshotBound());
    EXPECT_EQ(RtlRollbackSaveToMemory(room.data(), room.size()), 0u);
    // And a blob with an extra cannot be loaded by a game without the hook.
    info.rollback_extra_load = nullptr;
    std::vector<uint8_t> print = machine_print();
    EXPECT_FALSE(RtlRollbackLoadFromMemory(saved.data(), saved.size()));
    EXPECT_TRUE(machine_print() == print);
}

// The netplay save and RtlSaveSnapshotRingBlanked write the S-DSP ring as zeros without touching
// the live ring.
TEST_F(RollbackTest, BlankedSavesHoldAnEmptyRingAndKeepTheLiveOne)
{
    run(0, 15, false);  // a ring with output in it
    ASSERT_GT(dsp_available(dsp()), 0u);
    std::vector<uint8_t> live_ring = ring();
    std::vector<uint8_t> bytes(RtlRollbackSnapshotBound());
    uint64_t size = RtlNetplaySnapshotToMemory(bytes.data(), bytes.size());
    ASSERT_GT(size, 0u);
    EXPECT_EQ(ring(), live_ring);
    // The ring bytes and the eight bytes after them are all zero in the blob, whatever the live
    // ring holds.
    for (size_t k = 0; k < kRingBytes + 8; k++)
        ASSERT_EQ(bytes[kRingAt + k], 0) << k;
    EXPECT_EQ(get64(bytes.data() + kCursorsAt), 0u);
    // The hashed length is the blob size less 18568; a size smaller than that gives 0.
    EXPECT_EQ(RtlNetplaySnapshotHashedBytes(size), size - 18568);
    EXPECT_EQ(RtlNetplaySnapshotHashedBytes(18567), 0u);
    EXPECT_EQ(RtlNetplaySnapshotToMemory(nullptr, 0), 0u);
    EXPECT_EQ(ring(), live_ring);

    // Two peers at the same point hash the same bytes, whatever their hosts had buffered.
    std::vector<uint8_t> other(RtlRollbackSnapshotBound());
    // Consuming 100 samples changes only the live ring, so the second save's hashed bytes must
    // match the first's.
    dsp_advance(dsp(), 100);
    ASSERT_EQ(RtlNetplaySnapshotToMemory(other.data(), other.size()), size);
    EXPECT_EQ(std::memcmp(bytes.data(), other.data(), RtlNetplaySnapshotHashedBytes(size)), 0);

    // A netplay blob loads through the rollback path; the live ring stays what the host had.
    run(15, 3, false);
    live_ring = ring();
    // The blob from frame 15 loads through the rollback path, putting the counter back to 15 while
    // the live ring stays as it was.
    ASSERT_TRUE(RtlRollbackLoadFromMemory(bytes.data(), size));
    EXPECT_EQ(ring(), live_ring);
    EXPECT_EQ(snes_frame_counter, 15);

    testsupport::TempDir dir;
    std::string path = (dir / "blank.sav").string();
    live_ring = ring();
    ASSERT_TRUE(RtlSaveSnapshotRingBlanked(path.c_str()));
    EXPECT_EQ(ring(), live_ring);
    std::vector<uint8_t> file = testsupport::read_file(path);
    ASSERT_GT(file.size(), kCursorsAt + 8);
    for (size_t k = 0; k < kRingBytes + 8; k++)
        ASSERT_EQ(file[kRingAt + k], 0) << k;
}

TEST_F(RollbackTest, ExecutionStateFormsApplyOnce)
{
    run(0, 20);
    // Room for the length word, the residue and 16 spare bytes; the write must stop at exactly 4
    // plus the residue size.
    std::vector<uint8_t> bytes(4 + kRollbackResidueSize + 16, 0xEE);
    MemorySaveLoadStream writer = memory_stream_writer(bytes.data(), bytes.size());
    RtlSaveExecutionState(&writer.base);
    ASSERT_FALSE(writer.failed);
    ASSERT_EQ(writer.position, 4u + kRollbackResidueSize) << "no CX4 on this cartridge";
    EXPECT_EQ(get32(bytes.data()), 18568u);
    EXPECT_EQ(get64(bytes.data() + 4 + kRbResCpu + 24), 0u) << "work-RAM pointer zeroed";
    const CpuState saved_cpu = g_cpu;
    const ApuFrameClock saved_clock = g_apu_frame_clock;

    run(20, 3);
    ApuFrameClock live_clock = g_apu_frame_clock;
    MemorySaveLoadStream reader = memory_stream_reader(bytes.data(), writer.position);
    // Loading only holds the state; RtlApplyExecutionState puts it into the machine.
    ASSERT_TRUE(RtlLoadExecutionState(&reader.base));
    RtlApplyExecutionState();
    EXPECT_EQ(g_cpu.A, saved_cpu.A);
    EXPECT_EQ(g_cpu.master_cycles, saved_cpu.master_cycles);
    EXPECT_EQ(g_cpu.ram, g_ram);
    EXPECT_EQ(g_apu_frame_clock.end_apu, saved_clock.end_apu);
    EXPECT_EQ(snes_frame_counter, 20);
    // The second apply must find nothing held, so the changed A survives it.
    g_cpu.A ^= 0xFFFF;
    RtlApplyExecutionState();
    EXPECT_EQ(g_cpu.A, saved_cpu.A ^ 0xFFFF) << "a held state applies once";
    g_cpu.A ^= 0xFFFF;
    // A is restored first so that frame 20 runs from the applied state.
    step(20);

    // The short form (version 6, no frame clock) keeps the live clock.
    run(21, 2);
    live_clock = g_apu_frame_clock;
    // A short form is built from the long one: the prefix of kRollbackResidueShortSize bytes, its
    // length written little-endian into the word and the version set to 6.
    std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + 4 + kRollbackResidueShortSize);
    shorter[0] = (uint8_t)kRollbackResidueShortSize;
    shorter[1] = (uint8_t)(kRollbackResidueShortSize >> 8);
    shorter[4 + kRbResVersion] = 6;
    reader = memory_stream_reader(shorter.data(), shorter.size());
    ASSERT_TRUE(RtlLoadExecutionState(&reader.base));
    RtlApplyExecutionState();
    EXPECT_EQ(g_apu_frame_clock.start_apu, live_clock.start_apu);
    EXPECT_EQ(g_apu_frame_clock.end_apu, live_clock.end_apu);
    EXPECT_EQ(g_cpu.A, saved_cpu.A);
    step(20);

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        uint64_t position_after;  // 0: not checked
    };
    // (uint8_t)18600 is 0xA8 and 18600 >> 8 is 0x48, so the word reads 0x48A8 = 18600; the reader
    // is expected to stop right after that word, at position 4.
    std::vector<uint8_t> wrong_length = bytes;
    wrong_length[0] = (uint8_t)18600;
    wrong_length[1] = (uint8_t)(18600 >> 8);
    std::vector<uint8_t> wrong_version = bytes;
    wrong_version[4 + kRbResVersion] = 6;
    std::vector<uint8_t> hostile = bytes;
    hostile[4 + kRbResSched + 16389] ^= 0x10;
    Case cases[] = {
        {"length word 18600", wrong_length, 4},
        {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1000), 0},
        {"version 6 in the long form", wrong_version, 0},
        {"queue depth over the queue", hostile, 0},
    };
    for (const Case &c : cases) {
        reader = memory_stream_reader(c.bytes.data(), c.bytes.size());
        std::vector<uint8_t> before = machine_print();
        EXPECT_FALSE(RtlLoadExecutionState(&reader.base)) << c.what;
        if (c.position_after) {
            EXPECT_EQ(reader.position, c.position_after) << c.what;
        }
        // An apply after a failed load must find nothing held and change nothing.
        RtlApplyExecutionState();
        EXPECT_TRUE(machine_print() == before) << c.what;
    }
}

// The port queue's copy is taken only when it is self-consistent; otherwise the unit is untouched.
TEST_F(RollbackTest, PortQueueCopiesAreCheckedBeforeUse)
{
    run(0, 10);
    Apu *apu = g_snes->apu;
    for (int k = 0; k < 6; k++)
        ASSERT_EQ(apu_schedulePortWrite(apu, (uint8_t)k, (uint8_t)(0x40 + k), apu->anchorGuest + 40u * k), 1);
    auto good = std::make_unique<ApuPortSchedState>();
    apu_port_sched_save(apu, good.get());
    ASSERT_EQ(good->queueTail - good->queueHead, 6u);
    // The second queued slot: head + 1, masked with kApuPortQueueSize - 1 so that it wraps to 0 at
    // the end of the slots.
    const uint32_t second = (good->queueHead + 1) & (kApuPortQueueSize - 1);
    struct Case {
        const char *what;
        void (*spoil)(ApuPortSchedState *, uint32_t second);
    } cases[] = {
        {"depth over the queue", [](ApuPortSchedState *s, uint32_t) { s->queueTail = s->queueHead + kApuPortQueueSize + 1; }},
        {"tail behind head", [](ApuPortSchedState *s, uint32_t) { s->queueTail = s->queueHead - 1; }},
        {"a later write due earlier", [](ApuPortSchedState *s, uint32_t k) { s->slots[k].due = 0; }},
        {"a write due after the last due", [](ApuPortSchedState *s, uint32_t k) { s->slots[k].due = s->lastDue + 1; }},
        {"last due beyond the slack", [](ApuPortSchedState *s, uint32_t) { s->lastDue = s->apuClock + kApuPortSchedSlack + 1; }},
        {"anchor ahead of the clock", [](ApuPortSchedState *s, uint32_t) { s->anchorApu = s->apuClock + 1; }},
        {"clock at the top of its range", [](ApuPortSchedState *s, uint32_t) { s->apuClock = UINT64_MAX - 5; }},
        {"time-base flag 2", [](ApuPortSchedState *s, uint32_t) { s->timeBaseValid = 2; }},
    };
    auto before = std::make_unique<ApuPortSchedState>();
    auto after = std::make_unique<ApuPortSchedState>();
    for (const Case &c : cases) {
        // Each case spoils its own copy of the good state, and the unit's state before and after
        // the refused restore must be byte-identical.
        auto spoiled = std::make_unique<ApuPortSchedState>(*good);
        c.spoil(spoiled.get(), second);
        apu_port_sched_save(apu, before.get());
        EXPECT_FALSE(apu_port_sched_valid(spoiled.get())) << c.what;
        EXPECT_FALSE(apu_port_sched_restore(apu, spoiled.get())) << c.what;
        apu_port_sched_save(apu, after.get());
        EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof(*before)), 0) << c.what;
    }
    // The good copy still restores with all six writes queued, and a frame then runs on it.
    EXPECT_TRUE(apu_port_sched_restore(apu, good.get()));
    EXPECT_EQ(apu_portQueueDepth(apu), 6u);
    step(10);
}

// Flips at every structural offset of the residue: refused with nothing changed, or loaded with
// every restored index in range and a frame that runs without a sync time-out.
TEST_F(RollbackTest, ResidueFlipsAreRefusedOrRunCleanly)
{
    run(0, 30);
    std::vector<uint8_t> good = blob();
    const size_t residue_at = good.size() - kRollbackResidueSize;
    std::vector<size_t> offsets;
    // Only the residue's own fields are flipped: header, CPU flags and master clock, queue cursors
    // and time base, clocks and counters, bridge fields, PPU latches and the frame clock.
    for (size_t k = 0; k < 8; k++)
        offsets.push_back(k);  // header
    for (size_t k = 14; k < 24; k++)
        offsets.push_back(kRbResCpu + k);  // flag bytes and open bus (the image's other fields are
    for (size_t k = 40; k < 48; k++)       // the snapshot's, flipped by its own tests)
        offsets.push_back(kRbResCpu + k);  // master clock
    for (size_t k = 16384; k < 16440; k++)
        offsets.push_back(kRbResSched + k);  // queue cursors and time base
    for (size_t k = kRbResMasterClock; k < kRbResBridge + 8; k++)
        offsets.push_back(k);  // clocks, frame counter, timeline flag, bridge block head
    for (size_t k = kRbResBridge + 56; k < kRbResBridge + 72; k++)
        offsets.push_back(k);  // bridge resume address, WAI yield, deadline
    for (size_t k = kRbResMemsel; k < kRbResPpu + 8; k++)
        offsets.push_back(k);  // flags, refresh, HDMA mask, OAM latches and sprite history line
    for (size_t k = kRbResFrameClock; k < kRollbackResidueSize; k++)
        offsets.push_back(k);
    // Two more frames so that the machine differs from the blob and a refused load that touched
    // anything would show.
    run(30, 2);
    for (size_t at : offsets) {
        // Each offset is tried with its lowest bit, its highest bit and the whole byte flipped.
        for (uint8_t mask : {(uint8_t)0x01, (uint8_t)0x80, (uint8_t)0xFF}) {
            std::vector<uint8_t> bytes = good;
            bytes[residue_at + at] ^= mask;
            std::string what = "flip " + std::to_string(mask) + " at residue byte " + std::to_string(at);
            std::vector<uint8_t> before = machine_print();
            if (!RtlRollbackLoadFromMemory(bytes.data(), bytes.size())) {
                ASSERT_TRUE(machine_print() == before) << what << ": a refused load changed the machine";
                continue;
            }
            const Apu *apu = g_snes->apu;
            ASSERT_LE(apu->queueTail - apu->queueHead, (uint32_t)kApuPortQueueSize) << what;
            // Each flag must be 0 or 1, so their bitwise OR can be no more than 1.
            ASSERT_LE(g_cpu.m | g_cpu.x | g_cpu.e | g_cpu.c | g_cpu.z | g_cpu.n | g_cpu.v | g_cpu.i | g_cpu.d, 1) << what;
            ASSERT_EQ(g_cpu.ram, g_ram) << what;
            ASSERT_GE(snes_frame_counter, 0) << what;
            testing::internal::CaptureStderr();
            // Frame number 300 gives no input (300 % 7 = 6, 300 % 11 = 3); a sync time-out in the
            // frame would be written to stderr.
            step(300);
            std::string log = testing::internal::GetCapturedStderr();
            ASSERT_EQ(log.find("timed out"), std::string::npos) << what << ": " << log.substr(0, 200);
            // Loading the good blob again returns the machine to a known state before the next
            // flip.
            ASSERT_TRUE(RtlRollbackLoadFromMemory(good.data(), good.size())) << what;
        }
    }
}

}  // namespace
