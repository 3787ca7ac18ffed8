// The audio trace and the audio commands in a whole run of the game's executable (copied into its own
// directory, dummy SDL drivers, the demo cartridge, --paused): pressing A through the controller override
// plays the demo's tone, which shows as a key-on write in the counters and the event list, as sound in the
// WAV file after that write, as the demo's audio program in the program-counter histogram and in the SPC
// file's RAM image.
#include <gtest/gtest.h>

#include "host_child.h"
#include "paused_demo.h"
#include "support/debug_client.h"

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Where the demo uploads its audio program, and the sample block at its start (see cartridge/apu.s).
constexpr uint32_t kProgramStart = 0x0200;
constexpr uint32_t kProgramEnd = 0x0300;
const std::vector<uint8_t> kSampleBlock = {0xB3, 0x77, 0x77, 0x77, 0x77, 0x99, 0x99, 0x99, 0x99};

uint32_t hex_value(const json &text)
{
    return (uint32_t)std::stoul(text.get<std::string>(), nullptr, 16);
}

TEST(HostAudioDebug, KeyOnOfTheDemoToneShowsInTraceAndDumps)
{
#ifndef CORVANE_VOLTARIS_EXE
    GTEST_SKIP() << "voltaris is not built";
#else
    testsupport::TempDir dir;
    uint16_t port = 0;
    hostchild::Running child = hostchild::start_paused_demo(CORVANE_VOLTARIS_EXE, dir.path(), 400, &port);
    ASSERT_NE(port, 0);
    testsupport::DebugClient client;
    ASSERT_TRUE(client.connect_to(port, 60000)) << "the server never listened";
    auto request = [&](const std::string &line) {
        json reply = client.request(line, 60000);
        EXPECT_TRUE(client.parse_error.empty()) << line << ": " << client.parse_error;
        return reply;
    };

    ASSERT_TRUE(request("step 30").value("ok", false));
    json before = request("audio_stats 0");
    ASSERT_TRUE(before.value("ok", false)) << before;
    EXPECT_GT(before["produced"].get<uint64_t>(), 0u);

    // The audio program runs: its polling loop leads the histogram.
    json hist = request("get_spc_pc_hist");
    ASSERT_FALSE(hist["top"].empty()) << hist;
    uint32_t hottest = hex_value(hist["top"][0][0]);
    EXPECT_GE(hottest, kProgramStart) << hist;
    EXPECT_LT(hottest, kProgramEnd) << hist;

    ASSERT_TRUE(request("set_controller a").value("ok", false));
    ASSERT_TRUE(request("step 4").value("ok", false));
    ASSERT_TRUE(request("clear_controller").value("ok", false));
    ASSERT_TRUE(request("step 20").value("ok", false));

    json after = request("audio_stats");
    EXPECT_GT(after["kon_writes"].get<uint64_t>(), before["kon_writes"].get<uint64_t>()) << after;
    EXPECT_GT(after["produced"].get<uint64_t>(), before["produced"].get<uint64_t>());
    EXPECT_GT(after["cpu_port_writes"].get<uint64_t>(), before["cpu_port_writes"].get<uint64_t>());

    // The key-on write among the register writes: the demo's few writes before it (its DSP set-up) leave
    // it within the first page.
    json listed = request("audio_events 0 2000 1");
    ASSERT_TRUE(listed.value("ok", false)) << listed;
    EXPECT_EQ(listed["first"], 0);
    uint64_t key_on_sample = 0;
    bool found = false;
    for (const json &e : listed["events"]) {
        EXPECT_EQ(e["t"], "reg");
        if (!found && e["adr"] == "0x4c" && e["val"] == "0x01" &&
            e["s"].get<uint64_t>() >= before["produced"].get<uint64_t>()) {
            key_on_sample = e["s"].get<uint64_t>();
            found = true;
        }
    }
    ASSERT_TRUE(found) << "no key-on write after the press";

    // The sound after the key-on is not silence.
    json wav = request("audio_wav tone.wav");
    ASSERT_TRUE(wav.value("ok", false)) << wav;
    EXPECT_EQ(wav["path"], "debug/tone.wav");
    std::vector<uint8_t> bytes = testsupport::read_file(dir / "debug/tone.wav");
    uint64_t start = wav["start"].get<uint64_t>(), count = wav["count"].get<uint64_t>();
    ASSERT_EQ(bytes.size(), 44u + 4u * count);
    ASSERT_GE(key_on_sample, start);
    ASSERT_LT(key_on_sample - start, count);
    bool sound = false;
    for (uint64_t i = key_on_sample - start; i < count && !sound; i++)
        sound = bytes[44 + 4 * i] | bytes[45 + 4 * i] | bytes[46 + 4 * i] | bytes[47 + 4 * i];
    EXPECT_TRUE(sound) << "every frame after the key-on is zero";

    // The SPC file of this moment holds the uploaded program, as audio RAM reads show it.
    json spc = request("spc_dump tone.spc");
    ASSERT_TRUE(spc.value("ok", false)) << spc;
    std::vector<uint8_t> image = testsupport::read_file(dir / "debug/tone.spc");
    ASSERT_EQ(image.size(), 66048u);
    const uint8_t *ram = image.data() + 0x100;
    EXPECT_EQ(std::vector<uint8_t>(ram + kProgramStart + 4, ram + kProgramStart + 4 + kSampleBlock.size()), kSampleBlock);
    json program = request("dump_apu_ram 200 256");
    std::string hex;
    for (uint32_t i = kProgramStart; i < kProgramEnd; i++) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", ram[i]);
        hex += pair;
    }
    EXPECT_EQ(program["hex"], hex);
    EXPECT_GE(hex_value(spc["pc"]), kProgramStart);
    EXPECT_LT(hex_value(spc["pc"]), kProgramEnd);

    EXPECT_TRUE(request("continue").value("ok", false));
    hostchild::Result result = hostchild::finish(child, 120);
    EXPECT_EQ(result.status, 0) << result.err;
#endif
}

}  // namespace
