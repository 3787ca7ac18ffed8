// The scene of the frame drivers' line-timing tests: the backdrop alone on the main screen, HDMA
// channel 0 aimed at INIDISP with its table at $7E:1000, and one frame drawn through a driver's draw
// hook into a 256x224 buffer. Header-only, for tests/runtime. Single-threaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"

namespace linetiming {

constexpr uint32_t kGreen = 0x00FF00u, kRed = 0xFF0000u;
constexpr uint16_t kGreen15 = 0x03E0; // the backdrop's CGRAM colour

// Channel 0: direct mode 0 (one byte a line) to INIDISP from the table, copied to $7E:1000. The caller
// enables the channel its driver's way.
inline void aim_channel0_at_inidisp(const std::vector<uint8_t> &table)
{
    DmaChannel &ch = g_dma->channel[0];
    ch.aBank = 0x7E;
    ch.aAdr = 0x1000;
    ch.bAdr = 0x00;
    ch.mode = 0;
    ch.indirect = 0;
    std::memcpy(g_ram + 0x1000, table.data(), table.size());
}

// A green backdrop and nothing else on the main screen, display on.
inline void green_backdrop_alone()
{
    ppu_write(g_ppu, 0x2121, 0x00);
    ppu_write(g_ppu, 0x2122, kGreen15 & 0xFF);
    ppu_write(g_ppu, 0x2122, kGreen15 >> 8);
    ppu_write(g_ppu, 0x212C, 0x00);
    ppu_write(g_ppu, 0x2100, 0x0F);
}

inline std::vector<uint32_t> draw_frame(void (*draw)())
{
    std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEFu);
    PpuBeginDrawing(g_ppu, pixels.data(), 256 * 4, kPpuRenderWholeLine);
    PpuBindFrameBufferSize(g_ppu, pixels.data(), pixels.size() * 4);
    draw();
    PpuBindFrameBufferSize(g_ppu, nullptr, 0);
    return pixels;
}

// Rows before first_lit black (forced blank), then green, then red from first_red on (224: never).
inline void expect_rows(const std::vector<uint32_t> &pixels, int32_t first_lit, int32_t first_red)
{
    for (int32_t row = 0; row < 224; row++) {
        const uint32_t want = row < first_lit ? 0u : (row < first_red ? kGreen : kRed);
        ASSERT_EQ(pixels[(size_t)row * 256] & 0xFFFFFF, want) << "row " << row << " (line " << row + 1 << ")";
    }
}

} // namespace linetiming
