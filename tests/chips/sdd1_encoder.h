// Test-only S-DD1 encoder: the inverse of the chip's decoder, written independently from the same model
// (contexts chosen from per-plane history, a 33-state estimator per context, eight Golomb run generators
// of order 2^k shared by all contexts). Used to make compressed blocks for round trips and for the ROM of
// a synthetic S-DD1 cartridge. Never part of the product.
//
// The one subtle point: a generator's codeword sits in the stream where the decoder first asks that
// generator for a bit, but its value is known only when the run ends. The encoder therefore reserves a
// slot in stream order when a run opens and fills it when the run closes.
#pragma once

#include <cstdint>
#include <vector>

namespace sdd1enc {

// Header bits 7-6.
enum OutputType : uint8_t { kTwoPlanes = 0x00, kEightPlanes = 0x40, kFourPlanes = 0x80, kPacked = 0xC0 };

class Encoder {
  public:
    // header: output type | template (0x00, 0x10, 0x20 or 0x30).
    explicit Encoder(uint8_t header) : header_(header & 0xF0) {}

    // Compresses data (whole rows of plane pairs for the planar types). Returns the block, header first.
    std::vector<uint8_t> encode(const std::vector<uint8_t> &data)
    {
        if ((header_ & 0xC0) == kPacked)
            encode_packed(data);
        else
            encode_planar(data);
        return finish();
    }

  private:
    // Probability states: generator order, next state after a full MPS run, next after an LPS.
    struct StateRow {
        int k, mps, lps;
    };
    static const StateRow &state_row(int s)
    {
        static const StateRow rows[33] = {
            {0, 25, 25}, // 0: the starting state
            {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},   {1, 8, 6},   {1, 9, 7},
            {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12}, {3, 15, 13}, {3, 16, 14}, {3, 17, 15},
            {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19}, {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23},
            {0, 26, 1},  {1, 27, 2},  {2, 28, 4},  {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
        };
        return rows[s];
    }

    struct Slot {
        std::vector<uint8_t> bits; // codeword, first bit first
        bool filled = false;
    };
    struct OpenRun {
        int slot = -1; // -1: no run open in this generator
        int mpsSeen = 0;
    };

    void encode_bit(int plane, int bit)
    {
        const uint32_t h = history_[plane];
        auto hb = [h](int n) { return static_cast<int>((h >> n) & 1); };
        int t = 0;
        switch (header_ & 0x30) {
        case 0x00:
            t = hb(8) * 8 + hb(7) * 4 + hb(6) * 2 + hb(0);
            break;
        case 0x10:
            t = hb(8) * 8 + hb(7) * 4 + hb(0);
            break;
        case 0x20:
            t = hb(7) * 4 + hb(6) * 2 + hb(0);
            break;
        default:
            t = hb(8) * 8 + hb(7) * 4 + hb(1) * 2 + hb(0);
            break;
        }
        const int c = (plane % 2) * 16 + t;
        const StateRow &row = state_row(state_[c]);
        const int k = row.k;
        const bool lps = bit != mps_[c];

        OpenRun &run = open_[k];
        if (run.slot < 0) {
            run.slot = static_cast<int>(slots_.size());
            run.mpsSeen = 0;
            slots_.emplace_back();
        }
        bool ended = false;
        if (lps) {
            // `1` then k bits: bit j of the run length, inverted, lowest first.
            Slot &slot = slots_[run.slot];
            slot.bits.push_back(1);
            for (int j = 0; j < k; j++)
                slot.bits.push_back(((run.mpsSeen >> j) & 1) ? 0 : 1);
            slot.filled = true;
            ended = true;
        } else if (++run.mpsSeen == (1 << k)) {
            Slot &slot = slots_[run.slot];
            slot.bits.push_back(0);
            slot.filled = true;
            ended = true;
        }
        if (ended) {
            run.slot = -1;
            if (lps) {
                if (state_[c] <= 1)
                    mps_[c] ^= 1;
                state_[c] = row.lps;
            } else {
                state_[c] = row.mps;
            }
        }
        history_[plane] = (history_[plane] << 1) | static_cast<uint32_t>(bit);
    }

    void encode_planar(const std::vector<uint8_t> &data)
    {
        const int planes = (header_ & 0xC0) == kEightPlanes ? 8 : (header_ & 0xC0) == kFourPlanes ? 4 : 2;
        int pair = 0, row = 0;
        for (size_t i = 0; i < data.size(); i += 2) {
            const uint8_t even = data[i];
            const uint8_t odd = i + 1 < data.size() ? data[i + 1] : 0;
            for (int px = 7; px >= 0; px--) {
                encode_bit(pair, (even >> px) & 1);
                encode_bit(pair + 1, (odd >> px) & 1);
            }
            if (++row == 8) {
                row = 0;
                pair = (pair + 2) % planes;
            }
        }
    }

    void encode_packed(const std::vector<uint8_t> &data)
    {
        for (uint8_t byte : data)
            for (int plane = 0; plane < 8; plane++)
                encode_bit(plane, (byte >> plane) & 1);
    }

    std::vector<uint8_t> finish()
    {
        // Runs still open end as full MPS runs: the decoder never asks for their tail.
        for (Slot &slot : slots_)
            if (!slot.filled)
                slot.bits.push_back(0);
        std::vector<uint8_t> out;
        int used = 4;
        out.push_back(header_);
        for (const Slot &slot : slots_) {
            for (uint8_t b : slot.bits) {
                if (used == 8) {
                    out.push_back(0);
                    used = 0;
                }
                out.back() = static_cast<uint8_t>(out.back() | (b << (7 - used)));
                used++;
            }
        }
        return out;
    }

    uint8_t header_;
    int state_[32] = {};
    int mps_[32] = {};
    uint32_t history_[8] = {};
    OpenRun open_[8];
    std::vector<Slot> slots_;
};

inline std::vector<uint8_t> encode(uint8_t header, const std::vector<uint8_t> &data)
{
    return Encoder(header).encode(data);
}

} // namespace sdd1enc
