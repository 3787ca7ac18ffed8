// SHA-1 (FIPS 180-4) for the launcher: identifies game files and patches against the hexadecimal digests
// a descriptor expects, and names the patched-ROM cache files. Threading: pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The compression function over one 64-byte block.
void sha1_block(uint32_t state[5], const uint8_t block[64]);
// The 20-byte digest of size bytes at data (data may be null when size is 0).
void tirvoui_sha1_compute(const void *data, size_t size, uint8_t out[20]);
// The digest as 40 lowercase hexadecimal digits and a terminating zero.
void tirvoui_sha1_hex(const uint8_t digest[20], char out[41]);
