// Test fixture of the game module's tests: the demo machine brought up through the real runtime, frames
// run with the draw hook, and a forked child for every run, so that two runs (translated routines and
// the interpreter alone) start from the same clean process state and never share the machine.
// Single-threaded; a child only reports through the file it is handed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/guest_call_stack.h"
#include "runtime/program_module.h"
#include "support/test_support.h"

namespace demofix {

constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 224;

inline const std::vector<uint8_t> &demo_image()
{
    static const std::vector<uint8_t> image = testsupport::read_file(testsupport::cartridge_dir() / "demo.sfc");
    return image;
}

// Buttons: B Y Select Start Up Down Left Right A X L R from bit 0.
constexpr uint16_t kUp = 1 << 4, kDown = 1 << 5, kLeft = 1 << 6, kRight = 1 << 7, kA = 1 << 8;

// The pad script of the 600-frame demo runs (which reset the console at frame 400).
inline uint16_t scripted_pad(int32_t frame)
{
    uint16_t pad = 0;
    if (frame >= 60 && frame < 150)
        pad |= kRight;
    if (frame >= 100 && frame < 200)
        pad |= kDown;
    if (frame >= 220 && frame < 330)
        pad |= kLeft | kUp;
    // A: single presses, a held press and a press right after the reset.
    for (int32_t press : {180, 185, 240, 241, 242, 430, 520})
        if (frame == press)
            pad |= kA;
    if (frame >= 300 && frame < 310)
        pad |= kA;
    if (frame >= 450 && frame < 560)
        pad |= kRight | kDown;  // into the corner: the move is clamped there
    return pad;
}

// Brings the machine up over the image (registering the generic frame driver first).
inline bool boot(const std::vector<uint8_t> &image)
{
    RtlRegisterGame(snes_generic_frame_driver_game_info("voltaris"));
    return !image.empty() && SnesInit(image.data(), image.size()) != nullptr;
}

// One frame with the host's order: the guest part, then the picture.
inline void run_frame(uint16_t pad, std::vector<uint32_t> *pixels)
{
    RtlRunFrame(pad);
    pixels->assign((size_t)kWidth * kHeight, 0);
    PpuBeginDrawing(g_ppu, pixels->data(), kWidth * 4, 1);
    PpuBindFrameBufferSize(g_ppu, pixels->data(), pixels->size() * sizeof(uint32_t));
    g_rtl_game_info->draw_ppu_frame();
}

inline uint64_t fnv64(const void *data, size_t length)
{
    return rtl_fnv1a64(static_cast<const uint8_t *>(data), length);
}

// Calls by name in the runtime's stack-balance table: how often a translated routine left its frame.
inline uint32_t routine_calls(const char *name)
{
    uint32_t calls = 0;
    for (const StackBalRow &row : g_stackbal)
        if (row.name && !std::strcmp(row.name, name))
            calls += row.calls + row.yields;
    return calls;
}

// Forked runs and their record files (test support).
using testsupport::in_child;
using testsupport::read_records;

// The registers that both kinds of code must agree on (clocks and cycle counts are charged differently
// by design; the open-bus byte follows the opcode fetches only the interpreter makes).
struct Registers {
    uint16_t a, x, y, s, d;
    uint8_t db, pb, p, m, xf, e, n, v, z, c, i, dflag;
    bool operator==(const Registers &) const = default;
};

inline Registers registers_of(const CpuState &cpu)
{
    return Registers{cpu.A, cpu.X, cpu.Y, cpu.S, cpu.D, cpu.DB, cpu.PB, cpu.P, cpu.m,
                     cpu.x, cpu.e, cpu.n, cpu.v, cpu.z, cpu.c, cpu.i, cpu.d};
}

inline void PrintTo(const Registers &r, std::ostream *os)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m%u x%u e%u n%u v%u z%u c%u i%u d%u", r.a,
                  r.x, r.y, r.s, r.d, r.db, r.pb, r.p, r.m, r.xf, r.e, r.n, r.v, r.z, r.c, r.i, r.dflag);
    *os << text;
}

}  // namespace demofix
