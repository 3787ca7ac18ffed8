// Memory-card image: the file's size and block-0 layout (header, directory, broken-frame list, the
// header's copy, the free blocks), every checksum recomputed by the test, formatting over an old card, and
// failures (a write that stops half-way, a commit that fails, a folder in the way) that keep the old card
// byte for byte and leave no temporary file.
#include "launcher/memcard_format.h"

#include "platform/platform_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> frame_of(const std::vector<uint8_t> &card, int index)
{
    // Frame index counts 128-byte frames. Frame 63 therefore starts at byte 8064, and byte 8192
    // begins the second 8 KiB block.
    return std::vector<uint8_t>(card.begin() + index * 128, card.begin() + index * 128 + 128);
}

// XOR of bytes 0..126. Each check below compares this against byte 127 of the frame.
uint8_t xor_0_to_126(const std::vector<uint8_t> &frame)
{
    uint8_t x = 0;
    for (int i = 0; i < 127; i++)
        x ^= frame[i];
    return x;
}

class MemcardFormat : public testing::Test {
protected:
    // Clears the injected faults after every test, so a failing test cannot leave faults active
    // for the next one.
    void TearDown() override { platform_files_set_faults(nullptr); }
    std::string card() const { return (dir_ / "card1.mcd").string(); }
    testsupport::TempDir dir_;
};

TEST_F(MemcardFormat, WritesAnEmptyFormattedCard)
{
    // The old card is larger than a formatted one and filled with 0x5A. The size check then shows
    // that the file was truncated as well as overwritten.
    testsupport::write_file(card(), std::vector<uint8_t>(200000, 0x5A));  // an old, larger card
    ASSERT_EQ(tirvoui_memcard_format_file(card().c_str()), 0);
    std::vector<uint8_t> c = testsupport::read_file(card());
    ASSERT_EQ(c.size(), 131072u) << "formatting replaces the whole old content";

    std::vector<uint8_t> header = frame_of(c, 0);
    EXPECT_EQ(header[0], 'M');
    EXPECT_EQ(header[1], 'C');
    // 'M' (0x4D) XOR 'C' (0x43) is 0x0E. Since this checksum matches, the remaining header bytes
    // up to 126 must XOR to zero.
    EXPECT_EQ(header[127], 0x0E);
    EXPECT_EQ(xor_0_to_126(header), header[127]);
    EXPECT_EQ(frame_of(c, 63), header) << "bytes 8064-8191 repeat the header";
    for (int f = 1; f <= 15; f++) {
        std::vector<uint8_t> entry = frame_of(c, f);
        // Each free entry's checksum equals its 0xA0 marker, so all its other bytes up to 126 XOR
        // to zero.
        EXPECT_EQ(entry[0], 0xA0) << "directory frame " << f << " is free";
        EXPECT_EQ(entry[8], 0xFF);
        EXPECT_EQ(entry[9], 0xFF);
        EXPECT_EQ(entry[127], 0xA0);
        EXPECT_EQ(xor_0_to_126(entry), entry[127]);
        EXPECT_EQ(entry[4] | entry[5] | entry[6] | entry[7], 0) << "file size 0";
    }
    for (int f = 16; f <= 35; f++) {
        std::vector<uint8_t> entry = frame_of(c, f);
        EXPECT_EQ(std::vector<uint8_t>(entry.begin(), entry.begin() + 4), std::vector<uint8_t>(4, 0xFF));
        // The four leading 0xFF bytes cancel out under XOR, which is why the stored checksum is
        // 0x00.
        EXPECT_EQ(entry[127], 0x00) << "broken-frame entry " << f;
        EXPECT_EQ(xor_0_to_126(entry), entry[127]);
    }
    // Frames 36 to 62 must be all zero.
    for (int i = 36 * 128; i < 63 * 128; i++)
        ASSERT_EQ(c[i], 0) << "byte " << i;
    EXPECT_EQ(c[8192], 0xFF);
    // Every byte from the second block to the end of the file is 0xFF.
    for (size_t i = 8192; i < c.size(); i++)
        ASSERT_EQ(c[i], 0xFF) << "byte " << i;
    EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"card1.mcd"});
}

TEST_F(MemcardFormat, AFailedWriteKeepsTheOldCard)
{
    std::vector<uint8_t> old_card(131072);
    for (size_t i = 0; i < old_card.size(); i++)
        old_card[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    struct Case {
        const char *what;
        PlatformFileFaults faults;
    } cases[] = {
        {"the write stops half-way", {.write_limit = 65536}},
        {"the write stops one byte short", {.write_limit = 131071}},
        {"the commit fails", {.fail_sync = true}},
    };
    for (const Case &c : cases) {
        testsupport::write_file(card(), old_card);
        platform_files_set_faults(&c.faults);
        EXPECT_EQ(tirvoui_memcard_format_file(card().c_str()), -1) << c.what;
        // Faults are cleared before the card is read back, so the read-back runs without injected
        // faults.
        platform_files_set_faults(nullptr);
        EXPECT_EQ(testsupport::read_file(card()), old_card) << c.what;
        EXPECT_EQ(testsupport::file_names(dir_.path()), std::vector<std::string>{"card1.mcd"}) << c.what;
    }
    // A directory in place of the card, a missing parent folder, an empty path and a null path
    // must each return -1. None of them may create anything, so only card1.mcd and the folder
    // remain.
    fs::create_directory(dir_ / "folder.mcd");
    EXPECT_EQ(tirvoui_memcard_format_file((dir_ / "folder.mcd").c_str()), -1);
    EXPECT_EQ(tirvoui_memcard_format_file((dir_ / "no" / "such.mcd").c_str()), -1);
    EXPECT_EQ(tirvoui_memcard_format_file(""), -1);
    EXPECT_EQ(tirvoui_memcard_format_file(nullptr), -1);
    EXPECT_EQ(testsupport::file_names(dir_.path()), (std::vector<std::string>{"card1.mcd", "folder.mcd"}));
}

}  // namespace
