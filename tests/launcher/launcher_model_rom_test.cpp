// Choosing the game file: size labels, copier and iNES headers (which bytes are hashed, checked against
// digests computed here over the expected slice), SHA-1 texts, unreadable files, the disc set (stem
// match, a file of another name, labels and numbers), SBI pairing, sibling discs found by name, and the
// default disc inspection.
#include "launcher/launcher_model.h"

#include "launcher/launcher_hash.h"
#include "launcher/launcher_model_fixture.h"
#include "runtime/crc32.h"
#include "runtime/sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace lmtest;

namespace {

// init() starts the model without a ROM; put() writes a file under root_ and returns its path.
class LauncherModelRom : public ModelInTempDirs {
protected:
    void init(const TirvoLauncherCDescriptor *d) { launcher_model_init(&model(), nullptr, d, nullptr); }
    std::string put(const char *name, const std::vector<uint8_t> &bytes)
    {
        testsupport::write_file(root_ / name, bytes);
        return (root_ / name).string();
    }
};

TEST_F(LauncherModelRom, HeadersAreStrippedBeforeHashing)
{
    struct Case {
        const char *name;
        size_t size;
        bool ines;
        size_t hashed_from;
        const char *label;
    };
    // 1049088 is 1048576 + 512 and 1536 is 1024 + 512, and both skip the first 512 bytes. A ".nes"
    // file with the magic skips 16 instead, unless it is only those 16 bytes. Labels use
    // 1048576-byte megabytes: 3 << 20 gives 3.00 MB and 24 Mbit.
    const Case cases[] = {
        {"copier.smc", 1049088, false, 512, "1.00 MB (8 Mbit)"},
        {"plain.sfc", 1048576, false, 0, "1.00 MB (8 Mbit)"},
        {"game.nes", 40976, true, 16, "0.04 MB (0 Mbit)"},
        {"tiny.nes", 16, true, 0, "0.00 MB (0 Mbit)"},
        {"odd.nes", 1536, true, 16, "0.00 MB (0 Mbit)"},  // iNES wins over a copier-sized file
        {"odd.bin", 1536, false, 512, "0.00 MB (0 Mbit)"},
        {"big.sfc", 3 << 20, false, 0, "3.00 MB (24 Mbit)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding with the size gives each case different bytes.
        std::vector<uint8_t> bytes = pattern_bytes(c.size, static_cast<uint32_t>(c.size));
        if (c.ines)
            std::memcpy(bytes.data(), "NES\x1A", 4);
        const std::string path = put(c.name, bytes);
        // The expected digests are taken over the slice after the header, so all three matches
        // prove that the header was left out.
        const uint8_t *image = bytes.data() + c.hashed_from;
        const size_t length = c.size - c.hashed_from;
        const std::string sha1 = sha1_hex(image, length);
        uint8_t sha256[1][32];
        sha256_compute(image, length, sha256[0]);
        const char *sha1_list[] = {sha1.c_str()};

        TirvoLauncherCDescriptor d = {};
        d.crc32_expected = 1;
        d.expected_crc32 = crc32_compute(image, length);
        d.expected_sha256 = sha256;
        d.sha256_count = 1;
        d.expected_sha1 = sha1_list;
        d.sha1_count = 1;
        init(&d);
        launcher_model_set_rom(&model(), path.c_str());
        EXPECT_STREQ(model().game_size_label, c.label);
        EXPECT_STREQ(model().game_file_name, c.name);
        EXPECT_EQ(model().crc32_match, 1);
        EXPECT_EQ(model().sha256_match, 1);
        EXPECT_EQ(model().sha1_match, 1);
        EXPECT_EQ(std::string(model().game_sha1), sha1);
        EXPECT_TRUE(launcher_model_rom_verified(&model()));
    }
}

TEST_F(LauncherModelRom, Sha1TextsMatchInEitherCaseAndOnlyWholly)
{
    const std::vector<uint8_t> bytes = pattern_bytes(4096, 3);
    const std::string path = put("g.sfc", bytes);
    std::string lower = sha1_hex(bytes.data(), bytes.size());
    std::string upper = lower;
    for (char &ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // A trailing space, or 39 of the 40 characters, must not match; the text has to be exactly the
    // digest, in either case.
    const std::string trailing = lower + " ";
    const std::string short_text = lower.substr(0, 39);
    struct Case {
        std::vector<const char *> list;
        uint8_t match;
    };
    const Case cases[] = {
        {{upper.c_str()}, 1},
        {{trailing.c_str()}, 0},
        {{nullptr, "0000000000000000000000000000000000000000", lower.c_str()}, 1},
        {{short_text.c_str()}, 0},
    };
    for (const Case &c : cases) {
        TirvoLauncherCDescriptor d = {};
        d.expected_sha1 = c.list.data();
        d.sha1_count = c.list.size();
        init(&d);
        launcher_model_set_rom(&model(), path.c_str());
        EXPECT_EQ(model().sha1_match, c.match) << (c.list.back() ? c.list.back() : "null");
        // The computed SHA-1 is always shown in lowercase, whatever case the expected text used.
        EXPECT_EQ(std::string(model().game_sha1), lower);
    }

    // Without a SHA-1 expectation no SHA-1 is taken.
    TirvoLauncherCDescriptor none = {};
    init(&none);
    launcher_model_set_rom(&model(), path.c_str());
    EXPECT_STREQ(model().game_sha1, "");
    EXPECT_FALSE(launcher_model_rom_verified(&model())) << "nothing expected, nothing verified";
}

TEST_F(LauncherModelRom, UnreadableFilesShowNoSizeAndNoMatches)
{
    const std::vector<uint8_t> bytes = pattern_bytes(1024, 4);
    TirvoLauncherCDescriptor d = {};
    d.crc32_expected = 1;
    d.expected_crc32 = crc32_compute(bytes.data(), bytes.size());
    init(&d);
    const std::string good = put("good.sfc", bytes);
    // An empty file and a folder named like a ROM are unreadable in two different ways.
    put("empty.sfc", {});
    fs::create_directories(root_ / "folder.sfc");
    launcher_model_set_rom(&model(), good.c_str());
    ASSERT_EQ(model().crc32_match, 1);
    // Plants a prepared-patch path so the loop can check that each new choice clears it.
    std::strcpy(model().patched_rom_path, "/cache/old.sfc");

    for (const char *name : {"missing.sfc", "empty.sfc", "folder.sfc"}) {
        SCOPED_TRACE(name);
        const std::string path = (root_ / name).string();
        launcher_model_set_rom(&model(), path.c_str());
        // An unreadable choice is still the chosen file; only its size and matches are cleared.
        EXPECT_EQ(model().has_game_file, 1);
        EXPECT_STREQ(model().game_path, path.c_str());
        EXPECT_STREQ(model().game_file_name, name);
        EXPECT_STREQ(model().game_size_label, "--");
        EXPECT_EQ(model().crc32_match, 0);
        EXPECT_STREQ(model().patched_rom_path, "") << "a new choice discards the prepared patch";
    }

    // A file that cannot be read whole keeps its size label but gets no digests.
    PlatformFileFaults faults;
    // The read stops at 100 of the 1024 bytes. The size, 0.00 MB, is still shown, but the CRC-32
    // is not taken over a partial image.
    faults.read_limit = 100;
    platform_files_set_faults(&faults);
    launcher_model_set_rom(&model(), good.c_str());
    EXPECT_STREQ(model().game_size_label, "0.00 MB (0 Mbit)");
    EXPECT_EQ(model().crc32_match, 0);
    platform_files_set_faults(nullptr);

    // A null choice clears the game file and restores the "(none)" name.
    launcher_model_set_rom(&model(), nullptr);
    EXPECT_EQ(model().has_game_file, 0);
    EXPECT_STREQ(model().game_file_name, "(none)");
    EXPECT_STREQ(model().game_size_label, "--");
}

class LauncherModelDiscs : public LauncherModelRom {
protected:
    void SetUp() override
    {
        LauncherModelRom::SetUp();
        disc1_ = (root_ / "Game (Disc 1).cue").string();
        disc2_ = (root_ / "Game (Disc 2).cue").string();
        // Disc 1 has no label of its own, so it is shown as "Disc 1"; disc 2 carries "Second".
        discs_[0] = {0, nullptr, disc1_.c_str()};
        discs_[1] = {0, "Second", disc2_.c_str()};
        d_.system_label = "PLAYSTATION";
        d_.subtitle = "(Europe)";
        d_.disc_set = discs_;
        d_.disc_count = 2;
    }
    std::string disc1_, disc2_;
    TirvoLauncherCDisc discs_[2];
    TirvoLauncherCDescriptor d_ = {};
};

TEST_F(LauncherModelDiscs, ChosenFileIsMatchedToTheSet)
{
    init(&d_);
    EXPECT_EQ(launcher_model_disc_count(&model()), 2);
    EXPECT_STREQ(launcher_model_disc_label(&model(), 0), "Disc 1");
    EXPECT_STREQ(launcher_model_disc_label(&model(), 1), "Second");
    // An index past the set gives an empty label, and disc_number gives 0.
    EXPECT_STREQ(launcher_model_disc_label(&model(), 2), "");
    EXPECT_STREQ(launcher_model_disc_suggested_name(&model(), 1), "Game (Disc 2).cue");
    EXPECT_EQ(launcher_model_disc_number(&model(), 1), 2);
    EXPECT_EQ(launcher_model_disc_number(&model(), 5), 0);

    // Another folder, the same name stem: disc 2 is selected and no path of the player's is stored.
    const std::string elsewhere = "/elsewhere/GAME (DISC 2).CUE";
    // The stem is matched without regard to case, and the path is only used to select the disc.
    launcher_model_set_rom(&model(), elsewhere.c_str());
    EXPECT_EQ(model().selected_disc, 1);
    EXPECT_STREQ(model().disc_paths[1], "");
    EXPECT_STREQ(model().disc_paths[0], "");
    EXPECT_EQ(model().settings.disc_number, 2);

    // A file of another name becomes the selected disc's path.
    const std::string other = put("Other.cue", pattern_bytes(64, 5));
    launcher_model_set_rom(&model(), other.c_str());
    EXPECT_EQ(model().selected_disc, 1);
    EXPECT_STREQ(model().disc_paths[1], other.c_str());
    EXPECT_STREQ(launcher_model_disc_path(&model(), 1), other.c_str());
    EXPECT_EQ(launcher_model_disc_ready(&model(), 1), 1);
    EXPECT_EQ(launcher_model_disc_ready(&model(), 0), 0);

    // A disc image is not hashed; nothing inspects it, so it gets the default result.
    EXPECT_STREQ(model().game_size_label, "0.00 MB (0 Mbit)");
    EXPECT_STREQ(model().game_sha1, "");
    EXPECT_EQ(model().disc_check.verdict, 1);
    EXPECT_STREQ(model().disc_check.region, "(Europe");
    EXPECT_EQ(model().disc_check.iso_header_ok, 1);
    EXPECT_NE(model().disc_check.serial[0], 0);

    // Selecting disc 1 takes its path from the descriptor. No such file exists, so the size label
    // becomes "--".
    launcher_model_select_disc(&model(), 0);
    EXPECT_EQ(model().selected_disc, 0);
    EXPECT_STREQ(model().game_path, disc1_.c_str());
    EXPECT_EQ(model().settings.disc_number, 1);
    EXPECT_STREQ(model().game_size_label, "--");
}

TEST_F(LauncherModelDiscs, InspectHookAndSbiPairing)
{
    d_.disc_inspect_hook = [](const char *, TirvoLauncherCDiscCheck *c) {
        std::strcpy(c->serial, "SLES-00001");
        std::strcpy(c->region, "PAL");
        c->iso_header_ok = 7;
        c->verdict = 2;
        c->tracks_ok = 1;
        std::strcpy(c->netplay_id, "id-1");
        return int32_t{1};
    };
    init(&d_);
    const std::string disc = put("Game (Disc 1).cue", pattern_bytes(64, 6));
    const std::string paired = put("Game (Disc 1) paired.cue", pattern_bytes(64, 7));

    // Without a disc chosen an SBI file cannot be paired.
    d_.sbi_pair_hook = nullptr;
    // The ".SBI" extension is recognised in upper case, but with no disc chosen it is refused, and
    // no game file is set.
    launcher_model_set_rom(&model(), "/x/Game.SBI");
    EXPECT_STREQ(model().status_text, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_EQ(model().has_game_file, 0);

    launcher_model_set_rom(&model(), disc.c_str());
    EXPECT_EQ(model().disc_check.verdict, 2);
    EXPECT_EQ(model().disc_check.iso_header_ok, 1);
    EXPECT_STREQ(model().disc_check.serial, "SLES-00001");
    model().netplay_on = 1;
    EXPECT_FALSE(launcher_model_netplay_disc_ok(&model())) << "verdict 2 is not good enough for netplay";

    // Static because the hook is a lambda without captures and can only reach it this way.
    static std::string s_paired;
    s_paired = paired;
    model().sbi_pair_hook = [](const char *disc_path, const char *sbi, char *out, int32_t capacity, char *message,
                               int32_t message_capacity) {
        // A name containing "bad" fails; the hook's message becomes the status, and the game path
        // stays on the disc.
        if (std::strstr(sbi, "bad")) {
            std::snprintf(message, message_capacity, "not for %s", disc_path);
            return int32_t{0};
        }
        std::snprintf(out, capacity, "%s", s_paired.c_str());
        return int32_t{1};
    };
    launcher_model_set_rom(&model(), "/x/bad.sbi");
    EXPECT_STREQ(model().game_path, disc.c_str());
    EXPECT_EQ(std::string(model().status_text), "not for " + disc);
    // The mixed-case ".Sbi" is paired, and the hook's output path becomes the game file.
    launcher_model_set_rom(&model(), "/x/good.Sbi");
    EXPECT_STREQ(model().game_path, paired.c_str());
    EXPECT_STREQ(model().status_text, "");

    // Pairing a disc of the set by its index stores the paired path as that disc's.
    launcher_model_set_disc_path(&model(), 1, "/x/two.sbi");
    EXPECT_STREQ(model().disc_paths[1], paired.c_str());
}

TEST_F(LauncherModelDiscs, SiblingDiscsAreFoundByName)
{
    struct Case {
        const char *source;   // disc 1's file
        const char *sibling;  // the file that exists beside it
        int32_t filled;
    };
    // Accepted: "(Disc 1)", "Disc1", "cd 1" and "CD1" in either case. In "Saga Disc 12 (Disc 1)"
    // the later token is used, while "(Disc 12)" holds no disc-1 token.
    const Case cases[] = {
        {"Game (Disc 1).cue", "Game (Disc 2).cue", 1},
        {"Game Disc1.cue", "Game Disc2.cue", 1},
        {"game cd 1.bin", "game cd 2.bin", 1},
        {"GAME-CD1.bin", "GAME-CD2.bin", 1},
        {"Saga Disc 12 (Disc 1).cue", "Saga Disc 12 (Disc 2).cue", 1},
        {"Saga (Disc 12).cue", "Saga (Disc 22).cue", 0},  // "Disc 1" followed by a digit is no token
        {"Game (Disc 1).cue", "Unrelated.cue", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        // A fresh folder per case, so only this case's pair exists beside disc 1.
        fs::remove_all(root_ / "set");
        fs::create_directories(root_ / "set");
        const std::string source = (root_ / "set" / c.source).string();
        const std::string sibling = (root_ / "set" / c.sibling).string();
        testsupport::write_file(source, pattern_bytes(32, 1));
        testsupport::write_file(sibling, pattern_bytes(32, 2));
        init(&d_);
        launcher_model_set_disc_path(&model(), 0, source.c_str());
        // Returns 1 here when disc 2's file was found and stored, and 0 when none was.
        EXPECT_EQ(launcher_model_autofill_sibling_discs(&model()), c.filled);
        EXPECT_STREQ(model().disc_paths[1], c.filled ? sibling.c_str() : "");
    }

    // Nothing to start from, or a single disc.
    init(&d_);
    // With no path for disc 1 there is nothing to start from.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&model()), 0);
    d_.disc_count = 1;
    init(&d_);
    // A set of one disc has no siblings to fill.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&model()), 0);
}

}  // namespace
