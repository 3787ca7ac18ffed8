// Content-variant selector: a bar at the top of the picture that lets the player browse the variants of the
// active variant's group (Left/Right), pick one of three profiles (Up/Down) and ask to switch (A or Start;
// B, Y or X go back to the playing variant), shown while the active variant's gate byte in work RAM has its
// expected value. It only records the request: the front end takes it and performs the switch. It keeps
// the buttons it used from the game until they are released. Nothing in this game calls it.
// Threading: emulation thread only, between frames (it reads the content-variant registry).
#pragma once

#include <cstdint>

struct SnesVariant;

// Rebuilds the group, highlights the active variant (index 0 without one) with the active profile, and
// forgets a recorded request and the withheld buttons.
void snes_variant_selector_sync();

// Once per frame with the pad word (pad 1 in bits 0..11) and work RAM (128 KiB, may be null): shows or
// hides the bar, navigates, and returns the word the game gets, less the withheld buttons and, while
// another variant than the playing one is highlighted, less every button the selector uses.
uint32_t snes_variant_selector_filter_input(uint32_t pad, const uint8_t *wram);

// When a switch was asked for: hands it over once (either out-pointer may be null) and returns 1; else 0.
int32_t snes_variant_selector_take_switch(SnesVariant **out_variant, int32_t *out_profile);

// Whether the last filter call showed the bar.
int32_t snes_variant_selector_visible();
int32_t snes_variant_selector_highlight_index();
int32_t snes_variant_selector_highlight_profile();

// Draws the bar into 0xAARRGGBB pixels (rows pitch bytes apart) of a width x height picture while it is
// visible; 2x from 512 columns on. Only columns 0..width-1 of the bar are filled.
void snes_variant_selector_draw(uint32_t *pixels, int32_t pitch, int32_t width, int32_t height);
