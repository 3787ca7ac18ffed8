// Snapshot stream and files over the demo cartridge (HiROM, battery RAM) brought up and running: exact
// sizes, byte-identical save/load/save, older block versions, refused versions, determinism through a
// snapshot (fingerprints, registers, pictures, S-DSP output), all-or-nothing loads and hostile files
// (a guest sent off the rails, a huge DMA wait).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/dsp.h"
#include "console/joypad.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "console/spc.h"
#include "platform/platform_saveload_stream.h"
#include "runtime/apu_sync.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge.h"
#include "runtime/snapshot.h"
#include "support/test_support.h"

namespace {

constexpr uint64_t kBlockWithoutCart = 297403;
// Where the parts of a version-10 machine block start in a snapshot (the header first).
constexpr size_t kCpuAt = kSnapshotHeaderSize;
constexpr size_t kApuAt = kCpuAt + sizeof(Cpu);
constexpr size_t kDspAt = kApuAt + kApuSaveBlockSize;
constexpr size_t kSpcAt = kDspAt + kDspStateBlockSize;
constexpr size_t kDmaAt = kSpcAt + kSpcSaveBlockSize;
constexpr size_t kPpuAt = kDmaAt + kDmaSaveBlockSize;
constexpr size_t kCartAt = kPpuAt + kPpuSaveBlockSize;
// The S-DSP output ring's cursors inside the Dsp block.
constexpr size_t kDspCursorsIn = offsetof(Dsp, ringWrite) - offsetof(Dsp, regs);
// The guest state's CPU image and port queue, from the start of the guest state.
constexpr size_t kImageIn = offsetof(SnapshotGuestState, cpu);
constexpr size_t kSchedIn = offsetof(SnapshotGuestState, port_sched);
// Tail of a version-10 block after work RAM and wramAddress: pad serial 7, joypad 58, vblankNmiFlag 1.
constexpr uint64_t kTailV10 = 7 + 58 + 1;

struct Frame {
    uint64_t fp;
    CpuState cpu;
    std::vector<uint32_t> pixels;
    std::vector<int16_t> audio;
};

class SnapshotTest : public ::testing::Test {
protected:
    std::vector<uint8_t> image;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(256 * 224);

    void SetUp() override
    {
        image = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
        ASSERT_FALSE(image.empty()) << "demo.sfc was not built";
        snes_generic_frame_driver_set_boot_policy(nullptr);
        RtlRegisterGame(snes_generic_frame_driver_game_info("demo"));
        ASSERT_NE(SnesInit(image.data(), image.size()), nullptr);
    }

    void TearDown() override
    {
        SnesFree();
        RtlRegisterGame(nullptr);
    }

    static uint32_t input_for(int frame)
    {
        if (frame % 7 == 3)
            return 1u << 8;
        return frame % 11 == 5 ? (uint32_t)kRtlPadRight : 0u;
    }

    // One frame with its picture and the S-DSP output it produced (drained from the ring).
    Frame step(int frame)
    {
        RtlRunFrame(input_for(frame));
        PpuBeginDrawing(g_ppu, pixels.data(), 256 * 4, 1);
        PpuBindFrameBufferSize(g_ppu, pixels.data(), pixels.size() * sizeof(uint32_t));
        g_rtl_game_info->draw_ppu_frame();
        Frame f;
        f.fp = g_fp_ring[g_fp_max_frame % kRtlFpRingSize];
        f.cpu = g_cpu;
        f.pixels = pixels;
        Dsp *dsp = g_snes->apu->dsp;
        uint32_t n = dsp_available(dsp);
        for (uint32_t k = 0; k < n; k++) {
            int16_t l, r;
            dsp_peek(dsp, k, &l, &r);
            f.audio.push_back(l);
            f.audio.push_back(r);
        }
        dsp_advance(dsp, n);
        return f;
    }

    void run(int from, int count)
    {
        for (int k = 0; k < count; k++)
            step(from + k);
    }

    static std::vector<uint8_t> save()
    {
        uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()), size);
        return bytes;
    }

    static uint64_t cart_block_size()
    {
        MemorySaveLoadStream counter = memory_stream_counter();
        cart_saveload(g_snes->cart, &counter.base);
        return counter.position;
    }

    // Everything a load could change, as bytes: the saved machine plus the live register file.
    static std::vector<uint8_t> machine_print()
    {
        std::vector<uint8_t> bytes = save();
        const uint8_t *cpu = reinterpret_cast<const uint8_t *>(&g_cpu);
        bytes.insert(bytes.end(), cpu, cpu + offsetof(CpuState, ram));
        bytes.insert(bytes.end(), cpu + offsetof(CpuState, cpu_cycles), cpu + sizeof(CpuState));
        return bytes;
    }
};

TEST_F(SnapshotTest, SizesAreExactAndSaveLoadSaveIsByteIdentical)
{
    run(0, 40);
    uint32_t version = 0;
    uint64_t guest = RtlSnapshotGuestSize(&version);
    EXPECT_EQ(version, 10u);
    uint64_t cart = cart_block_size();
    EXPECT_EQ(cart, g_sram_size);
    EXPECT_GT(cart, 0u);
    EXPECT_EQ(guest, kSnapshotHeaderSize + kBlockWithoutCart + cart);

    uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
    EXPECT_EQ(size, guest + kSnapshotGuestStateSize);

    // One byte short: refused, nothing past the capacity touched.
    std::vector<uint8_t> shortbuf(size + 16, 0xA5);
    EXPECT_EQ(RtlSaveSnapshotToMemory(shortbuf.data(), size - 1), 0u);
    for (uint64_t k = size - 1; k < shortbuf.size(); k++)
        ASSERT_EQ(shortbuf[k], 0xA5) << k;

    std::vector<uint8_t> first = save();
    ASSERT_EQ(first.size(), size);
    EXPECT_EQ(std::memcmp(first.data(), "SLTR\x0A\0\0\0", 8), 0);
    // The CpuState image travels with its work-RAM pointer zeroed.
    for (size_t k = 0; k < sizeof(SnapshotCpuImage::ram); k++)
        EXPECT_EQ(first[guest + kImageIn + offsetof(SnapshotCpuImage, ram) + k], 0) << k;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(first.data(), first.size()));
    EXPECT_EQ(save(), first);
}

// A round trip cannot tell two fields apart that were swapped on both ways: read the saved guest state
// through its record, whose offsets are the file layout, and check each field holds its live value;
// then scramble the live values and load them back.
TEST_F(SnapshotTest, GuestStateFieldsLieWhereTheRecordSaysAndComeBack)
{
    run(0, 30);
    g_cpu.A = 0x1234;
    g_cpu.Y = 0x00AB;
    g_cpu.hrv = 3;
    g_cpu.open_bus = 0xA7;
    g_cpu.v = 1;
    g_apu_pace_cycles_estimate = 0x0101010101010101ull;
    g_apu_last_sync_cycles = 0x0202020202020202ull;
    g_apu_last_sync_master = 0x0303030303030303ull;
    g_main_cpu_cycles_estimate = 0x0505050505050505ull;
    g_memsel = 1;
    dma_hdma_pending_init_set(g_dma, 0x5A);
    const CpuState cpu = g_cpu;
    const uint64_t frame_start = g_apu_frame_start_master;
    const int32_t frame_counter = snes_frame_counter;
    const ApuFrameClock clock = g_apu_frame_clock;
    const uint32_t resume = snes_generic_frame_driver_resume_pc();
    uint64_t phase = 0, charged = 0;
    snes_refresh_state_get(&phase, &charged);

    std::vector<uint8_t> snap = save();
    const uint64_t guest_at = RtlSnapshotGuestSize(nullptr);
    ASSERT_EQ(snap.size(), guest_at + sizeof(SnapshotGuestState));
    auto block = std::make_unique<SnapshotGuestState>();
    std::memcpy(block.get(), snap.data() + guest_at, sizeof(SnapshotGuestState));
    EXPECT_EQ(std::memcmp(block->tag, "SXGS", 4), 0);
    EXPECT_EQ(block->version, (uint32_t)kSnapshotGuestStateVersion);
    EXPECT_EQ(block->cpu.A, 0x1234);
    EXPECT_EQ(block->cpu.X, cpu.X);
    EXPECT_EQ(block->cpu.Y, 0x00AB);
    EXPECT_EQ(block->cpu.S, cpu.S);
    EXPECT_EQ(block->cpu.D, cpu.D);
    EXPECT_EQ(block->cpu.DB, cpu.DB);
    EXPECT_EQ(block->cpu.PB, cpu.PB);
    EXPECT_EQ(block->cpu.hrv, 3);
    EXPECT_EQ(block->cpu.P, cpu.P);
    EXPECT_EQ(block->cpu.m, cpu.m);
    EXPECT_EQ(block->cpu.x, cpu.x);
    EXPECT_EQ(block->cpu.e, cpu.e);
    EXPECT_EQ(block->cpu.v, 1);
    EXPECT_EQ(block->cpu.c, cpu.c);
    EXPECT_EQ(block->cpu.open_bus, 0xA7);
    EXPECT_EQ(block->cpu.ram, 0u);
    EXPECT_EQ(block->cpu.cpu_cycles, cpu.cpu_cycles);
    EXPECT_EQ(block->cpu.master_cycles, cpu.master_cycles);
    EXPECT_EQ(block->cpu.master_prev, cpu.master_prev);
    EXPECT_EQ(block->resume_pc24, resume & 0xFFFFFF);
    EXPECT_EQ(block->apu_pace_cycles_estimate, 0x0101010101010101ull);
    EXPECT_EQ(block->apu_last_sync_cycles, 0x0202020202020202ull);
    EXPECT_EQ(block->apu_last_sync_master, 0x0303030303030303ull);
    EXPECT_EQ(block->apu_frame_start_master, frame_start);
    EXPECT_EQ(block->main_cpu_cycles_estimate, 0x0505050505050505ull);
    EXPECT_EQ(block->frame_counter, (uint32_t)frame_counter);
    EXPECT_EQ(block->memsel, 1);
    EXPECT_EQ(block->hdma_pending_init, 0x5A);
    EXPECT_EQ(block->refresh_phase, phase);
    EXPECT_EQ(block->refresh_charged_upto, charged);
    EXPECT_EQ(block->apu_frame_clock.start_master, clock.start_master);
    EXPECT_EQ(block->apu_frame_clock.start_apu, clock.start_apu);
    EXPECT_EQ(block->apu_frame_clock.end_apu, clock.end_apu);
    EXPECT_EQ(block->apu_frame_clock.last_frame_apu, clock.last_frame_apu);

    g_cpu.A = 0;
    g_cpu.open_bus = 0;
    g_apu_pace_cycles_estimate = 0;
    g_apu_last_sync_cycles = 0;
    g_apu_last_sync_master = 0;
    g_main_cpu_cycles_estimate = 0;
    g_memsel = 0;
    dma_hdma_pending_init_set(g_dma, 0);
    run(30, 2);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
    EXPECT_EQ(g_cpu.A, 0x1234);
    EXPECT_EQ(g_cpu.open_bus, 0xA7);
    EXPECT_EQ(g_apu_pace_cycles_estimate, 0x0101010101010101ull);
    EXPECT_EQ(g_apu_last_sync_cycles, 0x0202020202020202ull);
    EXPECT_EQ(g_apu_last_sync_master, 0x0303030303030303ull);
    EXPECT_EQ(g_apu_frame_start_master, frame_start);
    EXPECT_EQ(g_main_cpu_cycles_estimate, 0x0505050505050505ull);
    EXPECT_EQ(snes_frame_counter, frame_counter);
    EXPECT_EQ(g_memsel, 1);
    EXPECT_EQ(dma_hdma_pending_init_get(g_dma), 0x5A);
    EXPECT_EQ(snes_generic_frame_driver_resume_pc(), resume);
    uint64_t phase_back = 0, charged_back = 0;
    snes_refresh_state_get(&phase_back, &charged_back);
    EXPECT_EQ(phase_back, phase);
    EXPECT_EQ(charged_back, charged);
    EXPECT_EQ(g_apu_frame_clock.end_apu, clock.end_apu);
}

TEST_F(SnapshotTest, SavingLeavesTheMachineAsItWas)
{
    run(0, 10);
    g_snes->cpu->e = 1;
    snes_saveload_set_version(7);
    std::vector<uint8_t> bytes = save();
    EXPECT_EQ(g_snes->cpu->e, 1);
    EXPECT_EQ(bytes[kCpuAt + offsetof(Cpu, e)], 1) << "the saved record holds e as it was";
    uint32_t v = 0;
    RtlSnapshotGuestSize(&v);
    EXPECT_EQ(snes_saveload_get_version(), 10u) << "a save sets the block version to 10";
    snes_saveload_set_version(8);
    RtlSnapshotGuestSize(&v);
    EXPECT_EQ(snes_saveload_get_version(), 8u) << "the size query puts the version back";
    EXPECT_EQ(g_snes->cpu->e, 1);
    g_snes->cpu->e = 0;
}

// Older snapshots: a version-10 block with the fields an older writer lacked cut out.
TEST_F(SnapshotTest, OlderVersionsLoadAndVersionsOutsideSixToTenAreRefused)
{
    run(0, 30);
    uint64_t guest = RtlSnapshotGuestSize(nullptr);
    std::vector<uint8_t> v10 = save();
    std::vector<uint8_t> body(v10.begin(), v10.begin() + guest);  // no guest state: a legacy file
    const size_t tail_at = body.size() - kTailV10;
    struct Case {
        uint32_t version;
        size_t cut_from, cut_len;  // bytes removed from the version-10 body
        bool loads;
    } cases[] = {
        {10, 0, 0, true},
        {9, body.size() - 1, 1, true},
        {8, body.size() - 1, 1, true},
        {7, tail_at + 7, kTailV10 - 7, true},
        {6, tail_at, kTailV10, true},
        {5, tail_at, kTailV10, false},
        {11, 0, 0, false},
        {4, tail_at, kTailV10, false},
        {0, 0, 0, false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = body;
        bytes.erase(bytes.begin() + c.cut_from, bytes.begin() + c.cut_from + c.cut_len);
        bytes[4] = (uint8_t)c.version;
        // Make the pad serial fields non-zero so an older load visibly clears them.
        g_snes->port1Latch = 0x1234;
        g_snes->vblankNmiFlag = 1;
        std::vector<uint8_t> before = machine_print();
        uint64_t generation = RtlStateGeneration();
        EXPECT_EQ(RtlLoadSnapshotFromMemory(bytes.data(), bytes.size()), c.loads) << "version " << c.version;
        if (!c.loads) {
            EXPECT_EQ(machine_print(), before) << "version " << c.version;
            EXPECT_EQ(RtlStateGeneration(), generation);
            continue;
        }
        EXPECT_EQ(RtlStateGeneration(), generation + 1);
        EXPECT_EQ(g_snes->masterClock, g_cpu.master_cycles);
        if (c.version <= 6) {
            EXPECT_EQ(g_snes->port1Latch, 0) << "version " << c.version;
        }
        if (c.version < 10) {
            EXPECT_EQ(g_snes->vblankNmiFlag, 0) << "version " << c.version;
        }
        step(100);
    }
    // Files go through the same checks; a refused plain file says so.
    testsupport::TempDir dir;
    std::string path = (dir / "v11.sav").string();
    std::vector<uint8_t> v11 = body;
    v11[4] = 11;
    testsupport::write_file(path, v11);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("bad magic/version"), std::string::npos);
    std::vector<uint8_t> v5 = body;
    v5.erase(v5.begin() + tail_at, v5.end());
    v5[4] = 5;
    testsupport::write_file(path, v5);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("bad magic/version"), std::string::npos);
}

TEST_F(SnapshotTest, RunAfterRestoreRepeatsFingerprintsRegistersAndPictures)
{
    constexpr int K = 45, M = 40;
    run(0, K);
    std::vector<uint8_t> snap = save();
    std::vector<Frame> first;
    for (int k = 0; k < M; k++)
        first.push_back(step(K + k));
    // Disturb the register file: the snapshot must bring the guest's back.
    g_cpu.A ^= 0x5A5A;
    g_cpu.X ^= 0x0033;
    g_cpu.c ^= 1;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
    // The output ring came back with the snapshot: drop what was buffered at the snapshot, as the
    // first run had drained it before.
    dsp_advance(g_snes->apu->dsp, dsp_available(g_snes->apu->dsp));
    size_t audio_frames = 0;
    for (int k = 0; k < M; k++) {
        Frame again = step(K + k);
        ASSERT_EQ(again.fp, first[k].fp) << "frame " << K + k;
        ASSERT_EQ(again.cpu.A, first[k].cpu.A) << "frame " << K + k;
        ASSERT_EQ(again.cpu.X, first[k].cpu.X);
        ASSERT_EQ(again.cpu.Y, first[k].cpu.Y);
        ASSERT_EQ(again.cpu.S, first[k].cpu.S);
        ASSERT_EQ(again.cpu.D, first[k].cpu.D);
        ASSERT_EQ(again.cpu.DB, first[k].cpu.DB);
        ASSERT_EQ(again.cpu.PB, first[k].cpu.PB);
        ASSERT_EQ(again.cpu.P, first[k].cpu.P);
        ASSERT_EQ(again.cpu.c, first[k].cpu.c);
        ASSERT_EQ(again.cpu.m, first[k].cpu.m);
        ASSERT_EQ(again.cpu.x, first[k].cpu.x);
        ASSERT_TRUE(again.pixels == first[k].pixels) << "picture of frame " << K + k;
        audio_frames += again.audio.size();
    }
    EXPECT_GT(audio_frames, 0u) << "the S-DSP produced output after the restore";
}

// The audio unit's clock only means something beside the frame counter it was paced against: a
// restore that brought the clock back without it made the first frame catch up many frames at once.
TEST_F(SnapshotTest, AudioAfterRestoreRepeats)
{
    constexpr int K = 45, M = 10;
    run(0, K);
    std::vector<uint8_t> snap = save();
    std::vector<Frame> first;
    for (int k = 0; k < M; k++)
        first.push_back(step(K + k));
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
    dsp_advance(g_snes->apu->dsp, dsp_available(g_snes->apu->dsp));
    size_t sounding = 0;
    for (int k = 0; k < M; k++) {
        Frame again = step(K + k);
        ASSERT_TRUE(again.audio == first[k].audio) << "audio of frame " << K + k;
        ASSERT_GT(again.audio.size(), 2u * 500) << "about 534 S-DSP frames per video frame";
        for (int16_t sample : again.audio)
            sounding += sample != 0;
    }
    EXPECT_GT(sounding, 0u) << "the comparison is about real sound";
}

TEST_F(SnapshotTest, RegistersComeBackFromTheSnapshotAndLegacyFilesKeepThem)
{
    run(0, 20);
    g_cpu.A = 0x1234;
    g_cpu.X = 0x00FE;
    g_cpu.e = 0;
    g_cpu.x = 1;
    g_cpu.c = 1;
    std::vector<uint8_t> snap = save();
    g_cpu.A = 0xBEEF;
    g_cpu.c = 0;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
    EXPECT_EQ(g_cpu.A, 0x1234);
    EXPECT_EQ(g_cpu.X, 0x00FE);
    EXPECT_EQ(g_cpu.c, 1);
    EXPECT_EQ(g_cpu.ram, g_ram) << "the live work-RAM pointer stays";

    // A file without the guest state (older writer) still loads and keeps the live registers.
    std::vector<uint8_t> legacy(snap.begin(), snap.begin() + RtlSnapshotGuestSize(nullptr));
    g_cpu.A = 0x4321;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(legacy.data(), legacy.size()));
    EXPECT_EQ(g_cpu.A, 0x4321);

    // Flags arrive as 0/1 and widths hold: an 8-bit X keeps its high byte clear.
    std::vector<uint8_t> odd = snap;
    size_t image_at = RtlSnapshotGuestSize(nullptr) + kImageIn;
    odd[image_at + offsetof(SnapshotCpuImage, X)] = 0x34;
    odd[image_at + offsetof(SnapshotCpuImage, X) + 1] = 0x12;  // X = $1234
    odd[image_at + offsetof(SnapshotCpuImage, x)] = 0xFF;
    odd[image_at + offsetof(SnapshotCpuImage, c)] = 0x80;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(odd.data(), odd.size()));
    EXPECT_EQ(g_cpu.x, 1);
    EXPECT_EQ(g_cpu.X, 0x34);
    EXPECT_EQ(g_cpu.c, 0);
}

// A saved CPU image with the emulation flag set sends the demo's handlers off the rails: NMI and V-IRQ
// handlers that never return. Each handler may use one frame of master clocks and the rounds end at the
// frame's deadline, so a frame and its draw cost at most about three frames of clocks, and an
// instruction is charged at least one cycle of 6 clocks: far below one step cap (2,000,000 steps),
// which each wild handler used to reach.
TEST_F(SnapshotTest, EmulationFlagInTheCpuImageStillEndsEveryFrameAtBoundedCost)
{
    run(0, 30);
    std::vector<uint8_t> snap = save();
    const size_t image_at = RtlSnapshotGuestSize(nullptr) + kImageIn;
    snap[image_at + offsetof(SnapshotCpuImage, e)] = 1;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
    ASSERT_EQ(g_cpu.e, 1);

    const uint64_t bound = 3ull * kSnesMasterClocksPerFrame / 6;
    testing::internal::CaptureStderr();
    for (int k = 0; k < 6; k++) {
        const uint64_t steps = g_interp_bridge_steps;
        step(30 + k);
        const uint64_t used = g_interp_bridge_steps - steps;
        if (used > bound) {
            testing::internal::GetCapturedStderr();
            FAIL() << "frame " << k << " took " << used << " interpreter steps";
        }
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(SnapshotTest, GateAndMinimumVersionRefuseWithNothingChanged)
{
    static bool gate_answer = true;
    static RtlGameInfo info = *snes_generic_frame_driver_game_info("demo");
    info.snapshot_gate = [] { return gate_answer; };
    info.min_snapshot_version = 10;
    RtlRegisterGame(&info);
    run(0, 10);
    std::vector<uint8_t> snap = save();
    std::vector<uint8_t> v9(snap.begin(), snap.begin() + RtlSnapshotGuestSize(nullptr) - 1);
    v9[4] = 9;
    run(10, 5);
    std::vector<uint8_t> before = machine_print();
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(v9.data(), v9.size())) << "below the game's minimum";
    gate_answer = false;
    EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), 0u);
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
    gate_answer = true;
    EXPECT_EQ(machine_print(), before);
}

TEST_F(SnapshotTest, FilesRoundTripThroughATemporaryFileAndRename)
{
    run(0, 25);
    testsupport::TempDir dir;
    std::string path = (dir / "slot.sav").string();
    ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
    EXPECT_EQ(testsupport::file_names(dir.path()), std::vector<std::string>{"slot.sav"});
    std::vector<uint8_t> file = testsupport::read_file(path);
    EXPECT_EQ(file, save());
    run(25, 5);
    ASSERT_TRUE(RtlLoadSnapshot(path.c_str()));
    EXPECT_EQ(save(), file);
    EXPECT_FALSE(RtlLoadSnapshot((dir / "missing.sav").string().c_str()));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlSaveSnapshot((dir / "no" / "such" / "dir.sav").string().c_str()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Save write error"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------
// Hostile files

class HostileSnapshotTest : public SnapshotTest {
protected:
    std::vector<uint8_t> good;

    void SetUp() override
    {
        SnapshotTest::SetUp();
        run(0, 30);
        good = save();
    }

    // Refused with the machine unchanged, or loaded with every index in range and a clean frame.
    void attempt(const std::vector<uint8_t> &bytes, const std::string &what)
    {
        std::vector<uint8_t> before = machine_print();
        testing::internal::CaptureStdout();
        bool loaded = RtlLoadSnapshotFromMemory(bytes.data(), bytes.size());
        testing::internal::GetCapturedStdout();
        if (!loaded) {
            ASSERT_TRUE(machine_print() == before) << what << ": a refused load changed the machine";
            return;
        }
        const Dsp *dsp = g_snes->apu->dsp;
        ASSERT_LE(dsp->ringWrite - dsp->ringRead, (uint32_t)kDspRingFrames) << what;
        ASSERT_LE(g_cpu.m | g_cpu.x | g_cpu.e | g_cpu.c | g_cpu.z | g_cpu.n | g_cpu.v | g_cpu.i | g_cpu.d, 1) << what;
        ASSERT_LE(snes_generic_frame_driver_resume_pc(), 0xFFFFFFu) << what;
        // A clock out of reach would make every sync of the frame run its whole budget and give up.
        testing::internal::CaptureStderr();
        step(200);
        std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(log.find("timed out"), std::string::npos) << what << ": " << log.substr(0, 200);
        ASSERT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size())) << what;
    }
};

TEST_F(HostileSnapshotTest, HeaderAndCursorFlipsAreRefusedOrLoadCleanly)
{
    uint64_t block_end = RtlSnapshotGuestSize(nullptr);
    std::vector<size_t> offsets = {0, 1, 2, 3, 4, 5, 6, 7, kCpuAt + offsetof(Cpu, xf), kCpuAt + offsetof(Cpu, m),
                                   kCpuAt + offsetof(Cpu, e)};
    for (size_t k = 0; k < 8; k++)
        offsets.push_back(kDspAt + kDspCursorsIn + k);  // the S-DSP ring cursors
    for (size_t k = 0; k < 8; k++)
        offsets.push_back(block_end + kSchedIn + offsetof(ApuPortSchedState, queueHead) + k);  // port queue cursors
    for (size_t k : {offsetof(SnapshotGuestState, tag), offsetof(SnapshotGuestState, version),
                     kImageIn + offsetof(SnapshotCpuImage, m), kImageIn + offsetof(SnapshotCpuImage, x),
                     kImageIn + offsetof(SnapshotCpuImage, e), offsetof(SnapshotGuestState, cpu_stopped),
                     offsetof(SnapshotGuestState, apu_frame_time_valid), offsetof(SnapshotGuestState, memsel),
                     offsetof(SnapshotGuestState, hdma_pending_init)})
        offsets.push_back(block_end + k);
    for (size_t at : offsets)
        for (uint8_t mask : {(uint8_t)0x01, (uint8_t)0x80, (uint8_t)0xFF}) {
            std::vector<uint8_t> bytes = good;
            bytes[at] ^= mask;
            attempt(bytes, "flip " + std::to_string(mask) + " at " + std::to_string(at));
            if (HasFatalFailure())
                return;
        }
}

TEST_F(HostileSnapshotTest, TruncatedBlocksOfEveryLengthAreRefusedWithoutChange)
{
    uint64_t block_end = RtlSnapshotGuestSize(nullptr);
    std::vector<uint8_t> before = machine_print();
    for (uint64_t n = 0; n < block_end; n++) {
        if (RtlLoadSnapshotFromMemory(good.data(), n))
            FAIL() << "a version-10 snapshot cut to " << n << " bytes loaded";
    }
    EXPECT_EQ(machine_print(), before);
    // Lengths past the block, inside the guest state: every one near its start and its end, a stride
    // through the middle (all are the same cut-short read).
    for (uint64_t n = block_end; n <= good.size(); n += (n < block_end + 256 || n + 64 > good.size()) ? 1 : 97) {
        attempt(std::vector<uint8_t>(good.begin(), good.begin() + n), "length " + std::to_string(n));
        if (HasFatalFailure())
            return;
    }
}

TEST_F(HostileSnapshotTest, OlderVersionsCutPartWayLeaveTheMachineAsItWas)
{
    // Version 9 has no exact-length check: a cut inside the block fails part-way through the load.
    uint64_t block_end = RtlSnapshotGuestSize(nullptr);
    std::vector<uint8_t> v9(good.begin(), good.begin() + block_end - 1);
    v9[4] = 9;
    run(30, 3);
    const uint64_t cuts[] = {kCpuAt,       kCpuAt + 1,    kApuAt - 1,     kApuAt,         kApuAt + 1,
                             kDspAt,       kSpcAt + 7,    kPpuAt + 100,   kCartAt + 10,   block_end / 2,
                             block_end - 30, block_end - 2};
    for (uint64_t n : cuts)
        attempt(std::vector<uint8_t>(v9.begin(), v9.begin() + n), "v9 cut at " + std::to_string(n));
}

// Flips in the guest state's clocks and the port queue's time base included: each is refused, or its
// relation to the guest's time stays within reach, so the next frame runs without a sync time-out.
TEST_F(HostileSnapshotTest, BitFlipsAtStructuralOffsetsAndASeededSample)
{
    uint64_t block_end = RtlSnapshotGuestSize(nullptr);
    std::vector<size_t> offsets;
    for (size_t k = 0; k < 8; k++)
        offsets.push_back(k);                         // header
    for (size_t k = 0; k < sizeof(Cpu); k++)
        offsets.push_back(kCpuAt + k);                // Cpu record
    for (size_t k = kDspCursorsIn - 12; k < kDspStateBlockSize; k++)
        offsets.push_back(kDspAt + k);                // the S-DSP ring cursors and what surrounds them
    for (size_t k = 0; k < 24; k++)
        offsets.push_back(kDspAt - 24 + k);           // end of the Apu block (its queues and cursors)
    for (size_t k = 0; k < kSpcSaveBlockSize; k++)
        offsets.push_back(kSpcAt + k);                // SPC700
    for (size_t k = 0; k < 16; k++)
        offsets.push_back(kDmaAt + 208 + k);          // DMA tail
    for (size_t k = 0; k < 8; k++)
        offsets.push_back(kPpuAt + k);                // PPU tag and size
    for (size_t k = 0; k < 96; k++)
        offsets.push_back(block_end - kTailV10 - 4 - 131072 - 96 + k);  // machine registers
    for (size_t k = 0; k < kTailV10 + 4; k++)
        offsets.push_back(block_end - kTailV10 - 4 + k);  // wramAddress, pads, joypad, NMI flag
    // Guest state: tag and version, the register image's widths, flags and clocks, the resume
    // address, every clock and timeline field, and the bridge block's head, resume address and deadline.
    for (size_t k = 0; k < 8; k++)
        offsets.push_back(block_end + k);
    for (size_t k = kImageIn + offsetof(SnapshotCpuImage, S); k < kImageIn + offsetof(SnapshotCpuImage, ram); k++)
        offsets.push_back(block_end + k);
    const size_t bridge_in = offsetof(SnapshotGuestState, bridge);
    for (size_t k = kImageIn + offsetof(SnapshotCpuImage, cpu_cycles); k < bridge_in + 8; k++)
        offsets.push_back(block_end + k);
    for (size_t k = bridge_in + 56; k < bridge_in + 72; k++)
        offsets.push_back(block_end + k);
    for (size_t k = offsetof(ApuPortSchedState, queueHead); k < sizeof(ApuPortSchedState); k++)
        offsets.push_back(block_end + kSchedIn + k);  // port queue cursors and time base
    const size_t head_at = block_end + kSchedIn + offsetof(ApuPortSchedState, queueHead);
    const size_t newest_slot = (good[head_at] + kApuPortQueueSize - 1) & (kApuPortQueueSize - 1);
    for (size_t k : {0u, 8u, 16u, 24u})
        offsets.push_back(block_end + kSchedIn + sizeof(ApuPortSchedSlot) * newest_slot + k);
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<size_t> anywhere(0, block_end - 1);
    for (int k = 0; k < 150; k++)
        offsets.push_back(anywhere(rng));
    for (size_t at : offsets) {
        for (uint8_t mask : {(uint8_t)0x01, (uint8_t)0x80, (uint8_t)0xFF}) {
            std::vector<uint8_t> bytes = good;
            bytes[at] ^= mask;
            attempt(bytes, "flip " + std::to_string(mask) + " at " + std::to_string(at));
            if (HasFatalFailure())
                return;
        }
    }
}

// A DMA block whose dmaWait is patched huge would make the next MDMAEN spin for half of it: the load
// cuts it, and a transfer and a whole frame after the load take bounded work.
TEST_F(HostileSnapshotTest, HugeDmaWaitIsCutOnLoad)
{
    constexpr size_t kDmaWaitAt = kDmaAt + 210;
    std::vector<uint8_t> bytes = good;
    for (size_t k = 0; k < 4; k++)
        bytes[kDmaWaitAt + k] = 0xFF;
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(bytes.data(), bytes.size()));
    EXPECT_LE(g_dma->dmaWait, kDmaMaxWait);

    DmaChannel saved = g_dma->channel[7];
    g_dma->channel[7].mode = 0;
    g_dma->channel[7].size = 1;
    dma_startDma(g_dma, 0x80, 0);
    uint32_t steps = 0;
    while (steps < 100000 && dma_cycle(g_dma))
        steps++;
    ASSERT_LE(steps, 64u) << "one byte after the load";
    g_dma->channel[7] = saved;

    uint64_t clock = g_cpu.master_cycles;
    step(200);
    EXPECT_GT(g_cpu.master_cycles, clock);
}

}  // namespace
