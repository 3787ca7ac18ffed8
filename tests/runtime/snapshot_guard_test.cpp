// Snapshot guard envelope: identity validity, size queries and capacity, the byte layout, and refusal of
// every damaged byte and of a different identity; data that is not an envelope.
#include "runtime/snapshot_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/crc32.h"

namespace {

const char *kIdentity = "voltaris-demo-1";

// Places the payload after the header in a buffer of payload size plus overhead. Finish fills in
// the header and trailer and returns the total size.
std::vector<uint8_t> make_envelope(const std::vector<uint8_t> &payload, const char *identity)
{
    std::vector<uint8_t> buffer(payload.size() + kSnapshotGuardOverhead);
    std::memcpy(buffer.data() + kSnapshotGuardHeaderSize, payload.data(), payload.size());
    uint64_t total = snes_snapshot_guard_finish(buffer.data(), buffer.size(), payload.size(), identity);
    EXPECT_EQ(total, buffer.size());
    return buffer;
}

TEST(SnapshotGuard, IdentityValidity)
{
    EXPECT_TRUE(snes_snapshot_guard_identity_valid("a"));
    // 31 characters plus their NUL fill exactly 32 bytes.
    EXPECT_TRUE(snes_snapshot_guard_identity_valid(std::string(31, 'x').c_str()));
    std::string thirty_two(40, 'x');  // no NUL within its first 32 bytes
    EXPECT_FALSE(snes_snapshot_guard_identity_valid(thirty_two.c_str()));
    EXPECT_FALSE(snes_snapshot_guard_identity_valid(""));
    EXPECT_FALSE(snes_snapshot_guard_identity_valid(nullptr));
}

TEST(SnapshotGuard, FinishSizesAndLayout)
{
    // With a null buffer, finish only reports the size: 1000 + 52 overhead = 1052. An invalid
    // identity gives 0.
    EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 1000, kIdentity), 1052u);
    EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 1000, ""), 0u);
    // UINT64_MAX - 51 plus 52 overflows and is refused with 0. UINT64_MAX - 52 reaches exactly
    // UINT64_MAX.
    EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, UINT64_MAX - 51, kIdentity), 0u);
    EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, UINT64_MAX - 52, kIdentity), UINT64_MAX);
    std::vector<uint8_t> small(60);
    // 60 bytes cannot hold 9 + 52 = 61, so finish writes nothing and returns 0.
    EXPECT_EQ(snes_snapshot_guard_finish(small.data(), small.size(), 9, kIdentity), 0u);

    std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
    std::vector<uint8_t> envelope = make_envelope(payload, kIdentity);
    // The layout is an 8-byte magic, then the payload length little-endian at 8 to 15, then the
    // NUL-terminated identity from 16. The payload follows at 48, and a little-endian CRC-32 of
    // the first 53 bytes sits at 53 to 56.
    EXPECT_EQ(std::memcmp(envelope.data(), "RSGUARD\x01", 8), 0);
    EXPECT_EQ(envelope[8], 5);
    for (int k = 9; k < 16; k++)
        EXPECT_EQ(envelope[k], 0);
    EXPECT_EQ(std::memcmp(envelope.data() + 16, kIdentity, std::strlen(kIdentity)), 0);
    EXPECT_EQ(envelope[16 + std::strlen(kIdentity)], 0);
    uint32_t crc = crc32_compute(envelope.data(), 48 + 5);
    uint32_t stored = envelope[53] | envelope[54] << 8 | envelope[55] << 16 | (uint32_t)envelope[56] << 24;
    EXPECT_EQ(stored, crc);
}

TEST(SnapshotGuard, OpenAcceptsOnlyTheIntactEnvelopeOfItsIdentity)
{
    std::vector<uint8_t> payload(200);
    for (size_t k = 0; k < payload.size(); k++)
        payload[k] = (uint8_t)(k * 7);
    std::vector<uint8_t> envelope = make_envelope(payload, kIdentity);

    const uint8_t *out = nullptr;
    uint64_t out_length = 0;
    ASSERT_TRUE(snes_snapshot_guard_open(envelope.data(), envelope.size(), kIdentity, &out, &out_length));
    EXPECT_EQ(out, envelope.data() + 48);
    EXPECT_EQ(out_length, payload.size());
    EXPECT_EQ(std::memcmp(out, payload.data(), payload.size()), 0);

    // Every single-bit flip is refused, whether it lands in the magic, length, identity, payload
    // or CRC.
    for (size_t k = 0; k < envelope.size(); k++) {
        std::vector<uint8_t> damaged = envelope;
        damaged[k] ^= 0x01;
        EXPECT_FALSE(snes_snapshot_guard_open(damaged.data(), damaged.size(), kIdentity, &out, &out_length))
            << "byte " << k;
    }
    EXPECT_FALSE(snes_snapshot_guard_open(envelope.data(), envelope.size(), "voltaris-demo-2", &out, &out_length));
    EXPECT_FALSE(snes_snapshot_guard_open(envelope.data(), envelope.size(), nullptr, &out, &out_length));
    // An envelope one byte short, and a 40-byte one shorter than the 48-byte header, are both
    // refused.
    EXPECT_FALSE(snes_snapshot_guard_open(envelope.data(), envelope.size() - 1, kIdentity, &out, &out_length));
    EXPECT_FALSE(snes_snapshot_guard_open(envelope.data(), 40, kIdentity, &out, &out_length));
    EXPECT_FALSE(snes_snapshot_guard_open(nullptr, 10, nullptr, &out, &out_length));
    EXPECT_FALSE(snes_snapshot_guard_open(envelope.data(), envelope.size(), kIdentity, nullptr, &out_length));
}

TEST(SnapshotGuard, PlainDataIsItsOwnPayloadOnlyWithoutIdentity)
{
    const uint8_t data[5] = {'S', 'L', 'T', 'R', 0};
    const uint8_t *out = nullptr;
    uint64_t out_length = 0;
    // Data not starting with the magic is returned as its own payload, but only when no identity
    // is asked for.
    ASSERT_TRUE(snes_snapshot_guard_open(data, sizeof(data), nullptr, &out, &out_length));
    EXPECT_EQ(out, data);
    EXPECT_EQ(out_length, 5u);
    EXPECT_FALSE(snes_snapshot_guard_open(data, sizeof(data), kIdentity, &out, &out_length));
}

}  // namespace
