// PPU/DMA trace hooks: per-frame PPU/DMA summaries, interrupt counts and general-DMA starts, reached
// through the trace hook table (diagnostics/trace_install.h).
// Stand-in until the PPU/DMA trace rings are built: every hook records nothing.
// Threading: emulation thread only.
#pragma once

#include <cstdint>

void ppudma_frame_snapshot(uint64_t frame);
// Non-zero flag: an NMI, else an IRQ.
void ppudma_note_interrupt(int nmi_flag);
void ppudma_record_dma(uint32_t channel, uint32_t from_b_bus, uint8_t source_bank, uint16_t source_address,
                       uint8_t b_bus_register, uint32_t byte_count);
