// Audio trace hooks, stand-in form: nothing is recorded until the audio trace exists; the wall clock
// is real because callers pace on it. Threading: see the header.
#include "diagnostics/audio_trace.h"

#include <chrono>

void audio_trace_set_producer(int) {}
void audio_trace_on_guest_sync(int, uint64_t) {}
void audio_trace_set_beam_probe(AudioTraceBeamProbe) {}
void audio_trace_on_spc_port_read(int, uint8_t) {}
void audio_trace_on_spc_port_write(int, uint8_t) {}
void audio_trace_on_cpu_port_write(int, uint8_t) {}
void audio_trace_on_cpu_port_read(int, uint8_t) {}
void audio_trace_on_cpu_port_apply(int, uint8_t) {}
void audio_trace_on_reg_write(uint8_t, uint8_t) {}
void audio_trace_on_pace(int, uint64_t) {}

uint64_t audio_trace_wall_ms()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

void audio_trace_on_output_underflow(uint32_t, uint32_t) {}
void audio_trace_on_output_priming(uint32_t) {}
void audio_trace_on_fast_forward_discard(uint32_t, uint32_t) {}
void audio_trace_on_sample(int16_t, int16_t, int, uint32_t) {}
void audio_trace_on_consume(uint32_t, uint32_t, uint32_t) {}
void audio_trace_on_brr_compare(uint16_t, uint8_t, uint32_t, int32_t, int32_t, int32_t, int32_t) {}
void audio_trace_on_echo_div(double) {}
void audio_trace_on_shadow_div(double, double) {}
void audio_trace_on_faithful_div(double) {}
