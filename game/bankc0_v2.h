// Translated routines of bank $C0 and their width-selecting aliases, built from the steps of
// runtime/translated_steps.h. The interrupt stubs of bank $00 jump into them.
// Threading: emulation thread only; the routines keep nothing between activations.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

// ---- routines (results: 0 normal return, N > 0 skip count, or a yield passed upward) ----
uint32_t bank_C0_0000_M1X1(CpuState *cpu);
uint32_t bank_C0_015B_M0X0(CpuState *cpu);
uint32_t bank_C0_01AD_M0X0(CpuState *cpu);
uint32_t bank_C0_01AD_M0X1(CpuState *cpu);
uint32_t bank_C0_01AD_M1X0(CpuState *cpu);
uint32_t bank_C0_01AD_M1X1(CpuState *cpu);
uint32_t bank_C0_045F_M0X0(CpuState *cpu);
uint32_t bank_C0_045F_M0X1(CpuState *cpu);
uint32_t bank_C0_045F_M1X0(CpuState *cpu);
uint32_t bank_C0_045F_M1X1(CpuState *cpu);
uint32_t bank_C0_2BC8_M1X1(CpuState *cpu);
uint32_t bank_C0_315A_M1X1(CpuState *cpu);
uint32_t bank_C0_39C7_M1X1(CpuState *cpu);
uint32_t bank_C0_39EB_M1X1(CpuState *cpu);

// ---- width-selecting aliases: run the variant of the live m and x; a non-zero result aborts ----
void bank_C0_0000(CpuState *cpu);
void bank_C0_015B(CpuState *cpu);
void bank_C0_01AD(CpuState *cpu);
void bank_C0_045F(CpuState *cpu);
void bank_C0_2BC8(CpuState *cpu);
void bank_C0_315A(CpuState *cpu);
void bank_C0_39C7(CpuState *cpu);
void bank_C0_39EB(CpuState *cpu);
