// Coverage capture with real files in a temporary working directory: the setting and its sources, the
// export paths and when folders are made, discoveries and outcomes in the journal, the table limits
// (discoveries, work-RAM routines, instruction costs), the manifest's exact key order read back with a real
// JSON parser, a failed manifest write keeping the previous file, links at the program's own names never
// followed, journal failures, the periodic work on a test clock, switching off, identity changes, reset and
// the smaller records.
#include "runtime/tier2_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/snes.h"
#include "platform/platform_files.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Names = std::vector<std::string>;

// Drives the coverage capture API against real files and checks what it writes. SetUp moves the
// process into a fresh temporary directory and unsets every variable in kCoverageVariables. It
// also registers a game titled "cov", removes the hook, probe and clock, and switches capture off
// with no identity, so each test starts from empty tables and relative paths land in that
// directory. Tests switch capture on through the launch override, give a fixed identity, and read
// files back with an order-keeping JSON parser, so key order is checked as written. TearDown
// switches capture off and restores the hooks, file faults and working directory.
const char *const kCoverageVariables[] = {"CORVANE_TIER2_CAPTURE", "CORVANE_TIER2",          "CORVANE_TIER2_JOURNAL",
                                          "CORVANE_TIER2_MANIFEST", "CORVANE_COVERAGE_DIR", "LOCALAPPDATA",
                                          "CORVANE_TIER2_VERBOSE"};

// Fixed 64-character identity values; expect_header checks that every record echoes them back
// unchanged.
const char kRom[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char kProgram[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const char kGeneration[] = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// Expected key orders. Because Json is ordered_json, keys_of returns keys in the order they appear
// in the text, so comparing with these lists checks the written order and not only presence.
const Names kHeaderKeys = {"schema", "capture_id", "rom_title", "sequence", "identity"};
const Names kIdentityKeys = {"rom_sha256",   "module_id",         "program_digest",
                             "build_digest", "generation_digest", "mapper"};
// A full discovery row, as found in journal lines and in the manifest's discoveries array;
// tier2_capture_append_discovery writes a shorter list, given in its own test.
const Names kRowKeys = {"site_pc24",     "target_pc24",    "entry_mx",     "emulation",    "site_kind",
                        "fallback_reason", "observed_hits", "completed_hits", "yielded_hits", "pending_hits",
                        "bail_hits",     "sequence",       "first_frame",  "last_frame"};
// Top-level manifest keys in written order, ending with checkpoint_complete, which the manifest
// test also finds as the very end of the file's text.
const Names kManifestKeys = {"schema",         "capture_id",           "rom_title",         "sequence",
                             "identity",       "total_tier_hits",      "distinct_sites",    "overflowed_tuples",
                             "journal_write_failures", "discoveries",  "ram_routines_overflow", "ram_routines",
                             "dropped_cost_samples", "costs",          "checkpoint_complete"};
// Keys of one entry in the manifest's ram_routines array.
const Names kRoutineKeys = {"entry_pc24", "likely_len",   "terminated", "hash",      "hits",             "first_frame",
                            "first_caller", "entry_mx",   "emulation",  "nondeterministic", "bytes"};
// Keys of one entry in the manifest's costs array.
const Names kCostKeys = {"record_kind", "site_pc24", "processor", "target_pc24", "entry_mx", "emulation",
                         "interpreted_instructions", "guest_cycles"};

// Parsing into ordered_json inserts members in text order, and items() walks them in that order,
// so this returns keys as they were written.
Names keys_of(const Json &object)
{
    Names keys;
    for (const auto &item : object.items())
        keys.push_back(item.key());
    return keys;
}

std::string read_text(const fs::path &path)
{
    // Whole file read through the shared test helper, then turned into text byte for byte.
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

bool all_digits(const std::string &text)
{
    // True only for a non-empty run of ASCII digits, so an empty field between two separators
    // makes capture_id_count reject the tail.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The capture id's tail after the title: "_<seconds>_p<this process>_s<set-up count>". The count, or -1.
long capture_id_count(const std::string &tail)
{
    // The process id is known, so its segment is searched for literally; with pid 42, the tail
    // "_99_p42_s3" finds "_p42_s" at 3, checks "99" and "3" as digits, and returns 3.
    const std::string pid = "_p" + std::to_string(getpid()) + "_s";
    size_t at = tail.find(pid);
    if (tail.empty() || tail[0] != '_' || at == std::string::npos || !all_digits(tail.substr(1, at - 1)) ||
        !all_digits(tail.substr(at + pid.size())))
        return -1;
    return std::stol(tail.substr(at + pid.size()));
}

// Whether text is pattern with "{id}" standing for a capture id's tail (at most one "{id}").
bool matches(const std::string &text, const std::string &pattern)
{
    // Splits the pattern at "{id}" (4 characters), checks that the text starts with the part
    // before and ends with the part after, and hands the middle to capture_id_count; with pid 42,
    // pattern "out/cov/cov{id}.json" accepts "out/cov/cov_99_p42_s3.json" through the middle
    // "_99_p42_s3".
    size_t hole = pattern.find("{id}");
    if (hole == std::string::npos)
        return text == pattern;
    std::string before = pattern.substr(0, hole), after = pattern.substr(hole + 4);
    // The size check comes first, so the end comparison never starts before the beginning of the
    // text.
    if (text.size() < before.size() + after.size() || text.compare(0, before.size(), before) != 0 ||
        text.compare(text.size() - after.size(), after.size(), after) != 0)
        return false;
    return capture_id_count(text.substr(before.size(), text.size() - before.size() - after.size())) >= 0;
}

Json parse_file(const fs::path &path)
{
    // Json::parse throws on malformed text, so a truncated or half-written file fails the test
    // instead of passing silently.
    return Json::parse(read_text(path));
}

std::vector<Json> journal_lines(const fs::path &path)
{
    // One JSON value per line; an empty journal gives no lines, and a line cut short makes
    // Json::parse throw.
    std::vector<Json> lines;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(Json::parse(line));
    return lines;
}

// The header every record opens with, in its order, with the identity the tests give.
void expect_header(const Json &record, const char *kind, const char *title)
{
    // Only the first five keys are compared, because records differ after the header; the ASSERT
    // returns from this helper before slicing past the end of a short record.
    Names keys = keys_of(record);
    ASSERT_GE(keys.size(), kHeaderKeys.size());
    EXPECT_EQ(Names(keys.begin(), keys.begin() + kHeaderKeys.size()), kHeaderKeys);
    EXPECT_EQ(record["schema"], std::string("corvane tier2 ") + kind + " v2");
    EXPECT_EQ(record["rom_title"], title);
    // build_digest is checked only for its place in the key order; the digest give_identity passes
    // is expected under generation_digest.
    EXPECT_EQ(keys_of(record["identity"]), kIdentityKeys);
    EXPECT_EQ(record["identity"]["rom_sha256"], kRom);
    EXPECT_EQ(record["identity"]["module_id"], "main");
    EXPECT_EQ(record["identity"]["program_digest"], kProgram);
    EXPECT_EQ(record["identity"]["generation_digest"], kGeneration);
    EXPECT_EQ(record["identity"]["mapper"], "hirom");
}

// Entry probe installed by start_capture. Targets at or above 0xC00000 get one reason, and lower
// targets get a reason containing a quote and a backslash, which the manifest test expects to come
// out as underscores. The width argument is not used.
const char *probe_reason(uint32_t target, uint8_t)
{
    return target >= 0xC00000 ? "missing_entry" : "ram\"guard\\missing";
}

using Environment = testsupport::ScopedEnv;

// Fixture that gives every test the same empty, switched-off state inside its own temporary
// working directory.
class CoverageCapture : public testing::Test {
protected:
    void SetUp() override
    {
        // The working directory is saved and changed first, so default paths such as
        // ./corvane-coverage resolve inside dir_.
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        // Setting null unsets each variable, so values from the surrounding shell cannot change
        // the setting or the export paths.
        for (const char *name : kCoverageVariables)
            env_.set(name, nullptr);
        // The registered title "cov" is what the switch-off checkpoint hook later writes as
        // rom_title.
        RtlRegisterGame(snes_generic_frame_driver_game_info("cov"));
        tier2_capture_set_checkpoint_hook(nullptr);
        tier2_capture_set_entry_probe(nullptr);
        tier2_capture_set_clock(nullptr);
        // Capture is switched off and the identity dropped before the reset, so the tables start
        // empty and nothing is written during set-up.
        set_off();
        forget_identity();
        Tier2CoverageReset();
    }
    void TearDown() override
    {
        // Launch override 0 switches capture off; the switch-off test uses the same call.
        tier2_capture_configure(0, -1, 0);
        forget_identity();
        tier2_capture_set_checkpoint_hook(nullptr);
        tier2_capture_set_entry_probe(nullptr);
        tier2_capture_set_clock(nullptr);
        // File faults are cleared here as well, in case a test stopped between setting and
        // clearing them.
        platform_files_set_faults(nullptr);
        // The working directory is put back before the members are destroyed, so dir_ is not
        // removed while the process is still inside it.
        fs::current_path(saved_cwd_);
    }

    static void set_off()
    {
        // Clears every source the setting test changes: the mod selection, the game's default and,
        // with -1 for config and launch, both overrides.
        tier2_capture_set_selection(false);
        tier2_capture_set_default_enabled(false);
        tier2_capture_configure(0, -1, -1);
    }
    static void forget_identity() { tier2_capture_set_identity(nullptr, nullptr, nullptr, nullptr); }
    // Launch override 1, which the setting test shows beats every other source; the path message
    // then reads "enabled (launch)".
    static void switch_on() { tier2_capture_configure(0, -1, 1); }
    static void give_identity()
    {
        // Each call counts as a new identity even with the same values. As later tests show, it
        // starts the cost table over, closes the journal, and archives an explicit manifest.
        tier2_capture_set_identity(kRom, "main", kProgram, "hirom");
        tier2_capture_set_build_digest(kGeneration);
    }
    // Capture on with an identity, exporting under cov/.
    void start_capture()
    {
        // With the base "cov", exports land at cov/cov/cov<id>.json and .jsonl, with no
        // corvane-coverage folder in between.
        env_.set("CORVANE_COVERAGE_DIR", "cov");
        switch_on();
        give_identity();
        // The probe supplies fallback_reason for each new row.
        tier2_capture_set_entry_probe(probe_reason);
    }
    // A path query sets the paths up again after forget_identity or switching on, and while
    // capture is on it also creates the folder.
    fs::path manifest() const { return fs::path(tier2_capture_manifest_path("cov")); }
    fs::path journal() const { return fs::path(tier2_capture_journal_path("cov")); }
    Json write_and_read_manifest()
    {
        // Writes to the same path that is then read, so the parsed result is exactly what this
        // call wrote.
        Tier2CoverageWriteManifest(manifest().c_str(), "cov");
        return parse_file(manifest());
    }

    testsupport::TempDir dir_;
    Environment env_;
    fs::path saved_cwd_;
};

// ---------------------------------------------------------------------------------------------------
// The setting

TEST_F(CoverageCapture, SettingFollowsItsSourcesInOrder)
{
    // One row per combination of sources: the environment values to set, the config and launch
    // overrides (-1 for none), the mod selection and the game's default, then the expected result,
    // the source reported, and any stderr text.
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> variables;
        int config, launch;
        bool selection, game_default;
        bool on;
        const char *source;
        const char *message;  // null: nothing on stderr
    } cases[] = {
        {"nothing set", {}, -1, -1, false, false, false, "default", nullptr},
        {"the game's default", {}, -1, -1, false, true, true, "default", nullptr},
        {"the coverage mod", {}, -1, -1, true, false, true, "mod", nullptr},
        {"config beats the mod", {}, 0, -1, true, false, false, "config", nullptr},
        {"config on", {}, 1, -1, false, false, true, "config", nullptr},
        {"CORVANE_TIER2=Yes", {{"CORVANE_TIER2", "Yes"}}, -1, -1, false, false, true, "environment", nullptr},
        {"environment beats config", {{"CORVANE_TIER2_CAPTURE", "OFF"}}, 1, -1, false, true, false, "environment",
         nullptr},
        {"empty CAPTURE falls back to TIER2",
         {{"CORVANE_TIER2_CAPTURE", ""}, {"CORVANE_TIER2", "true"}}, -1, -1, false, false, true, "environment",
         nullptr},
        {"CAPTURE before TIER2", {{"CORVANE_TIER2_CAPTURE", "on"}, {"CORVANE_TIER2", "0"}}, -1, -1, false, false,
         true, "environment", nullptr},
        {"not a boolean", {{"CORVANE_TIER2", "maybe"}}, -1, -1, false, false, false, "default",
         "[coverage] invalid boolean 'maybe'; override ignored\n"},
        {"not a boolean, printed lower-case", {{"CORVANE_TIER2_CAPTURE", "MayBe"}}, -1, -1, false, true, true,
         "default", "[coverage] invalid boolean 'maybe'; override ignored\n"},
        {"8 characters are ignored silently", {{"CORVANE_TIER2", "truetrue"}}, -1, -1, false, false, false, "default",
         nullptr},
        {"so are 10", {{"CORVANE_TIER2_CAPTURE", "YES_PLEASE"}}, -1, -1, false, true, true, "default", nullptr},
        {"a journal switches it on", {{"CORVANE_TIER2_JOURNAL", "j.jsonl"}}, -1, -1, false, false, true,
         "journal environment", nullptr},
        {"a journal of \"0\" does not", {{"CORVANE_TIER2_JOURNAL", "0"}}, -1, -1, false, false, false, "default",
         nullptr},
        {"a valid environment value beats the journal",
         {{"CORVANE_TIER2", "no"}, {"CORVANE_TIER2_JOURNAL", "j.jsonl"}}, -1, -1, false, false, false,
         "environment", nullptr},
        {"an invalid one does not",
         {{"CORVANE_TIER2", "maybe"}, {"CORVANE_TIER2_JOURNAL", "j.jsonl"}}, -1, -1, false, false, true,
         "journal environment", "[coverage] invalid boolean 'maybe'; override ignored\n"},
        {"launch 0 beats CAPTURE=1", {{"CORVANE_TIER2_CAPTURE", "1"}}, -1, 0, false, false, false, "launch", nullptr},
        {"launch 1 beats everything", {{"CORVANE_TIER2", "0"}}, 0, 1, false, false, true, "launch", nullptr},
    };
    // The rows show launch beating the environment, the environment beating config and a journal
    // name, and config beating the mod. CAPTURE is read before TIER2, and an empty CAPTURE falls
    // through to TIER2. An invalid value is reported lower-cased and the next source decides,
    // while the 8- and 10-character values are dropped without a message.
    for (const Case &c : cases) {
        // Each variable is set for this row only and unset again at the end of the loop body.
        for (const auto &[name, value] : c.variables)
            env_.set(name, value);
        // Stderr is captured around the resolution only, so each row's message, or its absence, is
        // checked on its own.
        testing::internal::CaptureStderr();
        tier2_capture_set_selection(c.selection);
        tier2_capture_set_default_enabled(c.game_default);
        // The first argument is 1 here, and tier2_capture_exposed reports true afterwards for
        // every row; the return value is the resolved setting as 1 or 0.
        EXPECT_EQ(tier2_capture_configure(1, c.config, c.launch), c.on ? 1 : 0) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(tier2_capture_enabled(), c.on) << c.what;
        EXPECT_STREQ(tier2_capture_setting_source(), c.source) << c.what;
        EXPECT_TRUE(tier2_capture_exposed()) << c.what;
        if (c.message)
            EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        else
            EXPECT_EQ(err, "") << c.what;
        // Resolving the setting, on or off, makes no folder and no file.
        EXPECT_EQ(testsupport::file_names(dir_.path()), Names{}) << c.what;

        for (const auto &[name, value] : c.variables)
            env_.set(name, nullptr);
        // Clears the selection, the default and both overrides before the next row.
        set_off();
    }
}

// ---------------------------------------------------------------------------------------------------
// Paths

TEST_F(CoverageCapture, ExportPathsFollowTheVariablesAndCreateNothingWhileOff)
{
    // Used as CORVANE_TIER2_MANIFEST, this fits as a manifest name, but the derived journal name,
    // one character longer, does not, and that alone fails the whole set-up.
    const std::string long_name = std::string(1018, 'm') + ".json";  // 1,023 characters; its journal 1,024
    // The rows show ':', ' ' and '/' in a title each turned into '_', and a null title read as
    // "unknown". CORVANE_COVERAGE_DIR is used as the base with no corvane-coverage folder, while
    // LOCALAPPDATA gets one. An explicit manifest gives its journal name by replacing ".json" with
    // ".jsonl", or else by appending ".jsonl".
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> variables;
        const char *title;
        const char *manifest, *journal;  // "{id}": the capture id after the title; empty: the set-up fails
    } cases[] = {
        {"the working directory", {}, "cov", "./corvane-coverage/cov/cov{id}.json",
         "./corvane-coverage/cov/cov{id}.jsonl"},
        {"a title with odd characters", {}, "Voltaris: Demo/2",
         "./corvane-coverage/Voltaris__Demo_2/Voltaris__Demo_2{id}.json",
         "./corvane-coverage/Voltaris__Demo_2/Voltaris__Demo_2{id}.jsonl"},
        {"no title", {}, nullptr, "./corvane-coverage/unknown/unknown{id}.json",
         "./corvane-coverage/unknown/unknown{id}.jsonl"},
        {"the application-data folder", {{"LOCALAPPDATA", "lad"}}, "cov", "lad/corvane-coverage/cov/cov{id}.json",
         "lad/corvane-coverage/cov/cov{id}.jsonl"},
        {"COVERAGE_DIR first", {{"CORVANE_COVERAGE_DIR", "out"}, {"LOCALAPPDATA", "lad"}}, "cov",
         "out/cov/cov{id}.json", "out/cov/cov{id}.jsonl"},
        {"an explicit manifest", {{"CORVANE_TIER2_MANIFEST", "out.json"}}, "cov", "out.json", "out.jsonl"},
        {"an explicit manifest without .json", {{"CORVANE_TIER2_MANIFEST", "out.data"}}, "cov", "out.data",
         "out.data.jsonl"},
        {"a folder name too long", {{"CORVANE_COVERAGE_DIR", nullptr}}, "cov", "", ""},
        {"a journal name too long", {{"CORVANE_TIER2_MANIFEST", nullptr}}, "cov", "", ""},
    };
    // The two long values are built at run time and patched into the last two cases, whose nullptr
    // placeholders only name the variable; both strings live until the test ends, so the stored
    // pointers stay valid through the loop.
    const std::string long_folder(1100, 'd');
    cases[7].variables[0].second = long_folder.c_str();
    cases[8].variables[0].second = long_name.c_str();

    for (const Case &c : cases) {
        for (const auto &[name, value] : c.variables)
            env_.set(name, value);
        forget_identity();  // the next path query sets the paths up again
        testing::internal::CaptureStderr();
        std::string manifest_path = tier2_capture_manifest_path(c.title);
        std::string journal_path = tier2_capture_journal_path(c.title);
        std::string err = testing::internal::GetCapturedStderr();
        // An empty expected manifest marks a failing case: both paths come back empty, one message
        // is printed, and the journal counts as failed.
        if (!c.manifest[0]) {
            EXPECT_EQ(manifest_path, "") << c.what;
            EXPECT_EQ(journal_path, "") << c.what;
            EXPECT_EQ(err, "[coverage] cannot create capture directory/path\n") << c.what;
            EXPECT_TRUE(tier2_capture_journal_failed()) << c.what;
        } else {
            EXPECT_TRUE(matches(manifest_path, c.manifest)) << c.what << ": " << manifest_path;
            EXPECT_TRUE(matches(journal_path, c.journal)) << c.what << ": " << journal_path;
            // While off, the set-up still reports the manifest path, with the setting's source in
            // parentheses.
            EXPECT_EQ(err, "[coverage] disabled (default); export: " + manifest_path + "\n") << c.what;
            EXPECT_FALSE(tier2_capture_journal_failed()) << c.what;
        }
        // Neither outcome creates anything while capture is off.
        EXPECT_EQ(testsupport::file_names(dir_.path()), Names{}) << c.what;
        for (const auto &[name, value] : c.variables)
            env_.set(name, nullptr);
    }
}

TEST_F(CoverageCapture, FoldersAreMadeOnlyOnceCaptureIsOn)
{
    // Capture is off here, so this query sets a path up but makes no folder.
    std::string off_path = tier2_capture_manifest_path("cov");
    EXPECT_EQ(testsupport::file_names(dir_.path()), Names{});

    // Switching on sets the paths up again, under a new capture id, and now makes the two folders.
    switch_on();
    testing::internal::CaptureStderr();
    std::string on_path = tier2_capture_manifest_path("cov");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[coverage] enabled (launch); export: " + on_path + "\n");
    EXPECT_NE(on_path, off_path);
    const std::string folder = "./corvane-coverage/cov/cov";
    ASSERT_TRUE(matches(off_path, folder + "{id}.json")) << off_path;
    ASSERT_TRUE(matches(on_path, folder + "{id}.json")) << on_path;
    // Strips the folder prefix and the 5-character ".json" suffix, leaving the id tail for
    // capture_id_count.
    auto count_of = [&](const std::string &path) {
        return capture_id_count(path.substr(folder.size(), path.size() - folder.size() - 5));
    };
    // The set-up count in the id rises by one per set-up, so the second set-up in this test reads
    // one more than the first.
    EXPECT_EQ(count_of(on_path), count_of(off_path) + 1);
    EXPECT_TRUE(fs::is_directory("corvane-coverage/cov"));
    EXPECT_EQ(testsupport::file_names("corvane-coverage/cov"), Names{}) << "no file before there is something to write";

    // A folder that cannot be made fails the set-up.
    env_.set("CORVANE_COVERAGE_DIR", "missing/deeper");
    // Forgetting the identity makes the next query set the paths up again, this time with the new
    // variable.
    forget_identity();
    testing::internal::CaptureStderr();
    EXPECT_STREQ(tier2_capture_manifest_path("cov"), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[coverage] cannot create capture directory/path\n");
    EXPECT_TRUE(tier2_capture_journal_failed());
    // A failed set-up leaves no journal to hand out.
    EXPECT_EQ(tier2_capture_journal("cov"), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Discoveries, outcomes and the journal

TEST_F(CoverageCapture, HandOversAndOutcomesAreJournalledOncePerKind)
{
    start_capture();
    const uint32_t site = 0xC00100, target = 0xC08000;
    const uint8_t mx = 0b110;  // emulation, 8-bit accumulator, 16-bit index
    // The return value is the row index. A second hand-over with the same site, target, width and
    // kind finds that row again and adds to pending_hits instead of making a new row.
    int32_t first = tier2_discover(site, target, mx, kTier2IndirectDispatch, -1);
    ASSERT_GE(first, 0);
    EXPECT_EQ(tier2_discover(site, target, mx, kTier2IndirectDispatch, -1), first);
    EXPECT_EQ(g_tier2_cov_count, 1u);
    EXPECT_EQ(g_tier2_cov[first].pending_hits, 2u);
    // Journal lines are buffered, and flushing makes them readable in the file.
    tier2_capture_flush();
    std::vector<Json> lines = journal_lines(journal());
    ASSERT_EQ(lines.size(), 1u);

    // A completion takes one from pending_hits and adds one to completed_hits, and the first
    // completion of a row writes its own line.
    EXPECT_EQ(tier2_record(site, target, mx, kTier2IndirectDispatch, kTier2Completed), first);
    EXPECT_EQ(g_tier2_cov[first].pending_hits, 1u);
    EXPECT_EQ(g_tier2_cov[first].completed_hits, 1u);
    tier2_capture_flush();
    ASSERT_EQ(journal_lines(journal()).size(), 2u);
    // After two more completions pending_hits goes from 1 to 0 and then stays at 0 instead of
    // going below, while completed_hits reaches 3.
    tier2_record(site, target, mx, kTier2IndirectDispatch, kTier2Completed);
    tier2_record(site, target, mx, kTier2IndirectDispatch, kTier2Completed);
    tier2_capture_flush();
    EXPECT_EQ(journal_lines(journal()).size(), 2u) << "later completions add no line";
    EXPECT_EQ(g_tier2_cov[first].pending_hits, 0u);
    EXPECT_EQ(g_tier2_cov[first].completed_hits, 3u);

    // Every other outcome kind gets its own first line; the same key with another kind is another row.
    tier2_record(site, target, mx, kTier2IndirectDispatch, kTier2Bail);
    tier2_record(site, target, mx, kTier2IndirectDispatch, kTier2Yielded);
    tier2_record(site, target, mx, kTier2IndirectDispatch, kTier2Observed);
    tier2_record(site, target, mx, kTier2IndirectDispatch, kTier2Observed);
    tier2_record(site, target, mx, kTier2GotoGap, kTier2Observed);
    tier2_capture_flush();
    lines = journal_lines(journal());
    // Six lines: the discovery; the first completed, bail, yielded and observed outcomes of the
    // first row; and the goto-gap row's first observation. The second observation adds nothing.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(g_tier2_cov_count, 2u);

    // The capture id is the manifest's file name without ".json".
    std::string capture_id = manifest().stem().string();
    uint64_t previous_sequence = 0;
    for (const Json &line : lines) {
        expect_header(line, "discovery", "cov");
        EXPECT_EQ(line["capture_id"], capture_id);
        EXPECT_EQ(keys_of(line), (Names{"schema", "capture_id", "rom_title", "sequence", "identity", "row"}));
        EXPECT_EQ(keys_of(line["row"]), kRowKeys);
        // Row sequence numbers rise strictly from one line to the next.
        EXPECT_GT(line["row"]["sequence"].get<uint64_t>(), previous_sequence);
        previous_sequence = line["row"]["sequence"].get<uint64_t>();
    }
    // The first row shows mx 0b110 written as M1X0 with emulation 1, and the probe's reason for a
    // target at or above 0xC00000.
    const Json &row = lines[0]["row"];
    EXPECT_EQ(row["site_pc24"], "0xC00100");
    EXPECT_EQ(row["target_pc24"], "0xC08000");
    EXPECT_EQ(row["entry_mx"], "M1X0");
    EXPECT_EQ(row["emulation"], 1);
    EXPECT_EQ(row["site_kind"], "indirect_dispatch");
    EXPECT_EQ(row["fallback_reason"], "missing_entry");
    EXPECT_EQ(row["pending_hits"], 1) << "written at the first hand-over";
    // The completion line was built after one hand-over had been taken off pending_hits (2 - 1 =
    // 1).
    EXPECT_EQ(lines[1]["row"]["pending_hits"], 1);
    EXPECT_EQ(lines[1]["row"]["completed_hits"], 1);
    EXPECT_EQ(lines[2]["row"]["bail_hits"], 1);
    EXPECT_EQ(lines[3]["row"]["yielded_hits"], 1);
    EXPECT_EQ(lines[4]["row"]["observed_hits"], 1);
    EXPECT_EQ(lines[5]["row"]["site_kind"], "goto_gap");

    uint32_t distinct = 0;
    uint64_t completed = 0, bail = 0;
    // The stats cover both rows: 2 distinct sites, 3 completions and 1 bail.
    interp_tier2_stats(&distinct, &completed, &bail);
    EXPECT_EQ(distinct, 2u);
    EXPECT_EQ(completed, 3u);
    EXPECT_EQ(bail, 1u);
    // All out-pointers are null here, showing that each one may be left out.
    interp_tier2_stats(nullptr, nullptr, nullptr);
}

TEST_F(CoverageCapture, NothingIsRecordedWhileOff)
{
    // An identity alone does not switch capture on.
    give_identity();
    // While off, discoveries and outcomes return -1 and make no row.
    EXPECT_EQ(tier2_discover(0xC00100, 0xC08000, 0, kTier2CallGap, -1), -1);
    EXPECT_EQ(tier2_record(0xC00100, 0xC08000, 0, kTier2CallGap, kTier2Completed), -1);
    ram_routine_note(0x7E2000, 0xC00100, 0);
    tier2_capture_instruction(0xC00100, 3, 0, 4);
    EXPECT_EQ(tier2_capture_journal("cov"), nullptr);
    EXPECT_EQ(g_tier2_cov_count, 0u);
    EXPECT_EQ(g_ram_routine_count, 0u);
    // The manifest writers and the tick create no file while off.
    Tier2CoverageWriteManifest("off.json", "cov");
    Tier2CoverageWriteDefaultManifest("cov");
    Tier2CoverageTick();
    // The cost checkpoint and an appended discovery report success even though nothing is written.
    EXPECT_TRUE(tier2_capture_write_cost_checkpoint("cov"));
    EXPECT_TRUE(tier2_capture_append_discovery("cov", 1, 2, "M1X1", "call_gap", 1, 0));
    EXPECT_EQ(testsupport::file_names(dir_.path()), Names{});

    // The costs noted while off are not there once capture is on.
    switch_on();
    Json costs = write_and_read_manifest()["costs"];
    EXPECT_TRUE(costs.empty()) << costs.dump();
}

TEST_F(CoverageCapture, The65537thSiteOverflows)
{
    start_capture();
    // Each new site gets the next row index, so the k-th discovery returns k.
    for (uint32_t k = 0; k < kTier2MaxRows; k++)
        ASSERT_EQ(tier2_discover(0xC00000 + k, 0xC10000, 3, kTier2CallGap, 0), (int32_t)k);
    // The first site past the table's last row returns -1 and counts one overflow.
    EXPECT_EQ(tier2_discover(0xC00000 + kTier2MaxRows, 0xC10000, 3, kTier2CallGap, 0), -1);
    EXPECT_EQ(g_tier2_cov_overflow, 1u);
    // Known rows are still found.
    EXPECT_EQ(tier2_record(0xC00005, 0xC10000, 3, kTier2CallGap, kTier2Observed), 5);

    // Only the kept rows are exported, the lost tuple shows up as a count, and the observation
    // recorded on row 5 appears in its observed_hits.
    Json manifest = write_and_read_manifest();
    EXPECT_EQ(manifest["distinct_sites"], kTier2MaxRows);
    EXPECT_EQ(manifest["overflowed_tuples"], 1);
    EXPECT_EQ(manifest["discoveries"].size(), kTier2MaxRows);
    EXPECT_EQ(manifest["discoveries"][5]["observed_hits"], 1);
}

// ---------------------------------------------------------------------------------------------------
// Work-RAM routines and instruction costs

uint32_t fnv1a32(const uint8_t *bytes, size_t length)
{
    // FNV-1a 32-bit over the bytes, used to predict the hash the manifest prints for a routine's
    // first bytes.
    uint32_t hash = 0x811C9DC5u;
    for (size_t k = 0; k < length; k++)
        hash = (hash ^ bytes[k]) * 0x01000193u;
    return hash;
}

std::string upper_hex(const std::vector<uint8_t> &bytes)
{
    // Two upper-case hex digits per byte, high nibble first: the form the manifest's bytes field
    // is compared with.
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The 512 bytes at a work-RAM address, wrapping within its bank.
std::vector<uint8_t> wram_window(uint32_t address)
{
    // The window is kTier2RamRoutineBytes long. The bank bit picks the 64 KiB half of g_ram (bank
    // $7E from 0, $7F from 0x10000), and the offset wraps within that half, so 0x7EFF80 reads
    // 0xFF80 to 0xFFFF and then continues from 0x0000.
    std::vector<uint8_t> bytes(kTier2RamRoutineBytes);
    uint32_t base = (address >> 16 & 1) << 16;
    for (uint32_t k = 0; k < bytes.size(); k++)
        bytes[k] = g_ram[base + ((address + k) & 0xFFFF)];
    return bytes;
}

TEST_F(CoverageCapture, WorkRamRoutinesAreKeptWithTheirBytesAndChecked)
{
    start_capture();
    // A varying pattern, so windows at different addresses hold different bytes.
    for (uint32_t k = 0; k < kSnesWramSize; k++)
        g_ram[k] = (uint8_t)(k * 37 + (k >> 8));

    // A bank $7F routine whose bytes change between two entries.
    std::vector<uint8_t> first_bytes = wram_window(0x7F2000);
    // A call-gap target in bank $7F is noted as a work-RAM routine, with site 0xC01234 as its
    // first caller and mx 0b001, written M0X1 with emulation 0.
    tier2_record(0xC01234, 0x7F2000, 0b001, kTier2CallGap, kTier2Observed);
    // 0x12010 lies inside the window of 0x7F2000 (0x12000 to 0x121FF in g_ram). The second entry
    // therefore hashes differently and marks the routine nondeterministic, while the stored bytes
    // stay as first seen.
    g_ram[0x12010] ^= 0xFF;
    tier2_record(0xC01234, 0x7F2000, 0b001, kTier2CallGap, kTier2Observed);
    // One at the end of bank $7E reads on from the bank's start.
    std::vector<uint8_t> wrapped = wram_window(0x7EFF80);
    // 0x7EFF80 runs past the end of its bank, so the stored bytes continue from the bank's start,
    // as wram_window predicts.
    ram_routine_note(0x7EFF80, 0xC02000, 0b111);
    // Banks other than $7E and $7F are never routines of work RAM.
    ram_routine_note(0x802000, 0xC02000, 0);
    ram_routine_note(0x002000, 0xC02000, 0);
    // Two routines are kept, the bank $7F one and the wrapping one; the other two addresses were
    // refused.
    ASSERT_EQ(g_ram_routine_count, 2u);

    // Re-hashed during the first 64 hits and then every 256th: a change at hit 100 shows at hit 256.
    ram_routine_note(0x7E4000, 0xC03000, 0);
    // The third routine, at index 2, held by reference so the loops can watch its hit count.
    Tier2RamRoutine &watched = g_ram_routines[2];
    while (watched.hits < 100)
        ram_routine_note(0x7E4000, 0xC03000, 0);
    // 0x4001 lies inside this routine's window (0x4000 to 0x41FF) and is changed once the hit
    // count reaches 100.
    g_ram[0x4001] ^= 0x55;
    while (watched.hits < 256)
        ram_routine_note(0x7E4000, 0xC03000, 0);
    // When the loop stops at 256 hits the flag is still clear; the following note sets it and
    // leaves the count at 257.
    EXPECT_FALSE(watched.nondeterministic);
    ram_routine_note(0x7E4000, 0xC03000, 0);
    EXPECT_TRUE(watched.nondeterministic);
    EXPECT_EQ(watched.hits, 257u);

    // 64 entries at most; the same address with other widths is another entry.
    for (uint32_t k = g_ram_routine_count; k < kTier2RamRoutineMax; k++)
        ram_routine_note(0x7E4000, 0xC03000, (uint8_t)(k + 1));
    EXPECT_EQ(g_ram_routine_overflow, 0u);
    // A new address arriving when the table is full is not kept and counts one overflow.
    ram_routine_note(0x7E5000, 0xC03000, 0);
    EXPECT_EQ(g_ram_routine_overflow, 1u);

    Json manifest = write_and_read_manifest();
    EXPECT_EQ(manifest["ram_routines_overflow"], 1);
    const Json &routines = manifest["ram_routines"];
    ASSERT_EQ(routines.size(), kTier2RamRoutineMax);
    // routines[0] is the bank $7F routine noted first, and its hash is over the bytes seen at its
    // first entry.
    const Json &changed = routines[0];
    EXPECT_EQ(keys_of(changed), kRoutineKeys);
    char hash[16];
    // The manifest prints the hash as "0x" followed by eight upper-case hex digits.
    std::snprintf(hash, sizeof hash, "0x%08X", fnv1a32(first_bytes.data(), first_bytes.size()));
    EXPECT_EQ(changed["entry_pc24"], "0x7F2000");
    EXPECT_EQ(changed["likely_len"], 512);
    EXPECT_EQ(changed["terminated"], false);
    EXPECT_EQ(changed["hash"], hash);
    EXPECT_EQ(changed["hits"], 2);
    EXPECT_EQ(changed["first_caller"], "0xC01234");
    EXPECT_EQ(changed["entry_mx"], "M0X1");
    EXPECT_EQ(changed["emulation"], 0);
    EXPECT_EQ(changed["nondeterministic"], true);
    EXPECT_EQ(changed["bytes"], upper_hex(first_bytes)) << "the bytes as first seen";
    // routines[1] is the wrapping routine, noted with mx 0b111, which is written M1X1 with
    // emulation 1.
    EXPECT_EQ(routines[1]["bytes"], upper_hex(wrapped));
    EXPECT_EQ(routines[1]["nondeterministic"], false);
    EXPECT_EQ(routines[1]["emulation"], 1);
    EXPECT_EQ(routines[1]["entry_mx"], "M1X1");
}

TEST_F(CoverageCapture, InstructionCostsAreSummedPerEntryAndDroppedWhenTheProbeRunsOut)
{
    start_capture();
    // Addresses 0x20000 apart share a starting slot: 32 of them fill the probe window, the 33rd is dropped.
    for (uint32_t k = 0; k <= kTier2CostProbes; k++)
        tier2_capture_instruction(0x010000 + k * 0x20000, 3, 0, 2);
    // The one dropped sample is the loop's last address, 0x010000 + 32 * 0x20000 = 0x410000.
    EXPECT_EQ(tier2_capture_dropped_costs(), 1u);
    tier2_capture_instruction(0x010000, 3, 0, 2);  // a known entry is still found
    // The arguments are address, width bits, emulation flag and cycles. The two samples for this
    // entry sum to 2 instructions and 3 + 4 = 7 cycles.
    tier2_capture_instruction(0xC00010, 2, 0, 3);
    tier2_capture_instruction(0xC00010, 2, 0, 4);
    tier2_capture_instruction(0xC00010, 2, 1, 8);  // emulation mode is another entry
    // A sample from processor 1, which is written as "sa1"; width 1 becomes M0X1.
    tier2_capture_cpu_instruction(1, 0x001000, 1, 0, 7);

    Json manifest = write_and_read_manifest();
    EXPECT_EQ(manifest["dropped_cost_samples"], 1);
    // Each entry is keyed by processor, target, width and emulation joined together, for example
    // "snes_cpu" + "0xC00010" + "M1X0" + "0".
    std::map<std::string, Json> by_key;
    for (const Json &cost : manifest["costs"]) {
        EXPECT_EQ(keys_of(cost), kCostKeys);
        EXPECT_EQ(cost["record_kind"], "instruction");
        // Instruction costs carry no site, and it is written as the number 0 instead of a hex
        // string.
        EXPECT_EQ(cost["site_pc24"], 0);
        by_key[cost["processor"].get<std::string>() + cost["target_pc24"].get<std::string>() +
               cost["entry_mx"].get<std::string>() + std::to_string(cost["emulation"].get<int>())] = cost;
    }
    // kTier2CostProbes entries kept from the loop, plus the two 0xC00010 entries and the sa1
    // entry.
    EXPECT_EQ(by_key.size(), kTier2CostProbes + 3);
    // 0x010000 was sampled twice, once in the loop and once after it, at 2 cycles each.
    EXPECT_EQ(by_key["snes_cpu0x010000M1X10"]["interpreted_instructions"], 2);
    EXPECT_EQ(by_key["snes_cpu0x010000M1X10"]["guest_cycles"], 4);
    EXPECT_EQ(by_key["snes_cpu0xC00010M1X00"]["interpreted_instructions"], 2);
    EXPECT_EQ(by_key["snes_cpu0xC00010M1X00"]["guest_cycles"], 7);
    EXPECT_EQ(by_key["snes_cpu0xC00010M1X01"]["guest_cycles"], 8);
    EXPECT_EQ(by_key["sa10x001000M0X10"]["guest_cycles"], 7);
    EXPECT_EQ(by_key.count("snes_cpu0x410000M1X10"), 0u) << "the dropped one";

    // A new identity starts the costs over.
    give_identity();
    EXPECT_EQ(tier2_capture_dropped_costs(), 0u);
    manifest = write_and_read_manifest();
    EXPECT_TRUE(manifest["costs"].empty());
    EXPECT_EQ(manifest["dropped_cost_samples"], 0);
}

// ---------------------------------------------------------------------------------------------------
// The manifest

TEST_F(CoverageCapture, ManifestKeysComeInOrderAndEndWithCheckpointComplete)
{
    start_capture();
    // One completed row, and one observation at a work-RAM target that also notes a routine at
    // 0x7E0100, plus one instruction cost and a set tier-hit total.
    tier2_discover(0xC00476, 0xC00500, 3, kTier2IndirectGoto, -1);
    tier2_record(0xC00476, 0xC00500, 3, kTier2IndirectGoto, kTier2Completed);
    tier2_record(0xC00480, 0x7E0100, 3, kTier2CallGap, kTier2Observed);
    tier2_capture_instruction(0xC00500, 3, 0, 6);
    // total_tier_hits is read straight from this global.
    g_tier2_tier_hits = 7;

    // The title passed here, not the one the path was built from, becomes rom_title, and its
    // quotes are written as underscores.
    Tier2CoverageWriteManifest(manifest().c_str(), "cov \"quoted\"");
    std::string text = read_text(manifest());
    Json parsed = Json::parse(text);
    EXPECT_EQ(keys_of(parsed), kManifestKeys);
    expect_header(parsed, "coverage", "cov _quoted_");
    EXPECT_EQ(parsed["capture_id"], manifest().stem().string());
    EXPECT_EQ(parsed["total_tier_hits"], 7);
    EXPECT_EQ(parsed["distinct_sites"], 2);
    EXPECT_EQ(parsed["overflowed_tuples"], 0);
    EXPECT_EQ(parsed["journal_write_failures"], 0);
    EXPECT_EQ(parsed["checkpoint_complete"], true);
    for (const Json &row : parsed["discoveries"])
        EXPECT_EQ(keys_of(row), kRowKeys);
    EXPECT_EQ(parsed["discoveries"][0]["site_kind"], "indirect_goto");
    EXPECT_EQ(parsed["discoveries"][0]["completed_hits"], 1);
    EXPECT_EQ(parsed["discoveries"][1]["fallback_reason"], "ram_guard_missing") << "quotes and backslashes replaced";
    EXPECT_EQ(parsed["ram_routines"].size(), 1u);
    EXPECT_EQ(parsed["costs"].size(), 1u);

    // One array entry a line, the file ends with the completion mark.
    EXPECT_NE(text.find("\"discoveries\":[\n  {\"site_pc24\":\"0xC00476\""), std::string::npos);
    EXPECT_NE(text.find("},\n  {\"site_pc24\":\"0xC00480\""), std::string::npos);
    EXPECT_NE(text.find("\"ram_routines\":[\n  {\"entry_pc24\":\"0x7E0100\""), std::string::npos);
    // The file ends with the completion mark followed by a newline.
    const std::string ending = ",\"checkpoint_complete\":true}\n";
    ASSERT_GT(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);

    // Every manifest takes a new sequence number.
    uint64_t sequence = parsed["sequence"];
    EXPECT_EQ(write_and_read_manifest()["sequence"], sequence + 1);
    // After two writes the folder holds exactly the manifest and the journal, with no temporary
    // file left beside them.
    EXPECT_EQ(testsupport::file_names(manifest().parent_path()),
              (Names{manifest().filename().string(), journal().filename().string()}));
}

TEST_F(CoverageCapture, FailedManifestWriteKeepsThePreviousExport)
{
    start_capture();
    // One row, so the first manifest has some content.
    tier2_record(0xC00100, 0xC08000, 3, kTier2CallGap, kTier2Observed);
    // A name that fits, but leaves no room for a temporary file's name beside it (a name is at most 255
    // bytes): the temporary file cannot be made.
    const fs::path crowded = dir_ / "crowded" / (std::string(250, 'm') + ".json");
    fs::create_directory(crowded.parent_path());
    // Each case sets file faults for one write and gives the path to write and the exact message
    // expected.
    struct Case {
        const char *what;
        PlatformFileFaults faults;
        fs::path path;
        std::string message;
    } cases[] = {
        {"the disk refuses the commit", {-1, true, false}, manifest(),
         "[coverage] checkpoint failed; previous export retained: " + manifest().string() + "\n"},
        {"the temporary file cannot be made", {-1, false, false}, crowded,
         "[coverage] cannot write checkpoint: " + crowded.string() + "\n"},
    };
    for (const Case &c : cases) {
        // A good manifest is written first, so manifest() holds known bytes. crowded gets its
        // previous text by hand, because the writer cannot make its temporary file there.
        Tier2CoverageWriteManifest(manifest().c_str(), "cov");
        testsupport::write_text(crowded, "{\"previous\":true}\n");
        const std::vector<uint8_t> previous = testsupport::read_file(c.path);
        ASSERT_FALSE(previous.empty()) << c.what;
        tier2_record(0xC00200, 0xC08000, 3, kTier2CallGap, kTier2Observed);  // the next one would differ
        // The names beside the target before the failing write, used to show that nothing is left
        // behind.
        const Names beside = testsupport::file_names(c.path.parent_path());

        // Faults apply only to this one write and are cleared before the checks.
        platform_files_set_faults(&c.faults);
        testing::internal::CaptureStderr();
        Tier2CoverageWriteManifest(c.path.c_str(), "cov");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testsupport::read_file(c.path), previous) << c.what << ": byte for byte";
        EXPECT_EQ(testsupport::file_names(c.path.parent_path()), beside) << c.what << ": nothing left beside it";
    }
    // With the disk well again the next write goes through.
    EXPECT_EQ(write_and_read_manifest()["distinct_sites"], 2);
}

// The journal beside the manifest is a name of the program's own: a link found there is never followed
// (the journal fails, and says so) and the file it leads to keeps its bytes. A journal the player names is
// the player's choice and is opened as it is, through a link too. A link beside the manifest (at its name
// with ".tmp") is never written through either.
TEST_F(CoverageCapture, OnlyAJournalThePlayerNamesIsOpenedThroughALink)
{
    struct Case {
        const char *what;
        bool named_by_player;
    } cases[] = {{"the journal beside the manifest", false}, {"a journal the player names", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A second temporary folder outside the capture tree, destroyed at the end of each pass.
        testsupport::TempDir outside;
        const fs::path theirs = outside / (c.named_by_player ? "named.jsonl" : "planted.jsonl");
        testsupport::write_text(theirs, "first line\n");
        // The player's link is made before start_capture, and the journal variable names it.
        if (c.named_by_player) {
            fs::create_symlink(theirs, "mine.jsonl");
            env_.set("CORVANE_TIER2_JOURNAL", "mine.jsonl");
        }
        start_capture();
        // journal() sets the paths up, which also creates the folder now that capture is on, so
        // the links can be placed inside it.
        if (!c.named_by_player) {
            fs::create_symlink(theirs, journal());
            fs::create_symlink(outside / "planted.json", manifest().string() + ".tmp");
        }
        testing::internal::CaptureStderr();
        // The first sighting of a site opens the journal and writes a line, and the flush pushes
        // the line out.
        tier2_discover(0xC00100, 0xC08000, 3, kTier2IndirectDispatch, -1);
        tier2_capture_flush();
        const bool manifest_written = Tier2CoverageWriteManifest(manifest().c_str(), "cov");
        const std::string err = testing::internal::GetCapturedStderr();

        // The manifest write succeeds in both cases, so the link at the ".tmp" name does not stop
        // it.
        EXPECT_TRUE(manifest_written) << err;
        const std::string text = read_text(theirs);
        if (c.named_by_player) {
            EXPECT_FALSE(tier2_capture_journal_failed()) << err;
            // The player's file keeps its first line, and the journal line follows it, written
            // through the link.
            ASSERT_EQ(text.rfind("first line\n{", 0), 0u) << text;
        } else {
            EXPECT_TRUE(tier2_capture_journal_failed());
            EXPECT_NE(err.find("[coverage] cannot open journal: " + journal().string() + "\n"), std::string::npos)
                << err;
            // The planted file is unchanged, and the link itself is still in place.
            EXPECT_EQ(text, "first line\n");
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(journal())));
        }
        // Nothing new appears in the outside folder, so planted.json, the target of the ".tmp"
        // link, was never created.
        EXPECT_EQ(testsupport::file_names(outside.path()), Names{theirs.filename().string()}) << "nothing made there";
        // Unset, forget and reset, so the next case sets the paths and the journal up from
        // nothing.
        env_.set("CORVANE_TIER2_JOURNAL", nullptr);
        forget_identity();
        Tier2CoverageReset();  // the next case's site is a first sighting again
    }
}

TEST_F(CoverageCapture, JournalFailuresAreCountedAndReported)
{
    // A journal that cannot be opened: every row not written counts.
    env_.set("CORVANE_TIER2_JOURNAL", "missing/j.jsonl");
    start_capture();
    testing::internal::CaptureStderr();
    // Two first sightings, and each row that cannot reach the journal adds one to
    // g_tier2_journal_failures.
    tier2_discover(0xC00100, 0xC08000, 3, kTier2IndirectDispatch, -1);
    tier2_discover(0xC00200, 0xC08000, 3, kTier2IndirectDispatch, -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[coverage] cannot open journal: missing/j.jsonl\n"), std::string::npos) << err;
    EXPECT_TRUE(tier2_capture_journal_failed());
    EXPECT_EQ(g_tier2_journal_failures, 2u);
    EXPECT_EQ(write_and_read_manifest()["journal_write_failures"], 3) << "two rows and the failed journal";

    // A journal on a full disk fails at its flush and stays failed.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // Writes to /dev/full fail for lack of space, so the line only fails when the buffer is
    // written out.
    env_.set("CORVANE_TIER2_JOURNAL", "/dev/full");
    // The new identity closes the failed journal so that the new variable is opened, and the reset
    // makes 0xC00100 a first sighting again. The final count of 1 shows the earlier 2 failures
    // were cleared along the way.
    give_identity();
    Tier2CoverageReset();
    tier2_discover(0xC00100, 0xC08000, 3, kTier2IndirectDispatch, -1);
    EXPECT_FALSE(tier2_capture_journal_failed()) << "the line waits in the buffer";
    testing::internal::CaptureStderr();
    tier2_capture_flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[coverage] journal flush failed\n");
    EXPECT_TRUE(tier2_capture_journal_failed());
    // A row after the failed flush is not written and counts one failure, and the manifest adds
    // one more for the failed journal, giving 2.
    tier2_discover(0xC00200, 0xC08000, 3, kTier2IndirectDispatch, -1);
    EXPECT_EQ(g_tier2_journal_failures, 1u);
    EXPECT_EQ(write_and_read_manifest()["journal_write_failures"], 2);
}

// ---------------------------------------------------------------------------------------------------
// Periodic work, switching off, identity changes and reset

int64_t s_test_seconds = 0;
// Test clock in seconds: it returns whatever s_test_seconds holds.
int64_t test_clock()
{
    return s_test_seconds;
}

TEST_F(CoverageCapture, TickFlushesEachSecondAndWritesTheManifestEveryFiveSeconds)
{
    // Verbose mode makes the periodic manifest write print its path.
    env_.set("CORVANE_TIER2_VERBOSE", "1");
    start_capture();
    tier2_capture_set_clock(test_clock);
    s_test_seconds = 1000;
    Tier2CoverageTick();  // the first tick only starts the clock
    tier2_discover(0xC00100, 0xC08000, 3, kTier2IndirectDispatch, -1);
    Tier2CoverageTick();
    // The journal file exists once the discovery opens it, but the line stays buffered until a
    // later second.
    EXPECT_EQ(fs::file_size(journal()), 0u) << "still within the same second";
    s_test_seconds = 1001;
    Tier2CoverageTick();
    EXPECT_EQ(journal_lines(journal()).size(), 1u);
    // Four seconds after the clock started there is still no manifest.
    s_test_seconds = 1004;
    Tier2CoverageTick();
    EXPECT_FALSE(fs::exists(manifest()));

    // Five seconds after the clock started, the manifest is written.
    s_test_seconds = 1005;
    testing::internal::CaptureStderr();
    Tier2CoverageTick();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[tier2] per-run coverage manifest: " + manifest().string() + "\n");
    EXPECT_EQ(parse_file(manifest())["distinct_sites"], 1);

    // The next one is due 5 seconds after that; nothing is written without an identity.
    tier2_discover(0xC00200, 0xC08000, 3, kTier2IndirectDispatch, -1);
    // At 1009 the manifest is still the one written at 1005; at 1010, five seconds later, the
    // second site appears.
    s_test_seconds = 1009;
    Tier2CoverageTick();
    EXPECT_EQ(parse_file(manifest())["distinct_sites"], 1);
    s_test_seconds = 1010;
    Tier2CoverageTick();
    EXPECT_EQ(parse_file(manifest())["distinct_sites"], 2);
}

TEST_F(CoverageCapture, SwitchingOffWritesTheManifestOnceMoreAndFlushesTheJournal)
{
    start_capture();
    // The checkpoint hook is set to the runtime's manifest writer, and the file only appears once
    // capture switches off.
    tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
    tier2_discover(0xC00100, 0xC08000, 3, kTier2IndirectDispatch, -1);
    fs::path manifest_path = manifest(), journal_path = journal();
    // Before switching off there is no manifest, and the journal line is still buffered.
    EXPECT_FALSE(fs::exists(manifest_path));
    EXPECT_EQ(fs::file_size(journal_path), 0u);

    // Launch override 0 switches capture off, writes the manifest through the hook with the
    // registered game's title, and flushes the journal.
    tier2_capture_configure(0, -1, 0);
    EXPECT_FALSE(tier2_capture_enabled());
    Json written = parse_file(manifest_path);
    EXPECT_EQ(written["rom_title"], "cov") << "the registered game's title";
    EXPECT_EQ(written["discoveries"].size(), 1u);
    EXPECT_EQ(journal_lines(journal_path).size(), 1u);

    // Off stays off: nothing more is recorded or written.
    EXPECT_EQ(tier2_discover(0xC00200, 0xC08000, 3, kTier2IndirectDispatch, -1), -1);
    // A second switch-off writes nothing: the sequence number is unchanged from the first write.
    tier2_capture_configure(0, -1, 0);
    EXPECT_EQ(parse_file(manifest_path)["sequence"], written["sequence"]);
}

TEST_F(CoverageCapture, NewIdentityArchivesAnExplicitManifestOrNamesTheNextApart)
{
    // An explicit manifest name, whose journal is out.jsonl beside it.
    env_.set("CORVANE_TIER2_MANIFEST", "out.json");
    switch_on();
    give_identity();
    tier2_discover(0xC00100, 0xC08000, 3, kTier2IndirectDispatch, -1);
    Tier2CoverageWriteDefaultManifest("cov");
    // The capture id is read from the file to predict the archive's name.
    std::string first_id = parse_file("out.json")["capture_id"];

    // The old manifest moves aside under its capture id; the new identity writes out.json again.
    give_identity();
    fs::path archived = "out.json." + first_id + ".previous.json";
    EXPECT_EQ(parse_file(archived)["capture_id"], first_id);
    Tier2CoverageWriteDefaultManifest("cov");
    std::string second_id = parse_file("out.json")["capture_id"];
    EXPECT_NE(second_id, first_id);
    EXPECT_EQ(journal_lines("out.jsonl").size(), 1u) << "the journal was closed (and flushed) at the change";

    // When the archive cannot be made, the next manifest gets its own name once instead of overwriting.
    fs::create_directories("out.json." + second_id + ".previous.json/blocker");
    testing::internal::CaptureStderr();
    give_identity();
    // The failure is reported once, at the identity change.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[coverage] could not archive prior checkpoint: out.json\n");
    testing::internal::CaptureStderr();
    std::string third = tier2_capture_manifest_path("cov");
    testing::internal::GetCapturedStderr();
    // Instead of out.json, the next manifest is out.json.cov followed by a capture id tail and
    // ".json", so out.json keeps the second capture.
    EXPECT_TRUE(matches(third, "out.json.cov{id}.json")) << third;
    Tier2CoverageWriteDefaultManifest("cov");
    EXPECT_EQ(parse_file("out.json")["capture_id"], second_id) << "kept";
    // The identity change after that returns to out.json.
    give_identity();
    testing::internal::CaptureStderr();
    EXPECT_STREQ(tier2_capture_manifest_path("cov"), "out.json");
    testing::internal::GetCapturedStderr();
}

TEST_F(CoverageCapture, ResetWritesTheManifestThenStartsOver)
{
    start_capture();
    tier2_discover(0xC00100, 0xC08000, 3, kTier2IndirectDispatch, -1);
    // A call-gap observation at a work-RAM target also notes a routine, so the reset has a routine
    // to clear.
    tier2_record(0xC00200, 0x7E0100, 3, kTier2CallGap, kTier2Observed);
    g_tier2_tier_hits = 3;
    // The reset first writes the manifest with what was gathered, then clears the rows, the
    // routines, the tier-hit count and the lookup.
    Tier2CoverageReset();
    Json written = parse_file(manifest());
    EXPECT_EQ(written["distinct_sites"], 2);
    EXPECT_EQ(written["total_tier_hits"], 3);
    EXPECT_EQ(g_tier2_cov_count, 0u);
    EXPECT_EQ(g_ram_routine_count, 0u);
    EXPECT_EQ(interp_tier_hit_count(), 0u);
    EXPECT_EQ(g_tier2_lookup, nullptr);
    // Rows start over: the first hand-over is a first sighting again.
    int32_t row = tier2_discover(0xC00100, 0xC08000, 3, kTier2IndirectDispatch, -1);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(g_tier2_cov[row].pending_hits, 1u);
    tier2_capture_flush();
    // Three lines in the same journal file: the two first sightings before the reset and the one
    // after it.
    EXPECT_EQ(journal_lines(journal()).size(), 3u);
}

// ---------------------------------------------------------------------------------------------------
// The smaller records

TEST_F(CoverageCapture, CostCheckpointAppendedDiscoveryAndDebugBlockParse)
{
    start_capture();
    // Width 1 with emulation 0, written as M0X1.
    tier2_capture_instruction(0xC00500, 1, 0, 6);
    tier2_discover(0xC00100, 0xC08000, 3, kTier2BankMiss, -1);

    // The cost checkpoint goes to the manifest path, with its own key list.
    ASSERT_TRUE(tier2_capture_write_cost_checkpoint("cov"));
    Json checkpoint = parse_file(manifest());
    expect_header(checkpoint, "coverage", "cov");
    Names expected = kHeaderKeys;
    for (const char *key : {"dropped_cost_samples", "costs", "capture_scope", "discoveries", "checkpoint_complete"})
        expected.push_back(key);
    EXPECT_EQ(keys_of(checkpoint), expected);
    EXPECT_EQ(checkpoint["capture_scope"], "instruction_costs_only");
    // Its discoveries array is empty even though a discovery was made.
    EXPECT_TRUE(checkpoint["discoveries"].empty());
    EXPECT_EQ(checkpoint["costs"][0]["entry_mx"], "M0X1");

    // An appended discovery gives its width as text and 42 as last_frame, and is written as a
    // first sighting with pending_hits 1.
    ASSERT_TRUE(tier2_capture_append_discovery("cov", 0xC00300, 0xC09000, "M1X1", "call_gap", -1, 42));
    tier2_capture_flush();
    std::vector<Json> lines = journal_lines(journal());
    ASSERT_EQ(lines.size(), 2u);
    expect_header(lines[1], "discovery", "cov");
    EXPECT_EQ(keys_of(lines[1]["row"]), (Names{"site_pc24", "target_pc24", "entry_mx", "site_kind", "observed_hits",
                                              "bail_hits", "pending_hits", "first_frame", "last_frame"}));
    EXPECT_EQ(lines[1]["row"]["site_pc24"], "0xC00300");
    EXPECT_EQ(lines[1]["row"]["pending_hits"], 1);
    EXPECT_EQ(lines[1]["row"]["bail_hits"], 0);
    EXPECT_EQ(lines[1]["row"]["last_frame"], 42);

    std::string block;
    {
        // open_memstream gathers the dump in memory; buffer and size hold the text once the stream
        // is closed, and the buffer is released with free.
        char *buffer = nullptr;
        size_t size = 0;
        FILE *memory = open_memstream(&buffer, &size);
        Tier2CoverageDumpJson(memory);
        std::fclose(memory);
        block.assign(buffer, size);
        std::free(buffer);
    }
    // The dump is a fragment: one member of an enclosing object, indented by two spaces.
    EXPECT_EQ(block.rfind("  \"tier2_coverage\": {\n    \"total_tier_hits\": ", 0), 0u) << block;
    // Wrapping the fragment in braces and adding a last member makes it parse, which shows the
    // fragment ends ready for a following member.
    Json dump = Json::parse("{\n" + block + "  \"end\": 0\n}");
    EXPECT_EQ(keys_of(dump["tier2_coverage"]), (Names{"total_tier_hits", "distinct_sites", "overflowed_tuples",
                                                      "journal_write_failures", "discoveries"}));
    EXPECT_EQ(dump["tier2_coverage"]["discoveries"][0]["site_kind"], "bank_miss");
    // With the probe set, the reason comes from it, because 0xC09000 is at or above 0xC00000.
    EXPECT_EQ(tier2_capture_entry_reason(0xC09000, 3), std::string("missing_entry"));
    tier2_capture_set_entry_probe(nullptr);
    // Without a probe, the reason is a fixed text.
    EXPECT_EQ(tier2_capture_entry_reason(0xC09000, 3), std::string("exact_entry_unavailable"));
}

}  // namespace
