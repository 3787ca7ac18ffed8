// SHA-256 (FIPS 180-4), one-shot: identifies the ROM image for start-up, the program modules and the
// coverage identity. Threading: pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The compression function over one 64-byte block.
void sha256_block(uint32_t state[8], const uint8_t block[64]);
// The 32-byte big-endian digest of a buffer.
void sha256_compute(const void *data, size_t length, uint8_t out[32]);

// The same digest over bytes that arrive in pieces (a file read block by block).
struct Sha256Stream {
    uint32_t state[8];
    uint8_t pending[64];  // the bytes of the block not yet complete
    size_t pending_length;
    uint64_t total_length;
};
void sha256_stream_begin(Sha256Stream *stream);
void sha256_stream_add(Sha256Stream *stream, const void *data, size_t length);
void sha256_stream_end(Sha256Stream *stream, uint8_t out[32]);
