// Text and file routines: in-place tokenising, comparisons, booleans, whole-file reads with a cap and a
// fatal stop on a read error, path replacement, the byte array, BPS patches and packed blocks.
#include "host/util.h"

#include "runtime/rom_patch.h"

#include "support/patch_builder.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(std::string text)
{
    std::vector<std::string> out;
    char *cursor = text.data();
    while (char *line = NextLineStripComments(&cursor))
        out.push_back(line);
    return out;
}

TEST(Util, NextLineStripComments)
{
    EXPECT_EQ(lines_of("  a = 1  # note\r\n\tb=2\t\r\n#only comment\nlast"),
              (std::vector<std::string>{"a = 1", "b=2", "", "last"}));
    EXPECT_EQ(lines_of("x\n"), (std::vector<std::string>{"x", ""}));
    char *null_cursor = nullptr;
    EXPECT_EQ(NextLineStripComments(&null_cursor), nullptr);
}

TEST(Util, SplitKeyValue)
{
    std::string line = "Volume \t= \t 40 ";
    char *value = SplitKeyValue(line.data());
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(line.c_str(), "Volume");
    EXPECT_STREQ(value, "40 ");
    std::string two = "a=b=c";
    EXPECT_STREQ(SplitKeyValue(two.data()), "b=c");
    std::string none = "no equals";
    EXPECT_EQ(SplitKeyValue(none.data()), nullptr);
}

TEST(Util, NextDelimKeepsTrailingBlanks)
{
    std::string text = " F1 ,  Shift+F2,,last";
    char *cursor = text.data();
    std::vector<std::string> tokens;
    while (char *t = NextDelim(&cursor, ','))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"F1 ", "Shift+F2", "", "last"}));
    EXPECT_EQ(cursor, nullptr);
}

TEST(Util, NextPossiblyQuotedString)
{
    std::string text = "  \"my file.ini\"  next \"unclosed rest";
    char *cursor = text.data();
    EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "my file.ini");
    EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "next");
    EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "unclosed rest");
    EXPECT_EQ(cursor, nullptr);
    std::string plain = "name.ini";
    cursor = plain.data();
    EXPECT_STREQ(NextPossiblyQuotedString(&cursor), "name.ini");
    EXPECT_EQ(cursor, nullptr);
}

TEST(Util, Comparisons)
{
    EXPECT_TRUE(StringEqualsNoCase("VSync", "vsync"));
    EXPECT_FALSE(StringEqualsNoCase("VSync", "vsyn"));
    EXPECT_FALSE(StringEqualsNoCase("\xC4", "\xE4"));  // only ASCII letters fold
    EXPECT_STREQ(StringStartsWithNoCase("Shift+F1", "shift+"), "F1");
    EXPECT_EQ(StringStartsWithNoCase("Shi", "shift+"), nullptr);
    EXPECT_STREQ(StringStartsWithNoCase("abc", ""), "abc");
    EXPECT_STREQ(SkipPrefix("!include x", "!include "), "x");
    EXPECT_EQ(SkipPrefix("!Include x", "!include "), nullptr);
}

TEST(Util, ParseBoolTable)
{
    struct Case {
        const char *text;
        bool ok;
        bool value;
    } cases[] = {
        {"0", true, false},   {"1", true, true},     {"false", true, false}, {"No", true, false},
        {"OFF", true, false}, {"TRUE", true, true},  {"yes", true, true},    {"On", true, true},
        {"2", false, false},  {"", false, false},    {"y", false, false},    {" 1", false, false},
    };
    for (const Case &c : cases) {
        bool out = !c.value;
        EXPECT_EQ(ParseBool(c.text, &out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.text;
        }
        EXPECT_EQ(ParseBool(c.text, nullptr), c.ok && c.value) << c.text;
    }
}

TEST(Util, ReadWholeFileAndTheCap)
{
    testsupport::TempDir dir;
    std::vector<uint8_t> bytes = {'a', '\r', '\n', 0, 'b'};
    testsupport::write_file(dir / "f.bin", bytes);
    size_t length = 0;
    char *text = ReadWholeFile((dir / "f.bin").c_str(), &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::string(text, 5), std::string("a\r\n\0b", 5));
    EXPECT_EQ(text[5], '\0');
    free(text);

    EXPECT_EQ(ReadWholeFile((dir / "missing").c_str(), &length), nullptr);

    std::vector<uint8_t> big(200000, 7);
    testsupport::write_file(dir / "big.bin", big);
    bool too_large = false;
    EXPECT_EQ(ReadWholeFileAtMost((dir / "big.bin").c_str(), 199999, &length, &too_large), nullptr);
    EXPECT_TRUE(too_large);
    text = ReadWholeFileAtMost((dir / "big.bin").c_str(), 200000, &length, &too_large);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(too_large);
    EXPECT_EQ(length, 200000u);
    free(text);
}

TEST(Util, ReplaceFilenameWithNewPath)
{
    struct Case {
        const char *path, *name, *result;
    } cases[] = {
        {"/etc/game/config.ini", "more.ini", "/etc/game/more.ini"},
        // "/" alone separates: a backslash is part of a name here.
        {"dir\\config.ini", "x.ini", "x.ini"},
        {"a/b\\c.ini", "x.ini", "a/x.ini"},
        {"config.ini", "x.ini", "x.ini"},
    };
    for (const Case &c : cases) {
        char *r = ReplaceFilenameWithNewPath(c.path, c.name);
        EXPECT_STREQ(r, c.result);
        free(r);
    }
}

TEST(Util, StrSetAndByteArray)
{
    char *slot = nullptr;
    StrSet(&slot, "one");
    StrSet(&slot, "two");
    EXPECT_STREQ(slot, "two");
    StrSet(&slot, nullptr);
    EXPECT_EQ(slot, nullptr);

    ByteArray array = {};
    ByteArray_AppendData(&array, "abc", 3);
    EXPECT_EQ(array.size, 3u);
    EXPECT_EQ(array.capacity, 8u);  // larger of 3 and 0 + 0 + 8
    ByteArray_AppendData(&array, "defgh", 5);
    EXPECT_EQ(array.capacity, 8u);
    ByteArray_AppendData(&array, "i", 1);
    EXPECT_EQ(array.capacity, 20u);  // 8 + 4 + 8
    EXPECT_EQ(std::string(reinterpret_cast<char *>(array.data), array.size), "abcdefghi");
    ByteArray_Resize(&array, 100);
    EXPECT_EQ(array.capacity, 100u);
    ByteArray_Destroy(&array);
    EXPECT_EQ(array.data, nullptr);
}

// Lines broken for a box that does not wrap: at the last space that fits, a long path after its last "/"
// that fits, any other long word at the column; UTF-8 characters count one column each and are never split.
TEST(Util, WrapLongLinesBreaksOnlyWhatIsTooLong)
{
    struct Case {
        const char *text;
        size_t columns;
        const char *wrapped;
    } cases[] = {
        {"Not saved.\n(Permission denied).", 20, "Not saved.\n(Permission denied)."},
        {"abcde fghij", 11, "abcde fghij"},
        {"abcde fghij", 10, "abcde\nfghij"},
        {"abcd efgh", 4, "abcd\nefgh"},  // the space right after a full line
        {"one two three four", 9, "one two\nthree\nfour"},
        {"short\n\nthis line is long\n", 8, "short\n\nthis\nline is\nlong\n"},
        {"(a link to /home/player/games/saves/save.srm, gone)", 16,
         "(a link to\n/home/player/\ngames/saves/\nsave.srm, gone)"},
        {"abcdefghij", 4, "abcd\nefgh\nij"},
        {"/abcdefgh", 4, "/abc\ndefg\nh"},  // a "/" at the start is no place to break
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 5,
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4,
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9"},
        {"", 4, ""},
        {"left as it is", 0, "left as it is"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WrapLongLines(c.text, c.columns), c.wrapped) << c.text << " in " << c.columns;
}

// Characters in a UTF-8 text.
size_t characters(const std::string &text)
{
    size_t count = 0;
    for (char c : text)
        count += ((uint8_t)c & 0xC0) != 0x80;
    return count;
}

// On random texts of words, paths and accented letters: every line fits, and the wrapped text is the text
// with only breaks added or spaces turned into breaks, none of them in a line that fitted.
TEST(Util, WrapLongLinesKeepsEveryCharacterAndFitsEveryLine)
{
    std::mt19937 rng(7);
    const char *const pieces[] = {"a", "b", "/", "\xC3\xA9"};
    for (int round = 0; round < 2000; round++) {
        std::string text;
        const int words = (int)(rng() % 12);
        for (int w = 0; w < words; w++) {
            if (w > 0)
                text += rng() % 6 == 0 ? "\n" : " ";
            for (int n = 1 + (int)(rng() % 15); n > 0; n--)
                text += pieces[rng() % 4];
        }
        const size_t columns = 1 + rng() % 20;
        const std::string wrapped = WrapLongLines(text, columns);
        SCOPED_TRACE(text + " in " + std::to_string(columns) + " -> " + wrapped);

        size_t start = 0;
        for (size_t end; (end = wrapped.find('\n', start)) != std::string::npos; start = end + 1)
            ASSERT_LE(characters(wrapped.substr(start, end - start)), columns);
        ASSERT_LE(characters(wrapped.substr(start)), columns);

        size_t i = 0, line_start = 0;
        for (size_t j = 0; j < wrapped.size(); j++) {
            const bool same = i < text.size() && text[i] == wrapped[j];
            if (same && text[i] != '\n') {
                i++;
                continue;
            }
            if (same) {
                line_start = ++i;
                continue;
            }
            ASSERT_EQ(wrapped[j], '\n') << "at " << j;
            const size_t line_end = std::min(text.find('\n', line_start), text.size());
            ASSERT_GT(characters(text.substr(line_start, line_end - line_start)), columns)
                << "a line that fitted was broken";
            if (i < text.size() && text[i] == ' ')
                i++;
        }
        ASSERT_EQ(i, text.size()) << "the text was cut";
    }
}

}  // namespace

// ---- BPS patches and packed blocks ----

#include "runtime/crc32.h"

namespace {

TEST(Util, AFileThatOpensButCannotBeReadStopsTheRun)
{
    // The kernel's view of the process's own memory opens as a file, and reading its first page (never
    // mapped) fails with an I/O error: a read error, not a missing or an empty file.
    size_t length = 0;
    EXPECT_EXIT(ReadWholeFile("/proc/self/mem", &length), testing::ExitedWithCode(1),
                "/proc/self/mem: Input/output error\n(.|\n)*Error: fread failed\n");
    bool too_large = false;
    EXPECT_EXIT(ReadWholeFileAtMost("/proc/self/mem", 100, &length, &too_large), testing::ExitedWithCode(1),
                "Error: fread failed\n");

    // A directory is a file that cannot be opened (as on the program's home platform), not a read error.
    testsupport::TempDir dir;
    errno = 0;
    EXPECT_EQ(ReadWholeFile(dir.path().c_str(), &length), nullptr);
    EXPECT_EQ(errno, EISDIR);

    // So is a named pipe or a device: neither is waited on nor read without end.
    const auto pipe = dir / "config.ini";
    ASSERT_TRUE(testsupport::make_fifo(pipe));
    for (const std::string &path : {pipe.string(), std::string("/dev/zero")}) {
        char *text = reinterpret_cast<char *>(1);
        int error = 0;
        EXPECT_TRUE(testsupport::returns_despite_fifo(pipe, [&] {
            errno = 0;
            text = ReadWholeFile(path.c_str(), &length);
            error = errno;
        })) << path;
        EXPECT_EQ(text, nullptr) << path;
        EXPECT_EQ(error, EINVAL) << path;
    }
}

using namespace patchbuild;

std::string apply(const std::string &source, const std::vector<uint8_t> &patch, bool *ok)
{
    size_t length = 0;
    uint8_t *t = ApplyBps(reinterpret_cast<const uint8_t *>(source.data()), source.size(), patch.data(),
                          patch.size(), &length);
    *ok = t != nullptr;
    std::string out = t ? std::string(reinterpret_cast<char *>(t), length) : "";
    free(t);
    return out;
}

const std::string kSource = "HELLO WORLD";
const std::string kTarget = "HELLO THERE WORLD!!!!";

BpsBuilder every_action()
{
    BpsBuilder b;
    b.source_read(6);      // "HELLO "
    b.target_read("THERE ");
    b.source_copy(5, 6);   // "WORLD"
    b.target_read("!");
    b.target_copy(3, 17);  // from the "!" just written: an overlapping run "!!!"
    return b;
}

TEST(UtilBps, AppliesEveryActionWithOrWithoutMetadata)
{
    bool ok = false;
    EXPECT_EQ(apply(kSource, every_action().build(kSource, kTarget), &ok), kTarget);
    EXPECT_TRUE(ok);
    EXPECT_EQ(apply(kSource, every_action().build(kSource, kTarget, "<meta/>"), &ok), kTarget);
    EXPECT_TRUE(ok);
}

TEST(UtilBps, RejectsPatchesThatDoNotFitOrDoNotBelong)
{
    std::vector<uint8_t> good = every_action().build(kSource, kTarget);
    std::vector<uint8_t> bad_magic = good;
    bad_magic[3] = '2';
    std::vector<uint8_t> bad_patch_crc = good;
    bad_patch_crc[10] ^= 1;
    BpsBuilder short_fill;
    short_fill.source_read(6);
    BpsBuilder source_overrun;
    source_overrun.source_copy(6, 6);  // 6 bytes from offset 6 of an 11-byte source
    BpsBuilder source_before_start;
    source_before_start.source_copy(1, -1);
    BpsBuilder target_from_future;
    target_from_future.target_read("A");
    target_from_future.target_copy(1, 1);  // may only copy what is already written
    BpsBuilder target_overrun;
    target_overrun.target_read("ABC");
    BpsBuilder truncated_read;
    truncated_read.actions = {static_cast<uint8_t>(0x80 | (4 << 2) | 1), 'x'};  // announces 5 bytes, has 1
    // The target is already whole when the last action (its number the last byte before the footer)
    // asks to write one more byte.
    BpsBuilder past_full_target = every_action();
    past_full_target.source_read(1);
    struct Case {
        const char *name;
        std::vector<uint8_t> patch;
        std::string source;
    } cases[] = {
        {"magic", bad_magic, kSource},
        {"patch crc", bad_patch_crc, kSource},
        {"another source", good, "HELLO WORLE"},
        {"source size", every_action().build(kSource, kTarget, "", 12), kSource},
        {"short fill", short_fill.build(kSource, kTarget), kSource},
        {"source overrun", source_overrun.build(kSource, "WORLD?"), kSource},
        {"source before start", source_before_start.build(kSource, "H"), kSource},
        {"target from future", target_from_future.build(kSource, "AA"), kSource},
        {"target overrun", target_overrun.build(kSource, "AB"), kSource},
        {"truncated read", truncated_read.build(kSource, "xxxxx"), kSource},
        {"action past a full target", past_full_target.build(kSource, kTarget), kSource},
        {"too short", {'B', 'P', 'S', '1'}, kSource},
    };
    for (const Case &c : cases) {
        bool ok = true;
        apply(c.source, c.patch, &ok);
        EXPECT_FALSE(ok) << c.name;
    }
}

// The host's helper and the runtime's patch support share the action loop but keep their own header
// checks: over randomly changed patches (their own checksum kept right) both accept exactly the same
// patches with the same result, the runtime given the host's size cap as its limit.
TEST(UtilBps, AgreesWithTheRuntimePatchSupport)
{
    std::mt19937 rng(44);
    const std::vector<uint8_t> seed = every_action().build(kSource, kTarget, "meta");
    const auto *source = reinterpret_cast<const uint8_t *>(kSource.data());
    int accepted = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<uint8_t> patch = seed;
        int edits = static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; e++) {
            size_t at = 4 + rng() % (patch.size() - 16);
            if (rng() % 2)
                patch[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            else
                patch.erase(patch.begin() + static_cast<ptrdiff_t>(at));
        }
        refresh_bps_patch_crc(patch);
        size_t host_length = 0;
        uint8_t *host = ApplyBps(source, kSource.size(), patch.data(), patch.size(), &host_length);
        uint8_t *runtime = nullptr;
        size_t runtime_length = 0;
        int status = snes_rom_patch_apply(source, kSource.size(), patch.data(), patch.size(), kBpsMaxTargetSize,
                                          &runtime, &runtime_length);
        ASSERT_EQ(host != nullptr, status == kRomPatchOk) << "round " << round << ", status " << status;
        if (host) {
            accepted++;
            ASSERT_EQ(std::vector<uint8_t>(host, host + host_length),
                      std::vector<uint8_t>(runtime, runtime + runtime_length));
        }
        free(host);
        free(runtime);
    }
    EXPECT_GT(accepted, 0);
}

TEST(UtilBps, DeclaredTargetSizeIsCappedBeforeAnythingIsAllocated)
{
    // Every other part of these patches is in order (both CRCs included): only the size they claim is
    // wrong. A petabyte cannot be allocated at all, so refusing it without dying shows the claim was
    // checked before any allocation.
    BpsBuilder fill;
    fill.target_read("A");
    fill.target_copy(1000, 0);
    const std::string filled(1001, 'A');
    struct Case {
        const char *name;
        uint64_t target_size;
    } cases[] = {
        {"a petabyte", uint64_t{1} << 50},
        {"one byte over the cap", uint64_t{kBpsMaxTargetSize} + 1},
        {"the largest number the format holds", UINT64_MAX - 1},
    };
    for (const Case &c : cases) {
        bool ok = true;
        apply(kSource, fill.build(kSource, filled, "", UINT64_MAX, c.target_size), &ok);
        EXPECT_FALSE(ok) << c.name;
    }
    bool ok = false;
    EXPECT_EQ(apply(kSource, fill.build(kSource, filled), &ok), filled);
    EXPECT_TRUE(ok);
}

std::vector<uint8_t> le16s(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> v;
    for (uint32_t w : words) {
        v.push_back(static_cast<uint8_t>(w));
        v.push_back(static_cast<uint8_t>(w >> 8));
    }
    return v;
}

std::string element(const std::vector<uint8_t> &block, size_t index)
{
    MemBlk r = FindIndexInMemblk({block.data(), block.size()}, index);
    if (!r.ptr)
        return "<none>";
    return std::string(reinterpret_cast<const char *>(r.ptr), r.size);
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> v;
    for (const auto &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

std::vector<uint8_t> bytes_of(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(UtilMemblk, IndexedElementsWithBothOffsetWidthsAndARemap)
{
    std::vector<uint8_t> narrow = concat({le16s({3, 7}), bytes_of("aaabbbbcc"), le16s({0x8000 | 2})});
    EXPECT_EQ(element(narrow, 0), "aaa");
    EXPECT_EQ(element(narrow, 1), "bbbb");
    EXPECT_EQ(element(narrow, 2), "cc");
    EXPECT_EQ(element(narrow, 3), "<none>");

    std::vector<uint8_t> wide = concat({{3, 0, 0, 0, 7, 0, 0, 0}, bytes_of("aaabbbbcc"), le16s({2})});
    EXPECT_EQ(element(wide, 1), "bbbb");
    EXPECT_EQ(element(wide, 2), "cc");

    std::vector<uint8_t> remapped =
        concat({le16s({3, 7}), bytes_of("aaabbbbcc"), {2, 0, 1}, le16s({2}), le16s({0x8000 | 0x4000 | 2})});
    EXPECT_EQ(element(remapped, 0), "cc");
    EXPECT_EQ(element(remapped, 1), "aaa");
    EXPECT_EQ(element(remapped, 2), "bbbb");
    EXPECT_EQ(element(remapped, 3), "<none>");

    std::vector<uint8_t> table_too_big = concat({bytes_of("ab"), le16s({0x8000 | 100})});
    EXPECT_EQ(element(table_too_big, 0), "<none>");
    std::vector<uint8_t> offset_past_data = concat({le16s({3, 70}), bytes_of("aaabbbbcc"), le16s({0x8000 | 2})});
    EXPECT_EQ(element(offset_past_data, 1), "<none>");
    EXPECT_EQ(element(offset_past_data, 0), "aaa");
    EXPECT_EQ(element({1}, 0), "<none>");
}

TEST(UtilMemblk, AddressRanges)
{
    // Two ranges: $00:8000 at offset 14, $01:8000 at offset 20; the block is 26 bytes.
    std::vector<uint8_t> block = {2, 0, 0x00, 0x80, 0x00, 0x00, 0x80, 0x01, 14, 0, 0, 20, 0, 0};
    for (int i = 0; i < 12; i++)
        block.push_back(static_cast<uint8_t>(i));
    ASSERT_EQ(block.size(), 26u);
    MemBlk b = {block.data(), block.size()};
    EXPECT_EQ(FindAddrInMemblk(b, 0x008000), block.data() + 14);
    EXPECT_EQ(FindAddrInMemblk(b, 0x008003), block.data() + 17);
    EXPECT_EQ(FindAddrInMemblk(b, 0x018002), block.data() + 22);
    EXPECT_EQ(FindAddrInMemblk(b, 0x007FFF), nullptr);   // below the first key
    EXPECT_EQ(FindAddrInMemblk(b, 0x017FFF), nullptr);   // past the end of the block
    EXPECT_EQ(FindAddrInMemblk(b, 0x018010), nullptr);
    EXPECT_EQ(FindAddrInMemblk({block.data(), 13}, 0x008000), nullptr);  // tables do not fit
}

}  // namespace
