// Interrupt entry stubs of bank $00: the translated forms of the code behind the IRQ ($00:FF90), reset
// ($00:FF98) and NMI ($00:FFA8) vectors. The IRQ and NMI stubs tail-jump into the bank $C0 handler of
// their own width variant; the reset stub enters native mode, stops interrupts and DMA, and tail-jumps
// to the reset code. Threading: emulation thread only.
#pragma once

#include <cstdint>

struct CpuState;

uint32_t I_IRQ_M0X0(CpuState *cpu);
uint32_t I_IRQ_M0X1(CpuState *cpu);
uint32_t I_IRQ_M1X0(CpuState *cpu);
uint32_t I_IRQ_M1X1(CpuState *cpu);
uint32_t I_RESET_M1X1(CpuState *cpu);
uint32_t I_NMI_M0X0(CpuState *cpu);
uint32_t I_NMI_M0X1(CpuState *cpu);
uint32_t I_NMI_M1X0(CpuState *cpu);
uint32_t I_NMI_M1X1(CpuState *cpu);

// Width-selecting aliases; a result other than 0 is reported and the process aborts.
void I_IRQ(CpuState *cpu);
void I_NMI(CpuState *cpu);
void I_RESET(CpuState *cpu);
