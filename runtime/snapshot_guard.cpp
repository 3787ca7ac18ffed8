// Snapshot guard envelope. Threading: pure functions.
#include "runtime/snapshot_guard.h"

#include <cstring>

#include "runtime/crc32.h"

// The seven magic bytes carry no NUL; with the version byte at offset 7 they fill the first 8
// header bytes, followed by the u64 payload length at 8 and the identity field at 16.
static const uint8_t kMagic[7] = {'R', 'S', 'G', 'U', 'A', 'R', 'D'};
static const uint8_t kVersion = 0x01;

bool snes_snapshot_guard_identity_valid(const char *identity)
{
    if (!identity || identity[0] == '\0')
        return false;
    // Starts at 1 because identity[0] is already known to be non-empty. A NUL at positions 1 to 31
    // means 1 to 31 characters, so the text and at least one padding NUL fit the 32-byte field.
    // "abc" stops at k = 3 and passes; 32 characters with no NUL fail.
    for (uint32_t k = 1; k < kSnapshotGuardIdentitySize; k++)
        if (identity[k] == '\0')
            return true;
    return false;
}

// Callers first pass the identity through snes_snapshot_guard_identity_valid, so strlen is at most
// 31 and the copy stays inside the field. The zero fill makes two fields comparable byte for byte
// with memcmp.
static void identity_field(const char *identity, uint8_t field[kSnapshotGuardIdentitySize])
{
    std::memset(field, 0, kSnapshotGuardIdentitySize);
    std::memcpy(field, identity, std::strlen(identity));
}

// Writes the low byte first whatever the host order, so envelopes read the same on any machine.
static void put_le(uint8_t *p, uint64_t value, int bytes)
{
    for (int k = 0; k < bytes; k++)
        p[k] = (uint8_t)(value >> (8 * k));
}

static uint64_t get_le(const uint8_t *p, int bytes)
{
    uint64_t value = 0;
    for (int k = 0; k < bytes; k++)
        value |= (uint64_t)p[k] << (8 * k);
    return value;
}

uint64_t snes_snapshot_guard_finish(uint8_t *buffer, uint64_t capacity, uint64_t payload_length,
                                    const char *identity)
{
    if (!snes_snapshot_guard_identity_valid(identity))
        return 0;
    // Refuses a payload length whose sum with the 52 bytes of overhead would wrap around.
    if (payload_length > UINT64_MAX - kSnapshotGuardOverhead)
        return 0;
    uint64_t total = payload_length + kSnapshotGuardOverhead;
    // A size query succeeds before capacity is looked at.
    if (!buffer)
        return total;
    if (capacity < total)
        return 0;
    std::memcpy(buffer, kMagic, sizeof(kMagic));
    buffer[7] = kVersion;
    put_le(buffer + 8, payload_length, 8);
    identity_field(identity, buffer + 16);
    // The CRC covers the magic, version, length, identity and payload. For a 100-byte payload it
    // is computed over 148 bytes, stored at offsets 148 to 151, and 152 is returned.
    uint32_t crc = crc32_compute(buffer, (size_t)(kSnapshotGuardHeaderSize + payload_length));
    put_le(buffer + kSnapshotGuardHeaderSize + payload_length, crc, 4);
    return total;
}

bool snes_snapshot_guard_open(const uint8_t *data, uint64_t length, const char *identity,
                              const uint8_t **payload_out, uint64_t *payload_length_out)
{
    if (!data || !payload_out || !payload_length_out)
        return false;
    // Data shorter than 8 bytes, or without the magic and version, is treated as a bare snapshot.
    bool envelope = length >= 8 && std::memcmp(data, kMagic, sizeof(kMagic)) == 0 && data[7] == kVersion;
    if (!envelope) {
        // When an identity is given, an envelope is required.
        if (identity)
            return false;
        *payload_out = data;
        *payload_length_out = length;
        return true;
    }
    // An envelope is refused without a valid identity, so a null identity cannot open one.
    if (!snes_snapshot_guard_identity_valid(identity) || length < kSnapshotGuardOverhead)
        return false;
    uint64_t payload_length = get_le(data + 8, 8);
    // The stored length must match exactly what the buffer holds, which refuses both truncated
    // data and extra bytes after the CRC.
    if (payload_length != length - kSnapshotGuardOverhead)
        return false;
    uint8_t field[kSnapshotGuardIdentitySize];
    identity_field(identity, field);
    if (std::memcmp(data + 16, field, sizeof(field)) != 0)
        return false;
    // The CRC is read from the last four bytes and checked over everything before them.
    uint32_t stored = (uint32_t)get_le(data + length - 4, 4);
    if (stored != crc32_compute(data, (size_t)(length - 4)))
        return false;
    *payload_out = data + kSnapshotGuardHeaderSize;
    *payload_length_out = payload_length;
    return true;
}
