// The launcher's hashes: SHA-1 against digests taken with sha1sum over lengths around the padding's
// block edges (0, 55, 56, 64 bytes), a million bytes and "abc"; the hex text; and the CRC-32 and SHA-256
// that the launcher shares with the runtime, on the standard "abc" vectors.
#include "launcher/launcher_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string sha1_hex_of(const std::vector<uint8_t> &data)
{
    uint8_t digest[20];
    tirvoui_sha1_compute(data.empty() ? nullptr : data.data(), data.size(), digest);
    char hex[41];
    tirvoui_sha1_hex(digest, hex);
    return hex;
}

// The byte pattern the expected digests were taken over: byte i is (i * 13 + 1) mod 256.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>(i * 13 + 1);
    return v;
}

TEST(LauncherSha1, MatchesSha1sumAtThePaddingEdges)
{
    struct Case {
        std::vector<uint8_t> data;
        const char *sha1sum;
    };
    const Case cases[] = {
        {{'a', 'b', 'c'}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {pattern(0), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {pattern(55), "a4b93ec29977e9926bd1d4863ecfc305bf762920"},  // the length still fits the last block
        {pattern(56), "cd37b5560a6c2119b7c67d0fe1a9a704ffcaae8a"},  // the length needs a block of its own
        {pattern(64), "f1722ca39766927b897477740dfdbb043f9e7e4c"},
        {std::vector<uint8_t>(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sha1_hex_of(c.data), c.sha1sum) << c.data.size() << " bytes";
}

TEST(LauncherSha1, HexIsLowercaseMostSignificantNibbleFirst)
{
    uint8_t digest[20];
    for (int i = 0; i < 20; i++)
        digest[i] = static_cast<uint8_t>(i * 17);
    char hex[41];
    tirvoui_sha1_hex(digest, hex);
    EXPECT_EQ(std::string(hex), "00112233445566778899aabbccddeeff10213243");
}

TEST(LauncherHashes, Crc32AndSha256OfAbc)
{
    EXPECT_EQ(tirvoui_crc32_compute("abc", 3), 0x352441C2u);
    EXPECT_EQ(tirvoui_crc32_compute("", 0), 0u);
    uint8_t digest[32];
    tirvoui_sha256_compute("abc", 3, digest);
    std::string hex;
    for (uint8_t b : digest) {
        static const char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
