// Colour LUT: turns the console's 15-bit colours into display colours that imitate a kind of television
// screen. For a chosen screen kind it builds, once, a 32,768-entry table from a colorimetric model
// (source phosphor primaries and white point, the screen's gamma, a peak scale and a black level,
// converted to sRGB) and maps buffers of 32-bit XRGB pixels through it. It reads no PPU state; nothing
// in this build calls it. Threading: one thread builds and maps; there is no lock.
#pragma once

#include <cstddef>
#include <cstdint>

// Screen kinds by number.
enum SnesColorLutKind : int32_t {
    kSnesColorLutRaw = 0, // no table: pixels pass unchanged
    kSnesColorLutCrt = 1,
    kSnesColorLutComposite = 2,
    kSnesColorLutTrinitron = 3,
};

// 1 and the kind for "raw", "crt", "composite" or "trinitron" (exact, lower case); 0 for null or any
// other text (kind left untouched).
int32_t snes_color_lut_kind_from_name(const char *name, int32_t *kind);
// Display name of a kind ("Raw", "CRT", "Composite", "Trinitron"); kinds outside 0-3 give "Raw".
const char *snes_color_lut_kind_name(int32_t kind);

// Deactivates, then: kind 0 returns 0; a kind outside 1-3 returns -1; otherwise builds the table and
// returns 1 with mapping active, or -1 when the table cannot be allocated (left inactive).
int32_t snes_color_lut_setup_kind(int32_t kind);
// Takes the kind from CORVANE_SCREEN: unset, empty, "raw" or any unknown text returns 0 and changes
// nothing; "crt", "composite" or "trinitron" builds that kind like snes_color_lut_setup_kind and
// returns 1, or 0 when the build fails.
int32_t snes_color_lut_setup();
// 1 while a built table is applied by snes_color_lut_map.
int32_t snes_color_lut_active();

// Maps count 32-bit XRGB pixels from src to dst (the same buffer is allowed): each pixel's red, green
// and blue are replaced from the table, indexed by the top five bits of each; bits 24-31 are kept.
// While inactive the pixels are copied unchanged.
void snes_color_lut_map(const uint32_t *src, uint32_t *dst, size_t count);

// Tests only: forgets the table (freeing it) and deactivates, so that the next build allocates again
// through `allocate` (null: the ordinary allocator). Lets a test make that allocation fail.
void snes_color_lut_reset_for_test(void *(*allocate)(size_t bytes));
