// PPU/DMA trace hooks, stand-in form: nothing is recorded until the rings exist.
// Threading: emulation thread only.
#include "diagnostics/ppu_dma_trace.h"

void ppudma_frame_snapshot(uint64_t) {}
void ppudma_note_interrupt(int) {}
void ppudma_record_dma(uint32_t, uint32_t, uint8_t, uint16_t, uint8_t, uint32_t) {}
