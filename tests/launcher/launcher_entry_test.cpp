// The launcher entry where no window opens (SDL's dummy driver): the netplay hand-off through a fake
// provider table and real launch-record files (its failures reported three ways: the result, one error
// line and the ".status" file; the variable taken once), the picker self-test's early answer, the
// relaunch program's accessor and the window file's value rule.
#include "launcher/launcher.h"

#include "platform/platform_switches.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The fake provider: what it answers and what it was handed.
struct FakeProvider {
    // Left null, the record is accepted; once set, even to an empty string, the record is refused
    // and this text is copied out as the reason.
    const char *refusal = nullptr;  // accept-launch-record writes this and refuses when set
    int32_t fetch_result = 1;
    NetplaySession session = {};
    const char *last_error = nullptr;
    int32_t mods_result = 1;
    std::string record_seen;
    std::string mods_rom_seen;
    int commits = 0;
};

// Keeps the record text it was given, returns 0 to accept or 1 to refuse, and writes the reason
// with snprintf, cut to the caller's capacity.
int32_t fake_accept(void *user, const char *record, char *error, int32_t capacity)
{
    FakeProvider *fake = static_cast<FakeProvider *>(user);
    fake->record_seen = record;
    if (!fake->refusal)
        return 0;
    std::snprintf(error, (size_t)capacity, "%s", fake->refusal);
    return 1;
}
// Checks that the entry hands over a zeroed session, then copies the configured session in and
// returns fetch_result.
int32_t fake_fetch(void *user, NetplaySession *session)
{
    FakeProvider *fake = static_cast<FakeProvider *>(user);
    EXPECT_EQ(session->valid, 0u) << "handed over zeroed";
    *session = fake->session;
    return fake->fetch_result;
}
// Returns last_error as it is, which may be null.
const char *fake_last_error(void *user)
{
    return static_cast<FakeProvider *>(user)->last_error;
}
void fake_commit(void *user)
{
    static_cast<FakeProvider *>(user)->commits++;
}
// Keeps the ROM name it was asked to prepare and answers mods_result.
int32_t fake_prepare_match(void *user, const char *rom)
{
    FakeProvider *fake = static_cast<FakeProvider *>(user);
    fake->mods_rom_seen = rom;
    return fake->mods_result;
}

class NetplayHandoff : public testing::Test {
public:  // the failure table's arrangements change the fixture from outside the test body
    void SetUp() override
    {
        // The record holds a small JSON text, which the success test expects the provider to
        // receive unchanged.
        record_ = (dir_ / "match.rec").string();
        testsupport::write_text(record_, "{\"match\":1}");
        table_.user = &fake_;
        table_.accept_launch_record = fake_accept;
        table_.fetch_session = fake_fetch;
        table_.last_error = fake_last_error;
        table_.commit_launch = fake_commit;
        mods_.user = &fake_;
        mods_.prepare_match = fake_prepare_match;
        desc_.netplay = &table_;
        desc_.mods = &mods_;
        // Session 7 and slot 1 appear in the success line; the provider_a byte makes the memcmp
        // check more than all-zero memory.
        fake_.session.valid = 1;
        fake_.session.session_number = 7;
        fake_.session.local_slot = 1;
        fake_.session.provider_a[0] = 0xAB;
        env_.set("TIRVO_NETPLAY_LAUNCH", record_.c_str());
    }

    // Runs the entry; *err receives its error stream.
    int32_t run(std::string *err, const char *rom = "game.sfc")
    {
        testing::internal::CaptureStderr();
        // rom_out_ starts as "unchanged", so a test can tell whether the entry wrote a ROM name
        // into it.
        int32_t result = tirvo_launcher_run_window(nullptr, &settings_, &desc_, ".", rom, rom_out_, sizeof(rom_out_));
        *err = testing::internal::GetCapturedStderr();
        return result;
    }
    std::string status() const { return testsupport::read_text(record_ + ".status"); }
    // Both the process environment and the copy held in g_switches must be gone.
    static bool variable_cleared()
    {
        return std::getenv("TIRVO_NETPLAY_LAUNCH") == nullptr && g_switches.tirvo_netplay_launch == nullptr;
    }

    testsupport::ScopedEnv env_;
    testsupport::TempDir dir_;
    std::string record_;
    FakeProvider fake_;
    TirvoLauncherCNetplayCallbacks table_ = {};
    TirvoLauncherCModCallbacks mods_ = {};
    TirvoLauncherCDescriptor desc_ = {};
    LauncherSettings settings_ = {};
    char rom_out_[64] = "unchanged";
};

TEST_F(NetplayHandoff, AMatchIsCarriedThroughWithoutAWindow)
{
    std::string err;
    EXPECT_EQ(run(&err), 0);
    EXPECT_EQ(err, "netplay handoff: " + record_ + " -> session 7, slot 1\n");
    EXPECT_EQ(status(), "{\"ok\":true}\n");
    // The whole session the provider returned, provider_a included, is copied into the settings.
    EXPECT_EQ(std::memcmp(&settings_.netplay_match, &fake_.session, sizeof(NetplaySession)), 0);
    EXPECT_STREQ(rom_out_, "game.sfc");
    // The provider receives the text of the record file, not its path.
    EXPECT_EQ(fake_.record_seen, "{\"match\":1}");
    EXPECT_EQ(fake_.mods_rom_seen, "game.sfc");
    EXPECT_EQ(fake_.commits, 1);
    EXPECT_TRUE(variable_cleared());
    EXPECT_EQ(tirvo_launcher_has_window(), 0);
}

TEST_F(NetplayHandoff, FailuresGiveOneLineAStatusReasonAndAClearedVariable)
{
    struct Case {
        const char *name;
        std::function<void(NetplayHandoff *)> arrange;
        std::string reason;  // as printed
    };
    const std::string rec = record_;
    // The 4,194,305-byte record is one byte over the limit, so 4,194,304 bytes is the largest
    // record accepted; an empty record gets the same reason.
    const Case cases[] = {
        {"empty record", [](NetplayHandoff *t) { testsupport::write_text(t->record_, ""); },
         "the launch record " + rec + " is empty or too large"},
        {"record one byte too large",
         [](NetplayHandoff *t) { testsupport::write_text(t->record_, std::string(4194305, 'x')); },
         "the launch record " + rec + " is empty or too large"},
        {"no record", [](NetplayHandoff *t) { fs::remove(t->record_); }, "cannot read the launch record " + rec},
        {"no table", [](NetplayHandoff *t) { t->desc_.netplay = nullptr; },
         "this build of the game cannot start a match it did not negotiate itself; update the game"},
        {"no fetch slot", [](NetplayHandoff *t) { t->table_.fetch_session = nullptr; },
         "this build of the game cannot start a match it did not negotiate itself; update the game"},
        {"refused without a reason", [](NetplayHandoff *t) { t->fake_.refusal = ""; },
         "the game refused the launch record"},
        {"fetch fails with an error", [](NetplayHandoff *t) { t->fake_.fetch_result = 0, t->fake_.last_error = "E42"; },
         "the game could not settle the match: E42"},
        {"empty session", [](NetplayHandoff *t) { t->fake_.session.valid = 0; }, "the game could not settle the match"},
        {"mods not cleared", [](NetplayHandoff *t) { t->fake_.mods_result = 0; },
         "the game's mods could not be cleared for the match"},
    };
    // Each case starts again from a valid record, no status file, a fresh fake, a restored table
    // and a set variable, because the arrangements and the previous run change them.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::write_text(record_, "{\"match\":1}");
        fs::remove(record_ + ".status");
        fake_ = FakeProvider();
        fake_.session.valid = 1;
        table_.fetch_session = fake_fetch;
        desc_.netplay = &table_;
        env_.set("TIRVO_NETPLAY_LAUNCH", record_.c_str());
        c.arrange(this);
        std::string err;
        // Every failure returns 1; its reason appears once on stderr and inside the status JSON.
        EXPECT_EQ(run(&err), 1);
        EXPECT_EQ(err, "netplay handoff: " + c.reason + "\n");
        EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"" + c.reason + "\"}\n");
        // A failed hand-off puts no session into the settings and never commits the launch.
        EXPECT_EQ(settings_.netplay_match.valid, 0u);
        EXPECT_EQ(fake_.commits, 0);
        EXPECT_TRUE(variable_cleared());
    }
}

TEST_F(NetplayHandoff, TheStatusReasonEscapesQuotesAndBackslashesAndBlanksControlCharacters)
{
    // The quotes become \" and the backslash becomes \\, while the tab, a control character,
    // becomes a space: bad "seat"<tab>C:\x is written as bad \"seat\" C:\\x.
    fake_.refusal = "bad \"seat\"\tC:\\x";
    std::string err;
    EXPECT_EQ(run(&err), 1);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"bad \\\"seat\\\" C:\\\\x\"}\n");
}

TEST_F(NetplayHandoff, APathTooLongToKeepIsRefusedWholeAndItsStatusNameIsNotCut)
{
    // A record path of 1,093 characters: kept cut to 1,023 it would name another file, and so would
    // "<record>.status" (1,100 characters) cut to the 1,099 a status name may have.
    fs::path deep = dir_.path();
    // Each step adds a 200-character folder until the path is at least 833 long, so the last name
    // needs at most 259 characters.
    while (deep.string().size() < 1093 - 260)
        deep /= std::string(200, 'd');
    fs::create_directories(deep);
    // The file name fills the path, with its separator, to exactly 1,093 characters.
    std::string record = (deep / std::string(1093 - deep.string().size() - 1, 'r')).string();
    ASSERT_EQ(record.size(), 1093u);
    testsupport::write_text(record, "{}");
    // A decoy file sits at the path cut to 1,023 characters, so a shortened path would be readable
    // and the run would not fail as expected.
    testsupport::write_text(record.substr(0, 1023), "{}");
    env_.set("TIRVO_NETPLAY_LAUNCH", record.c_str());
    std::string err;
    EXPECT_EQ(run(&err), 1);
    // Two lines are expected: the read failure, then a report that the status file's name is too
    // long.
    EXPECT_EQ(err, "netplay handoff: cannot read the launch record " + record + "\n[launcher] netplay status not written: the name of " + record + ".status is too long\n");
    // Only the record and the decoy remain in the folder.
    EXPECT_EQ(testsupport::file_names(deep).size(), 2u) << "no status file under any name";
    // The provider was never reached.
    EXPECT_EQ(fake_.record_seen, "");
    EXPECT_TRUE(variable_cleared());
}

// An empty variable counts as no hand-off; without a window, the run returns 2.
TEST_F(NetplayHandoff, AnEmptyVariableIsNoHandoff)
{
    env_.set("TIRVO_NETPLAY_LAUNCH", "");
    std::string err;
    // No hand-off; the dummy video driver cannot open the window, so the run ends as a closed window.
    EXPECT_EQ(run(&err), 2);
    EXPECT_EQ(err.find("netplay handoff"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(record_ + ".status"));
    EXPECT_EQ(tirvo_launcher_has_window(), 0);
}

TEST(LauncherEntry, ThePickerSelftestAnswersTwoBeforeAnythingElse)
{
    testsupport::ScopedEnv env;
    testsupport::TempDir dir;
    env.set("TIRVO_UI_PICKER_SELFTEST", "1");
    env.set("TIRVO_NETPLAY_LAUNCH", (dir / "match.rec").c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // With the self-test set, the entry returns 2 even with every argument null, and the launch
    // record in the variable is never read.
    EXPECT_EQ(tirvo_launcher_run_window(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 2);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("[picker-selftest]"), std::string::npos) << out;
    EXPECT_EQ(err.find("netplay handoff"), std::string::npos) << err;
}

TEST(LauncherEntry, RelaunchProgramIsEmptyAfterARunThatAskedForNone)
{
    char buffer[16] = "x";
    // Each form of the call returns 0: a real buffer, a null buffer and a zero capacity.
    EXPECT_EQ(tirvo_launcher_relaunch_exe(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(tirvo_launcher_relaunch_exe(nullptr, 16), 0);
    EXPECT_EQ(tirvo_launcher_relaunch_exe(buffer, 0), 0);
}

TEST(LauncherEntry, WindowFileValues)
{
    struct Case {
        const char *text;
        int32_t value;
    } cases[] = {
        {"900", 900},       {" +900 ", 900},   {"900\r\n", 900},  {"900\t", 900},      {"200", 200},
        {"16384", 16384},   {"199", 0},        {"16385", 0},      {"800px", 0},        {"", 0},
        {"-900", 0},        {"9x", 0},         {"99999999999999999999", 0},            {"0x400", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(launcher_window_dimension(c.text), c.value) << "\"" << c.text << "\"";
    // A null text also gives 0.
    EXPECT_EQ(launcher_window_dimension(nullptr), 0);
}

}  // namespace
