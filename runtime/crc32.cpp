// CRC-32, table-driven. Threading: see the header.
#include "runtime/crc32.h"

// Built once, on first use, by build_table; each entry is eight reflected CRC-32 steps of its byte
// under polynomial 0xEDB88320.
static uint32_t s_table[256];
static bool s_table_ready = false;

static void build_table()
{
    if (s_table_ready)
        return;
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_table[n] = c;
    }
    s_table_ready = true;
}

// Takes and returns the raw register with no pre- or post-inversion, so chunks can be chained.
uint32_t crc32_update(uint32_t crc, const void *data, size_t length)
{
    build_table();
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t k = 0; k < length; k++)
        crc = s_table[(crc ^ p[k]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t crc32_compute(const void *data, size_t length)
{
    build_table();
    // An empty input returns 0, which the full formula also gives: 0xFFFFFFFF xor 0xFFFFFFFF.
    if (length == 0)
        return 0;
    return crc32_update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}
