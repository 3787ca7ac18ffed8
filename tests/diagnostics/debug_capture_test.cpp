// Captures and PPU observation on the demo cartridge in process: a real machine driven frame by frame by
// an emulation thread in the host loop's order (safe point, park, RtlRunFrame, draw), the debug server on
// a free loopback port, and a client. Renders must leave the run untouched; a guest held inside a frame
// gets an answer at once; range and raw captures write what they promise; the line, window, OAM and
// screenshot readers report the PPU.
#include <gtest/gtest.h>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/ppu_widescreen.h"
#include "console/snes.h"
#include "diagnostics/debug_capture.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/frame_history.h"
#include "diagnostics/trace_install.h"
#include "game/demo_fixture.h"
#include "runtime/common_rtl.h"
#include "support/debug_client.h"
#include "support/test_support.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct FrameRecord {
    uint64_t wram;
    uint64_t picture;
};

// The machine, its server and the emulation thread. Frames run only while a budget is given.
class DemoMachine {
public:
    bool start(const fs::path &debug_dir)
    {
        debug_output_set_root_for_test(debug_dir.c_str());
        if (!demofix::boot(demofix::demo_image()))
            return false;
        diagnostics_install_trace_hooks();
        for (int attempt = 0; attempt < 20 && port_ == 0; attempt++) {
            uint16_t candidate = testsupport::free_loopback_port();
            if (candidate != 0 && debug_server_init(candidate) == 0)
                port_ = candidate;
        }
        if (port_ == 0)
            return false;
        debug_server_set_ram(g_ram, sizeof(g_ram));
        thread_ = std::thread([this] { emulate(); });
        return true;
    }

    void stop()
    {
        stop_ = true;
        debug_server_shutdown();
        if (thread_.joinable())
            thread_.join();
        debug_output_set_root_for_test(nullptr);
    }

    // Runs n frames and waits for them (false when they did not finish within a generous guard).
    bool run(int32_t n)
    {
        budget_ += n;
        for (int i = 0; i < 60000 && budget_ > 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return budget_ == 0;
    }

    // Lets frames run without waiting for them.
    void give(int32_t n) { budget_ += n; }

    // Parks the guest inside a frame at a breakpoint, as a block of the guest would.
    void park_inside_frame() { park_request_ = true; }

    uint16_t port() const { return port_; }
    std::vector<FrameRecord> records;
    std::vector<std::vector<uint32_t>> pictures;  // the last few pictures, by frame number
    std::atomic<int32_t> set_counter{-1};

private:
    void emulate()
    {
        pictures.assign(512, {});
        while (!stop_) {
            debug_server_safe_point();
            debug_server_wait_if_paused();
            if (set_counter.load() >= 0)
                snes_frame_counter = set_counter.exchange(-1);
            if (park_request_.exchange(false))
                park_at_breakpoint();
            if (budget_ > 0 && !stop_) {
                int32_t frame = snes_frame_counter;
                demofix::run_frame(0, &pixels_);
                records.push_back({demofix::fnv64(g_ram, sizeof(g_ram)),
                                   demofix::fnv64(pixels_.data(), pixels_.size() * sizeof(uint32_t))});
                if (frame >= 0 && frame < 512)
                    pictures[(size_t)frame] = pixels_;
                budget_ -= 1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    void park_at_breakpoint()
    {
        const uint32_t pc = 0xC01234;
        g_break.pcs[0] = pc;
        g_break.count = 1;
        g_break.armed = 1;
        rtl_inside_frame_enter();
        debug_on_block_enter(pc, 0, 0, 0);
        rtl_inside_frame_leave();
        g_break.armed = 0;
        g_break.count = 0;
    }

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> budget_{0};
    std::atomic<bool> park_request_{false};
    std::vector<uint32_t> pixels_;
    uint16_t port_ = 0;
};

// Sends a request that waits for frames (dump_frame_range or dump_frame_raw), waits until the server
// has armed it, then lets n frames run, then reads its reply.
json request_over_frames(testsupport::DebugClient &client, DemoMachine &machine, const std::string &line, int32_t n)
{
    if (!client.send_raw(line + "\n"))
        return nullptr;
    EXPECT_TRUE(testsupport::wait_until(
        [] { return frame_history_range_armed_for_test() || debug_capture_raw_armed_for_test(); }))
        << "the server never armed " << line;
    machine.give(n);
    json reply = client.reply();
    machine.run(0);
    return reply;
}

void write_bytes(const fs::path &path, size_t count, uint8_t value)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> bytes(count, value);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// One run of 40 frames, with or without a render_inject and a dump_frame_raw every 10 frames; the
// per-frame work-RAM and picture fingerprints go to out.
bool fingerprint_run(bool with_renders, FILE *out)
{
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "debug");
    write_bytes(dir.path() / "debug/vram.bin", 4096, 0x5A);
    DemoMachine machine;
    if (!machine.start(dir.path() / "debug"))
        return false;
    testsupport::DebugClient client;
    bool ok = client.connect_to(machine.port());
    for (int32_t block = 0; block < 4 && ok; block++) {
        if (with_renders) {
            json inject = client.request("render_inject inj.bmp 0 vram.bin");
            ok = inject.value("ok", false);
            json raw = request_over_frames(client, machine, "dump_frame_raw " + std::to_string(block * 10 + 5) + " raw.bin", 10);
            ok = ok && raw.value("ok", false);
        } else {
            ok = machine.run(10);
        }
    }
    machine.stop();
    for (const FrameRecord &r : machine.records)
        std::fprintf(out, "%016llx %016llx\n", (unsigned long long)r.wram, (unsigned long long)r.picture);
    return ok && machine.records.size() == 40;
}

TEST(DebugCapture, RendersChangeNothingFrameByFrame)
{
    testsupport::TempDir dir;
    demofix::in_child(dir.path() / "plain.txt", [](FILE *out) { return fingerprint_run(false, out); });
    demofix::in_child(dir.path() / "rendered.txt", [](FILE *out) { return fingerprint_run(true, out); });
    std::vector<uint8_t> plain = testsupport::read_file(dir.path() / "plain.txt");
    std::vector<uint8_t> rendered = testsupport::read_file(dir.path() / "rendered.txt");
    ASSERT_EQ(plain.size(), 40u * 34u);
    EXPECT_EQ(plain, rendered);
}

class DemoCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The frame history is the process's own: each test reads only the frames its machine ran.
        frame_history_reset_for_test();
        debug_dir_ = dir_.path() / "debug";
        fs::create_directories(debug_dir_);
        ASSERT_TRUE(machine_.start(debug_dir_));
        ASSERT_TRUE(client_.connect_to(machine_.port()));
    }
    void TearDown() override
    {
        debug_capture_set_wait_base_for_test(0);
        machine_.stop();
    }

    testsupport::TempDir dir_;
    fs::path debug_dir_;
    DemoMachine machine_;
    testsupport::DebugClient client_;
};

TEST_F(DemoCaptureTest, RenderInjectCopiesWhatFitsAndIgnoresShortFiles)
{
    ASSERT_TRUE(machine_.run(20));
    write_bytes(debug_dir_ / "big_vram.bin", 70000, 0x11);
    write_bytes(debug_dir_ / "short_oam.bin", 300, 0xEE);
    uint64_t wram_before = demofix::fnv64(g_ram, sizeof(g_ram));
    std::vector<uint16_t> oam_before(g_ppu->oam, g_ppu->oam + 256);

    json plain = client_.request("render_inject plain.bmp 8000 big_vram.bin");
    ASSERT_TRUE(plain.value("ok", false)) << plain;
    EXPECT_EQ(plain["vram_bytes"], 32768);
    EXPECT_EQ(plain["vram_lo"], "0x8000");
    EXPECT_EQ(plain["path_used"], "production-draw_ppu_frame");
    json with_oam = client_.request("render_inject oam.bmp 8000 big_vram.bin short_oam.bin");
    ASSERT_TRUE(with_oam.value("ok", false)) << with_oam;
    EXPECT_EQ(with_oam["oam_bytes"], 300);
    EXPECT_EQ(testsupport::read_file(debug_dir_ / "plain.bmp"), testsupport::read_file(debug_dir_ / "oam.bmp"))
        << "a 300-byte OAM file changes nothing";
    EXPECT_EQ(fs::file_size(debug_dir_ / "plain.bmp"), 54u + 768u * 224u);

    EXPECT_EQ(demofix::fnv64(g_ram, sizeof(g_ram)), wram_before);
    EXPECT_TRUE(std::equal(oam_before.begin(), oam_before.end(), g_ppu->oam));
    EXPECT_EQ(client_.request("render_inject x.bmp 10000 big_vram.bin"),
              (json{{"error", "vram_byte_lo out of range"}}));
    EXPECT_EQ(client_.request("render_inject x.bmp 0 missing.bin"),
              (json{{"error", "cannot open vram_bin"}, {"path", "missing.bin"}}));
}

TEST_F(DemoCaptureTest, RenderInjectAnswersAtOnceWhileHeldInsideAFrame)
{
    ASSERT_TRUE(machine_.run(3));
    write_bytes(debug_dir_ / "vram.bin", 64, 0);
    machine_.park_inside_frame();
    ASSERT_TRUE(testsupport::wait_until([] { return g_break.parked_pc.load() != 0; }));
    // The render's own wait is made 60 s long, so that an answer within 30 s can only be the refusal.
    debug_capture_set_wait_base_for_test(6000);
    auto before = std::chrono::steady_clock::now();
    json reply = client_.request("render_inject held.bmp 0 vram.bin", 90000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_EQ(reply["error"], "the guest is held inside a frame; a render needs it between frames") << reply;
    EXPECT_LT(seconds, 30.0) << "the answer does not wait for the render time-out";
    debug_capture_set_wait_base_for_test(0);
    EXPECT_FALSE(fs::exists(debug_dir_ / "held.bmp"));
    EXPECT_TRUE(client_.request("continue").value("ok", false));
    EXPECT_TRUE(testsupport::wait_until([] { return g_break.parked_pc.load() == 0; }));
    EXPECT_TRUE(client_.request("render_inject after.bmp 0 vram.bin").value("ok", false));
}

TEST_F(DemoCaptureTest, RangeCaptureWritesThePictureOfTheFrameBeforeEachNumber)
{
    ASSERT_TRUE(machine_.run(8));
    fs::create_directories(debug_dir_ / "caps");
    json reply = request_over_frames(client_, machine_, "dump_frame_range 10 3 caps", 8);
    ASSERT_TRUE(reply.value("ok", false)) << reply;
    EXPECT_EQ(reply["written"], 3);
    EXPECT_EQ(reply["lag"], 1);
    for (int32_t f = 10; f < 13; f++) {
        char name[32];
        std::snprintf(name, sizeof(name), "caps/f%06d.raw", f);
        std::vector<uint8_t> raw = testsupport::read_file(debug_dir_ / name);
        ASSERT_EQ(raw.size(), 229376u) << name;
        const std::vector<uint32_t> &previous = machine_.pictures[(size_t)(f - 1)];
        ASSERT_EQ(previous.size(), 256u * 224u);
        EXPECT_EQ(std::memcmp(raw.data(), previous.data(), raw.size()), 0) << name << " holds frame " << f - 1;
    }
    EXPECT_FALSE(fs::exists(debug_dir_ / "caps/f000013.raw"));

    json missing = request_over_frames(client_, machine_, "dump_frame_range 18 2 nofolder", 4);
    EXPECT_EQ(missing["error"], "writing into debug/nofolder failed: No such file or directory") << missing;
    EXPECT_EQ(missing["written"], 0);
}

// Frames run by the runtime: the history shares work-RAM blocks that the frame's own fingerprint found
// unchanged without comparing them again; every recorded frame must still hold exactly its work RAM.
TEST_F(DemoCaptureTest, HistoryHoldsTheWorkRamOfEachFrameTheRuntimeRan)
{
    ASSERT_TRUE(machine_.run(24));
    json history = client_.request("history")["history"];
    ASSERT_EQ(history["count"], 24) << history;
    int32_t newest = history["newest"];
    for (int32_t back : {0, 1, 2, 11, 23}) {
        int32_t frame = newest - back;
        json dump = client_.request("dump_frame_wram " + std::to_string(frame));
        std::string hex = dump.value("hex", "");
        ASSERT_EQ(hex.size(), 2u * sizeof(g_ram)) << frame;
        std::vector<uint8_t> bytes(sizeof(g_ram));
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = (uint8_t)std::stoi(hex.substr(2 * i, 2), nullptr, 16);
        // The frame's fingerprint was taken of the same work RAM, just before the history recorded it.
        EXPECT_EQ(rtl_fnv1a64(bytes.data(), bytes.size()), g_fp_ring[(uint32_t)frame % kRtlFpRingSize])
            << "frame " << frame;
    }
}

TEST_F(DemoCaptureTest, RawCaptureOfAFutureFrameAndNeverOfAPassedOne)
{
    ASSERT_TRUE(machine_.run(5));
    json reply = request_over_frames(client_, machine_, "dump_frame_raw 7 raw7.bin", 5);
    ASSERT_TRUE(reply.value("ok", false)) << reply;
    EXPECT_EQ(reply["path"], "debug/raw7.bin");
    std::vector<uint8_t> raw = testsupport::read_file(debug_dir_ / "raw7.bin");
    ASSERT_EQ(raw.size(), 229376u);
    // Rendered after frame 7's guest part: the picture the host then draws for frame 7.
    EXPECT_EQ(std::memcmp(raw.data(), machine_.pictures[7].data(), raw.size()), 0);

    debug_capture_set_wait_base_for_test(20);
    EXPECT_EQ(client_.request("dump_frame_raw 3 late.bin"),
              (json{{"error", "timeout; frame 3 not reached (already passed?)"}}));
    machine_.set_counter = 2;  // the frame number comes round again (as after a state load)
    ASSERT_TRUE(machine_.run(3));
    EXPECT_FALSE(fs::exists(debug_dir_ / "late.bin")) << "a timed-out request is cancelled";
    EXPECT_EQ(client_.request("dump_frame_raw -1 x"), (json{{"error", "usage: dump_frame_raw <frame> <path>"}}));
}

TEST_F(DemoCaptureTest, LineWindowAndOamReaders)
{
    ASSERT_TRUE(machine_.run(20));
    json one = client_.request("ppu_lines 100");
    ASSERT_TRUE(one.value("ok", false)) << one;
    ASSERT_EQ(one["lines"].size(), 1u);
    EXPECT_EQ(one["lines"][0]["line"], 100);
    EXPECT_EQ(one["lines"][0]["drawn"], true);
    EXPECT_EQ(client_.request("ppu_lines 10 5"), (json{{"ok", false}, {"error", "usage: ppu_lines [first last]"}}));
    json all = client_.request("ppu_lines -5 300");
    EXPECT_EQ(all["first"], 0);
    EXPECT_EQ(all["last"], 224);
    EXPECT_EQ(all["emitted"], 225);
    for (const char *bad : {"ppu_window 225 0", "ppu_window 0 6", "ppu_window 5"})
        EXPECT_EQ(client_.request(bad), (json{{"ok", false}, {"error", "usage: ppu_window <line 0..224> <layer 0..5>"}}))
            << bad;
    json window = client_.request("ppu_window 100 0");
    ASSERT_TRUE(window.value("ok", false)) << window;
    if (window["valid"] == true) {
        EXPECT_EQ(window["edges"].size(), window["nr"].get<size_t>() + 1);
    }

    json few = client_.request("oam_write_get 0");
    EXPECT_EQ(few["count"], 64) << "the default";
    EXPECT_EQ(few["events"].size(), 64u);
    json many = client_.request("oam_write_get 100000");
    EXPECT_EQ(many["count"], 4000) << "the cap";
    json snaps = client_.request("oam_render_get 2 3");
    ASSERT_EQ(snaps["snaps"].size(), 2u) << snaps;
    EXPECT_EQ(snaps["snaps"][0]["slot"].size(), 3u);

    // 128 sprites below the picture: none active; Y = 0xE0 is not active, 0xDF is.
    for (uint32_t i = 0; i < 128; i++)
        g_ppu->oam[i * 2] = (uint16_t)(0xF0 << 8 | 0x10);
    debug_server_on_oam_render();
    EXPECT_EQ(client_.request("oam_render_get 1")["snaps"][0]["active"], 0);
    g_ppu->oam[0] = 0xE0 << 8;
    g_ppu->oam[2] = 0xDF << 8;
    debug_server_on_oam_render();
    json last = client_.request("oam_render_get 1 2");
    EXPECT_EQ(last["snaps"][0]["active"], 1);
    EXPECT_EQ(last["snaps"][0]["slot"][0][0], 0xE0);

    json frames = client_.request("ppu_frames count=0");
    EXPECT_EQ(frames["shown"], 1);
    EXPECT_EQ(client_.request("ws_shadow_stats")["layers"].size(), 2u);
    json shadow = client_.request("dump_shadow 0 0 0 2 1");
    EXPECT_EQ(shadow["rows"], (json{"----- -----"}));
}

TEST_F(DemoCaptureTest, WidescreenScreenshotIs288By224)
{
    ASSERT_TRUE(machine_.run(2));
    // The emulation thread is idle between frames: the test binds a widened target of its own.
    std::vector<uint32_t> target(288u * 224u, 0xFF102030u);
    PpuBeginDrawing(g_ppu, target.data(), 288 * 4, kPpuRenderWholeLine);
    PpuBindFrameBufferSize(g_ppu, target.data(), target.size() * 4);
    PpuSetExtraSpace(g_ppu, 16);
    json shot = client_.request("screenshot wide.bmp");
    PpuSetExtraSpace(g_ppu, 0);
    ASSERT_TRUE(shot.value("ok", false)) << shot;
    EXPECT_EQ(shot["width"], 288);
    EXPECT_EQ(shot["ws_extra"], 16);
    EXPECT_EQ(shot["source"], "ppu");
    std::vector<uint8_t> bmp = testsupport::read_file(debug_dir_ / "wide.bmp");
    ASSERT_EQ(bmp.size(), 54u + 864u * 224u);
    auto u32 = [&](size_t at) { return (uint32_t)(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24); };
    auto u16 = [&](size_t at) { return (uint32_t)(bmp[at] | bmp[at + 1] << 8); };
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(u32(2), 54u + 864u * 224u);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 288u);
    EXPECT_EQ((int32_t)u32(22), -224);
    EXPECT_EQ(u16(26), 1u);
    EXPECT_EQ(u16(28), 24u);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), 864u * 224u);
    EXPECT_EQ(bmp[54], 0x30);  // blue, green, red of the first pixel
    EXPECT_EQ(bmp[55], 0x20);
    EXPECT_EQ(bmp[56], 0x10);

    EXPECT_TRUE(debug_server_note_composed_frame(target.data(), 288 * 4, 200, 100));
    json composed = client_.request("screenshot small.bmp");
    EXPECT_EQ(composed["source"], "composed");
    EXPECT_EQ(composed["width"], 200);
    EXPECT_FALSE(debug_server_note_composed_frame(nullptr, 0, 0, 0));
    EXPECT_EQ(client_.request("screenshot ../escape.bmp")["error"], "bad file name: '..' in file name");
}

}  // namespace
