// Legacy per-pixel PPU renderer: draws one output row column by column, walking the BG mode's
// front-to-back list of (layer, priority) entries for each screen and fetching tilemap and character
// words afresh for every pixel. It is the slow, plain reference beside the whole-line renderer and is
// used when the render flags' bit 0 is clear. It reads the sprite line that the sprite stage built.
// Threading: emulation thread only (called from ppu_runLine).
#pragma once

#include <cstdint>

struct Ppu;

// Layer codes the resolver returns: 0-3 BG1-BG4, 4 OBJ of palettes 4-7, 5 backdrop, 6 OBJ of
// palettes 0-3 (the last never takes part in colour math).
inline constexpr int32_t kPpuLegacyBackdrop = 5;

// Draws line 1..224 into output row line-1 over the columns -extraLeft..255+extraRight (the row
// holds 256 + 2 x budget pixels, column x at pixel x + budget). The row is written only when it fits
// the bound frame buffer. Other lines are ignored.
void ppu_draw_whole_line_legacy(Ppu *ppu, int32_t line);

// Colour of column x on one screen (0 main: TM/TMW, 1 sub: TS/TSW) as three 5-bit components;
// returns the layer code of the pixel found (kPpuLegacyBackdrop and CGRAM[0] when every entry passes).
// In Mode 7 the line's plane origin must have been set up by ppu_draw_whole_line_legacy.
int32_t ppu_resolve_pixel(Ppu *ppu, int32_t x, int32_t line, int32_t screen, uint8_t *red, uint8_t *green,
                          uint8_t *blue);

// 1 when column x lies inside the window combination of a layer (0-3 BG1-BG4, 4 OBJ, 5 the colour
// window), else 0. Columns outside 0..255 are never covered by a window; other layers give 0.
int32_t ppu_window_contains(const Ppu *ppu, int32_t layer, int32_t x);

// The BG3 tilemap entry that serves as offset-per-tile entry for offset column `column`, row 0 (the
// horizontal entries) or row 1 (the vertical ones).
uint16_t ppu_read_offset(const Ppu *ppu, int32_t column, int32_t row);
