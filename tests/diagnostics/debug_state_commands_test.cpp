// The memory, machine-state, state-file and runtime-introspection commands of the debug server, against
// the demo cartridge on the real runtime in this process: an emulation thread runs real frames and passes
// the host loop's safe and park points, a real loopback client sends the commands, and the debug folder
// is a temporary one. Covers the folder rule (refused names, links out of the folder, failed writes), the
// "NS3L" state file (layout, all-or-nothing loads, resuming the saved guest) and the command replies.
#include <gtest/gtest.h>

#include "demo_debug_fixture.h"

#include "console/cpu.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "diagnostics/debug_cmd_state.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/exec_trace.h"
#include "game/demo_fixture.h"
#include "platform/platform_files.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/guest_call_stack.h"
#include "runtime/snapshot.h"
#include "support/debug_client.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The runtime's register file and clocks from get_v2_cpu, without the process-wide running counters
// (audio catch-up statistics, timer ticks) that no state file carries.
json guest_registers(json v2)
{
    // v2 is a copy taken by value, so the reply the caller holds keeps its counters.
    v2.erase("catchup_calls");
    v2.erase("catchup_cycles");
    v2.erase("timer0_ticks");
    return v2;
}

// A missing file opens as a failed stream and gives an empty vector. std::getline drops the '\n'
// of each line.
std::vector<std::string> read_lines(const fs::path &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// ---- memory ----

TEST_F(DemoDebugTest, WorkRamReadsWritesAndRanges)
{
    struct Case {
        const char *line;
        json expected;
    };
    // The rows run in order and build on each other. The write at 0x100 is read back by the next
    // row. write_ram at 1ffff keeps only aa, because bb would land at 0x20000, the end of work
    // RAM. The odd digit of "abc" is dropped, so dump_ram 200 1 reads "ab". read_ram 1fff0 17
    // fails because 0x1fff0 + 17 = 0x20001.
    const Case cases[] = {
        {"read_ram 1fff0 17", json{{"error", "out of range"}, {"addr", "0x1fff0"}, {"max", "0x20000"}}},
        {"read_ram ffffffff 1", json{{"error", "out of range"}, {"addr", "0xffffffff"}, {"max", "0x20000"}}},
        {"dump_ram fffffff0 32", json{{"error", "out of range"}, {"addr", "0xfffffff0"}, {"len", 32}}},
        {"write_ram 100 de ad be ef", json{{"ok", true}, {"addr", "0x100"}, {"count", 4}}},
        {"read_ram 100 4", json{{"addr", "0x100"}, {"len", 4}, {"hex", "de ad be ef"}}},
        {"write_ram 1ffff aa bb", json{{"ok", true}, {"addr", "0x1ffff"}, {"count", 1}}},
        {"read_ram 1fffe 2", json{{"addr", "0x1fffe"}, {"len", 2}, {"hex", std::string("00 aa")}}},
        {"write_ram 200 abc", json{{"ok", true}, {"addr", "0x200"}, {"count", 1}}},
        {"write_ram 300", json{{"ok", true}, {"addr", "0x300"}, {"count", 0}}},
        {"write_ram 300 zz", json{{"ok", true}, {"addr", "0x300"}, {"count", 0}}},
        {"write_ram nothex", json{{"error", "usage: write_ram <addr_hex> <hex_bytes>"}}},
        {"dump_ram 200 1", json{{"addr", "0x200"}, {"len", 1}, {"hex", "ab"}}},
        {"dump_vram ffff 2", json{{"error", "out of range"}}},
        {"read_ram 0 0", json{{"addr", "0x0"}, {"len", 0}, {"hex", ""}}},
    };
    // Zeroing 0x1fffe before the table runs makes its "00 aa" row independent of earlier frames.
    g_ram[0x1fffe] = 0;
    for (const Case &c : cases)
        EXPECT_EQ(request(c.line), c.expected) << c.line;

    // 16 bytes that end exactly at 0x20000 are accepted. read_ram separates bytes with spaces, so
    // the reply has 16 * 3 - 1 = 47 characters.
    json tail = request("read_ram 1fff0 16");
    ASSERT_EQ(tail["len"], 16) << tail;
    EXPECT_EQ(tail["hex"].get<std::string>().size(), 16u * 3 - 1);

    // 131072 is the 0x20000-byte work RAM. dump_ram gives unseparated hex at two characters per
    // byte.
    EXPECT_EQ(request("zero_ram"), (json{{"ok", true}, {"size", 131072}}));
    json all = request("dump_ram 0 131072");
    EXPECT_EQ(all["hex"], std::string(2 * 131072, '0'));
}

TEST_F(DemoDebugTest, CartridgeAndPpuMemoriesMatchTheMachine)
{
    const std::vector<uint8_t> &image = demofix::demo_image();
    // dump_cart reads the cartridge image at the given offset, so the expected hex is built from
    // the demo image's own bytes.
    json cart = request("dump_cart 7fc0 16");
    std::string expected;
    char piece[3];
    for (size_t i = 0; i < 16; i++) {
        std::snprintf(piece, sizeof piece, "%02x", image[0x7fc0 + i]);
        expected += piece;
    }
    EXPECT_EQ(cart, (json{{"addr", "0x7fc0"}, {"len", 16}, {"hex", expected}}));
    // Offset 0x200000 is the first byte past the image, and the error reports the image size.
    json beyond = request("dump_cart 200000 1");
    EXPECT_EQ(beyond["error"], "out of range") << beyond;
    EXPECT_EQ(beyond["rom_size"], "0x200000");

    // A few frames are stepped first so the PPU memories hold what the demo wrote.
    step(5);
    json oam = request("dump_oam");
    EXPECT_EQ(oam["len"], 544);
    EXPECT_EQ(oam["hex"].get<std::string>().size(), 1088u);
    json cgram = request("dump_cgram");
    EXPECT_EQ(cgram["len"], 512);
    json vram = request("dump_vram");
    EXPECT_EQ(vram["len"], 65536);
    std::string vram_hex = vram["hex"];
    // Compares the hex with the PPU's own VRAM bytes, instead of with a second command.
    const uint8_t *vram_bytes = reinterpret_cast<const uint8_t *>(g_ppu->vram);
    std::string vram_expected;
    for (size_t i = 0; i < 65536; i++) {
        std::snprintf(piece, sizeof piece, "%02x", vram_bytes[i]);
        vram_expected += piece;
    }
    EXPECT_TRUE(vram_hex == vram_expected) << "VRAM bytes differ from the PPU's";
}

// ---- registers and machine state ----

TEST_F(DemoDebugTest, CpuCommandsAndTheHistoryUseTheRunningGuestsRegisters)
{
    step(20);
    // A copy of the machine's CPU record, kept to show later that set_cpu leaves it untouched.
    const Cpu machine_record = *g_snes_cpu;
    json v2 = request("get_v2_cpu");
    json cpu = request("get_cpu_state");
    EXPECT_EQ(cpu["sp"], v2["S"]) << cpu << v2;
    EXPECT_EQ(cpu["k"], v2["PB"]);
    EXPECT_EQ(cpu["a"], v2["A"]);
    char pc[8];
    // The pc reported by get_cpu_state is the low 16 bits of the frame driver's resume address,
    // formatted as 0x%04x.
    uint32_t resume = snes_generic_frame_driver_resume_pc();
    std::snprintf(pc, sizeof pc, "0x%04x", resume & 0xFFFF);
    EXPECT_EQ(cpu["pc"], pc);
    // The history entry of the last finished frame, snes_frame_counter - 1, must carry the same
    // registers.
    json frame = request("get_frame_extended " + std::to_string(snes_frame_counter - 1));
    ASSERT_TRUE(frame.contains("cpu")) << frame;
    EXPECT_EQ(frame["cpu"]["sp"], v2["S"]) << "the history records the same registers";
    EXPECT_EQ(frame["cpu"]["k"], v2["PB"]);

    // set_cpu writes what the running game uses; the machine's own record is left as it was.
    EXPECT_EQ(request("set_cpu a=1234 pc=8000"), (json{{"ok", true}, {"fields_set", 2}}));
    json after = request("get_v2_cpu");
    EXPECT_EQ(after["A"], "0x1234") << after;
    EXPECT_EQ(after["S"], v2["S"]);
    // Setting pc replaces only the low 16 bits and keeps the bank. For example, a resume address
    // of 0x02a123 becomes 0x028000.
    EXPECT_EQ(snes_generic_frame_driver_resume_pc(), (resume & 0xFF0000) | 0x8000);
    char resume_text[16];
    std::snprintf(resume_text, sizeof resume_text, "0x%06x", (resume & 0xFF0000) | 0x8000);
    EXPECT_EQ(after["resume_pc"], resume_text);
    // set_cpu writes only the registers the running game uses. g_snes_cpu keeps its a and pc.
    EXPECT_EQ(g_snes_cpu->a, machine_record.a);
    EXPECT_EQ(g_snes_cpu->pc, machine_record.pc);
    // Put the resume address back and let the guest go on from there.
    std::snprintf(pc, sizeof pc, "%x", resume & 0xFFFF);
    // Restoring the resume address before stepping lets the guest go on from where it stood.
    EXPECT_EQ(request(std::string("set_cpu pc=") + pc), (json{{"ok", true}, {"fields_set", 1}}));
    EXPECT_EQ(snes_generic_frame_driver_resume_pc(), resume);
    step(2);
}

TEST_F(DemoDebugTest, SetCpuPairsAndTheirRules)
{
    // Registers are reported as four hex digits, so x=ff reads back as 0x00ff.
    EXPECT_EQ(request("set_cpu a=1234 x=ff"), (json{{"ok", true}, {"fields_set", 2}}));
    json cpu = request("get_cpu_state");
    EXPECT_EQ(cpu["a"], "0x1234") << cpu;
    EXPECT_EQ(cpu["x"], "0x00ff");
    EXPECT_TRUE(cpu["func"].is_string());

    // Pairs are applied left to right until the first unknown name. y=7 is applied, and x=3 after
    // q is never reached, so x stays 0x00ff.
    EXPECT_EQ(request("set_cpu y=7 q=1 x=3"), (json{{"error", "unknown cpu field: q"}}));
    EXPECT_EQ(request("get_cpu_state")["y"], "0x0007") << "pairs before the unknown name stay applied";
    EXPECT_EQ(request("get_cpu_state")["x"], "0x00ff");
    // p=30 sets the two status bits that the reply shows as mf and xf.
    EXPECT_EQ(request("set_cpu pb=c0 db=7e e=0 p=30"), (json{{"ok", true}, {"fields_set", 4}}));
    cpu = request("get_cpu_state");
    EXPECT_EQ(cpu["k"], "0xc0");
    EXPECT_EQ(cpu["db"], "0x7e");
    EXPECT_EQ(cpu["mf"], true);
    EXPECT_EQ(cpu["xf"], true);
    EXPECT_EQ(cpu["x"], "0x00ff") << "an 8-bit index clears the high byte";
    // A name without '=' and a value that is not hex are skipped without an error, so fields_set
    // counts 0.
    EXPECT_EQ(request("set_cpu a"), (json{{"ok", true}, {"fields_set", 0}}));
    EXPECT_EQ(request("set_cpu a=zz"), (json{{"ok", true}, {"fields_set", 0}}));
}

TEST_F(DemoDebugTest, StateReadersGiveTheirObjects)
{
    step(10);
    json v2 = request("get_v2_cpu");
    ASSERT_TRUE(v2.contains("resume_pc")) << v2;
    // get_v2_cpu's A is the runtime's g_cpu.A in the same 0x%04x form.
    EXPECT_EQ(v2["A"], (json)[&] {
        char text[8];
        std::snprintf(text, sizeof text, "0x%04x", g_cpu.A);
        return std::string(text);
    }());
    EXPECT_GT(v2["cpu_cycles"].get<uint64_t>(), 0u);

    json ppu = request("get_ppu_state");
    ASSERT_TRUE(ppu.contains("widescreen")) << ppu;
    // The demo configures no elastic bands and two world bands.
    EXPECT_EQ(ppu["widescreen"]["elasticBands"], json::array());
    EXPECT_EQ(ppu["widescreen"]["worldBands"].size(), 2u);
    EXPECT_TRUE(ppu["evenFrame"].is_boolean());
    // bgmode is reported as the mode number in its low 3 bits.
    EXPECT_EQ(ppu["bgmode"], g_ppu->bgmode & 7);

    json irq = request("get_interrupt_state");
    EXPECT_TRUE(irq["nmiEnabled"].is_boolean()) << irq;
    EXPECT_EQ(irq["vPos"], g_snes->vPos);

    json dma = request("get_dma_state");
    ASSERT_EQ(dma["channels"].size(), 8u) << dma;
    EXPECT_EQ(dma["channels"][7]["ch"], 7);

    // The demo cartridge has neither chip, so both commands answer errors instead of state.
    EXPECT_EQ(request("get_superfx_state"), (json{{"error", "superfx not available"}}));
    EXPECT_EQ(request("cx4_state 5"), (json{{"error", "cx4 not available"}}));
    // The OAM rings' real counters: the demo writes its sprite table every frame and the PPU takes a
    // snapshot per frame drawn; writes and snapshots share one sequence.
    // The capacities are those in force: the write ring keeps its default-run size until a reader of the
    // writes arms it.
    json oam = request("oam_state");
    EXPECT_EQ(oam["write_cap"], 16384) << oam;
    EXPECT_EQ(oam["render_cap"], 256);
    EXPECT_GT(oam["write_count"].get<uint64_t>(), 0u) << oam;
    EXPECT_GT(oam["render_count"].get<uint64_t>(), 0u) << oam;
    EXPECT_EQ(oam["seq"].get<uint64_t>(), oam["write_count"].get<uint64_t>() + oam["render_count"].get<uint64_t>());
    // Reading the writes arms the write ring. seq is the same because the guest is held between
    // the two requests.
    json writes = request("oam_write_get 1");
    EXPECT_EQ(writes["seq"], oam["seq"]) << "nothing ran between the two (the guest is held)";
    json armed = request("oam_state");
    // Arming grows the write ring past its default 16384 and keeps the write count it had.
    EXPECT_GT(armed["write_cap"].get<uint64_t>(), 16384u) << armed;
    EXPECT_EQ(armed["write_count"], oam["write_count"]);
}

TEST(DebugElasticBands, ListUsedBandsAndOverflowWhole)
{
    PpuWidescreenConfig config;
    // A configuration made from nullptr holds no used bands, so the list is empty.
    ppu_widescreen_config(nullptr, &config);
    std::string text;
    EXPECT_TRUE(dbg_format_elastic_bands(config, &text));
    EXPECT_EQ(text, "[]");

    // A band with count 2 lists exactly two of its segments. The bands at 839 and 840 are left out
    // of the text.
    config.elastic[1][2] = PpuElasticBand{10, 20, 2, {{1, -2, 3, -4}, {5, 6, 7, 8}}};
    config.elastic[3][0] = PpuElasticBand{30, 30, 1, {{9, 9, 9, 9}}};  // empty line range: skipped
    config.elastic[4][3] = PpuElasticBand{1, 5, 0, {{9, 9, 9, 9}}};    // no segments: skipped
    EXPECT_TRUE(dbg_format_elastic_bands(config, &text));
    EXPECT_EQ(text, "[{\"slot\":1,\"layer\":2,\"y0\":10,\"y1\":20,\"segs\":[[1,-2,3,-4],[5,6,7,8]]}]");
    EXPECT_NO_THROW(json::parse(text));

    // Every slot and layer gets a band with a full line range and 8 segments of -32768, the
    // longest numbers. The text can then no longer fit, and the whole value is replaced by the
    // string "overflow" instead of a cut list.
    for (auto &slot : config.elastic)
        for (PpuElasticBand &band : slot) {
            band.count = 8;
            band.y0 = 0;
            band.y1 = 224;
            for (auto &segment : band.segs)
                for (int16_t &v : segment)
                    v = -32768;
        }
    EXPECT_FALSE(dbg_format_elastic_bands(config, &text));
    EXPECT_EQ(text, "\"overflow\"");
}

TEST_F(DemoDebugTest, FingerprintFileHoldsTheNewestFrames)
{
    step(3);
    // A count of 0 still writes one line, the newest frame, so first equals last.
    json one = request("fingerprint fp0 0");
    ASSERT_TRUE(one.value("ok", false)) << one;
    EXPECT_EQ(one["path"], "debug/fp0");
    EXPECT_EQ(one["first"], one["last"]);
    std::vector<std::string> lines = read_lines(debug_folder_ / "fp0");
    ASSERT_EQ(lines.size(), 1u);
    char expected[64];
    // Each line is the frame number and that frame's ring entry as 16 hex digits, taken at the
    // frame modulo kRtlFpRingSize.
    int32_t last = g_fp_max_frame;
    std::snprintf(expected, sizeof expected, "%d %016llx", last,
                  (unsigned long long)g_fp_ring[(uint32_t)last % kRtlFpRingSize]);
    EXPECT_EQ(lines[0], expected);

    // A long run is not needed to fill the ring's index range: the newest-frame mark is moved under a
    // hold, and the file still stops at the ring's size.
    ASSERT_TRUE(hold_guest());
    int32_t saved = g_fp_max_frame;
    g_fp_max_frame = 20000;
    dbg_hold_release();
    json many = request("fingerprint fpmany 100000");
    ASSERT_TRUE(hold_guest());
    g_fp_max_frame = saved;
    dbg_hold_release();
    // 100000 frames are asked for, but only the ring's 8192 are written, so the file covers frames
    // 20000 - 8191 to 20000.
    EXPECT_EQ(many, (json{{"ok", true}, {"path", "debug/fpmany"}, {"first", 20000 - 8191}, {"last", 20000}}));
    EXPECT_EQ(read_lines(debug_folder_ / "fpmany").size(), 8192u);
    EXPECT_EQ(request("fingerprint"), (json{{"error", "usage: fingerprint <path> [count]"}}));
}

// ---- multiply/divide self-test ----

TEST_F(DemoDebugTest, MulDivCheckRunsCleanAndRestoresTheUnit)
{
    // Known values in the unit's registers show later that the self-test puts them back.
    g_snes->multiplyA = 0x12;
    g_snes->multiplyResult = 0x3456;
    g_snes->divideA = 0x789A;
    g_snes->divideResult = 0xBCDE;
    // A count of 0 still runs one pass, and that pass divides by zero, so divz is 1. ex stays
    // empty when nothing mismatched.
    EXPECT_EQ(request("muldiv_check 0"),
              (json{{"ok", true}, {"n", 1}, {"mul_bad", 0}, {"div_bad", 0}, {"divz", 1}, {"ex", ""}}));
    json many = request("muldiv_check 300");
    EXPECT_EQ(many["mul_bad"], 0) << many;
    EXPECT_EQ(many["div_bad"], 0) << many;
    EXPECT_GE(many["divz"].get<int>(), 4) << "passes 0, 97, 194 and 291 at least";
    EXPECT_EQ(g_snes->multiplyA, 0x12);
    EXPECT_EQ(g_snes->multiplyResult, 0x3456);
    EXPECT_EQ(g_snes->divideA, 0x789A);
    EXPECT_EQ(g_snes->divideResult, 0xBCDE);
}

// A unit whose multiplier drops bit 0 of its second operand.
void broken_multiplier_write(Snes *snes, uint32_t address, uint8_t value)
{
    // Only writes to 0x4203 are changed, with bit 0 of the value cleared. Every other write goes
    // through as it is.
    snes_write(snes, address, address == 0x4203 ? (uint8_t)(value & 0xFE) : value);
}

TEST(DebugMulDiv, ABrokenUnitIsReportedWithItsFirstMismatch)
{
    // A separate machine on g_ram, so the running demo machine is not touched.
    Snes *snes = snes_init(g_ram);
    ASSERT_NE(snes, nullptr);
    MulDivResult result = dbg_muldiv_run(snes, 50, nullptr, broken_multiplier_write);
    snes_free(snes);
    EXPECT_GT(result.mul_bad, 0);
    EXPECT_EQ(result.div_bad, 0);
    // The reported example starts with "mul ", because only multiplies went wrong.
    EXPECT_EQ(std::string(result.example).rfind("mul ", 0), 0u) << result.example;
}

// ---- the debug folder ----

TEST_F(DemoDebugTest, NamesThatLeaveTheDebugFolderAreRefused)
{
    fs::create_directories(debug_folder_);
    fs::path outside = dir_.path() / "outside";
    fs::create_directories(outside);
    // A directory link and a file link inside the debug folder both point outside it, so writing
    // through either of them would leave the folder.
    fs::create_directory_symlink(outside, debug_folder_ / "out");
    fs::create_symlink(outside / "target", debug_folder_ / "link");

    // Parent steps, an absolute path, backslashes, a control byte, paths through the two links,
    // and a trailing slash. Save, fingerprint and load refuse each of them with the same "bad file
    // name: " prefix.
    const std::string names[] = {"../x", "/tmp/x", "a/../../x", "..", "a\\..\\x", std::string("a\x01b"), "out/x",
                                 "link", "x/"};
    for (const std::string &name : names) {
        json save = request("save_state " + name);
        EXPECT_TRUE(save.value("error", std::string()).rfind("bad file name: ", 0) == 0) << name << ": " << save;
        json fp = request("fingerprint " + name + " 1");
        EXPECT_TRUE(fp.value("error", std::string()).rfind("bad file name: ", 0) == 0) << name << ": " << fp;
        json load = request("load_state " + name);
        EXPECT_TRUE(load.value("error", std::string()).rfind("bad file name: ", 0) == 0) << name << ": " << load;
    }
    EXPECT_EQ(request("save_state"), (json{{"error", "usage: save_state <filename>"}}));
    // The outside folder stays empty, so nothing was written through the links.
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing was written through the links";
    EXPECT_FALSE(fs::exists(dir_.path() / "x"));

    DebugOutputFile file;
    const char *why = nullptr;
    EXPECT_FALSE(debug_output_resolve("", &file, &why));
    EXPECT_STREQ(why, "empty file name");
    // This name would stay inside the folder, yet it is refused.
    EXPECT_TRUE(debug_output_resolve("sub.dir/../ok", &file, &why) == false);
    fs::create_directories(debug_folder_ / "inner");
    // A name in an existing subfolder is accepted, and it is shown relative to the folder's parent
    // as debug/....
    EXPECT_TRUE(debug_output_resolve("inner/ok.bin", &file, &why)) << why;
    EXPECT_EQ(file.shown, "debug/inner/ok.bin");
}

TEST_F(DemoDebugTest, AFailedWriteKeepsTheEarlierFileAndAnswersAnError)
{
    json saved = request("save_state keep");
    ASSERT_TRUE(saved.value("ok", false)) << saved;
    std::vector<uint8_t> before = file_bytes("keep");
    ASSERT_TRUE(request("fingerprint fpkeep 1").value("ok", false));
    std::vector<uint8_t> fp_before = file_bytes("fpkeep");
    step(2);

    // write_limit is the first field, as the change at 973 shows. With writes cut at 100 bytes,
    // the state file cannot be written whole.
    PlatformFileFaults faults = {100, false, false};
    platform_files_set_faults(&faults);
    json failed = request("save_state keep");
    EXPECT_TRUE(failed.contains("error")) << failed;
    EXPECT_FALSE(failed.contains("ok")) << failed;
    faults.write_limit = 5;
    platform_files_set_faults(&faults);
    // With the limit at 5 bytes, the fingerprint, stack-balance and cycle-ring writers all fail
    // with the same error.
    EXPECT_EQ(request("fingerprint fpkeep 4"), (json{{"error", "cannot write debug/fpkeep"}}));
    EXPECT_EQ(request("stackbal fpkeep"), (json{{"error", "cannot write debug/fpkeep"}}));
    EXPECT_EQ(request("cyc_ring fpkeep 4"), (json{{"error", "cannot write debug/fpkeep"}}));
    // The faults are switched off before the checks, so the reads below see the real files.
    platform_files_set_faults(nullptr);

    // The earlier files are kept byte for byte, and no name containing ".tmp" is left behind by
    // the failed writes.
    EXPECT_EQ(file_bytes("keep"), before) << "the earlier state file is kept byte for byte";
    EXPECT_EQ(file_bytes("fpkeep"), fp_before);
    for (const fs::directory_entry &entry : fs::directory_iterator(debug_folder_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(DemoDebugTest, TheDebugFolderKeepsToItsBudget)
{
    testsupport::ScopedEnv env;
    env.set("CORVANE_DEBUG_DIR_BUDGET_MB", "1");
    step(2);
    json first = request("save_state s1");
    ASSERT_TRUE(first.value("ok", false)) << first;
    size_t state_bytes = first["bytes"].get<size_t>();
    // The state file is under half a MiB, so a filler sized to the budget still leaves room for
    // s1's replacement.
    ASSERT_LT(state_bytes, 1u << 19);
    std::vector<uint8_t> s1 = file_bytes("s1");
    // Any file in the folder counts, also one the client did not write: the folder is counted afresh
    // once the last count is a second old.
    write_bytes("filler", std::vector<uint8_t>((1u << 20) - state_bytes - 512, 0x11));
    // The wait of more than a second makes the next write count the folder afresh, filler
    // included.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    // Replacing s1 with a file of the same size adds nothing to the folder's total.
    EXPECT_TRUE(request("save_state s1").value("ok", false)) << "a replacement counts only the bytes it adds";
    json refused = request("save_state s2");
    EXPECT_EQ(refused, (json{{"error", "write failed: debug/s2: the debug folder's budget of 1 MiB "
                                       "(CORVANE_DEBUG_DIR_BUDGET_MB) is used up"}}));
    // Two fingerprint lines fit in the 512 bytes that are left.
    EXPECT_TRUE(request("fingerprint fp 2").value("ok", false)) << "what still fits is written";
    json wav = request("audio_wav w.wav");
    EXPECT_EQ(wav["error"], "cannot write debug/w.wav: the debug folder's budget of 1 MiB "
                            "(CORVANE_DEBUG_DIR_BUDGET_MB) is used up")
        << wav;
    EXPECT_FALSE(fs::exists(debug_folder_ / "s2"));
    EXPECT_EQ(file_bytes("s1"), s1) << "nothing else is lost";
    for (const fs::directory_entry &entry : fs::directory_iterator(debug_folder_)) {
        std::string name = entry.path().filename().string();
        // Only s1, the filler and the fingerprint file exist, so the refused writes left nothing
        // behind.
        EXPECT_TRUE(name == "s1" || name == "filler" || name == "fp") << name;
    }

    // Room made by hand is seen at the next write.
    fs::remove(debug_folder_ / "filler");
    // Removing the filler by hand makes room, and both refused writes now succeed.
    EXPECT_TRUE(request("save_state s2").value("ok", false));
    EXPECT_TRUE(request("audio_wav w.wav").value("ok", false));
}

// A client that sends requests with large replies and never reads them: the replies made while the
// emulation thread is held wait until the hold is over, so no send ever happens while the game waits,
// the game runs on, and the client is dropped once its socket stays full.
TEST_F(DemoDebugTest, AClientThatNeverReadsNeverHoldsTheGame)
{
    // The guest is set running, so frames advance while the stuck client is served.
    EXPECT_EQ(request("continue"), (json{{"ok", true}, {"paused", false}}));
    // The fixture's client is disconnected first, so that the raw socket becomes the client being
    // served.
    client_.disconnect();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // A small receive buffer fills after the first replies, so the server's sends stall.
    int small = 2048;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, (const sockaddr *)&addr, sizeof(addr)), 0);
    uint64_t held_sends = dbg_sends_while_held();
    int32_t frame_before = snes_frame_counter;
    std::string lines;
    // 30 dump_ram requests, about 256 KiB of hex each, and 10 dump_vram requests, about 128 KiB
    // each: megabytes the client never reads.
    for (int i = 0; i < 40; i++)
        lines += i % 4 == 3 ? "dump_vram\n" : "dump_ram 0 131072\n";
    // The server's log is captured to find its send timeout message.
    testing::internal::CaptureStderr();
    uint64_t sends_before = dbg_send_calls();
    ASSERT_EQ(send(fd, lines.data(), lines.size(), 0), (ssize_t)lines.size());
    // The stuck client is the one being answered before the next one connects (a newer connection
    // would take its place at once).
    for (int i = 0; i < 30000 && dbg_send_calls() == sends_before; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Megabytes of replies that are never read: the server gives the client up once its socket stays
    // full, and then serves the next one. The game runs on all the while.
    testsupport::DebugClient next;
    ASSERT_TRUE(next.connect_to(port_));
    // The long timeout covers the server giving up on the stuck client before it serves this ping.
    json ping = next.request("ping", 120000);
    std::string log = testing::internal::GetCapturedStderr();
    close(fd);
    EXPECT_TRUE(ping.value("ok", false)) << next.parse_error;
    EXPECT_NE(log.find("[debug_server] send timed out"), std::string::npos) << log;
    // dbg_sends_while_held is unchanged, so no reply went out while the game was held.
    EXPECT_EQ(dbg_sends_while_held(), held_sends) << "no reply went out while the game was held";
    // Waits up to 60 s for 60 more frames.
    for (int i = 0; i < 6000 && snes_frame_counter < frame_before + 60; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(snes_frame_counter, frame_before + 60) << "the game ran on";
}

// ---- state files ----

TEST_F(DemoDebugTest, StateFileLayoutAndLoadResumesTheSavedGuest)
{
    step(30);
    json saved = request("save_state s1");
    ASSERT_TRUE(saved.value("ok", false)) << saved;
    EXPECT_EQ(saved["file"], "debug/s1");
    std::vector<uint8_t> bytes = file_bytes("s1");
    // The file holds more than the 8-byte header plus the 131072 bytes of work RAM.
    ASSERT_GT(bytes.size(), 8u + 131072u);
    EXPECT_EQ(saved["bytes"], bytes.size());
    // "NS3L", then version 1 as four little-endian bytes. Byte 4 is the one the version case at
    // 1109 changes.
    const uint8_t head[8] = {'N', 'S', '3', 'L', 1, 0, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 8, bytes.begin()));
    // The registers at the time of the save, without the process counters.
    json v2_at_save = guest_registers(request("get_v2_cpu"));

    step(60);
    ASSERT_TRUE(request("fingerprint run1 60").value("ok", false));
    json v2_run1 = guest_registers(request("get_v2_cpu"));

    // Loading resumes the saved guest. The same 60 frames then produce the same fingerprint file
    // and the same registers as the first run.
    json loaded = request("load_state s1");
    EXPECT_EQ(loaded, (json{{"ok", true}, {"bytes", bytes.size()}, {"file", "debug/s1"}}));
    EXPECT_EQ(guest_registers(request("get_v2_cpu")), v2_at_save) << "the saved guest's registers come back";
    step(60);
    ASSERT_TRUE(request("fingerprint run2 60").value("ok", false));
    EXPECT_EQ(file_bytes("run2"), file_bytes("run1")) << "the same 60 frames follow";
    EXPECT_EQ(guest_registers(request("get_v2_cpu")), v2_run1);
}

TEST_F(DemoDebugTest, BadStateFilesAreRefusedWithTheMachineUnchanged)
{
    step(5);
    ASSERT_TRUE(request("save_state good").value("ok", false));
    std::vector<uint8_t> good = file_bytes("good");
    step(5);
    ASSERT_TRUE(request("save_state before").value("ok", false));
    std::vector<uint8_t> before = file_bytes("before");

    // The layout is an 8-byte header, the state stream, and then a SnapshotGuestState block at the
    // end. The stream's length is what remains of the file.
    const size_t guest = sizeof(SnapshotGuestState);
    const size_t stream = good.size() - 8 - guest;
    std::vector<uint8_t> bad_magic = good;
    bad_magic[0] = 'X';
    std::vector<uint8_t> bad_version = good;
    bad_version[4] = 2;
    std::vector<uint8_t> bad_guest = good;
    // The first byte of the guest block is corrupted, and the load refuses it as bad guest state.
    bad_guest[8 + stream] = 'Q';
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        std::string error_prefix;
    };
    // An empty file fails on its magic. A 6-byte file has the magic but a short version. Cut
    // streams fail while reading. A cut or changed guest block fails as bad guest state.
    const Case cases[] = {
        {"magic", bad_magic, "bad magic: expected L3 snapshot"},
        {"version", bad_version, "bad version: got 2 want 1"},
        {"empty", {}, "bad magic"},
        {"header", std::vector<uint8_t>(good.begin(), good.begin() + 6), "bad version"},
        {"halfstream", std::vector<uint8_t>(good.begin(), good.begin() + 8 + stream / 2), "read failed after"},
        {"shortstream", std::vector<uint8_t>(good.begin(), good.begin() + 8 + stream - 1), "read failed after"},
        {"halfguest", std::vector<uint8_t>(good.begin(), good.end() - guest / 2), "bad guest state"},
        {"guesttag", bad_guest, "bad guest state"},
    };
    for (const Case &c : cases) {
        write_bytes(c.name, c.bytes);
        json reply = request(std::string("load_state ") + c.name);
        EXPECT_EQ(reply.value("error", std::string()).rfind(c.error_prefix, 0), 0u) << c.name << ": " << reply;
        // After each refused load, a new save must equal "before" byte for byte, which shows the
        // machine was not changed.
        ASSERT_TRUE(request("save_state after").value("ok", false));
        EXPECT_TRUE(file_bytes("after") == before) << c.name << " changed the machine";
    }
    EXPECT_EQ(request("load_state missing"), (json{{"error", "fopen failed: debug/missing"}}));

    // A file that ends after the stream (no guest block) still loads.
    write_bytes("bare", std::vector<uint8_t>(good.begin(), good.begin() + 8 + stream));
    json bare = request("load_state bare");
    EXPECT_TRUE(bare.value("ok", false)) << bare;
    EXPECT_EQ(bare["bytes"], 8 + stream);
}

TEST_F(DemoDebugTest, StateFilesNeedTheGuestBetweenFrames)
{
    ASSERT_TRUE(request("save_state s").value("ok", false));
    // While the guest is marked inside a frame, both commands answer an error that names the
    // command, and no file is created.
    rtl_inside_frame_enter();
    json save = request("save_state s2");
    json load = request("load_state s");
    rtl_inside_frame_leave();
    EXPECT_EQ(save["cmd"], "save_state") << save;
    EXPECT_TRUE(save.contains("error"));
    EXPECT_EQ(load["cmd"], "load_state") << load;
    EXPECT_FALSE(fs::exists(debug_folder_ / "s2"));
}

// ---- runtime introspection ----

TEST_F(DemoDebugTest, StatisticsBeforeAnyCycleAndRingFilters)
{
    // Sent raw with a long timeout, because this may be the first request, before any cycle has
    // run.
    ASSERT_TRUE(client_.send_raw("interp_stats\n"));
    json stats = client_.reply(30000);
    ASSERT_TRUE(stats.value("ok", false)) << stats;
    // With no cycles yet, the percentages are fixed at 0 and 100. They are checked on the raw
    // line, because parsing would lose the four-decimal form.
    if (stats["cpu_cycles"] == 0) {
        EXPECT_NE(client_.last_line.find("\"interp_cycle_pct\":0.0000,\"aot_cycle_pct\":100.0000"), std::string::npos)
            << client_.last_line;
    }
    EXPECT_EQ(request("resume_ring site=bogus"), (json{{"error", "unknown site bogus"}}));
    EXPECT_EQ(request("interp_edges kind=?"), (json{{"error", "unknown kind ?"}}));

    step(20);
    json all = request("resume_ring n=0");
    // n=0 asks for every matching write. matched never exceeds 1024, and writes lists each one.
    EXPECT_LE(all["matched"].get<uint32_t>(), 1024u) << all;
    EXPECT_EQ(all["writes"].size(), all["matched"].get<size_t>());
    // With to=8000 and nonrom=0, every listed edge goes to 0x008000.
    json edges = request("interp_edges to=8000 nonrom=0 n=4096");
    for (const json &edge : edges["edges"])
        EXPECT_EQ(edge["to"], "0x008000") << edge;
    json calls = request("interp_edges kind=call nonrom=0");
    for (const json &edge : calls["edges"])
        EXPECT_EQ(edge["kind"], "call") << edge;

    json log = request("dispatch_log_get count=5");
    ASSERT_TRUE(log.value("ok", false)) << log;
    // Every logged dispatch is counted, whichever way the guest reached its routine.
    json counted = request("interp_stats");
    uint64_t found = counted["found1"].get<uint64_t>(), missing = counted["found0"].get<uint64_t>();
    // found1 plus found0 equals the dispatch total, so every dispatch is counted as either found
    // or missing.
    EXPECT_EQ(found + missing, counted["dispatch_total"].get<uint64_t>()) << counted;
    bool listed_found = false;
    for (const json &event : log["events"])
        listed_found = listed_found || event["found"] == 1;
    // A found count above zero is required only when the log itself listed a found event.
    if (listed_found) {
        EXPECT_GT(found, 0u) << counted;
    }
    // An offset past the log gives no events, but it still reports the full total.
    json beyond = request("dispatch_log_get offset=100000000");
    EXPECT_EQ(beyond["emitted"], 0);
    EXPECT_EQ(beyond["total"], log["total"]);
    EXPECT_EQ(beyond["events"], json::array());

    // At most 3 pages are shown, in falling order of cycles.
    json profile = request("interp_profile top=3");
    ASSERT_TRUE(profile.value("ok", false)) << profile;
    EXPECT_LE(profile["shown"].get<int>(), 3);
    uint64_t previous = UINT64_MAX;
    for (const json &page : profile["pages"]) {
        EXPECT_LE(page["cycles"].get<uint64_t>(), previous);
        previous = page["cycles"].get<uint64_t>();
    }
    stats = request("interp_stats");
    // The two percentages add up to 100 within rounding at four decimals.
    EXPECT_GE(stats["interp_cycle_pct"].get<double>() + stats["aot_cycle_pct"].get<double>(), 99.99);
}

TEST_F(DemoDebugTest, CallStackBalanceAndEntrySnapshots)
{
    step(20);
    json stack = request("call_stack");
    // depth equals the number of entries the reply lists.
    EXPECT_EQ(stack["depth"].get<int>(), (int)stack["stack"].size()) << stack;

    // The translated routine the demo ran most often.
    std::string routine;
    uint32_t most = 0;
    // g_stackbal is read under a hold. Rows without a name are skipped.
    ASSERT_TRUE(hold_guest());
    for (const StackBalRow &row : g_stackbal)
        if (row.name && row.calls > most) {
            routine = row.name;
            most = row.calls;
        }
    dbg_hold_release();
    ASSERT_FALSE(routine.empty()) << "no translated routine ran";

    EXPECT_EQ(request("func_snap_set " + routine), (json{{"ok", true}, {"watching", routine}}));
    // Just after a routine is set, the ring is empty, so index 0 is not in it and current_count is
    // 0.
    EXPECT_EQ(request("func_snap_get_n 0 0"),
              (json{{"ok", false}, {"error", "call_idx 0 not in ring"}, {"current_count", 0}}));
    step(30);
    json count = request("func_snap_count");
    ASSERT_GT(count["count"].get<int>(), 0) << count;
    EXPECT_EQ(count["ring_len"], 256);
    // 0x1fff + 2 = 0x2001 runs past the 8 KiB (0x2000-byte) slice.
    EXPECT_EQ(request("func_snap_get_n 1 1fff 2"), (json{{"ok", false}, {"error", "addr+len exceeds 8KB slice"}}));
    // With no length given, one byte is read, here the last byte of the slice.
    json one = request("func_snap_get_n 1 1fff");
    EXPECT_EQ(one["len"], 1) << one;
    EXPECT_EQ(one["addr"], "0x1fff");
    EXPECT_EQ(one["hex"].get<std::string>().size(), 2u);
    // A length of 0 is read as 1.
    EXPECT_EQ(request("func_snap_get_n 1 10 0")["len"], 1);
    EXPECT_EQ(request("func_snap_get_n 1"), (json{{"ok", false}, {"error", "usage: func_snap_get_n <call_idx> <hex_addr> [len]"}}));
    // func_snap_set with no name clears the watch.
    EXPECT_EQ(request("func_snap_set"), (json{{"ok", true}, {"cleared", true}}));

    json bal = request("stackbal bal.json");
    ASSERT_TRUE(bal.value("ok", false)) << bal;
    std::ifstream in(debug_folder_ / "bal.json");
    std::stringstream text;
    text << in.rdbuf();
    // The stack-balance file must parse as JSON.
    EXPECT_NO_THROW(json::parse(text.str())) << text.str().substr(0, 400);
    EXPECT_EQ(request("stackbal"), (json{{"error", "usage: stackbal <path>"}}));
}

TEST_F(DemoDebugTest, CoverageDumpWithCaptureOffWritesNothing)
{
    // Depending on whether capture is on, the command either writes the file and names it, or
    // answers an error and writes nothing. Both outcomes are accepted.
    json reply = request("tier2_dump cov.json");
    if (reply.value("ok", false)) {
        EXPECT_TRUE(fs::exists(debug_folder_ / "cov.json"));
        EXPECT_EQ(reply["path"], "debug/cov.json");
    } else {
        EXPECT_TRUE(reply.contains("error")) << reply;
        EXPECT_FALSE(fs::exists(debug_folder_ / "cov.json"));
    }
    EXPECT_TRUE(request("tier2_dump ../cov.json").value("error", std::string()).rfind("bad file name", 0) == 0);
    EXPECT_FALSE(fs::exists(dir_.path() / "cov.json"));
}

// ---- routine profile, function list, cycle anchors and the cycle ring ----

// Routine names as the call stack hands them to the hooks: stable addresses for the whole run.
const char *routine_name(const std::string &name)
{
    // Static, and std::deque's push_back leaves earlier elements in place, so every returned
    // pointer stays valid for the whole run. Each call stores a new copy, even for a name already
    // seen.
    static std::deque<std::string> names;
    names.push_back(name);
    return names.back().c_str();
}

TEST_F(DemoDebugTest, ProfileListsTheTwentyMostCalledAndItsLatches)
{
    // reset_exec_records clears what earlier tests recorded, so the profile starts empty.
    reset_exec_records();
    EXPECT_EQ(request("profile_on"), (json{{"profile", "enabled"}}));
    json empty = request("profile");
    EXPECT_EQ(empty["funcs"], 0) << empty;
    EXPECT_EQ(empty["top"], json::array());
    EXPECT_EQ(empty["latched"], false);

    // 21 routines with calls 1, 3, 2, 3, 1, ...: the list keeps the 20 most called, and equal calls keep
    // the order in which the routines were first profiled.
    std::vector<std::pair<std::string, int>> profiled;
    ASSERT_TRUE(hold_guest());
    // 7 routines each have 3, 2 and 1 calls. After a stable sort by calls, the last 1-call
    // routine, Routine_19, falls off the top 20.
    const int calls[] = {1, 3, 2, 3, 1, 2, 2, 3, 1, 1, 2, 3, 3, 1, 2, 2, 1, 3, 2, 1, 3};
    for (int i = 0; i < 21; i++) {
        std::string name = "Routine_" + std::to_string(i);
        const char *stable = routine_name(name);
        for (int k = 0; k < calls[i]; k++)
            debug_server_profile_push(stable);
        profiled.emplace_back(name, calls[i]);
    }
    // The latch is taken while the guest is held, and it records frame 42.
    debug_server_profile_latch(42);
    dbg_hold_release();
    std::stable_sort(profiled.begin(), profiled.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    json expected_top = json::array();
    for (int i = 0; i < 20; i++)
        expected_top.push_back({{"name", profiled[i].first}, {"calls", profiled[i].second}});

    json full = request("profile");
    EXPECT_EQ(full["funcs"], 21);
    EXPECT_EQ(full["top"], expected_top);
    EXPECT_EQ(full["latched"], true);
    EXPECT_EQ(full["frame_num"], 42);
    // The second query clears the latched flag, so it reports false.
    EXPECT_EQ(request("profile")["latched"], false) << "a query clears the latched flag";

    // The latch keeps only the top 10, under the short keys n and c.
    json latches = request("latches");
    ASSERT_EQ(latches["count"], 1) << latches;
    const json &latch = latches["latches"][0];
    EXPECT_EQ(latch["frame"], 42);
    EXPECT_EQ(latch["funcs"], 21);
    ASSERT_EQ(latch["top"].size(), 10u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(latch["top"][i], (json{{"n", profiled[i].first}, {"c", profiled[i].second}}));

    // Off keeps the profile and stops counting; on starts a new, empty window.
    EXPECT_EQ(request("profile_off"), (json{{"profile", "disabled"}}));
    ASSERT_TRUE(hold_guest());
    // This push comes while profiling is off, so the profile stays unchanged.
    debug_server_profile_push(routine_name("Routine_0"));
    dbg_hold_release();
    EXPECT_EQ(request("profile")["top"], expected_top);
    // Turning profiling on again starts a new, empty profile, so funcs is 0.
    request("profile_on");
    EXPECT_EQ(request("profile")["funcs"], 0);
    request("profile_off");
}

TEST_F(DemoDebugTest, FunctionListIsInFirstSeenOrderAndCutWithItsFullCount)
{
    reset_exec_records();
    ASSERT_TRUE(hold_guest());
    const char *b = routine_name("Beta");
    const char *a = routine_name("Alpha \"quoted\"");
    debug_server_profile_push(b);
    debug_server_profile_push(a);
    debug_server_profile_push(b);
    dbg_hold_release();
    json few = request("get_functions");
    EXPECT_EQ(few["count"], 2) << few;
    // Beta was pushed first, so it is listed first. The quotes in the second name are escaped in
    // the reply and come back intact.
    EXPECT_EQ(few["functions"], (json{"Beta", "Alpha \"quoted\""}));
    EXPECT_EQ(few["frame"], snes_frame_counter);

    // A full tracker of long names does not fit the reply: the list is cut, the count stays whole.
    ASSERT_TRUE(hold_guest());
    // Fills the tracker to kFuncTrackerMax with long names. The listed names are then cut to keep
    // the reply line within 65536 bytes, but count stays whole.
    for (uint32_t i = 2; i < kFuncTrackerMax; i++)
        debug_server_profile_push(routine_name("Long_routine_name_for_the_cut_" + std::to_string(i)));
    dbg_hold_release();
    json many = request("get_functions");
    EXPECT_EQ(many["count"], (int)kFuncTrackerMax);
    EXPECT_GT(many["functions"].size(), 1000u);
    EXPECT_LT(many["functions"].size(), (size_t)kFuncTrackerMax);
    EXPECT_LE(client_.last_line.size(), 65536u);
}

TEST_F(DemoDebugTest, CycleAnchorsMeasureTheRegionBetweenTwoAddresses)
{
    reset_exec_records();
    // Index 2, index -1, a missing pc, no arguments and a non-numeric index are all refused with
    // the usage text.
    for (const char *line : {"cyc_anchor 2 0", "cyc_anchor -1 0", "cyc_anchor 0", "cyc_anchor", "cyc_anchor x 8000"})
        EXPECT_EQ(request(line), (json{{"error", "usage: cyc_anchor <0|1> <pc24hex>"}})) << line;
    // A longer pc keeps only its low 24 bits, so 7e8000aa becomes 0x8000aa.
    EXPECT_EQ(request("cyc_anchor 0 7e8000aa"), (json{{"ok", true}, {"idx", 0}, {"pc", "0x8000aa"}}));
    EXPECT_EQ(request("cyc_anchor 1 c00300"), (json{{"ok", true}, {"idx", 1}, {"pc", "0xc00300"}}));

    // Blocks as the trace hook sees them: the region runs from the last pass over the first address to
    // the first pass over the second, and then stays.
    ASSERT_TRUE(hold_guest());
    CpuState cpu = {};
    // Anchor 0 is passed at cycles 10 and 40, and anchor 1 at 100. latch0 is 40, the last pass
    // before anchor 1, so delta is 100 - 40 = 60. The passes at 200 and 300 change nothing.
    const uint64_t passes[][2] = {{0x8000AA, 10}, {0x8000AA, 40}, {0xC00300, 100}, {0x8000AA, 200}, {0xC00300, 300}};
    for (const auto &pass : passes) {
        cpu.cpu_cycles = pass[1];
        debug_server_on_trace_block(&cpu, (uint32_t)pass[0]);
    }
    dbg_hold_release();
    json region = request("cyc_region");
    EXPECT_EQ(region, (json{{"hit0", 1}, {"hit1", 1}, {"latch0", 40}, {"latch1", 100}, {"delta", 60},
                            {"frame", snes_frame_counter}}));

    // Setting an anchor again clears its own latch; a reset clears both and leaves the ring alone.
    json again = request("cyc_anchor 1 c00400");
    ASSERT_TRUE(again.value("ok", false));
    region = request("cyc_region");
    EXPECT_EQ(region["hit1"], 0);
    EXPECT_EQ(region["latch1"], 0);
    EXPECT_EQ(region["delta"], -40);
    EXPECT_EQ(request("cyc_anchor_reset"), (json{{"ok", true}}));
    region = request("cyc_region");
    EXPECT_EQ(region["hit0"], 0);
    EXPECT_EQ(region["latch0"], 0);
    EXPECT_EQ(region["delta"], 0);
    // The anchor reset leaves the cycle ring alone. The 5 traced blocks are still counted.
    EXPECT_EQ(request("cyc_ring ring5 10")["total"], 5);
}

TEST_F(DemoDebugTest, CycleRingFileHoldsTheNewestBlocks)
{
    reset_exec_records();
    // An empty ring still creates an empty file and answers with zeros.
    json none = request("cyc_ring empty");
    EXPECT_EQ(none, (json{{"ok", true}, {"path", "debug/empty"}, {"first", 0}, {"last", 0}, {"total", 0}}));
    EXPECT_TRUE(read_lines(debug_folder_ / "empty").empty());

    const uint64_t total = 10000;
    ASSERT_TRUE(hold_guest());
    CpuState cpu = {};
    for (uint64_t i = 0; i < total; i++) {
        // Block i has pc 0x808000 + i and cycles 1000 + 7i.
        cpu.cpu_cycles = 1000 + i * 7;
        debug_server_on_trace_block(&cpu, 0x808000 + (uint32_t)i);
    }
    dbg_hold_release();

    json one = request("cyc_ring one 0");
    EXPECT_EQ(one, (json{{"ok", true}, {"path", "debug/one"}, {"first", total - 1}, {"last", total - 1},
                         {"total", total}}));
    std::vector<std::string> lines = read_lines(debug_folder_ / "one");
    ASSERT_EQ(lines.size(), 1u);
    // A count of 0 writes the newest block only. Block 9999 has pc 0x808000 + 0x270f = 0x80a70f
    // and cycles 1000 + 69993 = 70993, written as "index pc cycles".
    EXPECT_EQ(lines[0], "9999 0x80a70f 70993");

    json many = request("cyc_ring many 10000");
    // 10000 blocks are asked for, but the 8192-entry ring starts at block 1808, with pc 0x808710
    // and cycles 1000 + 12656 = 13656.
    EXPECT_EQ(many["first"], total - 8192);
    lines = read_lines(debug_folder_ / "many");
    ASSERT_EQ(lines.size(), 8192u);
    EXPECT_EQ(lines.front(), "1808 0x808710 13656");
    EXPECT_EQ(read_lines(debug_folder_ / "one")[0], lines.back());
    // With no count, 2048 blocks are written, starting at 10000 - 2048 = 7952.
    EXPECT_EQ(request("cyc_ring dflt")["first"], total - 2048);

    EXPECT_EQ(request("cyc_ring"), (json{{"error", "usage: cyc_ring <path> [count]"}}));
    EXPECT_TRUE(request("cyc_ring ../ring 1").value("error", std::string()).rfind("bad file name: ", 0) == 0);
    // The refused name writes nothing beside the debug folder.
    EXPECT_FALSE(fs::exists(dir_.path() / "ring"));
}

}  // namespace
