// SHA-256 as FIPS 180-4 defines it. Threading: pure functions.
#include "runtime/sha256.h"

#include <cstring>

// Hashes bytes with SHA-256 in three steps: sha256_stream_begin loads the initial state,
// sha256_stream_add keeps bytes in pending until 64 are held and compresses each full block with
// sha256_block, and sha256_stream_end pads what is left and writes the digest. A stream must be
// begun before it is added to, and ended once; ending changes the state, so a reused stream needs
// a new begin. sha256_compute runs the three steps over one buffer. K holds one constant per
// round, added in round t.
static const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Shift counts here run from 2 to 25, so neither shift reaches 32.
static uint32_t rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

void sha256_block(uint32_t state[8], const uint8_t block[64])
{
    uint32_t w[64];
    // The first 16 words are the block read big-endian: bytes 01 02 03 04 give 0x01020304.
    for (int t = 0; t < 16; t++)
        w[t] = (uint32_t)block[4 * t] << 24 | (uint32_t)block[4 * t + 1] << 16 | (uint32_t)block[4 * t + 2] << 8 |
               block[4 * t + 3];
    // The other 48 words mix earlier ones; every sum wraps modulo 2^32 through uint32_t.
    for (int t = 16; t < 64; t++) {
        uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; t++) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[t] + w[t];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the round results to the incoming state chains each block onto the ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void sha256_stream_begin(Sha256Stream *stream)
{
    static const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(stream->state, kInitial, sizeof kInitial);
    stream->pending_length = 0;
    stream->total_length = 0;
}

void sha256_stream_add(Sha256Stream *stream, const void *data, size_t length)
{
    // Returning here keeps a null data pointer with length 0 away from memcpy.
    if (length == 0)
        return;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    stream->total_length += length;
    // Filling pending first keeps block boundaries at multiples of 64 of all input so far. With 60
    // bytes pending and 10 added, 4 complete the block, it is compressed, the loop is skipped and
    // 6 bytes stay pending.
    if (stream->pending_length) {
        size_t take = 64 - stream->pending_length;
        if (take > length)
            take = length;
        std::memcpy(stream->pending + stream->pending_length, p, take);
        stream->pending_length += take;
        p += take;
        length -= take;
        if (stream->pending_length < 64)
            return;
        sha256_block(stream->state, stream->pending);
        stream->pending_length = 0;
    }
    for (; length >= 64; p += 64, length -= 64)
        sha256_block(stream->state, p);
    if (length)
        std::memcpy(stream->pending, p, length);
    // This also resets pending_length to 0 when the input ended exactly on a block.
    stream->pending_length = length;
}

void sha256_stream_end(Sha256Stream *stream, uint8_t out[32])
{
    // Padding: 0x80, zeros, and the bit length in the last 8 bytes; a tail of 56 bytes or more does not
    // leave room for the length and takes a second block.
    uint8_t tail[128] = {};
    size_t rest = stream->pending_length;
    std::memcpy(tail, stream->pending, rest);
    tail[rest] = 0x80;
    // With rest 55, 0x80 goes to byte 55 and the length to bytes 56-63: one block. With rest 56,
    // 0x80 goes to byte 56 and the length to bytes 120-127: two blocks.
    size_t tail_blocks = rest < 56 ? 1 : 2;
    // The length counts bits, so the byte total is multiplied by 8, keeping the low 64 bits.
    uint64_t bits = stream->total_length * 8;
    for (int k = 0; k < 8; k++)
        tail[64 * tail_blocks - 1 - k] = (uint8_t)(bits >> (8 * k));
    for (size_t k = 0; k < tail_blocks; k++)
        sha256_block(stream->state, tail + 64 * k);

    // Each state word goes out big-endian, word 0 first.
    for (int k = 0; k < 8; k++) {
        out[4 * k] = (uint8_t)(stream->state[k] >> 24);
        out[4 * k + 1] = (uint8_t)(stream->state[k] >> 16);
        out[4 * k + 2] = (uint8_t)(stream->state[k] >> 8);
        out[4 * k + 3] = (uint8_t)stream->state[k];
    }
}

void sha256_compute(const void *data, size_t length, uint8_t out[32])
{
    Sha256Stream stream;
    sha256_stream_begin(&stream);
    sha256_stream_add(&stream, data, length);
    sha256_stream_end(&stream, out);
}
