// Trace hooks: the one table through which the console and the runtime report what happens in the
// machine (registers, VRAM, OAM and work RAM written, DMA started, lines drawn, blocks entered, frames
// ended, audio port traffic and samples) to whatever records it. The diagnostics install the table at
// bring-up (diagnostics_install_trace_hooks); until then every slot is empty and nothing is reported.
// Each trace_* helper below tests its slot and calls it, so a report costs one test while nobody listens.
// Threading: the table is installed on the main thread before the emulation thread runs; the hooks run
// on the thread that reports (the emulation thread, except the audio output hooks, which run on the
// host's audio thread under the APU lock).
#pragma once

#include <cstdint>

struct CpuState;

// Beam probe handed to the audio trace: writes the current line and dot.
typedef void (*AudioTraceBeamProbe)(int *out_line, int *out_dot);

// Every slot may be null: an empty slot reports nothing. A hook never fails and returns nothing, except
// where its comment says it may change guest state.
struct TraceHooks {
    // ---- bus, registers and memories ----
    // An S-CPU write to $2100-$43FF, or a DMA B-bus byte ($2100 + B-bus offset).
    void (*reg_write)(uint16_t address, uint8_t value);
    // A VRAM byte written (byte address 0-$FFFF).
    void (*vram_write)(uint32_t vram_byte_address, uint8_t value);
    // An OAM write: table 0 is the low table (index 0-255, a 16-bit word), table 1 the high table
    // (index 0-31, a byte).
    void (*oam_write)(uint32_t table, uint32_t index, uint16_t value);
    // A work-RAM write of `width` 1 or 2 bytes: bank $7E/$7F, 16-bit offset, work-RAM index (0 to $1FFFF;
    // negative means none), old and new value. cpu is the CPU state that wrote, or null when the bus
    // wrote on the guest CPU's behalf (the WRAM port, a DMA): the hook then takes the runtime's guest CPU.
    void (*wram_write_check)(CpuState *cpu, uint8_t bank, uint16_t addr16, int32_t wram_offset, uint16_t old_value,
                             uint16_t new_value, uint32_t width);
    // The same write by 17-bit work-RAM index, for the debug server's watches.
    void (*wram_write_byte)(uint32_t wram_index, uint8_t old_value, uint8_t new_value);
    void (*wram_write_word)(uint32_t wram_index, uint16_t old_value, uint16_t new_value);
    // An access outside the expected memory map, keyed by a caller name (a string literal) and the
    // address's bank.
    void (*offrails)(const char *caller_name, uint32_t addr24);

    // ---- DMA, interrupts and PPU lines ----
    // A general DMA channel about to run: direction (non-zero B to A), A-bus source, B-bus register and
    // byte count (1-65536).
    void (*dma_start)(uint32_t channel, uint32_t from_b_bus, uint8_t source_bank, uint16_t source_address,
                      uint8_t b_bus_register, uint32_t byte_count);
    // An interrupt handler about to run: non-zero for an NMI, else an IRQ.
    void (*interrupt)(int nmi_flag);
    // The PPU starts a line, renders sprites for it, and has drawn it (path 1 the whole-line renderer,
    // 0 the legacy one).
    void (*ppu_line)(uint32_t line);
    void (*oam_render)();
    void (*ppu_line_drawn)(uint32_t line, uint32_t path, uint8_t bg_mode);
    // Window spans of one line and layer (0-5): edges, span count (1-7), one inside-bit per span. The
    // edges stay valid only during the call.
    void (*ppu_window)(uint32_t line, uint32_t layer, const int16_t *edges, uint32_t span_count, uint32_t span_bits);

    // ---- guest code and frames ----
    // Before every interpreted instruction, with the registers the runtime has just stored in its guest
    // CPU record. May change the guest registers there; the caller reloads them when they changed.
    void (*block_enter)(uint32_t pc24, uint16_t a, uint16_t x, uint16_t y);
    // A translated routine entered or left: its name, a string that lives as long as the program (null
    // when the routine has none).
    void (*routine_entry)(const char *routine_name);
    void (*routine_exit)(const char *routine_name);
    // The routine profiler: a routine entered (its name, as above), and the frame's counts latched.
    void (*profile_push)(const char *routine_name);
    void (*profile_latch)(uint64_t frame);
    // A frame ended, in this order: the work-RAM dump (the 128 KiB work RAM, valid during the call), the
    // debug server's frame record, the PPU/DMA frame summary.
    void (*frame_dump)(uint64_t frame, const uint8_t *wram);
    void (*frame_record)(uint64_t frame);
    void (*frame_snapshot)(uint64_t frame);

    // ---- the steps of translated routines (runtime/translated_steps.h) ----
    // A translated routine entered at its 24-bit address; name as routine_entry (null when none).
    void (*tr_entry)(CpuState *cpu, uint32_t pc24, const char *routine_name);
    // A translated block about to run, before it is charged.
    void (*tr_block)(CpuState *cpu, uint32_t pc24);
    // A typed event (PHB 1, PLP 4, PHP 5, RTI 6, MVN 9, TXS 11, callee unwind count 16) with two extra
    // values whose meaning depends on the type.
    void (*tr_event)(CpuState *cpu, uint32_t pc24, uint8_t type, uint8_t extra0, uint16_t extra1);
    // A push or pull: operation code (1 PHA ... 16 PLD), S before it, signed change of S.
    void (*tr_stack_op)(CpuState *cpu, uint32_t pc24, uint8_t op, uint16_t s_before, int8_t s_delta);
    // DB changed by the instruction at pc24 (type 2 PLB, 9 MVN).
    void (*tr_db_change)(CpuState *cpu, uint32_t pc24, uint8_t old_db, uint8_t new_db, uint8_t type);
    // P changed by an instruction (source 0 REP, 1 SEP, 2 PLP, 3 RTI, 4 PHP, 7 XCE).
    void (*tr_p_change)(CpuState *cpu, uint32_t pc24, uint8_t source, uint8_t old_p, uint8_t new_p);
    // The next routine exit is a non-local one of that kind (2 after a call that unwound, 3 at an RTS
    // that left other than by a normal return or an interpreter hand-off).
    void (*tr_nonlocal_exit)(uint8_t kind);
    // An RTS at `source` after it pulled its return address, before it acts on it: the routine's entry
    // S, S before the pull, the popped 24-bit address and the routine's return-frame size.
    void (*tr_rts)(CpuState *cpu, uint32_t source, uint16_t entry_s, uint16_t s_before, uint32_t popped,
                   uint8_t frame_size);

    // ---- audio unit and audio output ----
    // The audio unit is being run by the S-CPU side's catch-up (1) or no longer (0).
    void (*audio_producer)(int producer);
    // A guest-clock sync ran the audio unit: at a port access (0) or a frame boundary (1).
    void (*audio_guest_sync)(int frame_boundary, uint64_t apu_cycles);
    // Hands the audio trace a way to read the beam; the probe stays valid for the program's life.
    void (*audio_beam_probe)(AudioTraceBeamProbe probe);
    // Port traffic: the SPC700 reads a CPU port or writes an output port; the S-CPU writes, reads, or
    // its write reaches the audio unit (apply).
    void (*spc_port_read)(int port, uint8_t value);
    void (*spc_port_write)(int port, uint8_t value);
    void (*cpu_port_write)(int port, uint8_t value);
    void (*cpu_port_read)(int port, uint8_t value);
    void (*cpu_port_apply)(int port, uint8_t value);
    // An S-DSP register written.
    void (*dsp_reg_write)(uint8_t reg, uint8_t value);
    // The wall-clock watch of the audio catch-up: whether the output still pulls, and the cycles added.
    void (*pace)(int alive, uint64_t cycles_added);
    // One S-DSP output frame (dropped non-zero when the ring was full) and the frames then waiting.
    void (*sample)(int16_t left, int16_t right, int dropped, uint32_t frames_waiting);
    // The output took frames from the ring.
    void (*consume)(uint32_t read_cursor_before, uint32_t frames_consumed, uint32_t frames_left);
    // The output ran short, is priming, or dropped frames after fast-forward.
    void (*output_underflow)(uint32_t frames_available, uint32_t frames_missing);
    void (*output_priming)(uint32_t frames_available);
    void (*fast_forward_discard)(uint32_t frames_dropped, uint32_t frames_left);
    // The shadow verifier's second readings: one BRR sample, the echo FIR, the mix, the interpolation.
    void (*brr_compare)(uint16_t header_address, uint8_t header_byte, uint32_t sample_index, int32_t decoded_doubled,
                        int32_t independent, int32_t old_sample, int32_t older_sample);
    void (*echo_div)(double difference);
    void (*shadow_div)(double left_difference, double right_difference);
    void (*faithful_div)(double difference);
};

extern TraceHooks g_trace_hooks;

// Copies the table (null empties every slot).
void trace_hooks_install(const TraceHooks *hooks);

// Frames that will be thrown away (run-ahead's speculative frames) must leave no record: suspending
// sets the table aside and empties every slot but the audio output's four (consume, output_underflow,
// output_priming, fast_forward_discard), which report what the device really plays; resuming puts the
// table back. A second suspend or resume in a row changes nothing. Emulation thread, under the APU lock
// (the audio thread reads the output slots under it).
void trace_hooks_suspend();
void trace_hooks_resume();

// ---- the reporting helpers: one per slot ----

inline void trace_reg_write(uint16_t address, uint8_t value)
{
    if (g_trace_hooks.reg_write)
        g_trace_hooks.reg_write(address, value);
}
inline void trace_vram_write(uint32_t vram_byte_address, uint8_t value)
{
    if (g_trace_hooks.vram_write)
        g_trace_hooks.vram_write(vram_byte_address, value);
}
inline void trace_oam_write(uint32_t table, uint32_t index, uint16_t value)
{
    if (g_trace_hooks.oam_write)
        g_trace_hooks.oam_write(table, index, value);
}
inline void trace_wram_write_check(CpuState *cpu, uint8_t bank, uint16_t addr16, int32_t wram_offset,
                                   uint16_t old_value, uint16_t new_value, uint32_t width)
{
    if (g_trace_hooks.wram_write_check)
        g_trace_hooks.wram_write_check(cpu, bank, addr16, wram_offset, old_value, new_value, width);
}
inline void trace_wram_write_byte(uint32_t wram_index, uint8_t old_value, uint8_t new_value)
{
    if (g_trace_hooks.wram_write_byte)
        g_trace_hooks.wram_write_byte(wram_index, old_value, new_value);
}
inline void trace_wram_write_word(uint32_t wram_index, uint16_t old_value, uint16_t new_value)
{
    if (g_trace_hooks.wram_write_word)
        g_trace_hooks.wram_write_word(wram_index, old_value, new_value);
}
inline void trace_offrails(const char *caller_name, uint32_t addr24)
{
    if (g_trace_hooks.offrails)
        g_trace_hooks.offrails(caller_name, addr24);
}
inline void trace_dma_start(uint32_t channel, uint32_t from_b_bus, uint8_t source_bank, uint16_t source_address,
                            uint8_t b_bus_register, uint32_t byte_count)
{
    if (g_trace_hooks.dma_start)
        g_trace_hooks.dma_start(channel, from_b_bus, source_bank, source_address, b_bus_register, byte_count);
}
inline void trace_interrupt(int nmi_flag)
{
    if (g_trace_hooks.interrupt)
        g_trace_hooks.interrupt(nmi_flag);
}
inline void trace_ppu_line(uint32_t line)
{
    if (g_trace_hooks.ppu_line)
        g_trace_hooks.ppu_line(line);
}
inline void trace_oam_render()
{
    if (g_trace_hooks.oam_render)
        g_trace_hooks.oam_render();
}
inline void trace_ppu_line_drawn(uint32_t line, uint32_t path, uint8_t bg_mode)
{
    if (g_trace_hooks.ppu_line_drawn)
        g_trace_hooks.ppu_line_drawn(line, path, bg_mode);
}
inline void trace_ppu_window(uint32_t line, uint32_t layer, const int16_t *edges, uint32_t span_count,
                             uint32_t span_bits)
{
    if (g_trace_hooks.ppu_window)
        g_trace_hooks.ppu_window(line, layer, edges, span_count, span_bits);
}
inline void trace_routine_entry(const char *routine_name)
{
    if (g_trace_hooks.routine_entry)
        g_trace_hooks.routine_entry(routine_name);
}
inline void trace_routine_exit(const char *routine_name)
{
    if (g_trace_hooks.routine_exit)
        g_trace_hooks.routine_exit(routine_name);
}
inline void trace_profile_push(const char *routine_name)
{
    if (g_trace_hooks.profile_push)
        g_trace_hooks.profile_push(routine_name);
}
inline void trace_profile_latch(uint64_t frame)
{
    if (g_trace_hooks.profile_latch)
        g_trace_hooks.profile_latch(frame);
}
inline void trace_frame_dump(uint64_t frame, const uint8_t *wram)
{
    if (g_trace_hooks.frame_dump)
        g_trace_hooks.frame_dump(frame, wram);
}
inline void trace_frame_record(uint64_t frame)
{
    if (g_trace_hooks.frame_record)
        g_trace_hooks.frame_record(frame);
}
inline void trace_frame_snapshot(uint64_t frame)
{
    if (g_trace_hooks.frame_snapshot)
        g_trace_hooks.frame_snapshot(frame);
}
inline void trace_tr_entry(CpuState *cpu, uint32_t pc24, const char *routine_name)
{
    if (g_trace_hooks.tr_entry)
        g_trace_hooks.tr_entry(cpu, pc24, routine_name);
}
inline void trace_tr_block(CpuState *cpu, uint32_t pc24)
{
    if (g_trace_hooks.tr_block)
        g_trace_hooks.tr_block(cpu, pc24);
}
inline void trace_tr_event(CpuState *cpu, uint32_t pc24, uint8_t type, uint8_t extra0, uint16_t extra1)
{
    if (g_trace_hooks.tr_event)
        g_trace_hooks.tr_event(cpu, pc24, type, extra0, extra1);
}
inline void trace_tr_stack_op(CpuState *cpu, uint32_t pc24, uint8_t op, uint16_t s_before, int8_t s_delta)
{
    if (g_trace_hooks.tr_stack_op)
        g_trace_hooks.tr_stack_op(cpu, pc24, op, s_before, s_delta);
}
inline void trace_tr_db_change(CpuState *cpu, uint32_t pc24, uint8_t old_db, uint8_t new_db, uint8_t type)
{
    if (g_trace_hooks.tr_db_change)
        g_trace_hooks.tr_db_change(cpu, pc24, old_db, new_db, type);
}
inline void trace_tr_p_change(CpuState *cpu, uint32_t pc24, uint8_t source, uint8_t old_p, uint8_t new_p)
{
    if (g_trace_hooks.tr_p_change)
        g_trace_hooks.tr_p_change(cpu, pc24, source, old_p, new_p);
}
inline void trace_tr_nonlocal_exit(uint8_t kind)
{
    if (g_trace_hooks.tr_nonlocal_exit)
        g_trace_hooks.tr_nonlocal_exit(kind);
}
inline void trace_tr_rts(CpuState *cpu, uint32_t source, uint16_t entry_s, uint16_t s_before, uint32_t popped,
                         uint8_t frame_size)
{
    if (g_trace_hooks.tr_rts)
        g_trace_hooks.tr_rts(cpu, source, entry_s, s_before, popped, frame_size);
}
inline void trace_audio_producer(int producer)
{
    if (g_trace_hooks.audio_producer)
        g_trace_hooks.audio_producer(producer);
}
inline void trace_audio_guest_sync(int frame_boundary, uint64_t apu_cycles)
{
    if (g_trace_hooks.audio_guest_sync)
        g_trace_hooks.audio_guest_sync(frame_boundary, apu_cycles);
}
inline void trace_audio_beam_probe(AudioTraceBeamProbe probe)
{
    if (g_trace_hooks.audio_beam_probe)
        g_trace_hooks.audio_beam_probe(probe);
}
inline void trace_spc_port_read(int port, uint8_t value)
{
    if (g_trace_hooks.spc_port_read)
        g_trace_hooks.spc_port_read(port, value);
}
inline void trace_spc_port_write(int port, uint8_t value)
{
    if (g_trace_hooks.spc_port_write)
        g_trace_hooks.spc_port_write(port, value);
}
inline void trace_cpu_port_write(int port, uint8_t value)
{
    if (g_trace_hooks.cpu_port_write)
        g_trace_hooks.cpu_port_write(port, value);
}
inline void trace_cpu_port_read(int port, uint8_t value)
{
    if (g_trace_hooks.cpu_port_read)
        g_trace_hooks.cpu_port_read(port, value);
}
inline void trace_cpu_port_apply(int port, uint8_t value)
{
    if (g_trace_hooks.cpu_port_apply)
        g_trace_hooks.cpu_port_apply(port, value);
}
inline void trace_dsp_reg_write(uint8_t reg, uint8_t value)
{
    if (g_trace_hooks.dsp_reg_write)
        g_trace_hooks.dsp_reg_write(reg, value);
}
inline void trace_pace(int alive, uint64_t cycles_added)
{
    if (g_trace_hooks.pace)
        g_trace_hooks.pace(alive, cycles_added);
}
inline void trace_sample(int16_t left, int16_t right, int dropped, uint32_t frames_waiting)
{
    if (g_trace_hooks.sample)
        g_trace_hooks.sample(left, right, dropped, frames_waiting);
}
inline void trace_consume(uint32_t read_cursor_before, uint32_t frames_consumed, uint32_t frames_left)
{
    if (g_trace_hooks.consume)
        g_trace_hooks.consume(read_cursor_before, frames_consumed, frames_left);
}
inline void trace_output_underflow(uint32_t frames_available, uint32_t frames_missing)
{
    if (g_trace_hooks.output_underflow)
        g_trace_hooks.output_underflow(frames_available, frames_missing);
}
inline void trace_output_priming(uint32_t frames_available)
{
    if (g_trace_hooks.output_priming)
        g_trace_hooks.output_priming(frames_available);
}
inline void trace_fast_forward_discard(uint32_t frames_dropped, uint32_t frames_left)
{
    if (g_trace_hooks.fast_forward_discard)
        g_trace_hooks.fast_forward_discard(frames_dropped, frames_left);
}
inline void trace_brr_compare(uint16_t header_address, uint8_t header_byte, uint32_t sample_index,
                              int32_t decoded_doubled, int32_t independent, int32_t old_sample, int32_t older_sample)
{
    if (g_trace_hooks.brr_compare)
        g_trace_hooks.brr_compare(header_address, header_byte, sample_index, decoded_doubled, independent, old_sample,
                                  older_sample);
}
inline void trace_echo_div(double difference)
{
    if (g_trace_hooks.echo_div)
        g_trace_hooks.echo_div(difference);
}
inline void trace_shadow_div(double left_difference, double right_difference)
{
    if (g_trace_hooks.shadow_div)
        g_trace_hooks.shadow_div(left_difference, right_difference);
}
inline void trace_faithful_div(double difference)
{
    if (g_trace_hooks.faithful_div)
        g_trace_hooks.faithful_div(difference);
}
