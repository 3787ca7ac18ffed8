// The audio commands of the debug server over a real loopback client: first without a machine (the
// refusals, an empty histogram, fresh divergence figures, the snapshot list's bounds), then against the
// demo cartridge on the real runtime in this process (the SPC file's layout and register image, audio-RAM
// ranges, the event list's oldest-record rule and filters, a failed write that keeps the earlier file).
#include "debug_server_fixture.h"
#include "demo_debug_fixture.h"

#include "console/apu.h"
#include "console/dsp.h"
#include "console/snes.h"
#include "console/spc.h"
#include "diagnostics/audio_trace.h"
#include "game/demo_fixture.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fake clock that the audio trace reads while `injected_tick` is installed. It is a file-wide
// static, so its value carries on from one call of `produce_snapshots` to the next.
uint64_t s_tick = 0;
uint64_t injected_tick()
{
    return s_tick;
}

// n per-second snapshots, each after one produced frame.
void produce_snapshots(int n)
{
    // The injected source makes snapshot timing depend only on `s_tick`. It is reset to nullptr at
    // the end so later code goes back to the trace's own clock.
    audio_trace_set_tick_source_for_test(injected_tick);
    RtlApuLock();
    for (int i = 0; i < n; i++) {
        // The tick moves by 1000 before every sample, so each of the n samples falls at a new
        // tick. As the comment above says, that gives n snapshots.
        s_tick += 1000;
        audio_trace_on_sample(1, 1, 0, (uint32_t)i);
    }
    RtlApuUnlock();
    audio_trace_set_tick_source_for_test(nullptr);
}

// ---- without a machine ----

using DebugAudioCommands = DebugServerTest;

TEST_F(DebugAudioCommands, AudioCommandsWithoutAMachine)
{
    ASSERT_EQ(g_snes, nullptr);
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    struct Case {
        const char *line;
        json expected;
    };
    // Each command line is paired with its whole expected reply. `spc_dump` with a path is refused
    // for want of an APU before any file is written, which the check after the loop confirms.
    const Case cases[] = {
        {"get_apu_state", json{{"error", "apu not available"}}},
        {"dump_apu_ram 0 16", json{{"error", "apu not available"}}},
        {"get_apu_misc", json{{"error", "apu n/a"}}},
        {"spc_dump s.spc", json{{"error", "apu not initialized"}}},
        {"spc_dump", json{{"error", "usage: spc_dump <path>"}}},
        {"audio_wav", json{{"error", "usage: audio_wav <path> [start_idx] [count]"}}},
        {"get_spc_pc_hist", json{{"max_pc", "0x0000"}, {"top", json::array()}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(client.request(c.line), c.expected) << c.line;
    EXPECT_FALSE(fs::exists(output_dir_.path() / "debug" / "s.spc"));

    // Before any audio, every shadow path reports a zero count and -240 dB. The BRR entry also
    // carries a `first` record, so it is checked field by field.
    json fresh = {{"count", 0}, {"rms_db", -240.0}, {"max_db", -240.0}};
    json div = client.request("audio_shadow_div");
    EXPECT_EQ(div["cubic"], fresh) << div;
    EXPECT_EQ(div["faithful_gauss"], fresh);
    EXPECT_EQ(div["faithful_echo"], fresh);
    EXPECT_EQ(div["faithful_brr"]["count"], 0);
    EXPECT_EQ(div["faithful_brr"]["rms_db"], -240.0);
    EXPECT_EQ(div["faithful_brr"]["max_db"], -240.0);
    EXPECT_EQ(div["faithful_brr"]["first"]["valid"], 0);
    EXPECT_EQ(div["faithful_brr"]["first"]["block"], "0000");
    // The raw line is read to see the text itself. The dB values are printed with two decimals, a
    // detail that comparing parsed json cannot show.
    ASSERT_TRUE(client.send_raw("audio_shadow_div\n"));
    std::optional<std::string> raw = client.read_line(10000);
    ASSERT_TRUE(raw.has_value());
    EXPECT_NE(raw->find("\"rms_db\":-240.00,\"max_db\":-240.00"), std::string::npos) << *raw;
}

TEST_F(DebugAudioCommands, AudioStatsListsTheNewestSnapshots)
{
    // 300 snapshots is more than the list returns (256 below), so the request for 1000 shows the
    // cap.
    produce_snapshots(300);
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    // A count of 0 returns no entries but still reports the totals and the port counters.
    json none = client.request("audio_stats 0");
    ASSERT_TRUE(none.value("ok", false)) << none;
    EXPECT_EQ(none["snaps"], json::array());
    EXPECT_EQ(none["snap_count"], 300);
    EXPECT_EQ(none["produced"], 300);
    EXPECT_EQ(none["apu_port_queue_depth"], 0);
    EXPECT_EQ(none["cpu_port_overwrites"], (json{0, 0, 0, 0}));

    // The list is capped at 256 entries and runs from oldest to newest. With 300 produced, the
    // first `prod` is 300 − 255 = 45 and the last is 300.
    json many = client.request("audio_stats 1000");
    ASSERT_EQ(many["snaps"].size(), 256u);
    EXPECT_EQ(many["snaps"].back()["prod"], 300) << "the newest last";
    EXPECT_EQ(many["snaps"].front()["prod"], 300 - 255);
    // Without an argument the list has 30 entries, and a negative count gives none.
    EXPECT_EQ(client.request("audio_stats")["snaps"].size(), 30u);
    EXPECT_EQ(client.request("audio_stats -5")["snaps"].size(), 0u);
    json one = client.request("audio_stats 1");
    ASSERT_EQ(one["snaps"].size(), 1u);
    EXPECT_EQ(one["snaps"][0]["occ"], 299);
}

// ---- the demo on the real runtime ----

using DemoAudioTest = DemoDebugTest;

TEST_F(DemoAudioTest, SpcFileHoldsTheAudioUnitWithItsRegisterImage)
{
    ASSERT_TRUE(request("step 20").value("ok", false));
    const Apu *apu = g_snes->apu;
    json dumped = request("spc_dump tune.spc");
    ASSERT_TRUE(dumped.value("ok", false)) << dumped;
    EXPECT_EQ(dumped["path"], "debug/tune.spc");
    std::vector<uint8_t> spc = testsupport::read_file(debug_folder_ / "tune.spc");
    // 66048 bytes = 0x100 header + 0x10000 audio RAM + 0x80 DSP registers + 0x80 bytes of trailing
    // zeros. So the DSP image starts at 0x10100 and the zeros at 0x10180.
    ASSERT_EQ(spc.size(), 66048u);
    EXPECT_EQ(std::string(spc.begin(), spc.begin() + 33), "SNES-SPC700 Sound File Data v0.30");
    EXPECT_EQ(spc[0x21], 26);
    EXPECT_EQ(spc[0x22], 26);
    EXPECT_EQ(spc[0x23], 27);
    EXPECT_EQ(spc[0x24], 30);
    char pc[8];
    // The PC is stored little-endian at 0x25–0x26 and formatted here the same way as the reply's
    // `pc` field.
    std::snprintf(pc, sizeof pc, "0x%04x", spc[0x25] | spc[0x26] << 8);
    EXPECT_EQ(dumped["pc"], pc);
    EXPECT_EQ(spc[0x27], apu->spc->a);
    EXPECT_EQ(spc[0x2A], spc_getPsw(apu->spc));
    EXPECT_EQ(spc[0x2B], apu->spc->sp);
    // Every header byte after the SP up to 0x100 must be zero.
    for (size_t i = 0x2C; i < 0x100; i++)
        ASSERT_EQ(spc[i], 0) << i;
    const uint8_t *ram = spc.data() + 0x100;
    const uint8_t *dsp = spc.data() + 0x10100;
    // The image's 0xF0–0xFF area holds register state rather than a plain copy of `apu->ram`. For
    // example, F2 holds the DSP index and F3 the DSP register it selects. The RAM comparisons
    // below therefore skip those 16 bytes.
    EXPECT_EQ(ram[0xF0], 0x0A);
    EXPECT_EQ(ram[0xF2], apu->dspRegisterIndex);
    EXPECT_EQ(ram[0xF3], dsp[ram[0xF2] & 0x7F]);
    EXPECT_EQ(ram[0xF5], apu->cpuPorts[1]);
    EXPECT_EQ(ram[0xF1] & 0x80 ? 1 : 0, apu->iplEnabled ? 1 : 0);
    EXPECT_EQ(std::vector<uint8_t>(dsp, dsp + 128), std::vector<uint8_t>(apu->dsp->regs, apu->dsp->regs + 128));
    EXPECT_TRUE(std::equal(ram, ram + 0xF0, apu->ram)) << "audio RAM below the registers";
    EXPECT_TRUE(std::equal(ram + 0x100, ram + 0x10000, apu->ram + 0x100)) << "audio RAM above the registers";
    for (size_t i = 0x10180; i < spc.size(); i++)
        ASSERT_EQ(spc[i], 0) << i;

    // The demo's sample (one BRR block, a square wave) lies where its program was uploaded.
    const std::vector<uint8_t> brr = {0xB3, 0x77, 0x77, 0x77, 0x77, 0x99, 0x99, 0x99, 0x99};
    EXPECT_EQ(std::vector<uint8_t>(ram + 0x204, ram + 0x204 + 9), brr);

    // Audio RAM reads: the range rule and the bytes.
    EXPECT_EQ(request("dump_apu_ram fff0 32"), (json{{"error", "out of range"}}));
    EXPECT_EQ(request("dump_apu_ram ffffffff 1"), (json{{"error", "out of range"}}));
    json tail = request("dump_apu_ram fff0 16");
    EXPECT_EQ(tail["addr"], "0xfff0");
    EXPECT_EQ(tail["len"], 16);
    EXPECT_EQ(tail["hex"].get<std::string>().size(), 32u);
    json sample = request("dump_apu_ram 204 9");
    EXPECT_EQ(sample["hex"], "b37777777799999999");
    // Without arguments the whole 64 KiB of audio RAM is read.
    EXPECT_EQ(request("dump_apu_ram")["len"], 65536);

    json state = request("get_apu_state");
    EXPECT_EQ(state["spc"]["pc"], dumped["pc"]) << "the guest is parked: the same moment";
    EXPECT_EQ(state["inPorts"].size(), 6u);
    EXPECT_EQ(state["outPorts"].size(), 4u);
    EXPECT_EQ(state["timer"].size(), 3u);
    json misc = request("get_apu_misc");
    EXPECT_EQ(misc["romReadable"], apu->iplEnabled != 0);
    EXPECT_EQ(misc["cycles"], apu->cycles);

    // A write that fails part-way keeps the earlier file and answers an error.
    PlatformFileFaults faults = {1000, false, false};
    // The faults are installed only around this one request. After the failure the folder still
    // holds just `tune.spc` with its earlier bytes, so no partial or extra file remains.
    platform_files_set_faults(&faults);
    json failed = request("spc_dump tune.spc");
    platform_files_set_faults(nullptr);
    EXPECT_EQ(failed, (json{{"error", "short write debug/tune.spc"}}));
    EXPECT_EQ(testsupport::read_file(debug_folder_ / "tune.spc"), spc);
    EXPECT_EQ(testsupport::file_names(debug_folder_), (std::vector<std::string>{"tune.spc"}));
    // A path that climbs out of the debug folder is refused; only the start of the error text is
    // checked.
    json refused = request("spc_dump ../out.spc");
    EXPECT_EQ(refused.value("error", std::string()).rfind("bad file name", 0), 0u) << refused;
}

TEST_F(DemoAudioTest, EventListFromTheOldestHeldWithFilters)
{
    // The guest is parked: only this thread reports to the trace now.
    audio_trace_reset_for_test();
    // `extra` reports more events than the ring holds, so the oldest ones are dropped.
    const uint64_t extra = 10;
    RtlApuLock();
    // There are kAudioTraceEvents + 10 register writes and then one port write, indexed 0 to
    // kAudioTraceEvents + 10. The ring keeps the last kAudioTraceEvents of them, so the oldest
    // index held is 11.
    for (uint64_t i = 0; i < kAudioTraceEvents + extra; i++)
        audio_trace_on_reg_write(0x4C, 1);
    audio_trace_on_cpu_port_write(2, 0x33);
    RtlApuUnlock();

    json older = request("audio_events 0 5");
    ASSERT_TRUE(older.value("ok", false)) << older;
    // The port write is the newest event: the ring holds everything after the first extra + 1.
    EXPECT_EQ(older["oldest"], extra + 1);
    EXPECT_EQ(older["first"], extra + 1) << "a first older than the oldest starts there";
    ASSERT_EQ(older["events"].size(), 5u);
    EXPECT_EQ(older["events"][0], (json{{"s", 0}, {"t", "reg"}, {"adr", "0x4c"}, {"val", "0x01"}, {"aux", 0}, {"p", 0}}));
    EXPECT_EQ(older["returned"], 5);
    EXPECT_EQ(older["scanned"], 5);

    json one = request("audio_events 0 0");
    EXPECT_EQ(one["events"].size(), 1u) << "a count of 0 is raised to 1";

    // The events from 100 to 399 are all register writes, so filter 2 matches none of them. All
    // 300 are still counted as scanned.
    json ports_only = request("audio_events 100 300 2");
    EXPECT_EQ(ports_only["events"], json::array());
    EXPECT_EQ(ports_only["returned"], 0);
    EXPECT_EQ(ports_only["scanned"], 300);

    // `last` is the index of the port write. Starting one before it scans two events, the final
    // register write and the port write. Filter 2 returns the port write, while filter 1 returns
    // one event.
    uint64_t last = kAudioTraceEvents + extra;
    json tail = request("audio_events " + std::to_string(last - 1) + " 10 2");
    ASSERT_EQ(tail["events"].size(), 1u) << tail;
    EXPECT_EQ(tail["events"][0]["t"], "cpu_wr");
    EXPECT_EQ(tail["events"][0]["adr"], "0x02");
    EXPECT_EQ(tail["scanned"], 2);
    EXPECT_EQ(request("audio_events " + std::to_string(last - 1) + " 10 1")["returned"], 1);
    // One request scans and returns at most 8000 events, however large the count asked for.
    json capped = request("audio_events 0 99999");
    EXPECT_EQ(capped["scanned"], 8000);
    EXPECT_EQ(capped["events"].size(), 8000u);
}

}  // namespace
