// Comparison of a rendered frame with a reference capture, shared by the picture comparer tool
// (tools/piccompare) and the picture tests. Colours are compared in the console's 5-bit space (each
// 8-bit channel >> 3) and may differ by at most 1. On top of that the rows must line up: the rows where
// a picture changes from the row above (any pixel with another 5-bit value) must be the same rows in
// both, which a slip of one line shows even where the colour tolerance would hide it (a gradient that
// steps by one 5-bit level). Header-only: the tool links nothing else of ours. Single-threaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace picture {

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, rows top first
    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Rows left out of a comparison, inclusive; empty by default.
struct RowRange {
    int32_t first = 0, last = -1;
    bool covers(int32_t y) const { return y >= first && y <= last; }
};

inline int32_t channel5(uint32_t rgb, int32_t c)
{
    return static_cast<int32_t>((rgb >> (8 * c)) & 0xFF) >> 3;
}

inline bool close5(uint32_t a, uint32_t b)
{
    for (int32_t c = 0; c < 3; c++) {
        const int32_t d = channel5(a, c) - channel5(b, c);
        if (d > 1 || d < -1)
            return false;
    }
    return true;
}

inline bool equal5(uint32_t a, uint32_t b)
{
    for (int32_t c = 0; c < 3; c++)
        if (channel5(a, c) != channel5(b, c))
            return false;
    return true;
}

// Whether row y (y >= 1) has another 5-bit colour than row y - 1 anywhere.
inline bool row_changes(const Picture &p, int32_t y)
{
    for (int32_t x = 0; x < p.width; x++)
        if (!equal5(p.at(x, y), p.at(x, y - 1)))
            return true;
    return false;
}

struct Verdict {
    int32_t mismatched = 0;    // pixels farther than 1 in some 5-bit channel
    int32_t first_x = -1;      // the first of them (reading order), or -1
    int32_t first_y = -1;
    int32_t edge_row = -1;     // first row where one picture changes from the row above and the other not
    bool match() const { return mismatched == 0 && edge_row < 0; }
    // One line for a failure message ("match" when they match).
    std::string describe(const Picture &reference, const Picture &actual) const
    {
        char text[200];
        if (match())
            return "match";
        if (mismatched != 0) {
            std::snprintf(text, sizeof text, "%d pixels differ; the first at row %d, x %d: ours %06X, reference %06X",
                          mismatched, first_y, first_x, actual.at(first_x, first_y), reference.at(first_x, first_y));
        } else {
            std::snprintf(text, sizeof text, "row %d differs from the row above in %s only: the rows do not line up",
                          edge_row, row_changes(actual, edge_row) ? "our frame" : "the reference");
        }
        return text;
    }
};

// Both pictures must have the same size. Rows in `ignored` take no part, nor does the change into the
// row after them.
inline Verdict compare(const Picture &reference, const Picture &actual, RowRange ignored = {})
{
    Verdict v;
    for (int32_t y = 0; y < reference.height; y++) {
        if (ignored.covers(y))
            continue;
        for (int32_t x = 0; x < reference.width; x++) {
            if (close5(reference.at(x, y), actual.at(x, y)))
                continue;
            if (v.mismatched++ == 0)
                v.first_x = x, v.first_y = y;
        }
        if (y >= 1 && v.edge_row < 0 && !ignored.covers(y - 1) &&
            row_changes(reference, y) != row_changes(actual, y))
            v.edge_row = y;
    }
    return v;
}

// A self-checking cartridge's screen reduced to what its text shows: the most frequent colour of the first
// `height` rows stands for the backdrop, every other colour is ink (1).
inline std::vector<uint8_t> binarise(const uint32_t *pixels, int32_t width, int32_t height)
{
    std::map<uint32_t, int32_t> counts;
    for (int32_t k = 0; k < width * height; k++)
        counts[pixels[k]]++;
    uint32_t backdrop = 0;
    int32_t most = -1;
    for (const auto &[colour, count] : counts)
        if (count > most)
            backdrop = colour, most = count;
    std::vector<uint8_t> ink((size_t)width * height);
    for (int32_t k = 0; k < width * height; k++)
        ink[k] = pixels[k] != backdrop;
    return ink;
}

// Pixels where two binarised screens of width x height differ, with ours read `shift` rows lower.
inline int32_t binary_mismatches(const std::vector<uint8_t> &capture, const std::vector<uint8_t> &ours, int32_t width,
                                 int32_t height, int32_t shift)
{
    int32_t bad = 0;
    for (int32_t y = 0; y + shift < height; y++)
        for (int32_t x = 0; x < width; x++)
            bad += capture[(size_t)y * width + x] != ours[(size_t)(y + shift) * width + x];
    return bad;
}

} // namespace picture
