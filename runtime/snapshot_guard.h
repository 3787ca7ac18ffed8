// Snapshot guard envelope ("RSGUARD"): wraps a snapshot so that only the game build named by an identity
// text accepts it, and so that damage is detected by a CRC-32 over everything before the CRC.
// Layout (little-endian): magic "RSGUARD", version 1, u64 N, 32-byte NUL-padded identity, N payload
// bytes, u32 CRC-32. Threading: pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kSnapshotGuardHeaderSize = 48,
    kSnapshotGuardOverhead = 52,
    kSnapshotGuardIdentitySize = 32,
};

// Non-null, not empty, and ending (NUL) within its first 32 bytes: 1 to 31 characters.
bool snes_snapshot_guard_identity_valid(const char *identity);
// Completes an envelope around the payload the caller wrote at offset 48. Returns the total size, or 0
// for an invalid identity, an overflowing length or a buffer too small; a null buffer asks for the size.
uint64_t snes_snapshot_guard_finish(uint8_t *buffer, uint64_t capacity, uint64_t payload_length,
                                    const char *identity);
// Checks an envelope and points at its payload. Data that is not an envelope is its own payload only
// when no identity is given.
bool snes_snapshot_guard_open(const uint8_t *data, uint64_t length, const char *identity,
                              const uint8_t **payload_out, uint64_t *payload_length_out);
