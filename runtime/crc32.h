// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320): snapshot guard envelopes, ROM patches and the
// host's ROM identity. The table is built on first use and never rebuilt.
// Threading: the first call must not race another first call; after that any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The table step alone: no initial or final inversion. Piecewise: start at 0xFFFFFFFF, invert the end.
uint32_t crc32_update(uint32_t crc, const void *data, size_t length);
// The standard CRC-32 of a buffer; 0 for an empty one.
uint32_t crc32_compute(const void *data, size_t length);
