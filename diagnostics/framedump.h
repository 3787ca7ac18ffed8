// Frame dumps (--framedump <dir>): for every frame in a range, the work RAM with its CRC-32 and, when
// asked, the presented picture (32-bit top-down BMP) and the PPU's VRAM, CGRAM and registers.
// Switches: CORVANE_FRAMEDUMP_PIXELS exactly "1" adds the picture; CORVANE_FRAMEDUMP_VIDEO exactly "1"
// (with pixels) adds the video files; CORVANE_FRAMEDUMP_START / _END (any base) bound the range,
// inclusive (0 and 0xFFFFFFFF by default). Files that cannot be opened are skipped without a message.
// Threading: emulation (main) thread: the work-RAM callback at the end of RtlRunFrame, the picture and
// PPU dumps during presentation.
#pragma once

#include <cstdint>

struct Ppu;

// Starts frame dumping into directory (created when missing; cut to 511 characters), reads the switches
// and installs the work-RAM callback. Prints "framedump: writing to '<dir>' frames <start>..<end>".
void FrameDump_Init(const char *directory);
// The per-frame work-RAM callback: <dir>/frame_NNNNNN.json and frame_NNNNNN_wram.bin (131072 bytes).
void framedump_callback(uint64_t frame, const uint8_t *wram);
// The composed host frame: <dir>/frame_NNNNNN.bmp when pixel dumping is on and the frame is in range.
void FrameDump_Present(uint32_t frame, const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height);
// Right after FrameDump_Present: frame_NNNNNN_vram.bin, _cgram.bin and _ppu.json (pixels and video on).
void FrameDump_Ppu(uint32_t frame, Ppu *ppu);
// Stops frame dumping and forgets the settings (the callback is removed). For tests.
void FrameDump_Reset();
