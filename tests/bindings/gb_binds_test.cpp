// The Game Boy family's store with real runtime_prefs.ini files in temporary directories: the reader, the
// rule that leaves each key in one place (at load and when a slot is set), the in-place rewrite of the
// sixteen lines beside the runtime's own, refused codes, a null path, lazy loading, and files that cannot
// be read or written.
#include "bindings/gb_binds.h"

#include "platform/platform_files.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using storetest::stderr_of;

namespace {

enum : uint32_t { kUp = 0, kDown = 1, kA = 4, kB = 5, kStart = 6, kSelect = 7 };
// Each row is one button in the store's order, slot 0 then slot 1; no code appears twice, and
// start has no second key (0). These are the codes a missing file leaves, and the codes a reset
// restores.
const int32_t kDefaults[kGbBindButtons][kGbBindSlots] = {
    {82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229},
};

// The sixteen lines for the given table, as the store writes them.
std::string lines_of(const int32_t (*table)[kGbBindSlots])
{
    // The names sit in the same order as the button indices, so kA = 4 names "a" and kSelect = 7
    // names "select".
    static const char *const kNames[kGbBindButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
    std::string text;
    for (uint32_t button = 0; button < kGbBindButtons; button++)
        for (uint32_t slot = 0; slot < kGbBindSlots; slot++) {
            // A code of 0 is written as "=none" and any other as "=key:N"; for example,
            // table[kUp][1] = 81 gives "keyboard.up.1=key:81".
            const int32_t code = table[button][slot];
            text += "keyboard." + std::string(kNames[button]) + "." + std::to_string(slot) +
                    (code ? "=key:" + std::to_string(code) : std::string("=none")) + "\n";
        }
    return text;
}

class GbBinds : public testing::Test {
protected:
    // This undoes what a test may have changed: injected file faults and the working directory
    // that the null-path test moves into, so the next test starts with plain I/O in its original
    // directory.
    void TearDown() override
    {
        platform_files_set_faults(nullptr);
        fs::current_path(saved_);
    }
    std::string path() const { return (dir_ / "runtime_prefs.ini").string(); }
    // Each case expects an empty result here, so a readable file is loaded without a word on
    // stderr, whatever odd lines it holds.
    std::string load(const std::string &text)
    {
        testsupport::write_text(path(), text);
        return stderr_of([&] { tvu_gb_binds_init(path().c_str()); });
    }
    // Every query passes the same path, so it is the store's own table that answers, not a fresh
    // read of the file.
    int32_t get(uint32_t button, uint32_t slot) { return tvu_gb_binds_get_slot(path().c_str(), button, slot); }
    void expect_table(const int32_t (*expected)[kGbBindSlots], const std::string &name)
    {
        for (uint32_t button = 0; button < kGbBindButtons; button++)
            for (uint32_t slot = 0; slot < kGbBindSlots; slot++)
                EXPECT_EQ(get(button, slot), expected[button][slot]) << name << ": " << button << "." << slot;
    }
    std::string file() const { return testsupport::read_text(path()); }
    testsupport::TempDir dir_;
    // This is captured when the fixture is built, before any test body can change directory.
    fs::path saved_ = fs::current_path();
};

TEST_F(GbBinds, ReadingAndResolvingDuplicateKeys)
{
    struct Change {
        uint32_t button, slot;
        int32_t code;
    };
    struct Case {
        const char *name;
        const char *file;
        std::vector<Change> changes;  // against the defaults
    } cases[] = {
        {"the user's key beats a default", "keyboard.a.0=key:82\n", {{kA, 0, 82}, {kUp, 0, 0}}},
        {"slot 0 beats slot 1", "keyboard.select.0=key:99\nkeyboard.select.1=key:99\n",
         {{kSelect, 0, 99}, {kSelect, 1, 0}}},
        {"a default in slot 0 loses to the user's slot 1", "keyboard.select.1=key:42\n",
         {{kSelect, 0, 0}, {kSelect, 1, 42}}},
        {"slot 0 of a later button beats slot 1", "keyboard.down.1=key:50\nkeyboard.b.0=key:50\n",
         {{kDown, 1, 0}, {kB, 0, 50}}},
        {"then the lower button", "keyboard.b.0=key:60\nkeyboard.down.0=key:60\n", {{kDown, 0, 60}, {kB, 0, 0}}},
        {"blanks around the key and value, CRLF", "  keyboard.a.0 = key:29\r\n\tkeyboard.b.1\t=\tnone \r\n",
         {{kB, 1, 0}}},
        {"keys are exact; other values, comments and lines without = pass",
         "keyboard.A.0=key:5\nkeyboard.a.0=Z\n#keyboard.b.0=key:5\n; keyboard.b.0=key:5\nkeyboard.b.0\n", {}},
        {"codes are not range-checked", "keyboard.start.1=key:600\nkeyboard.up.1=key:\n",
         {{kStart, 1, 600}, {kUp, 1, 0}}},
    };
    // Each case starts from the defaults and applies its changes. In the first case, "a.0=key:82"
    // raises A slot 0 from 29 to 82 and clears up.0, whose default 82 it was. Slot 0 wins over
    // slot 1; between two slot-0s, the lower button keeps the key: down (1) beats b (5).
    for (const Case &c : cases) {
        EXPECT_EQ(load(c.file), "") << c.name;
        int32_t expected[kGbBindButtons][kGbBindSlots];
        // The 8×2 table is copied as one flat run of sixteen codes.
        std::copy(&kDefaults[0][0], &kDefaults[0][0] + kGbBindButtons * kGbBindSlots, &expected[0][0]);
        for (const Change &change : c.changes)
            expected[change.button][change.slot] = change.code;
        expect_table(expected, c.name);
        // The file stays byte for byte as written, even when the load cleared a duplicate.
        EXPECT_EQ(file(), c.file) << c.name << ": loading never writes";
    }
    // The single-slot getter reads slot 0. The last case left A at its default, 29.
    EXPECT_EQ(tvu_gb_binds_get(path().c_str(), kA), 29);
    // Button 8 and slot 2 lie outside the table and read as 0 rather than failing.
    EXPECT_EQ(get(8, 0), 0);
    EXPECT_EQ(get(0, 2), 0);
    EXPECT_EQ(tvu_gb_binds_get(path().c_str(), 8), 0);
}

TEST_F(GbBinds, SettingASlotLeavesTheKeyNowhereElse)
{
    // With no file, init keeps the defaults, and the first change must create the file.
    fs::remove(path());
    tvu_gb_binds_init(path().c_str());
    // 81 is down.0's default, so binding it to up.1 clears down.0.
    tvu_gb_binds_set_slot(path().c_str(), kUp, 1, 81);
    int32_t expected[kGbBindButtons][kGbBindSlots];
    std::copy(&kDefaults[0][0], &kDefaults[0][0] + kGbBindButtons * kGbBindSlots, &expected[0][0]);
    expected[kUp][1] = 81;
    expected[kDown][0] = 0;
    expect_table(expected, "up.1 = Down");
    EXPECT_EQ(file(), lines_of(expected)) << "a missing file gets the sixteen lines";
    EXPECT_TRUE(storetest::has_line(file(), "keyboard.down.0=none"));
    EXPECT_TRUE(storetest::has_line(file(), "keyboard.up.1=key:81"));

    // The other slot of the same button gives the key up too; 0 unbinds only its own slot.
    tvu_gb_binds_set(path().c_str(), kUp, 81);
    // tvu_gb_binds_set targets slot 0; since up.1 already held 81, that slot is cleared.
    expected[kUp][0] = 81;
    expected[kUp][1] = 0;
    // A code of 0 clears select.1 (229) and leaves every other slot as it was.
    tvu_gb_binds_set_slot(path().c_str(), kSelect, 1, 0);
    expected[kSelect][1] = 0;
    expect_table(expected, "up.0 = Down, select.1 unbound");
    EXPECT_EQ(file(), lines_of(expected));

    // Refused: nothing changes, nothing is written.
    testsupport::write_text(path(), "mine\n");
    // Code 512, button 8 and slot 2 are each refused. The file still reads "mine", so nothing was
    // written. The table still matches too, so the store did not reload the file.
    tvu_gb_binds_set_slot(path().c_str(), kA, 0, 512);
    tvu_gb_binds_set_slot(path().c_str(), 8, 0, 5);
    tvu_gb_binds_set_slot(path().c_str(), kA, 2, 5);
    expect_table(expected, "refused");
    EXPECT_EQ(file(), "mine\n");

    // A reset restores the defaults, and because "mine" holds no keyboard lines, all sixteen are
    // appended after it.
    tvu_gb_binds_reset(path().c_str());
    expect_table(kDefaults, "reset");
    EXPECT_EQ(file(), "mine\n" + lines_of(kDefaults));
}

TEST_F(GbBinds, TheRewriteKeepsTheRuntimesLines)
{
    // The input has CRLF endings, blanks around the key and value, a section header, a
    // commented-out key and no final newline.
    load("volume=3\r\n  keyboard.a.0 = key:29\r\n[window]\r\nkeyboard.start.1=key:600\r\n# keyboard.b.0=key:1\r\n"
         "theme = dark");
    // The [window] header does not hide start.1 from the reader.
    EXPECT_EQ(get(kStart, 1), 600);
    tvu_gb_binds_set_slot(path().c_str(), kB, 0, 30);
    // The two binding lines already present are rewritten where they stand, in the store's form.
    // Comments, headers and other lines are kept, CRLF becomes LF, and the last line gets its
    // newline. The fourteen missing lines follow in table order, with b.0 carrying 30.
    EXPECT_EQ(file(), "volume=3\nkeyboard.a.0=key:29\n[window]\nkeyboard.start.1=key:600\n# keyboard.b.0=key:1\n"
                      "theme = dark\n"
                      "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
                      "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
                      "keyboard.a.1=key:13\nkeyboard.b.0=key:30\nkeyboard.b.1=key:14\nkeyboard.start.0=key:40\n"
                      "keyboard.select.0=key:42\nkeyboard.select.1=key:229\n");
}

// The line a change writes is the line the next load reads.
TEST_F(GbBinds, TheLineWrittenIsTheLineRead)
{
    // Both files name a.0 twice, and the second starts with a UTF-8 byte-order mark. A reload
    // reading 30 shows that the line the change rewrote is the one the reader takes.
    for (const std::string &text : {std::string("keyboard.a.0=key:5\nkeyboard.a.0=key:6\n"),
                                    std::string("\xEF\xBB\xBFkeyboard.a.0=key:5\nkeyboard.a.0 = key:6\n")}) {
        load(text);
        tvu_gb_binds_set_slot(path().c_str(), kA, 0, 30);
        tvu_gb_binds_init(path().c_str());
        EXPECT_EQ(get(kA, 0), 30) << file();
        // The first twelve bytes, mark included, still open the file.
        EXPECT_EQ(file().rfind(text.substr(0, 12), 0), 0u) << "the first line stays first";
    }
}

TEST_F(GbBinds, ANullOrEmptyPathReadsAndWritesNothing)
{
    // The directory now holds runtime_prefs.ini, so any read or write through a bare name would
    // show up in that file.
    fs::current_path(dir_.path());
    testsupport::write_text(path(), "keyboard.a.0=key:5\n");
    tvu_gb_binds_init(nullptr);
    // The file says 5, but a null path gives the default, 29.
    EXPECT_EQ(tvu_gb_binds_get_slot(nullptr, kA, 0), 29);
    tvu_gb_binds_set_slot(nullptr, kA, 0, 6);
    tvu_gb_binds_reset(nullptr);
    tvu_gb_binds_set(nullptr, kB, 7);
    // Changes through a null path still take effect in memory.
    EXPECT_EQ(tvu_gb_binds_get(nullptr, kB), 7);
    EXPECT_EQ(stderr_of([] {
                  tvu_gb_binds_init("");
                  tvu_gb_binds_set_slot("", kA, 0, 6);
              }),
              "")
        << "an empty path is no path either";
    // The change made through the empty path is read back through it.
    EXPECT_EQ(tvu_gb_binds_get("", kA), 6);
    EXPECT_EQ(file(), "keyboard.a.0=key:5\n");
    // No other file was created beside the prefs file.
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"runtime_prefs.ini"});
}

TEST_F(GbBinds, AFileThatCannotBeReadIsNeverReplaced)
{
    storetest::expect_file_kept({
        .tag = "[gb_binds]",
        .path = path(),
        .text = "volume=3\nkeyboard.a.0=key:5\n",
        .load = [&] { tvu_gb_binds_init(path().c_str()); },
        .changes = {[&] { tvu_gb_binds_set_slot(path().c_str(), kA, 0, 44); }, [&] { tvu_gb_binds_reset(path().c_str()); }},
        .after_failed_load = [&] { EXPECT_EQ(get(kA, 0), 29) << "the defaults"; },
    });
    // After the helper's changes, A slot 0 holds the set code, not the file's 5.
    EXPECT_EQ(get(kA, 0), 44) << "the change is kept";
}

using GbBindsDeathTest = FreshStoreDeathTest;

TEST_F(GbBindsDeathTest, TheFirstCallLoadsAndARefusedSetterDoesNot)
{
    const std::string path = (dir_ / "runtime_prefs.ini").string();
    expect_in_fresh_process([&] {
        // Both calls are refused, in a process whose store has not loaded yet.
        tvu_gb_binds_set_slot(path.c_str(), 0, 0, 512);
        tvu_gb_binds_set_slot(path.c_str(), 0, 2, 5);
        // Had either loaded, the store would keep the defaults of the file that was missing then.
        testsupport::write_text(path, "keyboard.right.1=key:9\nkeyboard.left.0=key:9\n");
        // The file written after them is the one the first getter reads. Both lines name 9, so
        // left.0 (button 2, slot 0) keeps it and right.1 (button 3, slot 1) reads 0.
        return tvu_gb_binds_get_slot(path.c_str(), 2, 0) == 9 && tvu_gb_binds_get_slot(path.c_str(), 3, 1) == 0;
    });
}

}  // namespace
