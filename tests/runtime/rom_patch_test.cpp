// ROM patches: recognition, the refusals common to both formats, IPS records (data, runs, growth past the
// source with its zero fill, the size limit, "EOF" with and without a length), BPS actions and each of its
// checks in order, the status texts, the result buffer's capacity rule, and thousands of mutated patches
// run over exact-size heap buffers, so that the sanitizer build sees any read or write outside them.
#include "runtime/rom_patch.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/patch_builder.h"

namespace {

using patchbuild::BpsBuilder;
using patchbuild::IpsBuilder;

struct Applied {
    int status = -1;
    std::vector<uint8_t> result;
    bool has_buffer = false;
    size_t capacity = 0;
};

// Source and patch are copied into heap blocks of exactly their size first.
Applied apply(const std::vector<uint8_t> &source, const std::vector<uint8_t> &patch, size_t limit)
{
    // An empty vector still gets a one-byte block, so the pointer passed is non-null while the
    // length stays 0. Blocks of exactly the data's size let the sanitizer build flag any access
    // past their end.
    std::unique_ptr<uint8_t[]> src(new uint8_t[source.size() + (source.empty() ? 1 : 0)]);
    std::unique_ptr<uint8_t[]> pat(new uint8_t[patch.size() + (patch.empty() ? 1 : 0)]);
    if (!source.empty())
        memcpy(src.get(), source.data(), source.size());
    if (!patch.empty())
        memcpy(pat.get(), patch.data(), patch.size());
    Applied out;
    // Both outputs start as junk (pointer 1, length 12345), so the checks below show that the call
    // writes both on every path. A null result must come with a length of 0.
    uint8_t *result = reinterpret_cast<uint8_t *>(1);
    size_t length = 12345;
    out.status = snes_rom_patch_apply(src.get(), source.size(), pat.get(), patch.size(), limit, &result, &length);
    out.has_buffer = result != nullptr;
    if (result) {
        out.result.assign(result, result + length);
        // malloc_usable_size reports the block's usable bytes, which an ordinary allocator may
        // round up. Freeing the block here means the result must come from malloc-family
        // allocation.
        out.capacity = malloc_usable_size(result);
        free(result);
    } else {
        EXPECT_EQ(length, 0u);
    }
    return out;
}

std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Byte i is (i * 31 + 7) mod 256, giving 7, 38, 69, and so on. Neighbouring bytes differ, so a
// byte written at the wrong offset shows up in the comparison.
std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 31 + 7);
    return v;
}

// IPS (kind 1) needs "PATCH" and at least 8 bytes, and BPS (kind 2) needs "BPS1" and at least 16
// bytes. Each case one byte shorter, or with a changed magic, gives 0.
TEST(RomPatchDetect, RecognisesByMagicAndLength)
{
    struct Case {
        const char *bytes;
        size_t length;
        int kind;
    };
    const Case cases[] = {
        {"PATCHxyz", 8, 1}, {"PATCHxy", 7, 0},      {"BPS1xxxxxxxxxxxx", 16, 2}, {"BPS1xxxxxxxxxxx", 15, 0},
        {"PATCXxyz", 8, 0}, {"BPS2xxxxxxxxxxxx", 16, 0}, {"", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(snes_rom_patch_detect(reinterpret_cast<const uint8_t *>(c.bytes), c.length), c.kind) << c.bytes;
    EXPECT_EQ(snes_rom_patch_detect(nullptr, 100), 0);
}

TEST(RomPatchApply, RefusesMissingArgumentsAndUnknownPatches)
{
    std::vector<uint8_t> source = counting(64);
    IpsBuilder ips;
    ips.data(0, {1}).eof();
    const std::vector<uint8_t> &patch = ips.bytes;
    uint8_t *result = reinterpret_cast<uint8_t *>(1);
    size_t length = 9;
    // A null length pointer is refused with status 1, and the result pointer is still reset to
    // null.
    EXPECT_EQ(snes_rom_patch_apply(source.data(), 64, patch.data(), patch.size(), 1 << 20, &result, nullptr), 1);
    EXPECT_EQ(result, nullptr);
    length = 9;
    // A null source with size 0 is refused, and the length is written as 0.
    EXPECT_EQ(snes_rom_patch_apply(nullptr, 0, patch.data(), patch.size(), 1 << 20, &result, &length), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(snes_rom_patch_apply(source.data(), 64, nullptr, 0, 1 << 20, &result, &length), 1);
    EXPECT_EQ(snes_rom_patch_apply(source.data(), 64, patch.data(), patch.size(), 1 << 20, nullptr, &length), 1);
    EXPECT_EQ(snes_rom_patch_apply(source.data(), 64, patch.data(), patch.size(), 0, &result, &length), 1);
    EXPECT_EQ(apply(source, bytes_of("PATCHEO"), 1 << 20).status, 1) << "shorter than 8 bytes";
    EXPECT_EQ(apply(source, bytes_of("NOTAPATCHATALL!!!!!!"), 1 << 20).status, 1);
    // The same patch with every argument valid applies, so each refusal above comes from the
    // argument that changed.
    EXPECT_EQ(apply(source, patch, 1 << 20).status, 0);
}

TEST(RomPatchIps, AppliesDataAndRunRecordsAndGrowsWithZeroes)
{
    std::vector<uint8_t> source = counting(40000);
    IpsBuilder ips;
    // The records write two bytes at 3 and a run of five 0x77 at 100. A further three bytes land
    // at 70000, far past the 40000-byte source.
    ips.data(3, {0xAA, 0xBB}).run(100, 5, 0x77).data(70000, {1, 2, 3}).eof();
    Applied a = apply(source, ips.bytes, 1 << 24);
    ASSERT_EQ(a.status, 0);
    std::vector<uint8_t> expected = source;
    expected[3] = 0xAA;
    expected[4] = 0xBB;
    memset(expected.data() + 100, 0x77, 5);
    expected.resize(70003, 0);  // the gap between the source's end and the record reads as zeroes
    expected[70000] = 1;
    expected[70001] = 2;
    expected[70002] = 3;
    EXPECT_EQ(a.result, expected);
    // The capacity starts at 65536, the power of two above 40000, and doubles once to 131072 to
    // hold 70003 bytes. Sanitizer builds report the exact requested size, so only they check
    // equality.
    EXPECT_GE(a.capacity, 131072u);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(a.capacity, 131072u) << "doubled from the source's power of two until the record fits";
#endif
}

TEST(RomPatchIps, CapacityIsAPowerOfTwoOfAtLeast32KiBCappedAtTheLimit)
{
    struct Case {
        size_t source, limit, capacity;
    };
    // With 10 bytes the capacity is the 32768 minimum, and 32769 bytes take the next power, 65536.
    // A limit caps it: 40000 bytes under 50000 give 50000 rather than 65536, and 10 bytes under
    // 100 give 100 even below the minimum.
    const Case cases[] = {{10, 1 << 20, 32768}, {32769, 1 << 20, 65536}, {40000, 50000, 50000}, {10, 100, 100}};
    for (const Case &c : cases) {
        IpsBuilder ips;
        ips.eof();
        Applied a = apply(counting(c.source), ips.bytes, c.limit);
        ASSERT_EQ(a.status, 0);
        EXPECT_EQ(a.result, counting(c.source));
        EXPECT_GE(a.capacity, c.capacity);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(a.capacity, c.capacity) << c.source << " bytes under a limit of " << c.limit;
#endif
    }
}

TEST(RomPatchIps, SizeLimitAndMalformedRecords)
{
    std::vector<uint8_t> source = counting(256);
    const size_t limit = 1000;
    struct Case {
        const char *what;
        std::vector<uint8_t> patch;
        int status;
    };
    // Builds an IPS patch from a lambda, so that each case's bytes can be written inline in the
    // table.
    auto with = [](const std::function<void(IpsBuilder &)> &fill) {
        IpsBuilder b;
        fill(b);
        return b.bytes;
    };
    std::vector<uint8_t> cut_data = with([](IpsBuilder &b) { b.data(0, {1, 2, 3, 4}); });
    // Drops the data record's last payload byte; the patch also has no EOF marker.
    cut_data.resize(cut_data.size() - 1);
    // Status 4 means the size limit and status 1 a malformed patch. Under a limit of 1000, a
    // record at 998 of two bytes ends exactly at the limit, while 999 + 2 and a run of 990 + 11
    // both reach 1001.
    const Case cases[] = {
        {"last byte at the limit", with([](IpsBuilder &b) { b.data(998, {1, 2}).eof(); }), 0},
        {"one byte past the limit", with([](IpsBuilder &b) { b.data(10, {1}).data(999, {1, 2}).eof(); }), 4},
        {"a run one byte past the limit", with([](IpsBuilder &b) { b.run(990, 11, 5).eof(); }), 4},
        {"a run of count 0", with([](IpsBuilder &b) { b.run(10, 0, 5).eof(); }), 1},
        {"a data record cut short", cut_data, 1},
        {"a run record cut short", with([](IpsBuilder &b) { b.offset(10); b.be16(0); b.be16(4); }), 1},
        {"no EOF", with([](IpsBuilder &b) { b.data(10, {1}); }), 1},
        {"only the header", {'P', 'A', 'T', 'C', 'H', 0, 0, 0}, 1},
        {"two bytes after EOF", with([](IpsBuilder &b) { b.eof(); b.be16(0x100); }), 1},
        {"four bytes after EOF", with([](IpsBuilder &b) { b.eof(0x100); b.bytes.push_back(0); }), 1},
    };
    for (const Case &c : cases) {
        Applied a = apply(source, c.patch, limit);
        EXPECT_EQ(a.status, c.status) << c.what;
        // A result buffer comes back only on success; every refusal leaves it null.
        EXPECT_EQ(a.has_buffer, c.status == 0) << c.what;
    }
    // A 1001-byte source already exceeds the limit of 1000, so even an empty patch is refused with
    // 4.
    EXPECT_EQ(apply(counting(1001), with([](IpsBuilder &b) { b.eof(); }), limit).status, 4)
        << "a source above the limit";
}

TEST(RomPatchIps, EofLengthCutsButNeverExtends)
{
    IpsBuilder cut;
    // An EOF length of 0x100 truncates the result to 256 bytes. It also discards the record at
    // 1000 that had grown the result to 1001.
    cut.data(1000, {9}).eof(0x000100);
    Applied a = apply(counting(512), cut.bytes, 1 << 20);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.result, counting(256));

    IpsBuilder longer;
    // An EOF length of 0x1000 (4096) exceeds the 512-byte result, which stays at 512.
    longer.eof(0x001000);
    a = apply(counting(512), longer.bytes, 1 << 20);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.result, counting(512));
}

const std::string kSource = "HELLO WORLD";
const std::string kTarget = "HELLO THERE WORLD!!!!";

// With the shown arguments the actions write 6 + 6 + 5 + 1 + 3 = 21 bytes, exactly the length of
// kTarget. "HELLO " and "WORLD" come from the source, and the rest is written or copied within the
// target.
BpsBuilder every_action()
{
    BpsBuilder b;
    b.source_read(6);
    b.target_read("THERE ");
    b.source_copy(5, 6);
    b.target_read("!");
    b.target_copy(3, 17);  // overlapping: repeats the "!" just written
    return b;
}

TEST(RomPatchBps, AppliesEveryActionWithItsTargetSizeAsLength)
{
    Applied a = apply(bytes_of(kSource), every_action().build(kSource, kTarget, "<m/>"), 1 << 20);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.result, bytes_of(kTarget));
    // The capacity keeps the 32 KiB minimum even for a 21-byte target.
    EXPECT_GE(a.capacity, 32768u);
}

TEST(RomPatchBps, EachCheckGivesItsStatus)
{
    const std::vector<uint8_t> source = bytes_of(kSource);
    std::vector<uint8_t> good = every_action().build(kSource, kTarget);

    // Header and footer only, its own checksum right: no room for the sizes.
    std::vector<uint8_t> bare = {'B', 'P', 'S', '1'};
    patchbuild::put_le32(bare, 0);
    patchbuild::put_le32(bare, 0);
    // The magic, two zeroed 32-bit fields and a correct CRC of these make 16 bytes. That is the
    // minimum detect accepts, and it leaves no bytes for the size numbers.
    patchbuild::put_le32(bare, crc32_compute(bare.data(), bare.size()));
    ASSERT_EQ(bare.size(), 16u);

    std::vector<uint8_t> patch_crc = good;
    // Flipping a header byte without refreshing the patch CRC fails the patch's own checksum.
    patch_crc[6] ^= 1;
    std::vector<uint8_t> target_crc = good;
    // This byte lies 8 bytes from the end, in the stored target CRC. The patch CRC is then
    // refreshed, so only the target check fails, giving status 3.
    target_crc[target_crc.size() - 8] ^= 1;
    patchbuild::refresh_bps_patch_crc(target_crc);
    // A ten-byte number for the source size.
    std::vector<uint8_t> long_number = {'B', 'P', 'S', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0x80};
    patchbuild::put_le32(long_number, 0);
    patchbuild::put_le32(long_number, 0);
    patchbuild::put_le32(long_number, 0);
    patchbuild::refresh_bps_patch_crc(long_number);
    std::vector<uint8_t> long_metadata = good;
    long_metadata[6] = 0x80 | 100;  // metadata of 100 bytes in a patch far shorter
    patchbuild::refresh_bps_patch_crc(long_metadata);
    // Writes only 6 of the 21 target bytes.
    BpsBuilder short_fill;
    short_fill.source_read(6);
    BpsBuilder past_target = every_action();
    // Adds one more source read after the target is already full.
    past_target.source_read(1);
    BpsBuilder target_copy_ahead;
    target_copy_ahead.target_read("A");
    // Copies from offset 1 while writing at offset 1, so the copy is not behind the write
    // position.
    target_copy_ahead.target_copy(1, 1);
    BpsBuilder source_copy_past;
    // Asks for six source bytes from offset 6, but the 11-byte source ends after five.
    source_copy_past.source_copy(6, 6);
    BpsBuilder source_read_past;
    source_read_past.target_read("ABCDEFGHIJK");
    // At write position 11 a source read needs source byte 11, one past the 11-byte source.
    source_read_past.source_read(1);

    std::vector<uint8_t> changed_source = source;
    // Changing one source byte makes it mismatch the source the patch was built for, giving status
    // 2.
    changed_source[4] ^= 0x20;
    struct Case {
        const char *what;
        std::vector<uint8_t> source, patch;
        size_t limit;
        int status;
    };
    const Case cases[] = {
        {"header and footer only", source, bare, 1 << 20, 1},
        {"patch checksum", source, patch_crc, 1 << 20, 1},
        {"a ten-byte number", source, long_number, 1 << 20, 1},
        {"metadata past the actions", source, long_metadata, 1 << 20, 1},
        {"one source byte changed", changed_source, good, 1 << 20, 2},
        {"source size field", source, every_action().build(kSource, kTarget, "", 12), 1 << 20, 2},
        {"target above the limit", source, good, kTarget.size() - 1, 4},
        {"target at the limit", source, good, kTarget.size(), 0},
        {"target checksum", source, target_crc, 1 << 20, 3},
        {"target left short", source, short_fill.build(kSource, kTarget), 1 << 20, 1},
        {"an action past a full target", source, past_target.build(kSource, kTarget), 1 << 20, 1},
        {"target copy not before the write position", source, target_copy_ahead.build(kSource, "AA"), 1 << 20, 1},
        {"source copy past the source", source, source_copy_past.build(kSource, "WORLD?"), 1 << 20, 1},
        {"source read past the source", source, source_read_past.build(kSource, "ABCDEFGHIJKL"), 1 << 20, 1},
    };
    for (const Case &c : cases) {
        Applied a = apply(c.source, c.patch, c.limit);
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.has_buffer, c.status == 0) << c.what;
    }
}

TEST(RomPatchStatus, TextsOfEveryCode)
{
    const char *texts[] = {"ok",
                           "patch is not a valid IPS or BPS file",
                           "patch was made for a different source ROM",
                           "patched result failed its own checksum",
                           "patched result exceeds the size limit",
                           "out of memory",
                           "unknown patch error"};
    // Codes 0 to 6 each have their own text; 6 and -1 share the fallback.
    for (int code = 0; code <= 6; code++)
        EXPECT_STREQ(snes_rom_patch_status_text(code), texts[code]);
    EXPECT_STREQ(snes_rom_patch_status_text(-1), "unknown patch error");
}

// Random changes to valid patches: flipped, inserted and removed bytes, and cuts. BPS patches get their
// own checksum refreshed so that the changes reach the sizes and the actions. Any status is fine; what
// matters is that nothing is read or written outside the buffers (the sanitizer build fails the run if
// it is) and that the out pointers follow the status.
TEST(RomPatchApply, MutatedPatchesStayInsideTheirBuffers)
{
    // The fixed seed makes every run mutate the same way.
    std::mt19937 rng(0x5EED);
    std::vector<uint8_t> source = counting(300);
    std::vector<uint8_t> bps_source = bytes_of(kSource);
    std::vector<uint8_t> bps_seed = every_action().build(kSource, kTarget, "m");
    IpsBuilder ips;
    // The run grows the result to 350 bytes and the record at 299 writes past the source's end.
    // The EOF length 0x120 (288) then cuts the result back.
    ips.data(3, {1, 2, 3}).run(250, 100, 9).data(299, {4, 5}).eof(0x000120);
    const std::vector<uint8_t> seeds[] = {ips.bytes, bps_seed};
    int successes = 0;
    for (int round = 0; round < 6000; round++) {
        // Rounds alternate between the IPS seed and the BPS seed.
        const bool is_bps = round % 2 == 1;
        std::vector<uint8_t> patch = seeds[round % 2];
        patchbuild::mutate(patch, rng, is_bps);
        // Limits range from 1 byte to 1 MiB, so mutated patches also reach the size-limit refusal.
        const size_t limits[] = {1, 64, 300, 4096, 1 << 20};
        size_t limit = limits[rng() % 5];
        Applied a = apply(is_bps ? bps_source : source, patch, limit);
        ASSERT_GE(a.status, 0);
        // Only statuses 0 to 5 can come back; code 6 exists only as the fallback text.
        ASSERT_LE(a.status, 5);
        ASSERT_EQ(a.has_buffer, a.status == 0);
        if (a.status == 0) {
            successes++;
            // A successful result never exceeds the limit or the capacity of its block.
            ASSERT_LE(a.result.size(), limit);
            ASSERT_LE(a.result.size(), a.capacity);
        }
    }
    EXPECT_GT(successes, 0) << "some mutations still apply, so the success path is exercised too";
}

}  // namespace
