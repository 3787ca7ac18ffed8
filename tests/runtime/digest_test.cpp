// CRC-32 and SHA-256 against the standard test vectors (including the SHA-256 padding boundaries), the
// piecewise CRC and SHA-256 forms, and a whole-file digest compared with the system's sha256sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/crc32.h"
#include "runtime/sha256.h"
#include "support/test_support.h"

namespace {

std::string hex(const uint8_t *bytes, size_t count)
{
    // Each byte becomes two lowercase digits, high nibble first, the form sha256sum prints.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t k = 0; k < count; k++) {
        text += digits[bytes[k] >> 4];
        text += digits[bytes[k] & 15];
    }
    return text;
}

std::string sha256_hex(const std::string &message)
{
    uint8_t digest[32];
    sha256_compute(message.data(), message.size(), digest);
    return hex(digest, 32);
}

TEST(Crc32, StandardVectors)
{
    // An empty input given as a null pointer gives 0.
    EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
    EXPECT_EQ(crc32_compute("abc", 3), 0x352441C2u);
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    std::string million(1000000, 'a');
    EXPECT_EQ(crc32_compute(million.data(), million.size()), 0xDC25BFBCu);
}

TEST(Crc32, PiecewiseEqualsOneShot)
{
    std::string text = "The quick brown fox jumps over the lazy dog";
    // The running register starts at 0xFFFFFFFF and is inverted once at the end, which
    // crc32_compute does by itself; pieces of 7 leave a last piece of 43 − 42 = 1 byte.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t at = 0; at < text.size(); at += 7)
        crc = crc32_update(crc, text.data() + at, std::min<size_t>(7, text.size() - at));
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0x414FA339u);
    EXPECT_EQ(crc32_compute(text.data(), text.size()), 0x414FA339u);
}

TEST(Sha256, StandardVectorsAndPaddingBoundaries)
{
    // 63, 64 and 65 bytes straddle the first block edge, and 119 and 120 do the same for a second
    // block: 119 + 9 bytes of padding fit in two blocks, 120 need three.
    struct Case {
        std::string message;
        const char *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 55 bytes fit with the length in one final block; 56 need a second one.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size() << " bytes";
}

// Pieces of every size around the block boundaries, including empty ones, give the one-shot digest.
TEST(Sha256, StreamInPiecesEqualsOneShot)
{
    std::vector<uint8_t> bytes(1000);
    for (size_t k = 0; k < bytes.size(); k++)
        bytes[k] = (uint8_t)(k * 7 + (k >> 5));
    for (size_t length : {0u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 1000u}) {
        uint8_t expected[32];
        sha256_compute(bytes.data(), length, expected);
        for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
            Sha256Stream stream;
            sha256_stream_begin(&stream);
            for (size_t at = 0; at < length; at += piece) {
                sha256_stream_add(&stream, bytes.data() + at, std::min(piece, length - at));
                // The empty add after every piece must leave the stream unchanged; at length 0 no
                // add happens, which checks begin followed directly by end.
                sha256_stream_add(&stream, nullptr, 0);
            }
            uint8_t digest[32];
            sha256_stream_end(&stream, digest);
            EXPECT_EQ(hex(digest, 32), hex(expected, 32)) << length << " bytes in pieces of " << piece;
        }
    }
}

TEST(Sha256, WholeFileDigestMatchesSha256sum)
{
    testsupport::TempDir dir;
    // 0x30123 bytes is not a multiple of 64, so the last block is partial.
    std::vector<uint8_t> image(0x30123);
    for (size_t k = 0; k < image.size(); k++)
        image[k] = (uint8_t)(k * 131 + (k >> 9));
    auto path = dir / "image.sfc";
    testsupport::write_file(path, image);

    uint8_t digest[32];
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    sha256_compute(bytes.data(), bytes.size(), digest);

    std::string command = "sha256sum '" + path.string() + "'";
    // popen can succeed even when the command is missing; then fgets reads nothing or pclose
    // returns a failing status, and both cases skip.
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        GTEST_SKIP() << "sha256sum cannot be run here";
    char line[256] = {};
    bool got = std::fgets(line, sizeof(line), pipe) != nullptr;
    int status = pclose(pipe);
    if (!got || status != 0)
        GTEST_SKIP() << "sha256sum is not available";
    // sha256sum prints the 64 hex digits before the file name, so only that prefix is compared.
    EXPECT_EQ(hex(digest, 32), std::string(line).substr(0, 64));
}

}  // namespace
