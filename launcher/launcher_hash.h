// The launcher's hash functions: CRC-32 and SHA-256 over a buffer (the runtime's, under the launcher's
// names) beside the launcher's own SHA-1 (launcher/sha1.h). Threading: pure functions; CRC-32 builds its
// table on the first call, which must not race another first call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/sha1.h"

// CRC-32 as IEEE 802.3 defines it (reflected, polynomial 0xEDB88320); 0 for size 0.
uint32_t tirvoui_crc32_compute(const void *data, size_t size);
// The 32-byte SHA-256 digest (FIPS 180-4).
void tirvoui_sha256_compute(const void *data, size_t size, uint8_t out[32]);
