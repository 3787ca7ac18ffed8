// Overlay drawing: the software routines with which the in-game overlays draw their panels into plain
// 0xAARRGGBB pixel arrays (rectangles, discs, 8x8 text, pad-button icons), the blitters with which the
// host lays those panels, the OSD and the frozen game frame into its own frame buffer, and the 8x8 fonts.
// Stateless: every routine works only on the buffers it is given. Any thread, one buffer per thread.
//
// Overlay images: an overlay keeps its finished picture in a static array of packed 0xAARRGGBB rows. Its
// producing function takes three out-parameters (pixels, width, height), each of which may be null, and
// returns 1 with all three filled when there is something to show, else 0 with a null pointer and zero
// sizes. The pixels stay valid until that function is called again; the host only reads them.
#pragma once

#include <cstdint>

// The public-domain font8x8 "basic" glyphs for the codes 32 ('space') to 126 ('~'): 8 row bytes per glyph,
// top row first, bit 0 of a row the leftmost pixel.
constexpr int32_t kFont8x8First = 32;
constexpr int32_t kFont8x8Count = 95;
extern const uint8_t FONT8X8[kFont8x8Count][8];

// The panels' font: codes 32 to 90 (space to 'Z'), the first 59 glyphs of FONT8X8 (the same storage).
constexpr int32_t kFont8Count = 59;
extern const uint8_t (*const FONT8)[8];

// ---- drawing into a packed target (pixels, width, height) ---------------------------------------------
// Every pixel outside 0 <= x < width, 0 <= y < height is skipped, so shapes may straddle any edge.
// Colours are stored as given, alpha included.

// Fills the rectangle; w or h below 1 draws nothing.
void snes_ovl_fill_rect(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h,
                        uint32_t colour);
// One-pixel outline of the rectangle; w or h below 1 draws nothing.
void snes_ovl_stroke_rect(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w,
                          int32_t h, uint32_t colour);
// Every pixel (cx+dx, cy+dy) with dx*dx + dy*dy <= r*r; r below 0 draws nothing.
void snes_ovl_fill_disc(uint32_t *pixels, int32_t width, int32_t height, int32_t cx, int32_t cy, int32_t r,
                        uint32_t colour);
// One 8-row glyph, each set bit a scale x scale block at (x + column*scale, y + row*scale); scale below 1
// draws nothing.
void snes_ovl_draw_glyph(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                         const uint8_t glyph[8], uint32_t colour, int32_t scale);
// One FONT8 glyph: 'a'..'z' as their capitals, 32..90 as themselves, any other code as '?'.
void snes_ovl_draw_char(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, int32_t character,
                        uint32_t colour, int32_t scale);
// Each byte of the text through snes_ovl_draw_char, the pen moving 8*scale pixels right per character;
// no line breaks; a null text draws nothing.
void snes_ovl_draw_text(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, const char *text,
                        uint32_t colour, int32_t scale);
// A round pad-button icon in the 19 x 19 box at (x, y): a one-pixel ring of the colour (radius 9 around
// (x+9, y+9)), dark inside, the character's FONT8 glyph at (x+5, y+5) in the colour.
void snes_ovl_draw_button(uint32_t *pixels, int32_t width, int32_t height, int32_t x, int32_t y, int32_t character,
                          uint32_t colour);

// ---- host side: destination (pixels, stride in bytes, width, height) -----------------------------------
// The destination's rows may be padded; a blit's source is always packed (stride = its width).

// Nearest-neighbour scale of the whole source over the whole destination. Nothing when a pointer is null
// or a stride or size is not positive.
void snes_ovl_upscale_frame(uint32_t *dst, int32_t dst_stride, int32_t dst_width, int32_t dst_height,
                            const uint32_t *src, int32_t src_stride, int32_t src_width, int32_t src_height);
// Nearest-neighbour scale of the source into the rectangle (x, y, w, h), clipped to the destination and
// alpha-blended: alpha 0 keeps the destination, 255 stores the source word, anything between mixes each
// colour channel and stores alpha 255. Nothing when a pointer is null or a size is not positive.
void snes_ovl_blit_panel_rect(uint32_t *dst, int32_t dst_stride, int32_t dst_width, int32_t dst_height,
                              const uint32_t *src, int32_t src_width, int32_t src_height, int32_t x, int32_t y,
                              int32_t w, int32_t h);
// The source scaled to the largest size of its own aspect that fits the destination, centred, through
// snes_ovl_blit_panel_rect.
void snes_ovl_blit_panel(uint32_t *dst, int32_t dst_stride, int32_t dst_width, int32_t dst_height,
                         const uint32_t *src, int32_t src_width, int32_t src_height);
