// The debug server's command table and its execution-control commands, through a real loopback
// connection to an in-process server whose stand-in emulation thread passes the host loop's safe and park
// points: the 192 names in order, one valid JSON line for every name and for hostile arguments, the
// argument readers (dbg_kv, parse_controller_mask), step, run_to_frame and continue, the slot requests,
// the controller override forms and the game command hand-off.
#include "debug_server_fixture.h"
#include "diagnostics/debug_capture.h"

#include "runtime/battery_save.h"

#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// The command names in table order, written out independently of the table.
const char *const kExpectedNames[] = {
    "game", "cyc_anchor", "cyc_region", "cyc_anchor_reset", "cyc_ring", "audio_stats", "audio_events", "audio_wav",
    "spc_dump", "audio_shadow_div", "ping", "oam_state", "oam_write_get", "oam_render_get", "oamblk_range",
    "get_oamblk", "rtstrace_range", "get_rtstrace", "post_mortem_dump", "get_v2_cpu", "get_superfx_state",
    "cx4_state", "trace_dump", "trace_dbpb", "trace_clear", "trace_get_v2", "tripwire_arm", "tripwire_get",
    "tripwire_disarm", "boundary_get", "db_trip_arm", "db_trip_get", "dispatch_log_get", "interp_stats",
    "interp_profile", "ppu_frames", "ppu_dmas", "tier2_dump", "nlr_diag", "stack_drift_get", "stack_drift_arm",
    "mx_claim_check_arm", "mx_claim_check_disarm", "mx_claim_check_get", "mx_claim_get_all", "mx_async_check_arm",
    "mx_async_check_disarm", "mx_async_check_get", "offrails_get", "stack_drift_clear", "stack_drift_disarm",
    "freeze_at_frame", "freeze_now", "unfreeze", "freeze_status", "func_watch_arm", "func_watch_get",
    "stack_op_enable", "stack_op_disable", "stack_op_status", "phantom_trap_get", "phantom_trap_clear",
    "phantom_trap_arm_smc", "unresolved_goto_get", "unresolved_stub_get", "gm14_player_trace_get",
    "gm14_player_trace_clear", "db_trip_disarm", "dma_trip_get", "pxwatch_arm", "pxwatch_disarm", "pxwatch_clear",
    "pxwatch_get", "set_db_watch", "arm_watches", "set_wram_watch", "clear_wram_watches", "wram_watch_log_get",
    "block_watch_arm", "block_watch_get", "block_watch_clear", "trace_dump_wram", "get_spc_writes",
    "get_spc_pc_hist", "get_apu_misc", "frame", "dump_frame_range", "read_ram", "dump_ram", "dump_cart",
    "xlate_stats", "read_sram", "call_stack", "watch", "unwatch", "pause", "continue", "step", "set_controller",
    "get_controller", "clear_controller", "func_snap_set", "func_snap_count", "func_snap_get_n", "run_to_frame",
    "loadstate", "savestate", "save_state", "load_state", "invoke_tirvo", "write_ram", "zero_ram", "set_cpu",
    "trace_addr", "get_trace", "trace_reg", "trace_reg_reset", "get_reg_trace", "trace_vram", "vwring_get",
    "interp_edges", "resume_ring", "ws_shadow_stats", "dump_shadow", "trace_vram_reset", "get_vram_trace",
    "get_oracle_vram_trace", "vram_write_diff", "last_vram_write_to", "trace_wram", "trace_wram_reset",
    "get_wram_trace", "trace_calls", "trace_calls_reset", "get_call_trace", "trace_blocks", "trace_blocks_reset",
    "trace_blocks_range", "get_block_trace", "break_add", "break_clear", "break_list", "break_continue",
    "step_block", "parked", "watch_add", "watch_clear", "watch_list", "watch_continue", "block_idx_now",
    "tier3_anchor_on", "tier3_anchor_off", "tier3_anchor_status", "wram_at_block", "wram_first_change",
    "wram_writes_at", "trace_range", "get_trace_range", "get_frame", "frame_range", "history", "wram_timeseries",
    "sprite_timeseries", "profile", "profile_on", "profile_off", "latches", "get_functions", "dump_vram",
    "dump_frame_vram", "dump_frame_wram", "dump_frame_cgram", "dump_cgram", "dump_oam", "get_ppu_state",
    "raster_journal", "ppu_lines", "ppu_window", "get_cpu_state", "get_dma_state", "get_interrupt_state",
    "get_apu_state", "dump_apu_ram", "screenshot", "render_inject", "dump_frame_raw", "stackbal", "fingerprint",
    "muldiv_check", "get_frame_extended", "get_frame_range_extended", "osd",
};

// A ping's reply is told apart from any other reply by being an object with ok true and a frame
// field. The helpers below use it to find where a command's output ends.
bool is_ping_reply(const json &reply)
{
    return reply.is_object() && reply.value("ok", false) && reply.contains("frame");
}

// Sends line, then a ping: the line must give exactly one valid JSON object before the ping's reply.
json one_reply_then_ping(testsupport::DebugClient &client, const std::string &line)
{
    // Both lines go out in one send, so the ping is queued behind the command. If the command
    // wrote a second line, that line would be read where the ping's reply is expected, and the
    // check at the end would fail.
    if (!client.send_raw(line + "\nping\n")) {
        ADD_FAILURE() << "send failed";
        return nullptr;
    }
    // Each read waits up to 30 s, long enough for commands that wait on frames.
    json reply = client.reply(30000);
    EXPECT_TRUE(client.parse_error.empty()) << line.substr(0, 80) << ": " << client.parse_error;
    // A streamed reply (the sampler reader) is a header line, sample lines and {"end":1}.
    for (int i = 0; i < 10000 && reply.is_object() && reply.contains("header"); i++) {
        json next = client.reply(30000);
        EXPECT_TRUE(client.parse_error.empty()) << line.substr(0, 80) << ": " << client.parse_error;
        // A stream stops at the {"end":1} marker or at anything that is not an object. The
        // 10000-pass bound keeps a stream that never ends from hanging the test.
        if (!next.is_object() || next == json{{"end", 1}})
            break;
    }
    // This must be the ping's answer. Any extra line the command wrote would land here instead.
    json ping = client.reply(30000);
    EXPECT_TRUE(is_ping_reply(ping)) << line.substr(0, 80) << " gave more than one line: " << client.last_line.substr(0, 200);
    return reply;
}

// Returns -1 when the reply is not a ping reply, so polling loops that compare frames simply keep
// polling.
int32_t ping_frame(testsupport::DebugClient &client)
{
    json reply = client.request("ping");
    return is_ping_reply(reply) ? reply["frame"].get<int32_t>() : -1;
}

TEST(DebugCommandTable, HasTheNamesInOrderWithoutDuplicates)
{
    size_t count = 0;
    // The count leaves out the closing row, which the test reads separately as rows[count].
    const DebugCommand *rows = debug_server_commands(&count);
    ASSERT_EQ(count, std::size(kExpectedNames));
    // The 192 is checked both against the written-out list and as a literal, so a new command
    // means updating both.
    ASSERT_EQ(count, 192u);
    std::set<std::string> seen;
    for (size_t i = 0; i < count; i++) {
        EXPECT_STREQ(rows[i].name, kExpectedNames[i]) << "row " << i;
        // insert returns false for a name already seen, which is how a duplicate is caught.
        EXPECT_TRUE(seen.insert(rows[i].name).second) << rows[i].name << " twice";
    }
    EXPECT_EQ(rows[count].name, nullptr) << "the table ends with a row without a name";
}

TEST(DebugArgs, KeyValueTokens)
{
    // result is 1 when the key is found, 0 when it is absent and -1 when its value is too long for
    // out.
    struct Case {
        const char *args;
        const char *key;
        int result;
        const char *value;
    };
    // A 39-character value is accepted and a 40-character one refused, so the value limit lies
    // between them.
    const std::string v39(39, 'v'), v40(40, 'v'), v50(50, 'v');
    const std::string a39 = "k=" + v39, a40 = "n=1 k=" + v40, a50 = "k=" + v50 + " n=2";
    // The cases pin these rules: the first occurrence wins; the key must be a whole token before
    // '=' (so xn and sitex do not match, and neither does a bare site); null or empty args give 0;
    // and in a50, n is still found although k's value overflows.
    const Case cases[] = {
        {"n=5 site=wai", "site", 1, "wai"},
        {"n=5 site=wai", "n", 1, "5"},
        {"  n=7   x=1 ", "n", 1, "7"},
        {"n=1 n=2", "n", 1, "1"},
        {"n= m=2", "n", 1, ""},
        {"xn=1", "n", 0, ""},
        {"sitex=3 site", "site", 0, ""},
        {"", "n", 0, ""},
        {nullptr, "n", 0, ""},
        {a39.c_str(), "k", 1, v39.c_str()},
        {a40.c_str(), "k", -1, ""},  // refused rather than cut
        {a50.c_str(), "n", 1, "2"},
        {a50.c_str(), "k", -1, ""},
    };
    for (const Case &c : cases) {
        // out starts as "junk", so the check shows that dbg_kv writes an empty string whenever
        // nothing is returned.
        char out[kDbgKvValueMax + 1] = "junk";
        EXPECT_EQ(dbg_kv(c.args, c.key, out), c.result) << (c.args ? c.args : "(null)") << " / " << c.key;
        EXPECT_STREQ(out, c.value) << (c.args ? c.args : "(null)") << " / " << c.key;
    }
}

TEST(DebugArgs, ControllerMasks)
{
    struct Case {
        std::string text;
        int ok;
        uint32_t bits;
        const char *error;
    };
    // Worked masks: A 0x100 | B 0x001 gives 0x101; start 0x008 | select 0x004 gives 0x00C; x 0x200
    // | L 0x400 | r 0x800 gives 0xE00. Hex keeps only the low 12 bits, so 0x1FFF gives 0xFFF.
    // Names ignore case, and errors report them in lower case. '+', ',', '|' and spaces around
    // them separate names, but a lone inner space does not.
    const Case cases[] = {
        {"A+B", 1, 0x101, ""},
        {"start, select", 1, 0x00C, ""},
        {"up|down|left|right", 1, 0x0F0, ""},
        {"x,L+r", 1, 0xE00, ""},
        {" + ,| ", 1, 0, ""},
        {"0x1FFF", 1, 0xFFF, ""},
        {"0x180", 1, 0x180, ""},
        {"0xfffffffffffffffffff1", 1, 0xFF1, ""},
        {"Released", 1, 0, ""},
        {"none", 1, 0, ""},
        {"OFF", 1, 0, ""},
        {"0", 1, 0, ""},
        {"", 1, 0, ""},
        {"0x12g", 0, 0, "bad hex controller mask '0x12g'"},
        {"0X", 0, 0, "bad hex controller mask '0X'"},
        {"jump", 0, 0, "unknown controller button 'jump'"},
        {"a+JUMP", 0, 0, "unknown controller button 'jump'"},
        {"a b", 0, 0, "unknown controller button 'a b'"},
        {std::string(159, 'a'), 0, 0, nullptr},  // a long unknown name: reported whole
        {std::string(160, 'a'), 0, 0, "controller mask longer than 159 characters"},
    };
    for (const Case &c : cases) {
        // bits starts as 0x5A5, so an expected 0 proves the parser wrote the result.
        uint32_t bits = 0x5A5;
        char error[kDbgMaskErrorSize];
        EXPECT_EQ(parse_controller_mask(c.text.c_str(), &bits, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bits, c.bits) << c.text;
        } else if (c.error) {
            EXPECT_STREQ(error, c.error) << c.text;
        } else {
            // With no fixed text, the expected message is built from the input itself: a
            // 159-character name still fits whole in the error.
            EXPECT_EQ(std::string(error), "unknown controller button '" + c.text + "'");
        }
    }
}

TEST(DebugArgs, WholeDecimalNumbers)
{
    struct Case {
        const char *text;
        int result;
        int32_t value;
    };
    // 1 means a whole decimal in int32 range, with an optional sign and surrounding blanks. 0
    // means empty or blank. -1 covers overflow, trailing characters, hex, a lone sign and two
    // numbers.
    const Case cases[] = {
        {"", 0, 0},           {"   ", 0, 0},          {"3", 1, 3},        {" -12 ", 1, -12},
        {"+7", 1, 7},         {"2147483647", 1, INT32_MAX},             {"-2147483648", 1, INT32_MIN},
        {"2147483648", -1, 0}, {"-2147483649", -1, 0}, {"99999999999999999999999", -1, 0},
        {"3abc", -1, 0},      {"0x10", -1, 0},        {"-", -1, 0},       {"1 2", -1, 0},
    };
    for (const Case &c : cases) {
        int32_t value = 0;
        EXPECT_EQ(dbg_scan_int(c.text, &value), c.result) << c.text;
        // The value is checked only on success; the test sets no expectation for it on failure.
        if (c.result == 1) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

using DebugCommands = DebugServerTest;

TEST_F(DebugCommands, EveryNameAndHostileArgumentsGiveOneValidLine)
{
    // Some hostile lines parse as a wait for a frame that has passed ("dump_frame_raw 1e309" waits for
    // frame 1). The sweep checks the reply's shape, not the wait: a short one keeps each such reply well
    // inside the client's patience even when a busy machine stretches every pause of the server's wait.
    debug_capture_set_wait_base_for_test(100);
    // The destructor restores the default wait even when an ASSERT below returns early.
    struct RestoreWait {
        ~RestoreWait() { debug_capture_set_wait_base_for_test(0); }
    } restore;
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    size_t count = 0;
    const DebugCommand *rows = debug_server_commands(&count);
    std::vector<std::string> built;
    for (size_t i = 0; i < count; i++) {
        // Every row must have a handler; a null one stops the test here.
        ASSERT_NE(rows[i].handler, nullptr) << rows[i].name << " has no handler";
        // Each bare name is tried first. built keeps the names for the hostile sweep.
        one_reply_then_ping(client, rows[i].name);
        built.push_back(rows[i].name);
    }

    // The hostile arguments are format specifiers, quotes and backslashes, control and escape
    // bytes, invalid UTF-8, an embedded NUL, tokens of thousands of characters, int32 edges and
    // just beyond, hex, a double overflow and malformed key=value forms.
    const std::vector<std::string> hostile = {
        "%s%s%s%n%x%p",
        "\"quoted\\\" \\",
        std::string("\x01\x02\x07\x1b[31m\x7f\r\t", 9),
        "\xff\xfe\xc3( \xe2\x82",
        std::string("a\0b", 3),
        std::string(4000, 'A'),
        "p1=" + std::string(3990, 'b'),
        "2147483647",
        "-2147483648",
        "2147483648",
        "-1",
        "99999999999999999999999999",
        "0x7fffffff",
        "1e309",
        "p1=%s p2=%n",
        "p3=a p1= p2=",
        "k=v n=5 site=wai",
        "   ",
    };
    // 192 names times 18 arguments gives 3456 requests, each checked for exactly one line before
    // its ping.
    for (const std::string &command : built) {
        for (const std::string &args : hostile)
            one_reply_then_ping(client, command + " " + args);
    }
    EXPECT_TRUE(is_ping_reply(client.request("ping"))) << "the server keeps serving";
}

TEST_F(DebugCommands, StepCountsFramesAndRunToFrameParksAtItsTarget)
{
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    // step 3 runs three frames and then leaves the guest parked.
    json step = client.request("step 3");
    ASSERT_TRUE(step.value("ok", false)) << step;
    EXPECT_EQ(step["stepped"], 3);
    EXPECT_EQ(step["frame_after"].get<int32_t>(), step["frame_before"].get<int32_t>() + 3);
    EXPECT_FALSE(step.contains("timeout"));
    int32_t held = step["frame_after"].get<int32_t>();
    // The ping frame still equals frame_after, which shows nothing ran after the step.
    EXPECT_EQ(ping_frame(client), held) << "parked after the step";

    // A target equal to the current frame is refused, as any target at or below it would be.
    json refused = client.request("run_to_frame " + std::to_string(held));
    EXPECT_EQ(refused, (json{{"error", "target frame " + std::to_string(held) + " <= current " + std::to_string(held)}}));
    json running = client.request("run_to_frame " + std::to_string(held + 10));
    EXPECT_EQ(running, (json{{"ok", true}, {"running_to", held + 10}, {"current", held}}));
    // The frame hook parks once the frame numbered as the target has run: the counter then reads one more.
    int32_t frame = -1;
    // Example: held 100 and target 110 park with the counter at 111. Polling allows up to 2000
    // pings for that to happen.
    for (int i = 0; i < 2000 && frame != held + 11; i++)
        frame = ping_frame(client);
    EXPECT_EQ(frame, held + 11);
    // A second ping still reads 111, so the guest stays parked at the target.
    EXPECT_EQ(ping_frame(client), held + 11);

    EXPECT_EQ(client.request("continue"), (json{{"ok", true}, {"paused", false}}));
    // The frame must pass held + 11, proving continue releases the park.
    for (int i = 0; i < 2000 && frame <= held + 11; i++)
        frame = ping_frame(client);
    EXPECT_GT(frame, held + 11) << "continue runs on";

    json zero = client.request("step 0");
    EXPECT_TRUE(zero.value("ok", false)) << zero;
    // A count of 0 waits for no frame, so no timeout field appears.
    EXPECT_FALSE(zero.contains("timeout")) << "a count of 0 answers at once";
    // A non-number is refused with a usage line that states the accepted int32 range.
    EXPECT_EQ(client.request("step three"), (json{{"error", "usage: step [frames], frames a number from -2147483648 to 2147483647"}}));
    EXPECT_EQ(client.request("run_to_frame"), (json{{"error", "usage: run_to_frame <frame>"}}));
}

// The server with an emulation thread that never completes a frame.
class DebugCommandsWithoutFrames : public DebugServerTest {
protected:
    DebugCommandsWithoutFrames() : DebugServerTest(false) {}
};

TEST_F(DebugCommandsWithoutFrames, StepWithoutCompletedFramesTimesOut)
{
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    // The step waits for frames that never complete until its own time-out, so the client allows
    // 30 s.
    json step = client.request("step 2", 30000);
    ASSERT_TRUE(client.parse_error.empty()) << client.parse_error;
    EXPECT_EQ(step["timeout"], true) << step;
    // With no completed frame, the counter is unchanged across the step.
    EXPECT_EQ(step["frame_after"], step["frame_before"]);
    EXPECT_TRUE(is_ping_reply(client.request("ping")));
}

TEST_F(DebugCommands, SlotRequestsAreQueuedForTheFrameBoundary)
{
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    // The refused forms are out of range on either side, a non-number, and a number too large for
    // int32.
    for (const char *bad : {"loadstate 12", "loadstate -1", "savestate 12", "savestate -1", "savestate x",
                            "loadstate 99999999999"})
        EXPECT_EQ(client.request(bad), (json{{"error", "slot must be 0-11"}})) << bad;
    // The ping gives the loop a pass, so a bad request that had been queued anyway would show in
    // the checks below.
    EXPECT_EQ(client.request("ping").value("ok", false), true);  // a pass of the loop later
    // The test treats -1 as no load or save request having reached the emulation thread.
    EXPECT_EQ(last_load_.load(), -1);
    EXPECT_EQ(last_save_.load(), -1);

    // A slot without a file is refused at once (the load would only fail later, at the frame boundary);
    // a slot with one is queued.
    testsupport::TempDir saves;
    // The save root points into the temporary folder, so slot 0's path, computed the same way the
    // server computes it, lies there.
    RtlSetSaveRoot(saves.path().c_str());
    char path[kSavePathSize];
    RtlSaveSlotPath(0, path, sizeof(path));
    // With no argument, loadstate means slot 0.
    json missing = client.request("loadstate");
    EXPECT_EQ(missing, (json{{"error", "slot 0 has no saved state"}, {"path", path}}));
    // Any file at the path is enough here; the state is only queued and is not read at this point.
    testsupport::write_file(path, std::vector<uint8_t>(16, 0x5A));
    EXPECT_EQ(client.request("loadstate"), (json{{"ok", true}, {"loading_slot", 0}}));
    // Resetting the root is harmless for savestate, which needs no existing file.
    RtlSetSaveRoot(nullptr);
    EXPECT_EQ(client.request("savestate 11"), (json{{"ok", true}, {"saving_slot", 11}}));
    // Poll until the emulation thread has taken both queued requests at a frame boundary.
    for (int i = 0; i < 2000 && (last_load_ != 0 || last_save_ != 11); i++)
        client.request("ping");
    EXPECT_EQ(last_load_.load(), 0);
    EXPECT_EQ(last_save_.load(), 11);
}

TEST_F(DebugCommands, ControllerOverrideForms)
{
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    // Builds the full expected reply, with both pads' masks as lower-case hex and their active
    // flags.
    auto state = [](const char *p1, const char *p2, bool a1, bool a2) {
        return json{{"ok", true}, {"p1", p1}, {"p2", p2}, {"p1_active", a1}, {"p2_active", a2}};
    };
    struct Case {
        std::string args;
        json reply;
    };
    // A first bare argument sets p1 and a second sets p2. p2= alone leaves p1 inactive. Naming a
    // pad makes it active even with a zero mask, as in "p2=y none". Keys ignore case, and a tab
    // separates them. 0xFFFF is cut to 0xfff.
    const Case cases[] = {
        {"start", state("0x008", "0x000", true, false)},
        {"p2=0x180", state("0x000", "0x180", false, true)},
        {"a+b l", state("0x101", "0x400", true, true)},
        {"0xFFFF", state("0xfff", "0x000", true, false)},
        {"P1=select\tp2=R", state("0x004", "0x800", true, true)},
        {"p2=y none", state("0x000", "0x002", true, true)},
        {"jump", json{{"ok", false}, {"error", "unknown controller button 'jump'"}}},
        {"0x1g", json{{"ok", false}, {"error", "bad hex controller mask '0x1g'"}}},
        {"", json{{"ok", false}, {"error", "usage: set_controller <p1_buttons|0xmask> [p2_buttons|0xmask]"}}},
        {"  \t ", json{{"ok", false}, {"error", "no controller mask supplied"}}},
        {"a b x", json{{"ok", false}, {"error", "too many controller args"}}},
        {"p1=", json{{"ok", false}, {"error", "empty controller mask"}}},
        {std::string(256, 'a'), json{{"ok", false}, {"error", "controller arguments longer than 255 characters"}}},
    };
    // This starts as no override and changes only on an accepted form.
    json last_good = state("0x000", "0x000", false, false);
    for (const Case &c : cases) {
        EXPECT_EQ(client.request("set_controller " + c.args), c.reply) << c.args;
        if (c.reply.value("ok", false))
            last_good = c.reply;
        // A refused form keeps the override in force.
        EXPECT_EQ(client.request("get_controller"), last_good) << c.args;
    }

    client.request("set_controller a+b l");
    // p2's mask sits 12 bits above p1's: 0x400 << 12 | 0x101 = 0x400101.
    EXPECT_EQ(debug_server_get_controller_inputs(), (0x400u << 12) | 0x101u);
    // Bit 30 marks p1 as active and bit 31 marks p2. Setting only p2 next leaves just bit 31,
    // because each set_controller replaces the whole override.
    EXPECT_EQ(debug_server_get_controller_active_mask(), 3u << 30);
    client.request("set_controller p2=r");
    EXPECT_EQ(debug_server_get_controller_active_mask(), 2u << 30);
    EXPECT_EQ(client.request("clear_controller"), state("0x000", "0x000", false, false));
    EXPECT_EQ(debug_server_get_controller_inputs(), 0u);
    EXPECT_EQ(debug_server_get_controller_active_mask(), 0u);
}

// Records what the handler received, for the check after the call.
std::string s_game_seen;

// Returning 0 makes the server answer "unknown game command"; returning 1 means the handler has
// written its own reply line.
int game_handler(const char *command, const char *rest, DebugReplyLineFn reply_line)
{
    if (std::string(command) != "hello")
        return 0;
    s_game_seen = std::string(command) + "|" + rest;
    reply_line("{\"game\":\"hi\"}");
    return 1;
}

TEST_F(DebugCommands, GameCommandsReachTheGameHandler)
{
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    // Without a handler installed, every game word is reported as unknown.
    EXPECT_EQ(client.request("game hello"), (json{{"error", "unknown game command"}, {"cmd", "hello"}}))
        << "no handler installed";
    debug_server_set_game_command_handler(game_handler);
    // Blanks around the command word are dropped, but the rest keeps its inner spacing ("big
    // world").
    EXPECT_EQ(client.request("game   hello   big  world"), (json{{"game", "hi"}}));
    EXPECT_EQ(s_game_seen, "hello|big  world");
    EXPECT_EQ(client.request("game other x"), (json{{"error", "unknown game command"}, {"cmd", "other"}}));
    EXPECT_EQ(client.request("game"), (json{{"error", "missing game command"}}));
    // A 64-character word is refused, so 63 characters is the longest accepted.
    EXPECT_EQ(client.request("game " + std::string(64, 'w')),
              (json{{"error", "game command word longer than 63 characters"}}));
}

TEST_F(DebugCommands, ParkedAndTheRefusals)
{
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    // With nothing parked, the reply reports reason none, pc zero and all break, step and watch
    // counters at 0.
    EXPECT_EQ(client.request("parked"), (json{{"parked", false}, {"reason", "none"}, {"pc", "0x000000"},
                                              {"break_armed", 0}, {"step_pending", 0}, {"watch_armed", 0},
                                              {"watch_count", 0}}));
    // "pause now" is refused, but the reply still carries the current frame as an integer.
    json pause = client.request("pause now");
    EXPECT_EQ(pause["ok"], false);
    EXPECT_TRUE(pause["frame"].is_number_integer());
    EXPECT_EQ(client.request("invoke_tirvo x"), (json{{"error", "invoke_tirvo disabled in v2 build"}}));
    EXPECT_EQ(client.request("xlate_stats"), (json{{"ok", false}, {"error", "CORVANE_ENABLE_MODS not enabled"}}));
}

}  // namespace
