// The launcher's CRC-32 and SHA-256: one implementation serves the runtime and the launcher.
#include "launcher/launcher_hash.h"

#include "runtime/crc32.h"
#include "runtime/sha256.h"

uint32_t tirvoui_crc32_compute(const void *data, size_t size)
{
    return crc32_compute(data, size);
}

void tirvoui_sha256_compute(const void *data, size_t size, uint8_t out[32])
{
    sha256_compute(data, size, out);
}
