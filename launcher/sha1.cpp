// SHA-1: the 80-round compression over 64-byte blocks, and the padding of the last block (a 0x80 byte,
// zeros, then the message length in bits, big-endian). Pure functions.
#include "launcher/sha1.h"

#include <cstring>

namespace {

// n must be within 1..31, because a shift by 32 is undefined. The calls here use 1, 5 and 30.
uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

uint32_t load_be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

void store_be32(uint8_t *p, uint32_t x)
{
    p[0] = static_cast<uint8_t>(x >> 24);
    p[1] = static_cast<uint8_t>(x >> 16);
    p[2] = static_cast<uint8_t>(x >> 8);
    p[3] = static_cast<uint8_t>(x);
}

}  // namespace

void sha1_block(uint32_t state[5], const uint8_t block[64])
{
    uint32_t w[80];
    // The first 16 words are the block read as big-endian 32-bit words. The other 64 are derived
    // from earlier words with a 1-bit rotation.
    for (int t = 0; t < 16; t++)
        w[t] = load_be32(block + 4 * t);
    for (int t = 16; t < 80; t++)
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; t++) {
        uint32_t f, k;
        // The four 20-round groups use choice, parity, majority and parity again, each with its
        // own additive constant.
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Additions wrap modulo 2^32 as uint32_t arithmetic.
        uint32_t next = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = next;
    }
    // Adds the block's result onto the running state, so a sequence of blocks chains into one
    // digest.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void tirvoui_sha1_compute(const void *data, size_t size, uint8_t out[20])
{
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    // Compresses the whole 64-byte blocks straight from the input. Only the remainder is copied.
    size_t whole = size / 64 * 64;
    for (size_t at = 0; at < whole; at += 64)
        sha1_block(state, bytes + at);
    // The tail, the 0x80 marker and the bit length: one block, or two when fewer than 9 bytes are left.
    uint8_t tail[128] = {};
    size_t rest = size - whole;
    // With size 0 nothing is copied, so a null data pointer is never read.
    if (rest)
        std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    // The 8-byte length needs bytes 56..63 of the last block. Example: 60 bytes left puts 0x80 at
    // 60 and the length at 120..127, taking two blocks. Zero bytes left puts 0x80 at 0 and takes
    // one.
    size_t tail_length = rest < 56 ? 64 : 128;
    // The length is in bits, stored high word first.
    uint64_t bits = static_cast<uint64_t>(size) * 8;
    store_be32(tail + tail_length - 8, static_cast<uint32_t>(bits >> 32));
    store_be32(tail + tail_length - 4, static_cast<uint32_t>(bits));
    for (size_t at = 0; at < tail_length; at += 64)
        sha1_block(state, tail + at);
    for (int i = 0; i < 5; i++)
        store_be32(out + 4 * i, state[i]);
}

// Each byte becomes two digits, high nibble first.
void tirvoui_sha1_hex(const uint8_t digest[20], char out[41])
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 20; i++) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    out[40] = 0;
}
