// Interrupt entry stubs of bank $00, one block each, in the routine form of the bank $C0 routines.
// During the handler the stub's call-stack frame stays under the handler's (a tail frame); both are
// popped on the way out, and the handler's result passes through unchanged.
// Threading: emulation thread only.
#include "game/bank00_v2.h"

#include "diagnostics/cpu_trace.h"
#include "game/bankc0_v2.h"
#include "runtime/cpu_state.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"
#include "runtime/translated_steps.h"

// A stub whose one instruction is JML to the handler of the same variant: 4 cycles.
static uint32_t jump_stub(CpuState *cpu, const char *name, uint32_t pc24, CpuRoutine handler)
{
    TrFrame f;
    uint32_t result = 0;
    if (tr_enter(cpu, name, pc24, &f, &result))
        return result;
    if (tr_block(cpu, pc24, 4, &result))
        return result;
    return tr_tail_jump(cpu, &f, 0xC0, handler);
}

uint32_t I_IRQ_M0X0(CpuState *cpu) { return jump_stub(cpu, "I_IRQ_M0X0", 0x00FF90, bank_C0_045F_M0X0); }
uint32_t I_IRQ_M0X1(CpuState *cpu) { return jump_stub(cpu, "I_IRQ_M0X1", 0x00FF90, bank_C0_045F_M0X1); }
uint32_t I_IRQ_M1X0(CpuState *cpu) { return jump_stub(cpu, "I_IRQ_M1X0", 0x00FF90, bank_C0_045F_M1X0); }
uint32_t I_IRQ_M1X1(CpuState *cpu) { return jump_stub(cpu, "I_IRQ_M1X1", 0x00FF90, bank_C0_045F_M1X1); }

uint32_t I_NMI_M0X0(CpuState *cpu) { return jump_stub(cpu, "I_NMI_M0X0", 0x00FFA8, bank_C0_01AD_M0X0); }
uint32_t I_NMI_M0X1(CpuState *cpu) { return jump_stub(cpu, "I_NMI_M0X1", 0x00FFA8, bank_C0_01AD_M0X1); }
uint32_t I_NMI_M1X0(CpuState *cpu) { return jump_stub(cpu, "I_NMI_M1X0", 0x00FFA8, bank_C0_01AD_M1X0); }
uint32_t I_NMI_M1X1(CpuState *cpu) { return jump_stub(cpu, "I_NMI_M1X1", 0x00FFA8, bank_C0_01AD_M1X1); }

// SEI, CLC, XCE, STZ $4200, STZ $420C, STZ $420B, JML $C0:0000: 22 cycles.
uint32_t I_RESET_M1X1(CpuState *cpu)
{
    TrFrame f;
    uint32_t result = 0;
    if (tr_enter(cpu, "I_RESET_M1X1", 0x00FF98, &f, &result))
        return result;
    if (tr_block(cpu, 0x00FF98, 22, &result))
        return result;
    // Single-flag instructions change the flag bytes; the P byte only takes the SEI and CLC bits
    // here, and the exchange shows in it when P is next rebuilt.
    cpu->i = 1;
    cpu->P |= 0x04;
    cpu->c = 0;
    cpu->P &= (uint8_t)~0x01;
    cpu->c = cpu->e;
    cpu->e = 0;
    cpu_trace_px_record(cpu, 0, 7, cpu->P, cpu->P);
    // Interrupts, HDMA and DMA off, in that order.
    cpu_write8(cpu, cpu->DB, 0x4200, 0);
    cpu_write8(cpu, cpu->DB, 0x420C, 0);
    cpu_write8(cpu, cpu->DB, 0x420B, 0);
    return tr_tail_jump(cpu, &f, 0xC0, bank_C0_0000_M1X1);
}

static uint32_t variant_of(const CpuState *cpu)
{
    return (cpu->m ? 2u : 0u) | (cpu->x ? 1u : 0u);
}

void I_IRQ(CpuState *cpu)
{
    static const CpuRoutine kStubs[4] = {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1};
    tr_alias_finish(kStubs[variant_of(cpu)](cpu), "I_IRQ");
}

void I_NMI(CpuState *cpu)
{
    static const CpuRoutine kStubs[4] = {I_NMI_M0X0, I_NMI_M0X1, I_NMI_M1X0, I_NMI_M1X1};
    tr_alias_finish(kStubs[variant_of(cpu)](cpu), "I_NMI");
}

void I_RESET(CpuState *cpu)
{
    uint32_t r = variant_of(cpu) == 3 ? I_RESET_M1X1(cpu) : interp_tier_dispatch(cpu, 0x00FF98);
    tr_alias_finish(r, "I_RESET");
}
