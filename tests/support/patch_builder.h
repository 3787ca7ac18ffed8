// Builders of small ROM patches for the tests: BPS patches from a list of actions (with correct or chosen
// size fields and checksums) and IPS or IPS32 patches from a list of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/crc32.h"

namespace patchbuild {

// The BPS variable-length number.
inline void put_number(std::vector<uint8_t> &v, uint64_t data)
{
    for (;;) {
        uint8_t x = data & 0x7F;
        data >>= 7;
        if (data == 0) {
            v.push_back(0x80 | x);
            return;
        }
        v.push_back(x);
        data--;
    }
}

inline void put_le32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

struct BpsBuilder {
    std::vector<uint8_t> actions;
    void source_read(uint64_t length) { put_number(actions, (length - 1) << 2 | 0); }
    void target_read(const std::string &bytes)
    {
        put_number(actions, (bytes.size() - 1) << 2 | 1);
        actions.insert(actions.end(), bytes.begin(), bytes.end());
    }
    void source_copy(uint64_t length, int64_t relative)
    {
        put_number(actions, (length - 1) << 2 | 2);
        put_number(actions, static_cast<uint64_t>(relative < 0 ? -relative : relative) << 1 | (relative < 0));
    }
    void target_copy(uint64_t length, int64_t relative)
    {
        put_number(actions, (length - 1) << 2 | 3);
        put_number(actions, static_cast<uint64_t>(relative < 0 ? -relative : relative) << 1 | (relative < 0));
    }
    // The patch with the sizes, metadata and checksums of source and target (a size field of UINT64_MAX
    // takes the real size).
    std::vector<uint8_t> build(const std::string &source, const std::string &target, const std::string &meta = "",
                               uint64_t source_size_field = UINT64_MAX, uint64_t target_size_field = UINT64_MAX) const
    {
        std::vector<uint8_t> p = {'B', 'P', 'S', '1'};
        put_number(p, source_size_field == UINT64_MAX ? source.size() : source_size_field);
        put_number(p, target_size_field == UINT64_MAX ? target.size() : target_size_field);
        put_number(p, meta.size());
        p.insert(p.end(), meta.begin(), meta.end());
        p.insert(p.end(), actions.begin(), actions.end());
        put_le32(p, crc32_compute(source.data(), source.size()));
        put_le32(p, crc32_compute(target.data(), target.size()));
        put_le32(p, crc32_compute(p.data(), p.size()));
        return p;
    }
};

// Rewrites the last four bytes with the CRC-32 of everything before them, so that a changed patch still
// passes its own checksum and reaches the checks behind it.
inline void refresh_bps_patch_crc(std::vector<uint8_t> &patch)
{
    if (patch.size() < 4)
        return;
    uint32_t crc = crc32_compute(patch.data(), patch.size() - 4);
    for (int i = 0; i < 4; i++)
        patch[patch.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// One to four random edits of a patch (flipped bits, replaced, inserted and removed bytes, a cut); a BPS
// patch then gets its own checksum refreshed three times in four, so that the edits reach the sizes and
// the actions behind it.
template <typename Rng> void mutate(std::vector<uint8_t> &patch, Rng &rng, bool is_bps)
{
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; e++) {
        size_t at = rng() % (patch.size() + 1);
        switch (rng() % 5) {
        case 0:
        case 1:
            if (at < patch.size())
                patch[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 2:
            if (at < patch.size())
                patch[at] = static_cast<uint8_t>(rng());
            break;
        case 3:
            patch.insert(patch.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(rng()));
            break;
        default:
            if (at < patch.size())
                patch.resize(at);
            break;
        }
    }
    if (is_bps && rng() % 4 != 0)
        refresh_bps_patch_crc(patch);
}

// IPS by default ("PATCH", 3-byte offsets, "EOF"); IpsBuilder::ips32() gives "IPS32" with 4-byte offsets
// and "EEOF".
struct IpsBuilder {
    std::vector<uint8_t> bytes = {'P', 'A', 'T', 'C', 'H'};
    bool wide = false;
    static IpsBuilder ips32()
    {
        IpsBuilder b;
        b.bytes = {'I', 'P', 'S', '3', '2'};
        b.wide = true;
        return b;
    }
    void offset(uint32_t at)
    {
        if (wide)
            bytes.push_back(static_cast<uint8_t>(at >> 24));
        bytes.push_back(static_cast<uint8_t>(at >> 16));
        bytes.push_back(static_cast<uint8_t>(at >> 8));
        bytes.push_back(static_cast<uint8_t>(at));
    }
    void be16(uint32_t x)
    {
        bytes.push_back(static_cast<uint8_t>(x >> 8));
        bytes.push_back(static_cast<uint8_t>(x));
    }
    IpsBuilder &data(uint32_t at, const std::vector<uint8_t> &payload)
    {
        offset(at);
        be16(static_cast<uint32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    IpsBuilder &run(uint32_t at, uint32_t count, uint8_t value)
    {
        offset(at);
        be16(0);
        be16(count);
        bytes.push_back(value);
        return *this;
    }
    IpsBuilder &eof()
    {
        if (wide)
            bytes.push_back('E');
        bytes.insert(bytes.end(), {'E', 'O', 'F'});
        return *this;
    }
    // "EOF" and a 3-byte length (the truncation extension some IPS writers add).
    IpsBuilder &eof(uint32_t cut)
    {
        eof();
        bytes.push_back(static_cast<uint8_t>(cut >> 16));
        bytes.push_back(static_cast<uint8_t>(cut >> 8));
        bytes.push_back(static_cast<uint8_t>(cut));
        return *this;
    }
};

}  // namespace patchbuild
