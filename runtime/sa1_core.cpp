// The SA-1's 65816 core: the runtime's interpreter core behind the SA-1 chip's core table, and the chip's
// instructions reported to the coverage capture. Installed at bring-up, before a cartridge loads.
// Threading: the install on the main thread; the slots on the emulation thread.
#include "chips/sa1.h"
#include "runtime/common_rtl.h"
#include "runtime/interp816.h"
#include "runtime/tier2_capture.h"

static_assert(kSa1CoreBlockSize == kInterp816SaveBlockSize, "the SA-1 save block holds the core's block");

// The chip holds the core as an opaque Sa1Core; it is the interpreter's own record.
static Interp816 *interp(Sa1Core *core)
{
    return reinterpret_cast<Interp816 *>(core);
}

static Sa1Core *core_create(void *owner, Sa1CoreRead8 read8, Sa1CoreWrite8 write8)
{
    return reinterpret_cast<Sa1Core *>(interp816_init(owner, read8, write8));
}

static void core_destroy(Sa1Core *core)
{
    interp816_free(interp(core));
}

static void core_reset(Sa1Core *core)
{
    interp816_reset(interp(core));
}

// The SA-1 runs inside S-CPU bus accesses: the S-CPU's "opcode now executing" must survive it.
static int core_run_opcode(Sa1Core *core)
{
    uint32_t cpu_pc = g_interp816_cur_pc;
    int cycles = interp816_runOpcode(interp(core));
    g_interp816_cur_pc = cpu_pc;
    return cycles;
}

static void core_saveload(Sa1Core *core, SaveLoadStream *stream)
{
    interp816_saveload(interp(core), stream);
}

static void core_set_brk_report(Sa1Core *core, int enabled)
{
    interp816_set_brk_hook_enabled(interp(core), enabled);
}

static void core_view(Sa1Core *core, Sa1CoreView *view)
{
    Interp816 *c = interp(core);
    *view = Sa1CoreView{&c->pc,     &c->x,           &c->pb,          &c->db,      &c->flag_i,  &c->flag_x,
                        &c->flag_m, &c->flag_e,      &c->irq_pending, &c->nmi_pending, &c->waiting, &c->stopped};
}

static void capture_instruction(uint32_t processor, uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles)
{
    if (g_tier2_capture_active)
        tier2_capture_cpu_instruction((uint8_t)processor, pc24, mx, e, cycles);
}

void rtl_install_chip_core_funcs()
{
    Sa1CoreFuncs funcs = {};
    funcs.create = core_create;
    funcs.destroy = core_destroy;
    funcs.reset = core_reset;
    funcs.run_opcode = core_run_opcode;
    funcs.saveload = core_saveload;
    funcs.set_brk_report = core_set_brk_report;
    funcs.view = core_view;
    funcs.capture_instruction = capture_instruction;
    sa1_install_core_funcs(&funcs);
}
