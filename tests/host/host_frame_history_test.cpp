// Frame history, captures and the PPU/DMA rings in a whole run of the game's executable on the demo
// cartridge (--paused, debug server on a free port): run_to_frame 16 and a screenshot give the golden
// picture, the history holds the frames run, a held frame's extended record parses and ppu_dmas lists
// the demo's uploads; with run-ahead the history and the PPU/DMA rings hold only the frames kept.
#include <gtest/gtest.h>

#include "host_child.h"
#include "paused_demo.h"
#include "support/debug_client.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <thread>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

int32_t ping_frame(testsupport::DebugClient &client)
{
    json reply = client.request("ping");
    return reply.is_object() && reply.value("ok", false) ? reply["frame"].get<int32_t>() : -1;
}

TEST(HostFrameHistory, ScreenshotAtFrame16MatchesTheGoldenPictureAndTheHistoryHoldsTheRun)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    testsupport::TempDir dir;
    uint16_t port = 0;
    hostchild::Running child = hostchild::start_paused_demo(CORVANE_VOLTARIS_EXE, dir.path(), 40, &port);
    ASSERT_NE(port, 0);
    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";
    EXPECT_EQ(client.request("history", 60000)["history"]["count"], 0) << "nothing ran yet";

    ASSERT_TRUE(client.request("run_to_frame 16").value("ok", false));
    int32_t frame_now = -1;
    for (int i = 0; i < 3000 && frame_now != 17; i++)
        frame_now = ping_frame(client);
    ASSERT_EQ(frame_now, 17) << "held after frame 16";
    EXPECT_TRUE(client.silent_for(100));

    json shot = client.request("screenshot shot16.bmp");
    ASSERT_TRUE(shot.value("ok", false)) << shot;
    EXPECT_EQ(shot["path"], "debug/shot16.bmp");
    EXPECT_EQ(shot["source"], "ppu");
    EXPECT_EQ(shot["width"], 256);
    EXPECT_EQ(shot["height"], 224);
    std::vector<uint8_t> bmp = testsupport::read_file(dir / "debug/shot16.bmp");
    ASSERT_EQ(bmp.size(), 54u + 256u * 3u * 224u);
    int w = 0, h = 0, channels = 0;
    std::string golden = std::string(CORVANE_HOST_GOLDEN_DIR) + "/demo_frame16.png";
    uint8_t *pixels = stbi_load(golden.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr) << golden;
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 224);
    size_t differing = 0;
    for (size_t i = 0; i < 256u * 224u; i++) {
        const uint8_t *bgr = bmp.data() + 54 + i * 3;
        const uint8_t *rgb = pixels + i * 3;
        differing += bgr[0] != rgb[2] || bgr[1] != rgb[1] || bgr[2] != rgb[0];
    }
    stbi_image_free(pixels);
    EXPECT_EQ(differing, 0u);

    json history = client.request("history")["history"];
    EXPECT_EQ(history["count"], 17) << history;
    EXPECT_EQ(history["oldest"], 0);
    EXPECT_EQ(history["newest"], 16);

    ASSERT_TRUE(client.send_raw("get_frame_extended 16\n"));
    json ext = client.reply();
    ASSERT_TRUE(client.parse_error.empty()) << client.parse_error;
    EXPECT_EQ(ext["frame"], 16);
    EXPECT_EQ(ext["oam"].get<std::string>().size(), 1024u);

    json dmas = client.request("ppu_dmas frame=16");
    ASSERT_TRUE(dmas.value("ok", false)) << dmas;
    bool vram_upload = false, oam_upload = false;
    for (const json &e : dmas["dmas"]) {
        vram_upload |= e["breg"] == "2118";
        oam_upload |= e["breg"] == "2104" && e["dir"] == "A2B";
    }
    EXPECT_TRUE(oam_upload) << dmas;
    json all = client.request("ppu_dmas count=1024");
    for (const json &e : all["dmas"])
        vram_upload |= e["breg"] == "2118";
    EXPECT_TRUE(vram_upload) << all;
    json frames = client.request("ppu_frames count=0");
    EXPECT_EQ(frames["shown"], 1) << frames;
    EXPECT_EQ(frames["frames"][0]["frame"], 16);

    EXPECT_EQ(client.request("continue"), (json{{"ok", true}, {"paused", false}}));
    hostchild::Result result = hostchild::finish(child, 120);
    EXPECT_EQ(result.status, 0) << result.err;
#endif
}

// The records of the frames run up to frame 20 and held there: the history's span, the PPU frame ring's
// frame numbers, and every DMA event with its frame, channel, register and size.
struct Recorded {
    json history;
    std::vector<int32_t> ppu_frames;
    std::vector<std::string> dmas;
};

Recorded record_twenty_frames(const fs::path &dir, const std::map<std::string, std::string> &env)
{
    Recorded recorded;
    uint16_t port = 0;
    hostchild::Running child = hostchild::start_paused_demo(CORVANE_VOLTARIS_EXE, dir, 40, &port, env);
    EXPECT_NE(port, 0);
    testsupport::DebugClient client;
    if (!client.connect_to(port, 60000)) {
        ADD_FAILURE() << "the server never listened";
        return recorded;
    }
    EXPECT_TRUE(client.request("run_to_frame 20").value("ok", false));
    int32_t frame_now = -1;
    for (int i = 0; i < 3000 && frame_now != 21; i++)
        frame_now = ping_frame(client);
    EXPECT_EQ(frame_now, 21) << "held after frame 20";
    recorded.history = client.request("history")["history"];
    json frames = client.request("ppu_frames count=512");
    for (const json &f : frames["frames"])
        recorded.ppu_frames.push_back(f["frame"].get<int32_t>());
    json dmas = client.request("ppu_dmas count=1024");
    for (const json &e : dmas["dmas"])
        recorded.dmas.push_back(e.dump());
    EXPECT_EQ(client.request("continue"), (json{{"ok", true}, {"paused", false}}));
    hostchild::Result result = hostchild::finish(child, 120);
    EXPECT_EQ(result.status, 0) << result.err;
    return recorded;
}

// Run-ahead runs two guessed frames after every real one and throws them away: the history and the
// PPU/DMA rings hold the frames that were kept, exactly as a run without run-ahead records them.
TEST(HostFrameHistory, RunAheadRecordsOnlyTheFramesThatAreKept)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    testsupport::TempDir dir;
    fs::create_directories(dir / "plain");
    fs::create_directories(dir / "ahead");
    Recorded plain = record_twenty_frames(dir / "plain", {{"CORVANE_RUNAHEAD", "0"}});
    Recorded ahead = record_twenty_frames(dir / "ahead", {{"CORVANE_RUNAHEAD", "2"}});
    EXPECT_EQ(plain.history["count"], 21) << plain.history;
    EXPECT_EQ(plain.history["newest"], 20);
    EXPECT_EQ(ahead.history, plain.history);
    ASSERT_FALSE(plain.ppu_frames.empty());
    EXPECT_EQ(plain.ppu_frames.front(), 20);  // newest first
    EXPECT_EQ(ahead.ppu_frames, plain.ppu_frames);
    ASSERT_FALSE(plain.dmas.empty());
    EXPECT_EQ(ahead.dmas, plain.dmas);
#endif
}

}  // namespace
