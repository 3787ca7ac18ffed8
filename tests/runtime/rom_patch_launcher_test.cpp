// The launcher's patch appliers (rom_patch_apply, ips_detect_format, ips_apply, bps_apply): IPS growth and
// runs, the optional end marker, IPS32's wide offsets and "EEOF", the launcher's refusals, the same
// "EOF"-plus-length patch read by both the launcher's rule and the loader's, the output cap checked before
// anything large is allocated (the sanitizer build's allocator hooks watch every allocation), and seeded
// mutations of each format over exact-size heap copies, each refused or giving a buffer of its stated size.
// (The BPS action loop that both readers share is tested with the loader's entry point.)
#include "runtime/rom_patch.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/crc32.h"
#include "support/patch_builder.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *))
    __attribute__((weak));

namespace {

using patchbuild::BpsBuilder;
using patchbuild::IpsBuilder;
using Bytes = std::vector<uint8_t>;

typedef int (*Applier)(const uint8_t *, size_t, const uint8_t *, size_t, uint8_t **, size_t *);

struct Result {
    int ok = -1;
    Bytes image;
};

enum ResultCheck { kCopyImage, kTouchEnds };

// Source and patch go into heap blocks of exactly their size, so a read past either is seen by the
// sanitizer build; the result is read back through its stated size (whole, or its first and last byte).
Result run(Applier applier, const Bytes &source, const Bytes &patch, ResultCheck check = kCopyImage)
{
    std::unique_ptr<uint8_t[]> src(source.empty() ? nullptr : new uint8_t[source.size()]);
    std::unique_ptr<uint8_t[]> pat(new uint8_t[patch.size() + (patch.empty() ? 1 : 0)]);
    if (!source.empty())
        memcpy(src.get(), source.data(), source.size());
    if (!patch.empty())
        memcpy(pat.get(), patch.data(), patch.size());
    uint8_t *out = reinterpret_cast<uint8_t *>(8);
    size_t out_size = 12345;
    Result r;
    r.ok = applier(src.get(), source.size(), pat.get(), patch.size(), &out, &out_size);
    if (r.ok == 1) {
        EXPECT_GE(malloc_usable_size(out), out_size);
        EXPECT_LE(out_size, kRomPatchOutputCap);
        if (check == kCopyImage)
            r.image.assign(out, out + out_size);
        else if (out_size)
            r.image = {out[0], out[out_size - 1]};
        free(out);
    } else {
        EXPECT_EQ(out, reinterpret_cast<uint8_t *>(8)) << "a refusal leaves the outputs alone";
        EXPECT_EQ(out_size, 12345u);
    }
    return r;
}

Bytes counting(size_t n)
{
    Bytes v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 31 + 7);
    return v;
}

Bytes bytes_of(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// ---- the largest allocation made while a check runs (sanitizer build) ----

std::atomic<bool> s_watching{false};
std::atomic<size_t> s_largest{0};

void on_malloc(const volatile void *, size_t size)
{
    if (!s_watching.load(std::memory_order_relaxed))
        return;
    size_t seen = s_largest.load(std::memory_order_relaxed);
    while (size > seen && !s_largest.compare_exchange_weak(seen, size)) {
    }
}

void on_free(const volatile void *) {}

bool allocation_watch_available()
{
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks && __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return installed;
}

TEST(LauncherPatchDetect, FormatByMagicAndLength)
{
    struct Case {
        const char *bytes;
        size_t length;
        int format;
    };
    const Case cases[] = {
        {"PATCH", 5, kIpsFormatIps}, {"PATCH", 4, kIpsFormatNone}, {"IPS32", 5, kIpsFormatIps32},
        {"IPS3", 4, kIpsFormatNone}, {"BPS1", 4, kIpsFormatBps},   {"BPS", 3, kIpsFormatNone},
        {"UPS1x", 5, kIpsFormatNone},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t *>(c.bytes), c.length), c.format) << c.bytes;
    EXPECT_EQ(ips_detect_format(nullptr, 16), kIpsFormatNone);
}

TEST(LauncherIps, RecordsGrowTheImageWithZerosAndRunsKeepItsLength)
{
    Bytes source = counting(8);
    IpsBuilder grow;
    grow.data(0x10, {0xAA, 0xBB}).eof();
    Bytes expected = source;
    expected.resize(0x10, 0);
    expected.insert(expected.end(), {0xAA, 0xBB});
    Result grown = run(ips_apply, source, grow.bytes);
    ASSERT_EQ(grown.ok, 1);
    EXPECT_EQ(grown.image.size(), 18u);
    EXPECT_EQ(grown.image, expected);

    Bytes sixteen = counting(16);
    IpsBuilder fill;
    fill.run(2, 4, 0x7F).eof();
    Result filled = run(ips_apply, sixteen, fill.bytes);
    ASSERT_EQ(filled.ok, 1);
    Bytes want = sixteen;
    std::fill(want.begin() + 2, want.begin() + 6, 0x7F);
    EXPECT_EQ(filled.image, want);

    // A run of length 0 past the end still extends the image up to its offset.
    IpsBuilder empty_run;
    empty_run.run(12, 0, 0x55).eof();
    Result extended = run(ips_apply, source, empty_run.bytes);
    ASSERT_EQ(extended.ok, 1);
    Bytes zeros = source;
    zeros.resize(12, 0);
    EXPECT_EQ(extended.image, zeros);

    // An empty source with an empty patch body gives an empty image.
    IpsBuilder nothing;
    nothing.eof();
    Result none = run(ips_apply, {}, nothing.bytes);
    ASSERT_EQ(none.ok, 1);
    EXPECT_TRUE(none.image.empty());
}

TEST(LauncherIps, EndMarkerIsOptionalAndWhatFollowsItIsIgnored)
{
    Bytes source = counting(8);
    IpsBuilder no_marker;
    no_marker.data(1, {9, 9}).data(4, {8});
    Result open_ended = run(ips_apply, source, no_marker.bytes);
    ASSERT_EQ(open_ended.ok, 1);
    Bytes want = source;
    want[1] = want[2] = 9;
    want[4] = 8;
    EXPECT_EQ(open_ended.image, want);

    // Two stray bytes after the last record are fewer than an offset: the patch counts as complete.
    Bytes stray = no_marker.bytes;
    stray.insert(stray.end(), {1, 2});
    EXPECT_EQ(run(ips_apply, source, stray).image, want);

    IpsBuilder trailing;
    trailing.data(0, {5}).eof();
    trailing.bytes.insert(trailing.bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2});
    Result after = run(ips_apply, source, trailing.bytes);
    ASSERT_EQ(after.ok, 1);
    Bytes first = source;
    first[0] = 5;
    EXPECT_EQ(after.image, first);
}

TEST(LauncherIps, Ips32ReadsEofInsideARecordAndEndsAtEeof)
{
    Bytes source = counting(64);
    // Offset bytes 00 'E' 'O' 'F', a record whose data is the text "EEOF", a record past 16 MiB: all are
    // records; only "EEOF" at a record's place ends the patch, and what follows it is ignored.
    IpsBuilder wide = IpsBuilder::ips32();
    wide.data(0x00454F46, {0x11}).data(3, {'E', 'E', 'O', 'F'}).data(0x01000002, {0x22}).eof();
    wide.data(10, {0x33});
    Result r = run(ips_apply, source, wide.bytes);
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.image.size(), 0x01000003u);
    EXPECT_EQ(r.image[0x00454F46], 0x11);
    EXPECT_EQ(Bytes(r.image.begin() + 3, r.image.begin() + 7), bytes_of("EEOF"));
    EXPECT_EQ(r.image[0x01000002], 0x22);
    EXPECT_EQ(r.image[10], source[10]) << "the record after the marker is not applied";
    EXPECT_EQ(r.image[0x01000001], 0);

    // The same tail "EOF" then a byte ends a plain IPS patch, but in IPS32 it is a record's offset
    // (0x454F4601, past the cap) and the patch is refused.
    IpsBuilder plain;
    plain.data(0, {9});
    plain.bytes.insert(plain.bytes.end(), {'E', 'O', 'F', 0x01, 0x00, 0x01, 0x07});
    IpsBuilder wide_tail = IpsBuilder::ips32();
    wide_tail.data(0, {9});
    wide_tail.bytes.insert(wide_tail.bytes.end(), {'E', 'O', 'F', 0x01, 0x00, 0x01, 0x07});
    EXPECT_EQ(run(ips_apply, source, plain.bytes).image.size(), source.size());
    EXPECT_EQ(run(ips_apply, source, wide_tail.bytes).ok, 0);
}

TEST(LauncherIps, RefusesWhatItCannotRead)
{
    Bytes source = counting(8);
    IpsBuilder cut;
    cut.data(0, {1, 2, 3, 4}).eof();
    Bytes short_data(cut.bytes.begin(), cut.bytes.begin() + 5 + 3 + 2 + 2);  // data cut after 2 of 4 bytes
    IpsBuilder run_cut;
    run_cut.run(0, 4, 1);
    Bytes short_run(run_cut.bytes.begin(), run_cut.bytes.end() - 1);  // no fill byte
    struct Case {
        const char *what;
        Bytes patch;
    };
    const Case cases[] = {
        {"magic alone", bytes_of("PATCH")},
        {"shorter than magic and marker", bytes_of("PATCHEO")},
        {"IPS32 shorter than magic and marker", bytes_of("IPS32EOF")},
        {"unknown magic", bytes_of("PATCX\x00\x00\x01\x00\x01\x05")},
        {"data cut short", short_data},
        {"run without its fill byte", short_run},
        {"size cut short", bytes_of(std::string("PATCH\x00\x00\x01\x00", 9))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(ips_apply, source, c.patch).ok, 0) << c.what;

    IpsBuilder fine;
    fine.data(0, {1}).eof();
    uint8_t *out = nullptr;
    size_t out_size = 0;
    EXPECT_EQ(ips_apply(source.data(), source.size(), fine.bytes.data(), fine.bytes.size(), nullptr, &out_size), 0);
    EXPECT_EQ(ips_apply(source.data(), source.size(), fine.bytes.data(), fine.bytes.size(), &out, nullptr), 0);
    EXPECT_EQ(ips_apply(nullptr, 8, fine.bytes.data(), fine.bytes.size(), &out, &out_size), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(run(ips_apply, {}, fine.bytes).image, Bytes{1}) << "no source at size 0 is an empty image";
}

// The same bytes, "EOF" and a 3-byte length, mean different things to the two readers: the loader cuts
// its result to that length, the launcher ignores whatever follows the marker.
TEST(LauncherIps, EofWithALengthGivesEachReadersResult)
{
    Bytes source = counting(32);
    IpsBuilder patch;
    patch.data(2, {0xEE}).eof(20);
    Bytes patched = source;
    patched[2] = 0xEE;

    Result launcher = run(ips_apply, source, patch.bytes);
    ASSERT_EQ(launcher.ok, 1);
    EXPECT_EQ(launcher.image, patched);
    EXPECT_EQ(run(rom_patch_apply, source, patch.bytes).image, patched);

    uint8_t *cut = nullptr;
    size_t cut_size = 0;
    ASSERT_EQ(snes_rom_patch_apply(source.data(), source.size(), patch.bytes.data(), patch.bytes.size(), 1 << 20, &cut,
                                   &cut_size),
              kRomPatchOk);
    EXPECT_EQ(Bytes(cut, cut + cut_size), Bytes(patched.begin(), patched.begin() + 20));
    free(cut);

    // The loader refuses a zero-length run; the launcher takes it.
    IpsBuilder zero;
    zero.run(40, 0, 1).eof();
    EXPECT_EQ(snes_rom_patch_apply(source.data(), source.size(), zero.bytes.data(), zero.bytes.size(), 1 << 20, &cut,
                                   &cut_size),
              kRomPatchInvalid);
    EXPECT_EQ(run(ips_apply, source, zero.bytes).image.size(), 40u);
}

// ---- BPS ----

const std::string kSource = "The quick brown fox jumps over the lazy dog";
const std::string kTarget = "The quick red fox jumps over the lazy dogdogdog!";

BpsBuilder every_action()
{
    BpsBuilder b;
    b.source_read(10);      // "The quick "
    b.target_read("red");
    b.source_copy(28, 15);  // " fox jumps over the lazy dog" from source byte 15
    b.target_copy(6, 38);   // "dogdog": overlapping, it repeats the "dog" just written
    b.target_read("!");
    return b;
}

TEST(LauncherBps, AppliesTheActionsThroughBothEntryPoints)
{
    Bytes patch = every_action().build(kSource, kTarget, "meta");
    for (Applier applier : {bps_apply, rom_patch_apply}) {
        Result r = run(applier, bytes_of(kSource), patch);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(std::string(r.image.begin(), r.image.end()), kTarget);
    }
    // An empty target: the metadata must end at the footer, and the empty target's CRC is 0.
    BpsBuilder none;
    Result empty = run(bps_apply, bytes_of(kSource), none.build(kSource, ""));
    ASSERT_EQ(empty.ok, 1);
    EXPECT_TRUE(empty.image.empty());
    BpsBuilder one;
    one.target_read("x");
    EXPECT_EQ(run(bps_apply, bytes_of(kSource), one.build(kSource, "", "", UINT64_MAX, 0)).ok, 0)
        << "an action for an empty target";
}

TEST(LauncherBps, RefusesEveryBrokenPatch)
{
    BpsBuilder b;
    b.source_read(kSource.size());
    Bytes good = b.build(kSource, kSource);
    ASSERT_EQ(run(bps_apply, bytes_of(kSource), good).ok, 1);

    Bytes bad_patch_crc = good;
    bad_patch_crc.back() ^= 1;
    Bytes bad_target_crc = good;
    bad_target_crc[bad_target_crc.size() - 8] ^= 1;
    patchbuild::refresh_bps_patch_crc(bad_target_crc);
    BpsBuilder too_much;
    too_much.source_read(kSource.size());
    too_much.target_read("x");
    BpsBuilder too_little;
    too_little.source_read(5);
    struct Case {
        const char *what;
        Bytes patch;
    };
    const Case cases[] = {
        {"18 bytes", Bytes(good.begin(), good.begin() + 18)},
        {"patch CRC-32", bad_patch_crc},
        {"target CRC-32", bad_target_crc},
        {"source size field", b.build(kSource, kSource, "", kSource.size() - 1)},
        {"actions past the target", too_much.build(kSource, kSource)},
        {"target left short", too_little.build(kSource, kSource)},
        {"metadata past the footer", [&] {
             Bytes p = {'B', 'P', 'S', '1'};
             patchbuild::put_number(p, kSource.size());
             patchbuild::put_number(p, 0);
             patchbuild::put_number(p, 40);
             patchbuild::put_le32(p, crc32_compute(kSource.data(), kSource.size()));
             patchbuild::put_le32(p, 0);
             patchbuild::put_le32(p, crc32_compute(p.data(), p.size()));
             return p;
         }()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(bps_apply, bytes_of(kSource), c.patch).ok, 0) << c.what;
    EXPECT_EQ(run(bps_apply, bytes_of(kSource + "?"), good).ok, 0) << "another source";
}

// A source of the right size but another CRC-32 is refused before the target is allocated (so before any
// action runs), however large the target the patch declares.
TEST(LauncherBps, WrongSourceIsRefusedBeforeTheTargetExists)
{
    std::string other = kSource;
    other[0] = 't';
    ASSERT_EQ(other.size(), kSource.size());
    BpsBuilder b;
    b.source_read(kSource.size());
    b.target_read(std::string(4000, 'z'));
    std::string target = kSource + std::string(4000, 'z');
    Bytes patch = b.build(kSource, target);
    ASSERT_EQ(run(bps_apply, bytes_of(kSource), patch).ok, 1);
    if (!allocation_watch_available()) {
        EXPECT_EQ(run(bps_apply, bytes_of(other), patch).ok, 0);
        GTEST_SKIP() << "allocations can be watched only in the sanitizer build";
    }
    s_largest = 0;
    s_watching = true;
    Result r = run(bps_apply, bytes_of(other), patch);
    s_watching = false;
    EXPECT_EQ(r.ok, 0);
    EXPECT_LT(s_largest.load(), target.size()) << "no buffer of the target's size was allocated";
}

// Offsets and sizes that would ask for gigabytes are refused against the 64 MiB cap before anything of
// that size is allocated; sums are taken in 64 bits, so an offset near 4 GiB plus a length cannot wrap.
TEST(LauncherPatchCap, HugeOffsetsAndTargetsAreRefusedWithoutALargeAllocation)
{
    Bytes source = counting(64);
    IpsBuilder far_data = IpsBuilder::ips32();
    far_data.data(0xFFFFFFFF, {1}).eof();
    IpsBuilder far_run = IpsBuilder::ips32();
    far_run.run(0xFFFFFF00, 0xFFFF, 2).eof();
    IpsBuilder just_over = IpsBuilder::ips32();
    just_over.data(kRomPatchOutputCap, {1}).eof();
    IpsBuilder empty_run_far = IpsBuilder::ips32();
    empty_run_far.run(0x80000000, 0, 1).eof();
    BpsBuilder huge_target;
    huge_target.source_read(64);
    Bytes huge = huge_target.build(std::string(source.begin(), source.end()), std::string(64, 0), "",
                                   UINT64_MAX, uint64_t{4} << 30);
    struct Case {
        const char *what;
        Bytes patch;
    };
    const Case cases[] = {
        {"IPS32 data at 4 GiB - 1", far_data.bytes},
        {"IPS32 run ending near 4 GiB", far_run.bytes},
        {"IPS32 data one byte past the cap", just_over.bytes},
        {"IPS32 empty run at 2 GiB", empty_run_far.bytes},
        {"BPS target of 4 GiB", huge},
    };
    const bool watch = allocation_watch_available();
    for (const Case &c : cases) {
        s_largest = 0;
        s_watching = true;
        Result r = run(rom_patch_apply, source, c.patch);
        s_watching = false;
        EXPECT_EQ(r.ok, 0) << c.what;
        if (watch) {
            EXPECT_LE(s_largest.load(), size_t{1} << 20) << c.what;
        }
    }
    // Right at the cap is still allowed (and shows that the watch sees the allocation it makes).
    IpsBuilder at_cap = IpsBuilder::ips32();
    at_cap.data(kRomPatchOutputCap - 1, {1}).eof();
    s_largest = 0;
    s_watching = true;
    Result full = run(ips_apply, source, at_cap.bytes);
    s_watching = false;
    EXPECT_EQ(full.image.size(), kRomPatchOutputCap);
    if (watch) {
        EXPECT_GE(s_largest.load(), kRomPatchOutputCap);
    } else {
        GTEST_SKIP() << "refusals checked; allocations can be watched only in the sanitizer build";
    }
}

// Thousands of randomly changed patches of each format: each is refused or gives a buffer of exactly its
// stated size, and nothing is read or written outside the patch, the source or the result.
TEST(LauncherPatchMutations, EachIsRefusedOrGivesItsStatedLength)
{
    std::mt19937 rng(0x1A57);
    Bytes source = counting(300);
    IpsBuilder ips;
    ips.data(3, {1, 2, 3}).run(250, 100, 9).data(299, {4, 5}).eof();
    IpsBuilder ips32 = IpsBuilder::ips32();
    ips32.data(7, {1, 2}).run(290, 20, 3).data(0x400, {6}).eof();
    Bytes bps_source = bytes_of(kSource);
    const Bytes seeds[] = {ips.bytes, ips32.bytes, every_action().build(kSource, kTarget, "m")};
    int successes[3] = {0, 0, 0};
    for (int round = 0; round < 3000; round++) {
        const int format = round % 3;
        Bytes patch = seeds[format];
        patchbuild::mutate(patch, rng, format == 2);
        // Mutated offsets often ask for tens of MiB: the result's ends are touched, not copied.
        Result r = run(rom_patch_apply, format == 2 ? bps_source : source, patch, kTouchEnds);
        ASSERT_TRUE(r.ok == 0 || r.ok == 1) << "round " << round;
        successes[format] += r.ok == 1;
    }
    for (int format = 0; format < 3; format++)
        EXPECT_GT(successes[format], 0) << "format " << format << ": some mutations still apply";
}

}  // namespace
