// The 64-bit console's bindings store with real input.cfg files in temporary directories: the line reader
// (a slot-0 line clears slot 1, untrimmed values, devices, slots, kinds), the written file byte for byte,
// every binding set coming back after a restart, a device reset beside the file's other device, labels, lazy loading, and files that cannot be read or
// written.
#include "bindings/n64_binds.h"

#include "platform/platform_files.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using storetest::stderr_of;

namespace {

// Device 0 is the keyboard ("kb." lines) and device 1 the controller ("pad." lines). The input
// numbers are positions in the store: A 0, B 1, Z 2, START 3, L 8 and C_UP 10.
enum : int32_t { kKb = 0, kPad = 1, kA = 0, kB = 1, kZ = 2, kStart = 3, kL = 8, kCUp = 10 };

struct Bind {
    int32_t kind;
    int32_t code;
    // Equality and the stream operator below let gtest compare whole store snapshots and print a
    // mismatched binding as {kind, code}.
    bool operator==(const Bind &other) const { return kind == other.kind && code == other.code; }
};
std::ostream &operator<<(std::ostream &out, const Bind &bind)
{
    return out << "{" << bind.kind << ", " << bind.code << "}";
}

class N64Binds : public testing::Test {
protected:
    // The faults are cleared and the working directory restored here because TheWrittenFile moves
    // into the temporary directory and other tests inject file faults.
    void TearDown() override
    {
        platform_files_set_faults(nullptr);
        fs::current_path(saved_);
    }
    std::string path() const { return (dir_ / "input.cfg").string(); }
    std::string load(const std::string &text)
    {
        testsupport::write_text(path(), text);
        // The returned text is what the init printed to stderr, so a test can require that reading
        // a file prints nothing.
        return stderr_of([&] { tvu_n64_binds_init(path().c_str()); });
    }
    Bind get(int32_t device, int32_t input, int32_t slot)
    {
        // {7, 7} is a value the getter never returns, so an entry it leaves unwritten shows up as
        // a mismatch.
        Bind bind = {7, 7};
        tvu_n64_binds_get(path().c_str(), device, input, slot, &bind.kind, &bind.code);
        return bind;
    }
    // The whole store: [device][input][slot].
    std::vector<Bind> all()
    {
        std::vector<Bind> binds;
        for (int32_t device = 0; device < kN64BindDevices; device++)
            for (int32_t input = 0; input < kN64BindInputs; input++)
                for (int32_t slot = 0; slot < kN64BindSlots; slot++)
                    binds.push_back(get(device, input, slot));
        return binds;
    }
    static size_t at(int32_t device, int32_t input, int32_t slot)
    {
        // The index is laid out as [device][input][slot]. The failure message in ReadingLines
        // decodes it with 36 = 18 inputs × 2 slots, which holds only while the constants are 18
        // and 2.
        return static_cast<size_t>((device * kN64BindInputs + input) * kN64BindSlots + slot);
    }
    std::string file() const { return testsupport::read_text(path()); }
    testsupport::TempDir dir_;
    fs::path saved_ = fs::current_path();
};

TEST_F(N64Binds, ReadingLines)
{
    load("");
    const std::vector<Bind> defaults = all();
    ASSERT_EQ(defaults[at(kKb, kZ, 1)], (Bind{1, 44})) << "the defaults: Z's second key is Space";
    ASSERT_EQ(defaults[at(kPad, kZ, 1)], (Bind{3, 5}));

    struct Change {
        int32_t device, input, slot;
        Bind bind;
    };
    // The kinds, as "every kind" shows, are 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6
    // joyaxis+ and 7 joyaxis-. A slot-0 line also unbinds slot 1, so order matters: START.0 alone
    // leaves START.1 at {0, -1}.
    struct Case {
        const char *name;
        const char *file;
        std::vector<Change> changes;  // against the defaults
    } cases[] = {
        {"a slot-1 line before the slot-0 line does not survive", "kb.Z.1=key:5\nkb.Z.0=key:6\n",
         {{kKb, kZ, 0, {1, 6}}, {kKb, kZ, 1, {0, -1}}}},
        {"a slot-1 line after it does", "kb.Z.0=key:6\nkb.Z.1=key:5\n", {{kKb, kZ, 0, {1, 6}}, {kKb, kZ, 1, {1, 5}}}},
        {"none unbinds and clears slot 1", "pad.Z.0=none\n", {{kPad, kZ, 0, {0, -1}}, {kPad, kZ, 1, {0, -1}}}},
        {"values are not trimmed", "kb.A.0=none \nkb.A.0= key:5\nkb.B.0=key:5\t\n", {{kKb, kB, 0, {1, 5}}}},
        {"slot 2, kbd, a lower-case input and one dot pass", "pad.A.2=button:3\nkbd.A.0=key:5\nkb.a.0=key:5\nkb.A=key:5\n",
         {}},
        {"fields without a number or of unknown words pass", "kb.A.0=key5\nkb.A.0=keys:5\nkb.A.0=key:x\nkb.A.0=axis:1\n",
         {}},
        {"every kind", "pad.A.0=button:3\npad.B.0=axis+:1\npad.L.0=axis-:2\npad.START.0=joybtn:4\n"
                       "pad.C_UP.0=joyaxis+:7\npad.C_UP.1=joyaxis-:-2\n",
         {{kPad, kA, 0, {2, 3}}, {kPad, kB, 0, {3, 1}}, {kPad, kL, 0, {4, 2}}, {kPad, kStart, 0, {5, 4}},
          {kPad, kStart, 1, {0, -1}}, {kPad, kCUp, 0, {6, 7}}, {kPad, kCUp, 1, {7, -2}}}},
        {"comments, empty lines, CRLF, a blank before the slot number", "# kb.A.0=key:9\n\nkb.A.0=key:9\r\nkb.A. 1=key:8\n",
         {{kKb, kA, 0, {1, 9}}, {kKb, kA, 1, {1, 8}}}},
    };
    for (const Case &c : cases) {
        // Lines that are rejected are skipped without a message, so every case must load with
        // empty stderr.
        EXPECT_EQ(load(c.file), "") << c.name;
        std::vector<Bind> expected = defaults;
        for (const Change &change : c.changes)
            expected[at(change.device, change.input, change.slot)] = change.bind;
        const std::vector<Bind> got = all();
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(got[i], expected[i]) << c.name << ": device " << i / 36 << " input " << i / 2 % 18 << " slot "
                                           << i % 2;
        EXPECT_EQ(file(), c.file) << c.name << ": reading never writes";
    }
}

TEST_F(N64Binds, TheWrittenFile)
{
    // The working directory moves into the temporary directory, so a null or empty path resolves
    // to the input.cfg that path() reads.
    fs::current_path(dir_.path());
    tvu_n64_binds_init(nullptr);
    // Resetting one device writes the whole file, so the result can be compared with the golden
    // default file.
    tvu_n64_binds_reset_device("", kKb);
    EXPECT_EQ(file(), storetest::golden("n64_input_default.cfg")) << "a null or empty path is input.cfg";
    EXPECT_TRUE(storetest::has_line(file(), "kb.A.0=key:27"));
    EXPECT_TRUE(storetest::has_line(file(), "kb.Z.1=key:44"));

    // An unbound slot 0 is written "none" (an unbound slot 1 needs no line: the slot-0 line unbinds it), and
    // a slot 1 after a slot-0 "none" is read back bound.
    tvu_n64_binds_set(path().c_str(), kKb, kA, 0, 0, -1);
    tvu_n64_binds_set(path().c_str(), kPad, kZ, 0, 0, -1);
    tvu_n64_binds_set(path().c_str(), kPad, kZ, 1, 6, 3);
    // Kind 5 with code 12 is written as joybtn:12. The find below also checks that B's two lines
    // come before Z's line, keeping the file order.
    tvu_n64_binds_set(path().c_str(), kKb, kB, 1, 5, 12);
    const std::string text = file();
    EXPECT_TRUE(storetest::has_line(text, "kb.A.0=none")) << text;
    EXPECT_FALSE(storetest::has_line(text, "kb.A.1=none")) << text;
    EXPECT_TRUE(storetest::has_line(text, "pad.Z.0=none")) << text;
    EXPECT_TRUE(storetest::has_line(text, "pad.Z.1=joyaxis+:3")) << text;
    EXPECT_NE(text.find("kb.B.0=key:29\nkb.B.1=joybtn:12\nkb.Z.0="), std::string::npos) << text;
    // Reloading from the written file must give back exactly what was set, including the slot 1
    // that follows a "none" line for slot 0.
    tvu_n64_binds_init(path().c_str());
    EXPECT_EQ(get(kKb, kA, 0), (Bind{0, -1}));
    EXPECT_EQ(get(kPad, kZ, 0), (Bind{0, -1}));
    EXPECT_EQ(get(kPad, kZ, 1), (Bind{6, 3}));
    EXPECT_EQ(get(kKb, kB, 1), (Bind{5, 12}));

    // A kind the file has no word for would read back as another binding: refused, with a message.
    const std::string said = stderr_of([&] { tvu_n64_binds_set(path().c_str(), kPad, kZ, 1, 9, 1); });
    // Kind 9 is refused with a message, and neither the file nor the stored binding changes.
    EXPECT_EQ(said.rfind("[n64_binds] refused a binding of kind 9", 0), 0u) << said;
    EXPECT_EQ(file(), text);
    EXPECT_EQ(get(kPad, kZ, 1), (Bind{6, 3}));

    // Out of range: nothing written, the getter's unbound answer.
    const std::string before = file();
    // Device 2, input 18 and slot -1 are each past a bound, so none of these calls writes
    // anything.
    tvu_n64_binds_set(path().c_str(), 2, kA, 0, 1, 5);
    tvu_n64_binds_set(path().c_str(), kKb, 18, 0, 1, 5);
    tvu_n64_binds_set(path().c_str(), kKb, kA, -1, 1, 5);
    tvu_n64_binds_reset_device(path().c_str(), 2);
    tvu_n64_binds_reset_device(path().c_str(), -1);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(get(kKb, -1, 0), (Bind{0, -1}));
    EXPECT_EQ(get(kKb, kA, 2), (Bind{0, -1}));
    // Null output pointers are accepted by the getter.
    tvu_n64_binds_get(path().c_str(), kKb, kA, 0, nullptr, nullptr);
}

// Whatever the store holds comes back from the file it wrote: a cleared controller or keyboard binding
// stays cleared after a restart instead of taking its default again.
TEST_F(N64Binds, EveryBindingSetReadsBackAfterARestart)
{
    tvu_n64_binds_init(path().c_str());
    struct Set {
        int32_t device, input, slot, kind, code;
    } sets[] = {
        {kPad, kA, 0, 0, -1},     // a cleared pad binding
        {kPad, kZ, 1, 0, -1},     // a cleared second binding of an input with two
        {kKb, kStart, 0, 0, 40},  // cleared, with a code that "none" cannot carry
        {kKb, kStart, 1, 1, 99},
        {kPad, kB, 1, 2, 3},
        {kKb, kL, 0, 7, 2},
        {kPad, kCUp, 0, 1, -5},
    };
    for (const Set &s : sets)
        tvu_n64_binds_set(path().c_str(), s.device, s.input, s.slot, s.kind, s.code);
    const std::vector<Bind> held = all();
    EXPECT_EQ(held[at(kKb, kStart, 0)], (Bind{0, -1})) << "an unbound binding has no code";
    EXPECT_EQ(held[at(kPad, kA, 0)], (Bind{0, -1}));
    // After a restart from the file, the whole store must equal the snapshot taken before it.
    tvu_n64_binds_init(path().c_str());
    EXPECT_EQ(all(), held) << file();
}

TEST_F(N64Binds, AKeyboardResetThenAFreshLoadKeepsTheFilesPadTable)
{
    // A keyboard reset rewrites the file, yet the reload must keep the pad lines it had (A
    // button:3, START axis-:1), with the other pad bindings, such as Z's second one, at their
    // defaults.
    load("kb.A.0=key:5\npad.A.0=button:3\npad.START.0=axis-:1\n");
    tvu_n64_binds_reset_device(path().c_str(), kKb);
    tvu_n64_binds_init(path().c_str());
    EXPECT_EQ(get(kKb, kA, 0), (Bind{1, 27}));
    EXPECT_EQ(get(kPad, kA, 0), (Bind{2, 3}));
    EXPECT_EQ(get(kPad, kStart, 0), (Bind{4, 1}));
    EXPECT_EQ(get(kPad, kZ, 1), (Bind{3, 5}));
}

TEST(N64BindLabels, EveryKind)
{
    // Kind 0 and kinds outside 1–7 show an em dash. Keys without a name show as "Key N", and
    // button and axis codes without a name fall back to "Button", "Axis+" or "Axis-".
    struct Case {
        int32_t kind, code;
        const char *label;
    } cases[] = {
        {0, -1, "\xE2\x80\x94"},    {8, 1, "\xE2\x80\x94"},   {-1, 1, "\xE2\x80\x94"},  {1, 44, "Space"},
        {1, 0, "Key 0"},            {1, 600, "Key 600"},      {2, 3, "Y"},              {2, 14, "D-Pad Right"},
        {2, 15, "Button"},          {2, -1, "Button"},        {3, 0, "L-Stick Right"},  {3, 5, "RT"},
        {3, 6, "Axis+"},            {4, 1, "L-Stick Up"},     {4, 4, "LT"},             {4, 9, "Axis-"},
        {5, 4, "Btn 4"},            {6, 7, "Axis 7+"},        {7, 2, "Axis 2-"},
    };
    for (const Case &c : cases) {
        char text[32] = "?";
        tvu_n64_binds_label(c.kind, c.code, text, sizeof text);
        EXPECT_STREQ(text, c.label) << c.kind << ":" << c.code;
    }
    // A four-byte buffer holds three characters and the terminator, so "L-Stick Up" becomes "L-S"
    // and "Axis 123+" becomes "Axi". A zero size or a null buffer leaves the memory untouched.
    char small[4] = "?";
    tvu_n64_binds_label(4, 0, small, sizeof small);
    EXPECT_STREQ(small, "L-S");
    tvu_n64_binds_label(6, 123, small, sizeof small);
    EXPECT_STREQ(small, "Axi");
    char untouched[4] = "abc";
    tvu_n64_binds_label(2, 0, untouched, 0);
    tvu_n64_binds_label(2, 0, nullptr, 4);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(N64Binds, AFileThatCannotBeReadIsNeverReplaced)
{
    // After a load that could not read the file, the getter answers with the defaults, and the set
    // and reset listed under changes must leave the file's own text in place.
    storetest::expect_file_kept({
        .tag = "[n64_binds]",
        .path = path(),
        .text = "# mine\nkb.A.0=key:5\n",
        .load = [&] { tvu_n64_binds_init(path().c_str()); },
        .changes = {[&] { tvu_n64_binds_set(path().c_str(), kKb, kA, 0, 1, 6); },
                    [&] { tvu_n64_binds_reset_device(path().c_str(), kPad); }},
        .after_failed_load = [&] { EXPECT_EQ(get(kKb, kA, 0), (Bind{1, 27})) << "the defaults"; },
    });
    // The set made during the failed-load case is still held in memory.
    EXPECT_EQ(get(kKb, kA, 0), (Bind{1, 6})) << "the change is kept";
}

using N64BindsDeathTest = FreshStoreDeathTest;

TEST_F(N64BindsDeathTest, AGetterOutOfRangeDoesNotLoad)
{
    const std::string path = (dir_ / "input.cfg").string();
    testsupport::write_text(path, "kb.A.0=key:5\n");
    // The check runs in a fresh process so that nothing has loaded the store yet. The out-of-range
    // get must return unbound without loading, and the later in-range get then loads the rewritten
    // file and sees key 6.
    expect_in_fresh_process([&] {
        int32_t kind = 7, code = 7;
        tvu_n64_binds_get(path.c_str(), kKb, kA, 2, &kind, &code);
        if (kind != 0 || code != -1)
            return false;
        // Had that call loaded, the store would still hold key 5.
        testsupport::write_text(path, "kb.A.0=key:6\n");
        tvu_n64_binds_get(path.c_str(), kKb, kA, 0, &kind, &code);
        return kind == 1 && code == 6;
    });
}

}  // namespace
