// Fills the trace hook table with the diagnostics' hooks. Main thread, at bring-up.
#include "diagnostics/trace_install.h"

#include "console/trace_hooks.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/cpu_trace.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/ppu_dma_trace.h"
#include "runtime/cpu_state.h"

// The bus reports its own work-RAM writes without a CPU record: they are the guest CPU's.
static void wram_write_check(CpuState *cpu, uint8_t bank, uint16_t addr16, int32_t wram_offset, uint16_t old_value,
                             uint16_t new_value, uint32_t width)
{
    // A null CPU from the bus is replaced by the global CPU state, so the trace check always
    // receives a record.
    cpu_trace_wram_write_check(cpu ? cpu : &g_cpu, bank, addr16, wram_offset, old_value, new_value, width);
}

// The interrupt counter's new count is for its own callers; the hook table wants no result.
static void note_interrupt(int nmi_flag)
{
    ppudma_note_interrupt(nmi_flag);
}

// A frame dump is armed by setting g_framedump_callback, at any time: the hook follows it.
static void frame_dump(uint64_t frame, const uint8_t *wram)
{
    // While the callback pointer is null, the hook does nothing.
    if (g_framedump_callback)
        g_framedump_callback(frame, wram);
}

// The table is built on the stack and zero-initialised, so any hook not assigned here stays null.
// trace_hooks_install then takes it.
void diagnostics_install_trace_hooks()
{
    TraceHooks hooks = {};
    // Bus-write hooks come first: register, VRAM and OAM writes go to the debug server, and
    // work-RAM writes go to the write trace and the CPU trace.
    hooks.reg_write = debug_server_on_reg_write;
    hooks.vram_write = debug_server_on_vram_write;
    hooks.oam_write = debug_server_on_oam_write;
    hooks.wram_write_check = wram_write_check;
    hooks.wram_write_byte = debug_on_wram_write_byte;
    hooks.wram_write_word = debug_on_wram_write_word;
    hooks.offrails = cpu_trace_offrails;

    // DMA starts and interrupts go to the PPU/DMA trace ring; line, sprite and window events go to
    // the debug server.
    hooks.dma_start = ppudma_record_dma;
    hooks.interrupt = note_interrupt;
    hooks.ppu_line = debug_server_on_ppu_line;
    hooks.oam_render = debug_server_on_oam_render;
    hooks.ppu_line_drawn = debug_server_on_ppu_line_drawn;
    hooks.ppu_window = debug_server_on_ppu_window;

    // Guest control-flow, profiling and per-frame hooks follow; the frame snapshot feeds the
    // PPU/DMA ring's frame boundaries.
    hooks.block_enter = debug_on_block_enter;
    hooks.routine_entry = boundary_audit_record_entry;
    hooks.routine_exit = boundary_audit_record_exit;
    hooks.profile_push = debug_server_profile_push;
    hooks.profile_latch = debug_server_profile_latch;
    hooks.frame_dump = frame_dump;
    hooks.frame_record = debug_server_record_frame;
    hooks.frame_snapshot = ppudma_frame_snapshot;

    // The CPU trace's hooks record routine entries, blocks, stack and register-state changes, and
    // returns.
    hooks.tr_entry = cpu_trace_func_entry;
    hooks.tr_block = cpu_trace_block;
    hooks.tr_event = cpu_trace_event;
    hooks.tr_stack_op = cpu_trace_stack_op;
    hooks.tr_db_change = cpu_trace_db_change;
    hooks.tr_p_change = cpu_trace_px_record;
    hooks.tr_nonlocal_exit = cpu_trace_mark_nlr_exit;
    hooks.tr_rts = dbg_rts_trace;

    // Every audio hook, from port traffic to output pacing and the divergence checks, goes to the
    // audio trace.
    hooks.audio_producer = audio_trace_set_producer;
    hooks.audio_guest_sync = audio_trace_on_guest_sync;
    hooks.audio_beam_probe = audio_trace_set_beam_probe;
    hooks.spc_port_read = audio_trace_on_spc_port_read;
    hooks.spc_port_write = audio_trace_on_spc_port_write;
    hooks.cpu_port_write = audio_trace_on_cpu_port_write;
    hooks.cpu_port_read = audio_trace_on_cpu_port_read;
    hooks.cpu_port_apply = audio_trace_on_cpu_port_apply;
    hooks.dsp_reg_write = audio_trace_on_reg_write;
    hooks.pace = audio_trace_on_pace;
    hooks.sample = audio_trace_on_sample;
    hooks.consume = audio_trace_on_consume;
    hooks.output_underflow = audio_trace_on_output_underflow;
    hooks.output_priming = audio_trace_on_output_priming;
    hooks.fast_forward_discard = audio_trace_on_fast_forward_discard;
    hooks.brr_compare = audio_trace_on_brr_compare;
    hooks.echo_div = audio_trace_on_echo_div;
    hooks.shadow_div = audio_trace_on_shadow_div;
    hooks.faithful_div = audio_trace_on_faithful_div;

    // The audio trace is initialised before the table is installed, so none of its hooks can be
    // reached before it is ready.
    audio_trace_init();
    trace_hooks_install(&hooks);
}
