// The launcher's file pickers through platform/'s dialog script (no real dialog ever appears): the three
// answers of each picker in its try and plain forms, the titles and the one filter handed to the dialog,
// the pattern check with its warning box, answers longer than the output, and the command-line self-test
// in child processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_files.h"
#include "platform/platform_dialogs.h"
#include "support/child_process.h"

namespace {

// What the scripted desktop answers and what it was asked.
struct Desktop {
    // Every scripted dialog returns this value; only kPlatformDialogChosen makes reply copy path
    // into the caller's buffer.
    int answer = kPlatformDialogChosen;
    std::string path = "/games/voltaris.sfc";
    // Returned by the availability query; the no-service cases set it to 0 together with the
    // answer.
    int available = 1;
    std::vector<std::string> asked;  // "kind|title|name=pattern"
    std::vector<std::string> boxes;  // "title|text"

    // Records the request before answering, so even refused or cancelled calls are counted. On a
    // cancel or no-service answer the buffer is left as it was, so any emptied output a test
    // expects comes from the launcher, not from here.
    int reply(const std::string &request, char *out, size_t size)
    {
        asked.push_back(request);
        if (answer == kPlatformDialogChosen)
            snprintf(out, size, "%s", path.c_str());
        return answer;
    }
};

// Renders filters as comma-joined "name=pattern" pairs, with a null name shown as "(null)". A
// single filter named "SNES ROMs" whose pattern is "*.sfc;*.smc" gives "SNES ROMs=*.sfc;*.smc",
// which is how the tests see the launcher fold its pattern list into one filter.
std::string describe_filters(const PlatformFileFilter *filters, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += std::string(i ? "," : "") + (filters[i].name ? filters[i].name : "(null)") + "=" + filters[i].pattern;
    return text;
}

int open_file(void *context, const char *title, const PlatformFileFilter *filters, int count, char *out, size_t size)
{
    return static_cast<Desktop *>(context)->reply(std::string("open|") + title + "|" + describe_filters(filters, count),
                                                  out, size);
}

int save_file(void *context, const char *title, const PlatformFileFilter *filters, int count, char *out, size_t size)
{
    return static_cast<Desktop *>(context)->reply(std::string("save|") + title + "|" + describe_filters(filters, count),
                                                  out, size);
}

// A folder dialog takes no filters, so its request ends at the bar after the title.
int open_folder(void *context, const char *title, char *out, size_t size)
{
    return static_cast<Desktop *>(context)->reply(std::string("folder|") + title + "|", out, size);
}

int available(void *context)
{
    return static_cast<Desktop *>(context)->available;
}

// The launcher is expected to raise only warning boxes; any other kind fails the current test.
void message_box(void *context, PlatformMessageBoxKind kind, const char *title, const char *text)
{
    EXPECT_EQ(kind, kPlatformMessageBoxWarning);
    static_cast<Desktop *>(context)->boxes.push_back(std::string(title) + "|" + text);
}

class LauncherPickers : public testing::Test {
protected:
    void SetUp() override
    {
        // Aggregate initialisation is positional, so these six entries must stay in the order of
        // PlatformDialogScript's fields, with the Desktop as the context that every callback casts
        // back.
        PlatformDialogScript script = {open_file, message_box, &desktop_, save_file, open_folder, available};
        platform_dialogs_set_script(&script);
    }
    // Removing the script keeps later tests from reaching a Desktop that no longer exists.
    void TearDown() override { platform_dialogs_set_script(nullptr); }

    Desktop desktop_;
};

// Each call passes this array with a count of 2, the whole of it.
const char *const kRomPatterns[] = {"*.sfc", "*.smc"};
// The warning text the open pickers show when a chosen file matches none of their patterns.
const std::string kRefused = "That file type is not allowed for this picker.\n"
                             "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).";

enum Kind { kOpen, kSave, kFolder };

// One picker of the kind, in its try form or its plain form.
int pick(Kind kind, bool try_form, const char *title, char *out, int capacity)
{
    switch (kind) {
    case kOpen:
        return try_form ? launcher_try_pick_file(title, kRomPatterns, 2, "SNES ROMs", out, capacity)
                        : launcher_pick_file(title, kRomPatterns, 2, "SNES ROMs", out, capacity);
    case kSave:
        return try_form ? launcher_try_pick_save_file(title, kRomPatterns, 2, "SNES ROMs", out, capacity)
                        : launcher_pick_save_file(title, kRomPatterns, 2, "SNES ROMs", out, capacity);
    case kFolder:
        return try_form ? launcher_try_pick_folder(title, out, capacity) : launcher_pick_folder(title, out, capacity);
    }
    // Reached only for a value outside Kind; -2 differs from every picker result (1, 0, -1), so
    // such a call fails its expectation.
    return -2;
}

int try_pick(Kind kind, const char *title, char *out, int capacity)
{
    return pick(kind, true, title, out, capacity);
}

int plain_pick(Kind kind, const char *title, char *out, int capacity)
{
    return pick(kind, false, title, out, capacity);
}

// The try form tells a missing dialog service apart (-1) from a cancel (0), while the plain form
// answers 0 for both; in each case the output ends empty. A null title is replaced by a default
// per kind.
TEST_F(LauncherPickers, EachPickerAnswersChosenCancelledOrNoService)
{
    struct KindCase {
        Kind kind;
        const char *default_request;  // what the dialog is asked with a null title
    } kinds[] = {
        {kOpen, "open|Select file|SNES ROMs=*.sfc;*.smc"},
        {kSave, "save|Save file|SNES ROMs=*.sfc;*.smc"},
        {kFolder, "folder|Select folder|"},
    };
    struct AnswerCase {
        int answer, available;
        int try_result, plain_result;
        const char *output;
    } answers[] = {
        {kPlatformDialogChosen, 1, 1, 1, "/games/voltaris.sfc"},
        {kPlatformDialogCancelled, 1, 0, 0, ""},
        {kPlatformDialogNoService, 0, -1, 0, ""},
    };
    for (const KindCase &k : kinds) {
        for (const AnswerCase &a : answers) {
            SCOPED_TRACE(std::string(k.default_request) + " answering " + std::to_string(a.answer));
            desktop_.answer = a.answer;
            desktop_.available = a.available;
            desktop_.asked.clear();
            // The availability query reports the script's available value as it is.
            EXPECT_EQ(launcher_native_file_picker_available(), a.available);
            char out[64] = "junk";
            EXPECT_EQ(try_pick(k.kind, nullptr, out, sizeof(out)), a.try_result);
            EXPECT_STREQ(out, a.output);
            snprintf(out, sizeof(out), "junk");
            EXPECT_EQ(plain_pick(k.kind, "Titled", out, sizeof(out)), a.plain_result);
            EXPECT_STREQ(out, a.output);
            // Each picker call asks the dialog exactly once, with no retries or second dialogs.
            ASSERT_EQ(desktop_.asked.size(), 2u);
            EXPECT_EQ(desktop_.asked[0], k.default_request);
            const std::string request = k.default_request;
            // For an open picker this builds "open|Titled|", so only the kind and title are
            // checked, not the filters.
            const std::string titled = request.substr(0, request.find('|')) + "|Titled|";
            EXPECT_EQ(desktop_.asked[1].rfind(titled, 0), 0u) << desktop_.asked[1];
        }
    }
    EXPECT_TRUE(desktop_.boxes.empty());
}

// A null output or a capacity of zero or below returns -1 from the try form and 0 from the plain
// form, without asking the dialog at all.
TEST_F(LauncherPickers, AMissingOutputAsksNothing)
{
    char out[8];
    for (Kind kind : {kOpen, kSave, kFolder}) {
        EXPECT_EQ(try_pick(kind, nullptr, nullptr, 8), -1);
        EXPECT_EQ(try_pick(kind, nullptr, out, 0), -1);
        EXPECT_EQ(plain_pick(kind, nullptr, nullptr, 8), 0);
        EXPECT_EQ(plain_pick(kind, nullptr, out, -3), 0);
    }
    EXPECT_EQ(launcher_pick_rom(nullptr, 8), 0);
    EXPECT_TRUE(desktop_.asked.empty());
}

// Matching ignores case, reads the extension from the last dot of the final path component (after
// '/' or '\'), accepts "*" and "*.*" for any file, and refuses a pick with a warning box and an
// emptied output.
TEST_F(LauncherPickers, TheOpenPickersAcceptOnlyFilesTheirPatternsName)
{
    struct Case {
        const char *path;
        std::vector<const char *> patterns;
        bool accepted;
    } cases[] = {
        {"/roms/GAME.SFC", {"*.sfc"}, true},
        {"/roms/game.sfcx", {"*.sfc"}, false},
        {"/roms/game.sf", {"*.sfc"}, false},
        {"/roms/game.bin", {"*.sfc", "*"}, true},
        {"/roms/game.bin", {"*.*"}, true},
        {"/roms/no_extension", {"*.*"}, true},
        {"/roms/no_extension", {"*.sfc"}, false},
        {"C:\\roms\\game.smc", {"*.sfc", "*.SMC"}, true},
        {"/roms.sfc/game", {"*.sfc"}, false},            // the folder's dot is not the file's extension
        {"C:\\roms.sfc\\game", {"*.sfc"}, false},
        {"/roms/game.tar.gz", {"*.gz"}, true},           // the extension starts at the last dot
        {"/roms/game.sfc", {nullptr, "", "*.sfc"}, true},  // null and empty patterns are skipped
        {"/roms/game.", {"*."}, false},                  // "*." names no extension
        {"/roms/game.sfc", {"sfc"}, false},              // only "*" forms count
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        desktop_.path = c.path;
        desktop_.boxes.clear();
        char out[64] = "junk";
        // A null description is fine here, because the check uses the patterns, not the filter's
        // name.
        int result = launcher_try_pick_file(nullptr, c.patterns.data(), static_cast<int>(c.patterns.size()), nullptr,
                                            out, sizeof(out));
        EXPECT_EQ(result, c.accepted ? 1 : 0);
        EXPECT_STREQ(out, c.accepted ? c.path : "");
        const std::vector<std::string> boxes =
            c.accepted ? std::vector<std::string>{} : std::vector<std::string>{"Select file|" + kRefused};
        EXPECT_EQ(desktop_.boxes, boxes);
    }

    // The warning carries the picker's own title; an empty one falls back like a null one.
    desktop_.path = "/roms/game.txt";
    desktop_.boxes.clear();
    char out[64];
    // With an empty title, as with a null one, the warning uses the default "Select file".
    EXPECT_EQ(launcher_pick_file("Choose the cartridge", kRomPatterns, 2, nullptr, out, sizeof(out)), 0);
    EXPECT_EQ(launcher_pick_file("", kRomPatterns, 2, nullptr, out, sizeof(out)), 0);
    EXPECT_EQ(desktop_.boxes,
              (std::vector<std::string>{"Choose the cartridge|" + kRefused, "Select file|" + kRefused}));

    // Without patterns (or a count below 1) anything goes; the save picker never checks.
    desktop_.boxes.clear();
    // A count of 0 turns the pattern check off even though the array holds patterns.
    EXPECT_EQ(launcher_try_pick_file(nullptr, kRomPatterns, 0, nullptr, out, sizeof(out)), 1);
    EXPECT_EQ(launcher_try_pick_save_file(nullptr, kRomPatterns, 2, nullptr, out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/roms/game.txt");
    EXPECT_TRUE(desktop_.boxes.empty());
    // A missing description leaves the dialog's filter unnamed; the platform names it by its patterns.
    EXPECT_EQ(desktop_.asked.back(), "save|Save file|(null)=*.sfc;*.smc");
}

TEST_F(LauncherPickers, AnAnswerLongerThanTheOutputIsRefusedNotCut)
{
    // The output holds kCapacity bytes, one of them for the terminator: a 15-character answer
    // fits, and a 16-character answer does not.
    constexpr int kCapacity = 16;
    // A ROM path of the given length that the open picker's patterns accept.
    auto rom_path = [](size_t length) { return "/" + std::string(length - 5, 'a') + ".sfc"; };
    for (Kind kind : {kOpen, kSave, kFolder}) {
        SCOPED_TRACE(kind);
        char out[kCapacity + 8];
        desktop_.path = rom_path(kCapacity - 1);
        EXPECT_EQ(try_pick(kind, nullptr, out, kCapacity), 1);
        EXPECT_EQ(std::string(out), desktop_.path);

        desktop_.path = rom_path(kCapacity);
        // The marker bytes show whether the refused answer was partly copied before being dropped.
        memset(out, 'x', sizeof(out));
        testing::internal::CaptureStderr();
        EXPECT_EQ(try_pick(kind, nullptr, out, kCapacity), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(out, "");
        EXPECT_EQ(out[1], 'x') << "nothing beyond the emptied first byte is written";
        EXPECT_EQ(err.rfind("[launcher] ", 0), 0u) << err;
        // A refusal prints exactly one "[launcher] " line to stderr and shows no box.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_TRUE(desktop_.boxes.empty());
}

TEST_F(LauncherPickers, PickRomAsksForAGameFileWithoutPatterns)
{
    char out[64];
    EXPECT_EQ(launcher_pick_rom(out, sizeof(out)), 1);
    EXPECT_STREQ(out, "/games/voltaris.sfc");
    EXPECT_EQ(desktop_.asked.back(), "open|Select game file|");
    // With no dialog service it answers 0 and empties the output, the same as the plain form.
    desktop_.answer = kPlatformDialogNoService;
    EXPECT_EQ(launcher_pick_rom(out, sizeof(out)), 0);
    EXPECT_STREQ(out, "");
}

// Only an unset value, "", "0" and the lowercase "false" leave the self-test idle (result 0, no
// dialog); "FALSE" runs it, so the check is case-sensitive. When it runs it prints three lines and
// the fallback line answers yes exactly when no native picker is available.
TEST_F(LauncherPickers, TheSelfTestRunsForAnyValueButEmptyZeroAndFalse)
{
    struct Case {
        const char *value;
        int answer, available;
        int result;
        const char *out;
    } cases[] = {
        {nullptr, kPlatformDialogChosen, 1, 0, ""},
        {"", kPlatformDialogChosen, 1, 0, ""},
        {"0", kPlatformDialogChosen, 1, 0, ""},
        {"false", kPlatformDialogChosen, 1, 0, ""},
        {"1", kPlatformDialogCancelled, 1, 1,
         "[picker-selftest] native_available=1\n[picker-selftest] result=0 path=[]\n"
         "[picker-selftest] builtin_fallback=no\n"},
        {"yes", kPlatformDialogChosen, 1, 1,
         "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/games/voltaris.sfc]\n"
         "[picker-selftest] builtin_fallback=no\n"},
        {"FALSE", kPlatformDialogNoService, 0, 1,
         "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
         "[picker-selftest] builtin_fallback=yes\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        desktop_.answer = c.answer;
        desktop_.available = c.available;
        desktop_.asked.clear();
        testsupport::ChildRun run = testsupport::run_child({{"TIRVO_UI_PICKER_SELFTEST", c.value}}, [&] {
            int result = launcher_file_picker_selftest();
            // The child tells how many dialogs it asked for through its exit status.
            return result * 10 + static_cast<int>(desktop_.asked.size());
        });
        // An idle run exits with 0 (0*10+0), and a run that asked its one dialog exits with 11
        // (1*10+1), hence result*11.
        EXPECT_EQ(run.exit_code, c.result * 11);
        EXPECT_EQ(run.out, c.out);
        // The self-test writes its report only to stdout, so any stderr output fails the case.
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
