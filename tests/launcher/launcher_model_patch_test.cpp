// The ROM patch cache (IPS and BPS patches made here, the cache name, the refusals, a write failing
// half-way, the results kept by a failed prepare), the MSU-1 patched copy, and the password record (the
// check byte computed here, padding, a record that must lie inside the save, the text file, and saves that
// must never be emptied or replaced).
#include "launcher/launcher_model.h"

#include "launcher/launcher_hash.h"
#include "launcher/launcher_model_fixture.h"
#include "runtime/crc32.h"
#include "runtime/sha256.h"
#include "support/patch_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace lmtest;

namespace {

// Formats the CRC-32 as eight lowercase hex digits with leading zeros, the form
// settings.patch_result_crc32 is compared against; a CRC of 0x1a2b gives "00001a2b", and the
// nine-byte buffer holds the eight digits plus the terminator.
std::string crc_text(const std::vector<uint8_t> &bytes)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc32_compute(bytes.data(), bytes.size()));
    return text;
}

// Gives each test a 4096-byte ROM, game.sfc, whose SHA-1 is the descriptor's only expected digest.
// It also gives a cache folder, and an IPS patch whose expected output is built by hand rather
// than by the patcher.
class LauncherModelPatch : public ModelInTempDirs {
public:
    void SetUp() override
    {
        ModelInTempDirs::SetUp();
        rom_ = pattern_bytes(4096, 11);
        rom_path_ = (root_ / "game.sfc").string();
        testsupport::write_file(rom_path_, rom_);
        rom_sha1_ = sha1_hex(rom_);
        // The descriptor keeps this pointer array, so rom_sha1_ must stay alive and unchanged
        // while the model may read it.
        sha1_list_[0] = rom_sha1_.c_str();
        cache_dir_ = (root_ / "cache").string();
        fs::create_directories(cache_dir_);

        // The patch writes 1, 2, 3 at 0x10 and a run of eight 0xEE bytes at 0x1000. That is
        // exactly the ROM's old end, so the result grows from 4096 to 0x1008 = 4104 bytes.
        ips_ = patchbuild::IpsBuilder().data(0x10, {1, 2, 3}).run(0x1000, 8, 0xEE).eof().bytes;
        patched_ = rom_;
        patched_[0x10] = 1;
        patched_[0x11] = 2;
        patched_[0x12] = 3;
        // The eight run bytes land past the old end, so resizing with 0xEE reproduces them.
        patched_.resize(0x1008, 0xEE);
        write_patch("fix.ips", ips_);

        d_.system_label = "SUPER NINTENDO";
        d_.expected_sha1 = sha1_list_;
        d_.sha1_count = 1;
        d_.rom_patch_offered = 1;
        // Like the SHA-1 list, this is a pointer into a fixture member, valid for the whole test.
        d_.patch_cache_dir = cache_dir_.c_str();
    }
    std::string write_patch(const char *name, const std::vector<uint8_t> &bytes)
    {
        testsupport::write_file(root_ / name, bytes);
        return (root_ / name).string();
    }
    // The model with the ROM chosen and the patch named.
    void ready(const char *patch = "fix.ips")
    {
        // The model is initialised again from d_ on every call, so descriptor changes made before
        // ready() take effect. The patch name is resolved under root_.
        launcher_model_init(&model(), nullptr, &d_, rom_path_.c_str());
        launcher_model_set_rom_patch(&model(), (root_ / patch).c_str());
    }
    // The expected cache name is "<cache dir>/<ROM SHA-1>-<patch SHA-1><extension>". The same ROM
    // and patch always map to one file, and a different patch gets a different file.
    std::string cache_file(const std::vector<uint8_t> &patch, const char *ext = ".sfc") const
    {
        return cache_dir_ + "/" + rom_sha1_ + "-" + sha1_hex(patch) + ext;
    }

    std::vector<uint8_t> rom_, ips_, patched_;
    std::string rom_path_, rom_sha1_, cache_dir_;
    const char *sha1_list_[1] = {};
    TirvoLauncherCDescriptor d_ = {};
};

TEST_F(LauncherModelPatch, PreparedPatchIsWrittenToTheCacheAndPlayed)
{
    ready();
    ASSERT_EQ(model().settings.rom_patch_enabled, 1);
    ASSERT_EQ(launcher_model_prepare_rom_patch(&model()), 1);
    const std::string cache = cache_file(ips_);
    EXPECT_STREQ(model().patch_status, "Patch prepared and checksum-verified.");
    EXPECT_STREQ(model().patched_rom_path, cache.c_str());
    EXPECT_STREQ(launcher_model_effective_rom_path(&model()), cache.c_str());
    // The cache holds the hand-built image, so the comparison checks the patcher itself and not
    // only the name.
    EXPECT_EQ(testsupport::read_file(cache), patched_);
    EXPECT_EQ(std::string(model().patched_sha1), sha1_hex(patched_));
    EXPECT_EQ(std::string(model().settings.patch_result_sha1), sha1_hex(patched_));
    // The SHA-1 and CRC-32 results are stored as text in the settings, next to the source path
    // they were made from.
    EXPECT_EQ(std::string(model().settings.patch_result_crc32), crc_text(patched_));
    EXPECT_STREQ(model().settings.patch_source_path, rom_path_.c_str());
    EXPECT_EQ(testsupport::read_file(rom_path_), rom_) << "the source ROM is never touched";

    // Play again: the same name, written again; nothing else in the folder.
    ASSERT_EQ(launcher_model_prepare_rom_patch(&model()), 1);
    EXPECT_STREQ(model().patched_rom_path, cache.c_str());
    // One entry after a second prepare means the rewrite left neither a second copy nor a
    // temporary file.
    EXPECT_EQ(testsupport::file_names(cache_dir_).size(), 1u);

    // Choosing a file again discards the prepared patch; the cache file stays.
    launcher_model_set_rom(&model(), rom_path_.c_str());
    EXPECT_STREQ(launcher_model_effective_rom_path(&model()), rom_path_.c_str());
    EXPECT_TRUE(fs::exists(cache));

    // A delta (BPS) patch.
    patchbuild::BpsBuilder bps;
    const std::string source(rom_.begin(), rom_.end());
    std::string target = source;
    // The target differs from the source only in the four bytes at offset 100.
    target.replace(100, 4, "BPS!");
    // The three actions cover the whole target: 100 source bytes, 4 new bytes, then 4096 - 104 =
    // 3992 source bytes, for 4096 in all.
    bps.source_read(100);
    bps.target_read("BPS!");
    bps.source_read(source.size() - 104);
    const std::vector<uint8_t> delta = bps.build(source, target);
    write_patch("fix.bps", delta);
    ready("fix.bps");
    ASSERT_EQ(launcher_model_prepare_rom_patch(&model()), 1) << model().patch_status;
    // The BPS result is cached under the BPS file's own SHA-1, so it sits beside the earlier IPS
    // result rather than over it.
    EXPECT_EQ(testsupport::read_file(cache_file(delta)), std::vector<uint8_t>(target.begin(), target.end()));
}

TEST_F(LauncherModelPatch, CacheNameTakesTheFolderDigestsAndExtension)
{
    struct Case {
        const char *rom_name;
        const char *dir_suffix;
        const char *want_sep;
        const char *want_ext;
    };
    // A separator is added only when the folder does not already end in '/' or '\\'. An extension
    // of up to 12 characters with its dot is kept, while a longer one, none, or a dot only in the
    // folder gives ".rom".
    const Case cases[] = {
        {"game.sfc", "", "/", ".sfc"},
        {"game.sfc", "/", "", ".sfc"},
        {"game.sfc", "\\", "", ".sfc"},
        {"game.abcdefghijk", "", "/", ".abcdefghijk"},   // 12 characters with the dot
        {"game.abcdefghijkl", "", "/", ".rom"},          // 13
        {"game", "", "/", ".rom"},
        {"v1.2/game", "", "/", ".rom"},                  // a dot in the folder is no extension
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rom_name);
        // Creates the folder that the "v1.2/game" case needs.
        fs::create_directories((root_ / c.rom_name).parent_path());
        rom_path_ = (root_ / c.rom_name).string();
        testsupport::write_file(rom_path_, rom_);
        // The descriptor points into dir, which lives until the end of this iteration, after the
        // prepare and the check.
        const std::string dir = cache_dir_ + c.dir_suffix;
        d_.patch_cache_dir = dir.c_str();
        // Every case writes the same bytes, so rom_sha1_ from SetUp still names the ROM.
        ready();
        ASSERT_EQ(launcher_model_prepare_rom_patch(&model()), 1) << model().patch_status;
        EXPECT_EQ(std::string(model().patched_rom_path),
                  dir + c.want_sep + rom_sha1_ + "-" + sha1_hex(ips_) + c.want_ext);
    }
}

TEST_F(LauncherModelPatch, RefusalsKeepTheGameFromStartingAndKeepEarlierResults)
{
    ready();
    ASSERT_EQ(launcher_model_prepare_rom_patch(&model()), 1);
    // Keeps the results of a good prepare, which each failing case below must leave untouched.
    const std::string good_sha1 = model().settings.patch_result_sha1;
    const std::string good_crc = model().settings.patch_result_crc32;

    struct Case {
        const char *what;
        void (*arrange)(LauncherModelPatch *t);
        const char *status;
    };
    const Case cases[] = {
        {"other release",
         [](LauncherModelPatch *t) { t->model().expected_patched_sha1 = "0123456789012345678901234567890123456789"; },
         "This executable was built for a different patch release."},
        {"patch missing", [](LauncherModelPatch *t) { launcher_model_set_rom_patch(&t->model(), "/no/fix.ips"); },
         "Could not read the source ROM or patch file."},
        {"patch broken",
         [](LauncherModelPatch *t) {
             // The file holds only the IPS header and two zero bytes, which the patcher rejects.
             launcher_model_set_rom_patch(&t->model(), t->write_patch("bad.ips", {'P', 'A', 'T', 'C', 'H', 0, 0}).c_str());
         },
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"no cache folder", [](LauncherModelPatch *t) { t->model().patch_cache_dir = ""; },
         "Patch file or cache directory is unavailable."},
        {"cache name too long",
         [](LauncherModelPatch *t) {
             // Static so that the pointer stored in the model stays valid after the lambda
             // returns. 480 characters plus the digests in the name exceed what the cache path may
             // hold.
             static const std::string s_long(480, 'c');
             t->model().patch_cache_dir = s_long.c_str();
         },
         "The patched-ROM cache path is too long."},
        {"write fails half-way", [](LauncherModelPatch *t) { t->fail_writes_after(1000); },
         "Could not write the patched-ROM cache."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cache_dir_);
        fs::create_directories(cache_dir_);
        ready();
        // Each case starts from a successful prepare, so there is a prepared path and a set of
        // results for the failure to deal with.
        ASSERT_EQ(launcher_model_prepare_rom_patch(&model()), 1);
        launcher_model_set_rom_patch(&model(), (root_ / "fix.ips").c_str());
        // The cache is emptied again so that the later listing shows only what the failing prepare
        // left.
        fs::remove_all(cache_dir_);
        fs::create_directories(cache_dir_);
        c.arrange(this);
        EXPECT_EQ(launcher_model_prepare_rom_patch(&model()), 0);
        // Faults are removed before the checks, so the reads below and the next case run without
        // injected failures.
        platform_files_set_faults(nullptr);
        EXPECT_STREQ(model().patch_status, c.status);
        // A failed prepare clears the prepared path, so the game cannot start on a stale file.
        EXPECT_STREQ(model().patched_rom_path, "");
        EXPECT_EQ(testsupport::file_names(cache_dir_), std::vector<std::string>{}) << "no cache file, no temporary";
        // The results still describe the last prepared file, all three together.
        EXPECT_EQ(std::string(model().settings.patch_result_sha1), good_sha1);
        EXPECT_EQ(std::string(model().settings.patch_result_crc32), good_crc);
        EXPECT_STREQ(model().settings.patch_source_path, rom_path_.c_str());
    }
}

TEST_F(LauncherModelPatch, OnlyAVerifiedRomWithASha1IsPatched)
{
    // CRC-32 and SHA-256 only: the ROM verifies, but without a SHA-1 it cannot be patched.
    uint8_t sha256[1][32];
    sha256_compute(rom_.data(), rom_.size(), sha256[0]);
    // No SHA-1 list; CRC-32 and SHA-256 alone are enough to verify the ROM.
    d_.expected_sha1 = nullptr;
    d_.sha1_count = 0;
    d_.crc32_expected = 1;
    d_.expected_crc32 = crc32_compute(rom_.data(), rom_.size());
    d_.expected_sha256 = sha256;
    d_.sha256_count = 1;
    ready();
    ASSERT_TRUE(launcher_model_rom_verified(&model()));
    // Verification succeeds, yet preparing is refused, because the cache name and the patch check
    // need the ROM's SHA-1.
    EXPECT_EQ(launcher_model_prepare_rom_patch(&model()), 0);
    EXPECT_STREQ(model().patch_status, "The source ROM must verify before applying a patch.");

    // Disabled or not offered: play unpatched, the source path noted.
    launcher_model_toggle_rom_patch(&model());
    // Init turned patching on because it is offered and a patch was named; the toggle turns it
    // off.
    EXPECT_EQ(model().settings.rom_patch_enabled, 0);
    // With patching off, prepare succeeds without touching the cache and records the source ROM.
    EXPECT_EQ(launcher_model_prepare_rom_patch(&model()), 1);
    EXPECT_STREQ(model().settings.patch_source_path, rom_path_.c_str());
    EXPECT_STREQ(launcher_model_effective_rom_path(&model()), rom_path_.c_str());

    launcher_model_clear_rom_patch(&model());
    launcher_model_toggle_rom_patch(&model());
    // With no patch path, toggling cannot turn patching on; it leaves a status asking for a file.
    EXPECT_STREQ(model().patch_status, "Select a patch file first.");
    EXPECT_EQ(model().settings.rom_patch_enabled, 0);

    d_.rom_patch_offered = 0;
    // Re-initialised with the offer withdrawn, ready() still calls the setter, which leaves the
    // patch path empty.
    ready();
    EXPECT_STREQ(model().settings.rom_patch_path, "") << "not offered: the setter does nothing";
}

// ---- MSU-1 ----

class LauncherModelMsu1 : public LauncherModelPatch {
protected:
    // Adds an MSU-1 offer, a CRC-32 expectation that the unchanged ROM meets, and names the same
    // IPS file as the MSU-1 patch. It then initialises, so the offer is worked out from these
    // settings.
    void SetUp() override
    {
        LauncherModelPatch::SetUp();
        d_.msu1_offered = 1;
        d_.crc32_expected = 1;
        d_.expected_crc32 = crc32_compute(rom_.data(), rom_.size());
        msu1_patch_ = (root_ / "fix.ips").string();
        d_.msu1_patch_path = msu1_patch_.c_str();
        launcher_model_init(&model(), nullptr, &d_, rom_path_.c_str());
    }
    std::string msu1_patch_;
};

TEST_F(LauncherModelMsu1, PatchedCopyBecomesTheGameFile)
{
    ASSERT_EQ(model().msu1_patch_offer, 1);
    launcher_model_apply_msu1_patch(&model());
    // The copy sits beside the ROM, named after its stem with ".msu1" before the extension.
    const std::string copy = (root_ / "game.msu1.sfc").string();
    EXPECT_EQ(testsupport::read_file(copy), patched_);
    // The patched copy replaces the ROM as the game file; the source keeps its bytes.
    EXPECT_STREQ(model().game_path, copy.c_str());
    EXPECT_EQ(model().msu1_patch_done, 1);
    EXPECT_EQ(model().msu1_patch_offer, 0);
    EXPECT_EQ(testsupport::read_file(rom_path_), rom_);

    // The offer does not return in this run, even for the original ROM.
    launcher_model_set_rom(&model(), rom_path_.c_str());
    EXPECT_EQ(model().msu1_patch_offer, 0);
}

TEST_F(LauncherModelMsu1, FailuresLeaveNoCopyAndTheOfferUp)
{
    // The write of the patched copy fails partway through.
    fail_writes_after(100);
    launcher_model_apply_msu1_patch(&model());
    platform_files_set_faults(nullptr);
    EXPECT_FALSE(fs::exists(root_ / "game.msu1.sfc"));
    // The folder lists only the fixture's own entries, so no partial copy or temporary remains.
    EXPECT_EQ(testsupport::file_names(root_),
              (std::vector<std::string>{"cache", "exe", "fix.ips", "game.sfc", "work"}));
    EXPECT_STREQ(model().game_path, rom_path_.c_str());
    // The offer stays up after a failure, so the player can try again.
    EXPECT_EQ(model().msu1_patch_offer, 1);

    // A patch that does not apply changes nothing either.
    testsupport::write_file(msu1_patch_, {'P', 'A', 'T', 'C', 'H', 0});
    launcher_model_apply_msu1_patch(&model());
    EXPECT_FALSE(fs::exists(root_ / "game.msu1.sfc"));
    EXPECT_EQ(model().msu1_patch_offer, 1);

    // Declining ends the offer for this run; a ROM that fails its CRC-32 never gets it.
    launcher_model_skip_msu1_patch(&model());
    EXPECT_EQ(model().msu1_patch_offer, 0);
    EXPECT_EQ(model().msu1_patch_done, 1);
    // Flipping the lowest bit makes the expected CRC-32 differ from the ROM's, so the
    // re-initialised model sees a failed check.
    d_.expected_crc32 ^= 1;
    launcher_model_init(&model(), nullptr, &d_, rom_path_.c_str());
    EXPECT_EQ(model().msu1_patch_offer, 0);
}

// ---- password ----

// The check byte as the record defines it, written here from its definition.
uint8_t check_byte(const std::vector<uint8_t> &digits)
{
    // Needs at least one digit. For digits {1, 2}: h = 1 ^ 0x9A = 155, then (155 * 33) & 0xFF =
    // 5115 & 0xFF = 0xFB, and 0xFB ^ 2 = 0xF9.
    unsigned h = digits[0] ^ 0x9Au;
    for (size_t i = 1; i < digits.size(); i++)
        h = ((h * 33u) & 0xFFu) ^ digits[i];
    return static_cast<uint8_t>(h);
}

std::vector<uint8_t> record(const std::vector<uint8_t> &digits, int check_delta = 0)
{
    // The record is a seven-letter tag, a zero byte, the byte at index 8 (set to 1 here), one byte
    // per digit, and the check byte: 22 bytes for twelve digits.
    std::vector<uint8_t> r = {'Q', 'R', 'V', 'P', 'A', 'S', 'S', 0, 1};
    r.insert(r.end(), digits.begin(), digits.end());
    // check_delta shifts the check byte, wrapping modulo 256, to build records that must be
    // refused.
    r.push_back(static_cast<uint8_t>(check_byte(digits) + check_delta));
    return r;
}

class LauncherModelPassword : public ModelInTempDirs {
protected:
    // Sets the save path, the record's offset and the save's size, then initialises with no ROM,
    // so any record already in the save is read at init.
    void open(int32_t offset, int32_t size)
    {
        save_ = (root_ / "game.srm").string();
        d_.password_save_path = save_.c_str();
        d_.password_offset = offset;
        d_.password_save_size = size;
        launcher_model_init(&model(), nullptr, &d_, nullptr);
    }
    std::string save_;
    TirvoLauncherCDescriptor d_ = {};
};

TEST_F(LauncherModelPassword, TypedPasswordBecomesTheRecordInTheSave)
{
    open(0x100, 0);
    const std::vector<uint8_t> digits = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    std::vector<uint8_t> old = pattern_bytes(100, 3);
    testsupport::write_file(save_, old);
    // Spaces, a hyphen and a tab between the twelve digits are ignored; the text is shown again in
    // groups of four.
    ASSERT_TRUE(launcher_model_password_commit(&model(), " 1234-5678\t1234 "));
    EXPECT_STREQ(model().password_text, "1234-5678-1234");

    std::vector<uint8_t> want = old;
    // The 100-byte save grows to 2048 with zeros, and the 22-byte record at 0x100 ends at byte
    // 278, inside it.
    want.resize(2048, 0);
    const std::vector<uint8_t> r = record(digits);
    std::copy(r.begin(), r.end(), want.begin() + 0x100);
    EXPECT_EQ(testsupport::read_file(save_), want) << "grown with zeros to 2048, the old bytes kept";

    // A longer save keeps its length.
    std::vector<uint8_t> longer = pattern_bytes(4096, 4);
    testsupport::write_file(save_, longer);
    ASSERT_TRUE(launcher_model_password_commit(&model(), "888888888888"));
    EXPECT_EQ(testsupport::read_file(save_).size(), 4096u);
    fs::remove(save_);
    // With the save removed, the commit creates it at the same 2048 bytes.
    ASSERT_TRUE(launcher_model_password_commit(&model(), "111111111111"));
    EXPECT_EQ(testsupport::read_file(save_).size(), 2048u) << "a missing save is created";
    EXPECT_STREQ(model().password_text, "1111-1111-1111");
}

// The record must lie inside the save (its padded size, or its length when that is larger): an offset past
// it would grow the file, and the buffer built for it, to whatever the descriptor says, up to 2 GiB.
TEST_F(LauncherModelPassword, ARecordOutsideTheSaveIsRefused)
{
    // The record is 22 bytes, so in a 2048-byte save the last offset allowed is 2048 - 22 = 2026.
    // 3000 + 22 = 3022 lies past a 1024-byte size but inside a 4096-byte existing save.
    struct Case {
        int32_t offset, size;
        size_t existing;  // 0: no save yet
        bool written;
        size_t after;  // the save's length afterwards (0: none)
    } cases[] = {
        {2026, 2048, 0, true, 2048},          // the record ends at the save's end
        {2027, 2048, 0, false, 0},            // one byte past it
        {3000, 1024, 0, false, 0},
        {3000, 1024, 4096, true, 4096},       // inside a save longer than its padded size
        {1 << 20, 0, 2048, false, 2048},      // far past the save: nothing grows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " in " << c.size << ", existing " << c.existing);
        open(c.offset, c.size);
        // Removed after init, so each case's disk state is only what the lines below write.
        fs::remove(save_);
        const std::vector<uint8_t> old = pattern_bytes(c.existing, 7);
        if (c.existing)
            testsupport::write_file(save_, old);
        // Stderr is captured to find the refusal message.
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_model_password_commit(&model(), "123412341234"), c.written);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::exists(save_), c.after > 0);
        if (c.after) {
            EXPECT_EQ(testsupport::read_file(save_).size(), c.after);
        }
        if (!c.written) {
            EXPECT_NE(err.find("does not fit"), std::string::npos) << err;
            if (c.existing) {
                // A refused commit leaves an existing save byte for byte.
                EXPECT_EQ(testsupport::read_file(save_), old);
            }
        }
    }
}

TEST_F(LauncherModelPassword, RefusedTextsWriteNothing)
{
    open(0, 0);
    const std::vector<uint8_t> old = pattern_bytes(2048, 5);
    testsupport::write_file(save_, old);
    // Refused: a 0 digit, a 9 digit, eleven or thirteen digits, a letter, '+' separators, an empty
    // text and a null.
    const char *const texts[] = {"0234-5678-1234", "1234-5678-1239", "1234-5678-123", "1234-5678-12345",
                             "1234-5678-123a", "1234+5678+1234", "", nullptr};
    for (const char *text : texts) {
        SCOPED_TRACE(text ? text : "(null)");
        EXPECT_FALSE(launcher_model_password_commit(&model(), text));
        EXPECT_EQ(testsupport::read_file(save_), old);
    }
}

TEST_F(LauncherModelPassword, OnlyAValidRecordIsShown)
{
    const std::vector<uint8_t> digits = {8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5};
    struct Case {
        std::vector<uint8_t> rec;
        const char *shown;
    };
    std::vector<uint8_t> version2 = record(digits);
    // Byte 8 no longer holds 1.
    version2[8] = 2;
    std::vector<uint8_t> digit9 = record(digits);
    // Index 12 is the fourth digit, set to 9.
    digit9[12] = 9;
    std::vector<uint8_t> cut = record(digits);
    // Without the check byte the save ends one byte short of the record.
    cut.pop_back();
    const Case cases[] = {
        {record(digits), "8765-4321-8765"},
        {record(digits, 1), ""},
        {record(digits, -1), ""},
        {version2, ""},
        {digit9, ""},
        {cut, ""},  // the save ends inside the record
    };
    for (const Case &c : cases) {
        // Leaves ten zero bytes before the record, matching the offset of 10 passed to open().
        std::vector<uint8_t> save(64, 0);
        save.resize(10);
        save.insert(save.end(), c.rec.begin(), c.rec.end());
        testsupport::write_file(root_ / "game.srm", save);
        // Init reads the record; password_text is filled only when every part of it checks out.
        open(10, 0);
        EXPECT_STREQ(model().password_text, c.shown);
    }
}

TEST_F(LauncherModelPassword, SavesThatCannotBeReadOrWrittenAreKept)
{
    open(0, 0);
    const std::vector<uint8_t> old = pattern_bytes(2048, 6);
    testsupport::write_file(save_, old);

    PlatformFileFaults faults;
    // A read limit of 0 makes reading the existing save fail, and the commit is refused rather
    // than writing over bytes it could not read.
    faults.read_limit = 0;
    platform_files_set_faults(&faults);
    EXPECT_FALSE(launcher_model_password_commit(&model(), "123412341234"));
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_file(save_), old) << "an unreadable save is never replaced";

    fail_writes_after(1000);
    EXPECT_FALSE(launcher_model_password_commit(&model(), "123412341234"));
    platform_files_set_faults(nullptr);
    EXPECT_EQ(testsupport::read_file(save_), old);
    // The listing shows that no temporary file was left by the failed write.
    EXPECT_EQ(testsupport::file_names(root_), (std::vector<std::string>{"exe", "game.srm", "work"}));
}

TEST_F(LauncherModelPassword, TextFileHoldsThePasswordAsOneLine)
{
    const std::string text = (root_ / "password.txt").string();
    d_.password_text_path = text.c_str();
    write_text(text, "OLD-WORD\r\nsecond line\n");
    launcher_model_init(&model(), nullptr, &d_, nullptr);
    // Only the first line is taken, without its CR LF.
    EXPECT_STREQ(model().password_text, "OLD-WORD");

    // In text-file mode any single line is accepted and written with one LF.
    ASSERT_TRUE(launcher_model_password_commit(&model(), "ANY text 9"));
    EXPECT_EQ(read_text(text), "ANY text 9\n");
    EXPECT_STREQ(model().password_text, "ANY text 9");

    // A CR or LF inside the text is refused, and the file keeps its previous line.
    EXPECT_FALSE(launcher_model_password_commit(&model(), "two\nlines"));
    EXPECT_FALSE(launcher_model_password_commit(&model(), "cr\rhere"));
    EXPECT_EQ(read_text(text), "ANY text 9\n");

    // A null text is accepted and stored as an empty line.
    ASSERT_TRUE(launcher_model_password_commit(&model(), nullptr));
    EXPECT_EQ(read_text(text), "\n");
    EXPECT_STREQ(model().password_text, "");
}

}  // namespace
