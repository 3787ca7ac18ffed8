// The moderation list on real files in a temporary folder: moderation.ini written and read back, the
// reading rules for a hand-edited file, an account listed twice, list order, the blocked list, the limits,
// names that must not add entries, a named pipe in the file's place, write failures (injected through the file layer's seam: the tests run as root, which writes
// anywhere), and np_push_blocks against the fake provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "netplay/moderation.h"
#include "platform/platform_files.h"
#include "support/fake_netplay.h"
#include "support/test_support.h"

namespace {

// The exact header written above the groups; the first test pins its length as well as the whole
// file.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// One list row as tirvo_moderation_get gives it. The tests read level 1 as ignored and 2 as
// blocked.
struct Entry {
    std::string id;
    std::string label;
    int32_t level;
    bool operator==(const Entry &) const = default;
};

// Lets gtest print an Entry in a failed comparison.
std::ostream &operator<<(std::ostream &os, const Entry &e)
{
    return os << "{" << e.id << ", \"" << e.label << "\", " << e.level << "}";
}

// Reads the whole list in index order. Each get must return 1, and the buffers hold a 39-byte id
// and a 63-byte label.
std::vector<Entry> entries()
{
    std::vector<Entry> out;
    for (int32_t i = 0; i < tirvo_moderation_count(); i++) {
        char id[40], label[64];
        int32_t level = -1;
        EXPECT_EQ(tirvo_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
        out.push_back({id, label, level});
    }
    return out;
}

// The blocked ids as the module joins them, read into a buffer large enough for these tests.
std::string blocked_list()
{
    char buffer[1024];
    tirvo_moderation_blocked_list(buffer, sizeof buffer);
    return buffer;
}

// The list lives in the moderation module, not in the fixture, so the constructor loads from an
// empty temporary folder to start each test with no entries. The destructor turns fault injection
// off even when a test fails midway.
class Moderation : public ::testing::Test {
protected:
    Moderation() { load(); }
    ~Moderation() override { platform_files_set_faults(nullptr); }
    int32_t load() { return tirvo_moderation_load(dir_.path().c_str()); }
    std::string file() const { return testsupport::read_text(dir_ / "moderation.ini"); }
    void write(const std::string &text) { testsupport::write_text(dir_ / "moderation.ini", text); }

    testsupport::TempDir dir_;
};

// Loading gives 0 with no file and 1 once one is read. Each successful set writes the file at once
// and gives 0. The ignored group is written before the blocked one whatever the order of the sets,
// ids keep their order within a group, and a null label is written as an empty one.
TEST_F(Moderation, TheFileIsWrittenAsAHeaderAndTwoGroupsAndReadsBackTheSame)
{
    // The program's folder comes with its trailing separator: two slashes before the name are fine.
    EXPECT_EQ(tirvo_moderation_load((dir_.path().string() + "/").c_str()), 0) << "no file yet";
    EXPECT_EQ(tirvo_moderation_set("acc-2", "Bob", kModerationBlocked), 0);
    EXPECT_EQ(tirvo_moderation_set("acc-1", "Ann", kModerationIgnored), 0);
    EXPECT_EQ(tirvo_moderation_set("acc-3", nullptr, kModerationIgnored), 0);
    const std::string expected = std::string(kHeader) +
                                 "\n[ignored]\nacc-1 = Ann\nacc-3 = \n"
                                 "\n[blocked]\nacc-2 = Bob\n";
    // Pins the header at 561 bytes, so any change to its text shows here as well as in the file
    // comparison.
    EXPECT_EQ(std::strlen(kHeader), 561u);
    EXPECT_EQ(file(), expected);

    EXPECT_EQ(load(), 1);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"acc-1", "Ann", 1}, {"acc-3", "", 1}, {"acc-2", "Bob", 2}}));
    EXPECT_EQ(tirvo_moderation_save(), 0);
    EXPECT_EQ(file(), expected) << "a list read back is written byte for byte the same";

    // Only a group with entries is written.
    tirvo_moderation_set("acc-2", nullptr, 0);
    EXPECT_EQ(file(), std::string(kHeader) + "\n[ignored]\nacc-1 = Ann\nacc-3 = \n");
}

// Lines before any section are ignored. A section header must be exactly "[blocked]" or
// "[ignored]" with nothing after the bracket; "[Blocked]" and "[blocked] trailing" open sections
// that list nothing. Blanks, tabs and CR are trimmed, the split is at the first '=', a line with
// an empty key is skipped, and a 40-byte id is skipped while a 39-byte one is kept.
TEST_F(Moderation, AHandEditedFileIsReadByItsRules)
{
    const std::string id39(39, 'k'), id40(40, 'k');
    write("before = no section yet\n"
          "  # an indented comment\n"
          "; a comment\n"
          "[Blocked]\n"
          "caps = other letter case: a section of its own\n"
          "[blocked] trailing\n"
          "trailing = text after the bracket: a section of its own\n"
          "[blocked]\n"
          "\t  bare-id  \t\r\n"
          "spaced   =   Label with spaces  \r\n"
          " = no key\n" +
          id40 + " = too long\n" + id39 + " = longest\n"
          "two = a = b\n"
          "a = " + std::string(507, 'x') + "b-id\n"
          "[ignored]\n"
          "ign=Ivy\n");
    EXPECT_EQ(load(), 1);
    // The long line is "a = " (4 bytes) plus 507 x's, exactly 511 bytes, so its label is the x's,
    // which come back as 63. "b-id" starts the next 511-byte read and so becomes a bare id.
    EXPECT_EQ(entries(), (std::vector<Entry>{
                             {"bare-id", "", 2},
                             {"spaced", "Label with spaces", 2},
                             {id39, "longest", 2},
                             {"two", "a = b", 2},
                             {"a", std::string(63, 'x'), 2},  // a line is read 511 bytes at a time ...
                             {"b-id", "", 2},                 // ... and its rest is a line of its own
                             {"ign", "Ivy", 1},
                         }));
    EXPECT_EQ(tirvo_moderation_level("caps"), 0);
    EXPECT_EQ(tirvo_moderation_level("trailing"), 0);
    EXPECT_EQ(tirvo_moderation_level("before"), 0);
}

// Lookups take the whole id with its case: no prefix match, and an empty or null id is level 0. A
// blocked account also answers yes to is_ignored.
TEST_F(Moderation, LevelsAndLookupsAreByExactId)
{
    tirvo_moderation_set("ign", "Ivy", kModerationIgnored);
    tirvo_moderation_set("blk", "Ben", kModerationBlocked);
    struct Case {
        const char *id;
        int32_t level, ignored, blocked;
    };
    const Case cases[] = {{"ign", 1, 1, 0}, {"blk", 2, 1, 1}, {"BLK", 0, 0, 0}, {"bl", 0, 0, 0},
                          {"", 0, 0, 0},    {nullptr, 0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id ? c.id : "null");
        EXPECT_EQ(tirvo_moderation_level(c.id), c.level);
        EXPECT_EQ(tirvo_moderation_is_ignored(c.id), c.ignored);
        EXPECT_EQ(tirvo_moderation_is_blocked(c.id), c.blocked);
    }
}

// A new level or label changes the entry in its place, and a null label keeps the old one. Level 0
// removes an entry, and the last entry moves into the freed index, so c takes a's place ahead of
// b.
TEST_F(Moderation, AChangedEntryKeepsItsPlaceAndARemovedOneTakesTheLast)
{
    tirvo_moderation_set("a", "Ann", kModerationIgnored);
    tirvo_moderation_set("b", "Bob", kModerationIgnored);
    tirvo_moderation_set("a", nullptr, kModerationBlocked);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"a", "Ann", 2}, {"b", "Bob", 1}}));
    tirvo_moderation_set("b", "Bobby", kModerationBlocked);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"a", "Ann", 2}, {"b", "Bobby", 2}}));

    tirvo_moderation_set("c", "Cy", kModerationBlocked);
    tirvo_moderation_set("a", "Ann", 0);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"c", "Cy", 2}, {"b", "Bobby", 2}}));
    EXPECT_EQ(file(), std::string(kHeader) + "\n[blocked]\nc = Cy\nb = Bobby\n");

    // Removing what is not listed, and an unknown level, change nothing.
    EXPECT_EQ(tirvo_moderation_set("zed", "Zed", 0), 0);
    tirvo_moderation_set("c", "Cy", 3);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"c", "Cy", 2}, {"b", "Bobby", 2}}));
}

// Blocked ids are joined with ';' in list order, and each id goes in only whole, with room for the
// terminator. The return is the full length either way. "abcd;ef" is 7 bytes: size 6 holds "abcd",
// size 8 holds all of it, and size 4 cannot hold "abcd" and its NUL, so it gets "". A null buffer
// only measures.
TEST_F(Moderation, TheBlockedListLeavesOutWhatDoesNotFitAndReportsTheWholeLength)
{
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(tirvo_moderation_blocked_list(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    tirvo_moderation_set("abcd", "", kModerationBlocked);
    tirvo_moderation_set("ign", "", kModerationIgnored);
    tirvo_moderation_set("ef", "", kModerationBlocked);
    EXPECT_EQ(tirvo_moderation_blocked_list(buffer, 6), 7);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(tirvo_moderation_blocked_list(buffer, 8), 7);
    EXPECT_STREQ(buffer, "abcd;ef");
    EXPECT_EQ(tirvo_moderation_blocked_list(buffer, 4), 7);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(tirvo_moderation_blocked_list(nullptr, 0), 7);

    // Once an id is left out, a shorter later one is left out too: the text never skips an id.
    tirvo_moderation_set("g", "", kModerationBlocked);
    EXPECT_EQ(tirvo_moderation_blocked_list(buffer, 7), 9);
    EXPECT_STREQ(buffer, "abcd");
}

// The list holds at most 512 entries. A new id past that gives -1 and leaves the count unchanged,
// while a listed id can still change level.
TEST_F(Moderation, The513thEntryIsRefused)
{
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(tirvo_moderation_set(("id-" + std::to_string(i)).c_str(), "", kModerationIgnored), 0) << i;
    EXPECT_EQ(tirvo_moderation_set("one-more", "", kModerationBlocked), -1);
    EXPECT_EQ(tirvo_moderation_count(), 512);
    EXPECT_EQ(tirvo_moderation_level("one-more"), 0);
    EXPECT_EQ(tirvo_moderation_set("id-7", "", kModerationBlocked), 0) << "a listed account still changes";
    EXPECT_EQ(tirvo_moderation_level("id-7"), kModerationBlocked);

    // A file with more entries than that is read up to the limit.
    write(file() + "extra-1 = x\nextra-2 = y\n");
    load();
    EXPECT_EQ(tirvo_moderation_count(), 512);
    EXPECT_EQ(tirvo_moderation_level("extra-1"), 0);
}

// Line breaks in a label become single spaces and the trailing control bytes are dropped. The
// saved file therefore keeps the label on one line, reading it back yields the same single ignored
// entry, and the text inside the label never lists another id.
TEST_F(Moderation, ANameCannotAddEntries)
{
    EXPECT_EQ(tirvo_moderation_set("mallory", "Eve\n[blocked]\nvictim = x\r\x01", kModerationIgnored), 0);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"mallory", "Eve [blocked] victim = x", 1}}));
    load();
    EXPECT_EQ(entries(), (std::vector<Entry>{{"mallory", "Eve [blocked] victim = x", 1}}));
    EXPECT_EQ(tirvo_moderation_level("victim"), 0);
    EXPECT_EQ(tirvo_moderation_level("mallory"), kModerationIgnored);
    EXPECT_EQ(blocked_list(), "");
}

// Refused ids: those with '=', ';', brackets, tabs, line breaks or DEL, a leading '#', a blank at
// either end, or more than 39 bytes. Each refusal gives -1, logs a "[moderation]" line to stderr
// and sets last_error, and the list and the file stay as they were.
TEST_F(Moderation, AnIdTheFileOrTheListCannotCarryIsRefused)
{
    tirvo_moderation_set("good", "Gus", kModerationBlocked);
    const std::string before = file();
    // Over 39 bytes: cut short, the id would list another account and leave this one unlisted.
    const std::string long_id = std::string(39, 'k') + "-2";
    const char *const refused[] = {"a=b", "a;b", "[x]", "#x", " x", "x ", "\tx", "a\nb", "a\tb", "a\x7f",
                                   long_id.c_str()};
    for (const char *id : refused) {
        SCOPED_TRACE(id);
        testing::internal::CaptureStderr();
        EXPECT_EQ(tirvo_moderation_set(id, "Name", kModerationBlocked), -1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[moderation]"), std::string::npos);
        EXPECT_STRNE(tirvo_moderation_last_error(), "");
    }
    EXPECT_EQ(tirvo_moderation_count(), 1);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(blocked_list(), "good");
    EXPECT_EQ(tirvo_moderation_level(std::string(39, 'k').c_str()), 0);

    // Written by hand, such an id is skipped when read.
    write("[blocked]\ngood = G\nbad;id = B\nbad\x01id = C\n");
    testing::internal::CaptureStderr();
    load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(entries(), (std::vector<Entry>{{"good", "G", 2}}));
    EXPECT_EQ(blocked_list(), "good");
    EXPECT_NE(err.find("skipped"), std::string::npos) << err;
}

// An account named in both sections (or twice in one) is one entry at the stronger level, whatever the
// order: saving never turns a block into an ignore, and Remove takes the account off the list entirely.
TEST_F(Moderation, AnAccountListedTwiceIsOneEntryAtTheStrongerLevel)
{
    // Rules the cases pin: the stronger level wins and the entry keeps its first index. A block
    // that carries a label replaces the label, and a block without one keeps it. A repeat at the
    // same level only fills an empty label, so "Later" does not replace "Xena".
    struct Case {
        const char *what;
        std::string text;
        std::vector<Entry> read;
    } cases[] = {
        {"blocked first", "[blocked]\nx = Xena\n[ignored]\ny = Yan\nx = Other\n",
         {{"x", "Xena", 2}, {"y", "Yan", 1}}},
        {"ignored first", "[ignored]\nx = Xena\ny = Yan\n[blocked]\nx = Xena B\n",
         {{"x", "Xena B", 2}, {"y", "Yan", 1}}},
        {"ignored first, no label on the block", "[ignored]\nx = Xena\n[blocked]\nx\n", {{"x", "Xena", 2}}},
        {"twice in one section", "[ignored]\nx\nx = Xena\n[ignored]\nx = Later\n", {{"x", "Xena", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        load();
        EXPECT_EQ(entries(), c.read);
        EXPECT_EQ(tirvo_moderation_is_blocked("x"), c.read[0].level == kModerationBlocked ? 1 : 0);

        // Written and read back: the same entries (the file groups them by level).
        ASSERT_EQ(tirvo_moderation_save(), 0);
        load();
        std::vector<Entry> again = entries();
        // The file groups entries by level, which can reorder them, so the entries read back are
        // compared sorted by id.
        std::sort(again.begin(), again.end(), [](const Entry &a, const Entry &b) { return a.id < b.id; });
        EXPECT_EQ(again, c.read) << file();

        // Removal takes the account out of every section, so a reload finds it nowhere and the
        // count drops by one.
        ASSERT_EQ(tirvo_moderation_set("x", nullptr, 0), 0);
        load();
        EXPECT_EQ(tirvo_moderation_level("x"), 0) << file();
        EXPECT_EQ(tirvo_moderation_count(), static_cast<int32_t>(c.read.size()) - 1);
    }
}

// The label as held is the label the file gives back: no blanks at its ends, which the reader trims.
TEST_F(Moderation, ALabelReadsBackAsItIsHeld)
{
    // Blanks, tabs and CR at a label's ends are trimmed when the label is set, so the held label
    // and the one read back are both "Bob".
    const char *const labels[] = {"  Bob  ", "\tBob\r", "Bob"};
    for (const char *label : labels) {
        tirvo_moderation_set("b", label, kModerationBlocked);
        EXPECT_EQ(entries(), (std::vector<Entry>{{"b", "Bob", 2}}));
        load();
        EXPECT_EQ(entries(), (std::vector<Entry>{{"b", "Bob", 2}}));
    }
}

// A write_limit of 0 makes the write fail with ENOSPC. The set gives -1, the old file stays byte
// for byte, and both stderr and last_error name the path and the error text. The change stays in
// memory, and the next successful set writes both new entries and empties last_error.
TEST_F(Moderation, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    tirvo_moderation_set("a", "Ann", kModerationBlocked);
    const std::string before = file();
    PlatformFileFaults full;
    full.write_limit = 0;
    platform_files_set_faults(&full);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tirvo_moderation_set("b", "Bob", kModerationBlocked), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    platform_files_set_faults(nullptr);
    EXPECT_EQ(file(), before);
    EXPECT_NE(err.find((dir_ / "moderation.ini").string()), std::string::npos) << err;
    EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
    EXPECT_NE(std::string(tirvo_moderation_last_error()).find(std::strerror(ENOSPC)), std::string::npos);
    EXPECT_EQ(tirvo_moderation_level("b"), kModerationBlocked) << "the list in memory keeps the change";

    EXPECT_EQ(tirvo_moderation_set("c", "Cy", kModerationIgnored), 0) << "the next change writes both";
    EXPECT_STREQ(tirvo_moderation_last_error(), "");
    load();
    EXPECT_EQ(tirvo_moderation_count(), 3);
}

// A read_limit of 0 makes the load fail: it gives 0, says "cannot be read" and leaves the list
// empty. A later set then gives -1 with "not rewritten", so the kept entry is not replaced by a
// list that never held it.
TEST_F(Moderation, AFileThatCannotBeReadIsNeverRewritten)
{
    write("[blocked]\nkeep-me = K\n");
    PlatformFileFaults broken;
    broken.read_limit = 0;
    platform_files_set_faults(&broken);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    platform_files_set_faults(nullptr);
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;
    EXPECT_EQ(tirvo_moderation_count(), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(tirvo_moderation_set("new", "N", kModerationBlocked), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("not rewritten"), std::string::npos) << err;
    EXPECT_EQ(file(), "[blocked]\nkeep-me = K\n");
}

// A named pipe where moderation.ini belongs is reported and skipped at once, and never replaced.
TEST_F(Moderation, ANamedPipeInPlaceOfTheFileIsSkipped)
{
    const std::filesystem::path pipe = dir_ / "moderation.ini";
    ASSERT_TRUE(testsupport::make_fifo(pipe));
    int32_t loaded = -1, saved = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(testsupport::returns_despite_fifo(pipe, [&] {
        loaded = load();
        saved = tirvo_moderation_set("a", "Ann", kModerationBlocked);
    }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(saved, -1);
    EXPECT_NE(err.find(pipe.string() + " cannot be read"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// Loading from a folder that does not exist leaves the list usable, but the set gives -1 and the
// message names the folder joined to "/moderation.ini".
TEST_F(Moderation, NothingIsSavedIntoAFolderThatIsNotThere)
{
    const std::string gone = (dir_ / "gone").string();
    tirvo_moderation_load(gone.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(tirvo_moderation_set("a", "Ann", kModerationBlocked), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(gone + "/moderation.ini"), std::string::npos) << err;
}

// ---- the provider's copy of the blocked list ----

class PushBlocks : public Moderation {
protected:
    // The model is zeroed and then switched to netplay over the fake table, so np_push_blocks
    // reads only these two fields.
    PushBlocks() : model_(std::make_unique<LauncherModel>())
    {
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        model_->netplay_on = 1;
        model_->netplay = &fake_.table;
        // A frame without a connection forgets what an earlier test pushed.
        push();
        fake_.connected = 1;
    }
    void push() { np_push_blocks(model_.get()); }
    std::vector<std::string> pushes() const { return fake_.calls_of("set_blocked_accounts"); }

    testsupport::FakeNetplayProvider fake_;
    std::unique_ptr<LauncherModel> model_;
};

// The list is sent only when the joined blocked text differs from the last text sent, or on the
// first push of a new connection. The empty list goes out once, an ignored id leaves the text
// unchanged, a reconnect resends "x;y", and emptying the list sends "" again.
TEST_F(PushBlocks, OncePerConnectionAndAgainWhenTheListChanges)
{
    push();
    push();
    EXPECT_EQ(pushes(), (std::vector<std::string>{"set_blocked_accounts(\"\")"})) << "an empty list, once";

    tirvo_moderation_set("ign", "", kModerationIgnored);
    push();
    EXPECT_EQ(pushes().size(), 1u) << "an ignored account does not change the blocked list";

    tirvo_moderation_set("x", "", kModerationBlocked);
    tirvo_moderation_set("y", "", kModerationBlocked);
    push();
    push();
    EXPECT_EQ(pushes().back(), "set_blocked_accounts(\"x;y\")");
    EXPECT_EQ(pushes().size(), 2u);

    fake_.connected = 0;
    push();
    fake_.connected = 1;
    push();
    push();
    EXPECT_EQ(pushes().size(), 3u) << "a new connection gets the list again";
    EXPECT_EQ(fake_.blocked_accounts, "x;y");

    tirvo_moderation_set("x", "", 0);
    tirvo_moderation_set("y", "", 0);
    push();
    EXPECT_EQ(pushes().back(), "set_blocked_accounts(\"\")");
    EXPECT_EQ(pushes().size(), 4u);
}

// Nothing is sent with netplay off or without a set_blocked_accounts slot. A provider with no
// is_connected slot is treated as never connected, so it gets nothing either.
TEST_F(PushBlocks, NothingIsSentWithoutNetplayTheSlotOrAConnection)
{
    tirvo_moderation_set("x", "", kModerationBlocked);
    model_->netplay_on = 0;
    push();
    model_->netplay_on = 1;
    fake_.table.set_blocked_accounts = nullptr;
    push();
    EXPECT_EQ(fake_.count("set_blocked_accounts"), 0);

    testsupport::FakeNetplayProvider other;
    model_->netplay = &other.table;
    other.table.is_connected = nullptr;
    push();
    EXPECT_EQ(other.count("set_blocked_accounts"), 0) << "no is_connected slot: never connected";
}

}  // namespace
