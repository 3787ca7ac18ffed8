// Audio trace hooks: port events, S-DSP samples, output ring statistics and verifier divergences. The
// console and the runtime reach them through the trace hook table (diagnostics/trace_install.h).
// Stand-in until the audio trace is built: every hook records nothing.
// Threading: the port and sample hooks run on the emulation thread under the APU lock; the output hooks
// on the host's audio thread under the audio mutex.
#pragma once

#include <cstdint>

#include "console/trace_hooks.h"  // AudioTraceBeamProbe

void audio_trace_set_producer(int producer);
void audio_trace_on_guest_sync(int frame_boundary, uint64_t apu_cycles);
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe);
void audio_trace_on_spc_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_pace(int alive, uint64_t cycles_added);
uint64_t audio_trace_wall_ms();
void audio_trace_on_output_underflow(uint32_t frames_available, uint32_t frames_missing);
void audio_trace_on_output_priming(uint32_t frames_available);
void audio_trace_on_fast_forward_discard(uint32_t frames_dropped, uint32_t frames_left);
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t frames_waiting);
void audio_trace_on_consume(uint32_t read_cursor_before, uint32_t frames_consumed, uint32_t frames_left);
void audio_trace_on_brr_compare(uint16_t header_address, uint8_t header_byte, uint32_t sample_index,
                                int32_t decoded_doubled, int32_t independent, int32_t old_sample,
                                int32_t older_sample);
void audio_trace_on_echo_div(double difference);
void audio_trace_on_shadow_div(double left_difference, double right_difference);
void audio_trace_on_faithful_div(double difference);
