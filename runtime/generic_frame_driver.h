// Generic frame driver: the run_frame/draw_ppu_frame pair that runs the guest one frame at a time
// through the interpreter bridge (reset vector on the first frame, NMI at frame start, up to 64 bridge
// rounds against a one-frame deadline, IRQs when the line is up), then renders the frame line by line
// with a replay of HDMA (SimpleHdma) and the guest's IRQ handler at its V-IRQ line. A handler may use
// one frame of master clocks from its start (the draw's V-IRQ handlers one frame between them); one
// still running then is abandoned, so a guest gone wild costs a bounded amount per frame.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

struct RtlGameInfo;

enum : uint32_t {
    kFrameDriverMaxPokes = 8,
    kFrameDriverMaxRounds = 64,
    kFrameDriverTitleSize = 64,
};

struct FrameDriverPoke {
    uint32_t address;  // 24-bit guest address
    uint8_t value;
};

// Writes made before the first frame boots, and where it boots (0: the reset vector).
struct FrameDriverBootPolicy {
    FrameDriverPoke pokes[kFrameDriverMaxPokes];
    uint32_t poke_count;  // at most 8
    uint32_t entry;
};

// Replay state of one HDMA channel for one draw_ppu_frame.
struct SimpleHdma {
    const uint8_t *table;     // into work RAM or the ROM image; null: finished or off
    const uint8_t *indirect;  // indirect data pointer
    uint8_t line_counter;     // bit 7 repeat, bits 0-6 count
    uint8_t mode;             // bit 6 indirect, bits 0-2 transfer mode
    uint8_t b_register;       // low byte of $21xx
    uint8_t indirect_bank;
};

// The driver's table: title (id copied, at most 63 characters; empty keeps the last), run_frame,
// draw_ppu_frame, save_prefix "save" and reset; every other slot empty.
const RtlGameInfo *snes_generic_frame_driver_game_info(const char *id);
void snes_generic_frame_driver_run_frame();
void snes_generic_frame_driver_draw_ppu_frame();
// The next frame boots from the reset vector (or the boot policy's entry) again.
void snes_generic_frame_driver_reset();
// Copies the policy (pokes capped at 8); null clears pokes, count and entry.
void snes_generic_frame_driver_set_boot_policy(const FrameDriverBootPolicy *policy);
const FrameDriverBootPolicy *snes_generic_frame_driver_boot_policy();

// Where the guest continues next frame; 0 = boot.
uint32_t snes_generic_frame_driver_resume_pc();
// The guest executed STP: it stays stopped, frame after frame, until a console reset.
bool snes_generic_frame_driver_cpu_stopped();
void snes_generic_frame_driver_clear_stop();
// Puts the guest's resume address (24-bit; 0 = boot) and the STP state back, as a snapshot load does.
void snes_generic_frame_driver_restore_resume(uint32_t resume_pc, bool stopped);
// Bridge rounds the last run_frame used (1-64; 0 while stopped).
uint32_t snes_generic_frame_driver_last_rounds();

// The hardware's interrupt entry on g_cpu, shared by the frame drivers: P rebuilt from the flag bytes;
// in native mode the bank of resume_pc, then its high and low bytes and P pushed (bank 0, S moving
// down); then I set and D clear.
void snes_frame_driver_push_interrupt_frame(uint32_t resume_pc);

// HDMA replay for draw_ppu_frame (channel 0-7 of g_dma).
void SimpleHdma_Init(SimpleHdma *state, uint32_t channel);
void SimpleHdma_DoLine(SimpleHdma *state);
