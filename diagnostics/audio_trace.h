// Audio trace: an always-on recorder of the audio path. The S-DSP, the audio unit's port logic, the
// runtime's catch-up and the host's output callback report through the hooks below; the trace keeps a
// block of counters, every produced stereo frame, a ring of audio events (S-DSP register writes, runs of
// dropped frames, output consumes, port traffic), a ring of port events stamped with the beam position
// and one counter snapshot per second, optionally printed as a statistics line (CORVANE_AUDIO_STATS).
// The console and the runtime reach the hooks through the trace hook table (diagnostics/trace_install.h).
// Threading: every hook runs under the APU lock (the emulation thread through RtlApuLock, the host's
// audio thread through the audio mutex). The copy-outs and the WAV writer take RtlApuLock themselves
// while they copy; audio_trace_sample_clocks reads without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/trace_hooks.h"  // AudioTraceBeamProbe

enum : uint32_t {
    kAudioTracePcmFrames = 4194304,  // stereo frames the PCM ring keeps (about 131 s at 32040 Hz)
    kAudioTraceEvents = 524288,
    kAudioTracePortEvents = 65536,
    kAudioTraceSnaps = 4096,
    kAudioTraceSampleRate = 32040,
    kAudioTraceMinConsumeQuantum = 534,  // one 60 Hz frame of S-DSP output
    kAudioTraceWavHeaderSize = 44,
};

// Who runs the audio unit when a sample is produced.
enum : int {
    kAudioProducerNone = 0,
    kAudioProducerCpu = 1,    // the guest CPU side (catch-up at port accesses and frame ends)
    kAudioProducerAudio = 2,  // the audio side
};

// Kinds of AudioTraceEvent and AudioPortEvent.
enum : uint8_t {
    kAudioEventReg = 1,      // S-DSP register write
    kAudioEventDrop = 2,     // a run of frames produced while the output ring was full
    kAudioEventConsume = 3,  // the output took frames
    kAudioEventCpuWrite = 4, // the CPU wrote a port
    kAudioEventSpcRead = 5,  // the audio CPU read a port
    kAudioEventSpcWrite = 6, // the audio CPU wrote an output port
    kAudioEventCpuRead = 7,  // the CPU read an output port
    kAudioEventCpuApply = 8, // a CPU value reached the audio CPU's input port
};

// A running divergence figure of the shadow verifiers.
struct AudioTraceDivergence {
    uint64_t count;
    double sum_squares;
    double max_abs;
};

// The first BRR sample where the canonical decoder and the reference disagreed; kept once filled.
struct AudioTraceBrrMismatch {
    uint32_t valid;
    uint16_t block;  // audio-RAM address of the block header
    uint8_t header;
    uint8_t sample;  // index of the sample in the block
    int32_t canonical;
    int32_t reference;
    int32_t old;
    int32_t older;
};

// The counters block. Frames are stereo frames at 32040 Hz.
struct AudioTraceStats {
    uint64_t produced;        // also the write index of the PCM ring
    uint64_t produced_cpu;
    uint64_t produced_audio;
    uint64_t dropped;         // produced while the S-DSP output ring was full
    uint64_t drop_runs;
    uint64_t dropped_audible; // dropped with a channel outside -256..256
    uint64_t consumed;
    uint64_t fast_forward_discarded;
    uint64_t output_underflows;
    uint64_t output_priming;
    uint64_t output_missing_frames;
    uint64_t consume_calls;
    uint64_t reg_writes;
    uint64_t kon_writes;      // non-zero writes to the key-on register
    uint32_t occupancy_highwater;
    uint32_t occupancy_current;
    uint64_t event_count;     // write index of the event ring
    uint64_t snap_count;      // write index of the snapshot ring
    uint64_t pace_baseline_cycles;
    uint64_t pace_accumulate_calls;
    uint32_t pace_consumer_active;
    uint64_t guest_frame_sync_cycles;
    uint64_t guest_read_sync_cycles;
    uint64_t cpu_port_writes;
    uint64_t spc_port_reads_seen;
    uint64_t spc_port_reads_logged;
    uint64_t spc_port_writes;
    uint64_t cpu_port_reads_logged;
    uint64_t cpu_port_overwrites[4];  // a CPU value replaced an earlier non-zero one the audio CPU never read
    AudioTraceDivergence cubic;
    AudioTraceDivergence faithful_gauss;
    AudioTraceDivergence faithful_brr;
    AudioTraceBrrMismatch first_brr_mismatch;
    AudioTraceDivergence faithful_echo;
};

// One record of the event ring, 16 bytes.
struct AudioTraceEvent {
    uint64_t sample;   // produced at the time of the event
    uint32_t aux;      // drop: run length; consume: occupancy after; port kinds: frame number; reg: 0
    uint8_t kind;
    uint8_t adr;       // register (reg) or port 0-3 (port kinds); else 0
    uint8_t val;       // value written or read; 0 for drop and consume
    uint8_t producer;
};
static_assert(sizeof(AudioTraceEvent) == 16);
static_assert(offsetof(AudioTraceEvent, aux) == 8);
static_assert(offsetof(AudioTraceEvent, kind) == 12);
static_assert(offsetof(AudioTraceEvent, producer) == 15);

// One record of the port ring.
struct AudioPortEvent {
    uint64_t sample;
    uint32_t frame;
    int16_t line;  // beam position from the probe (0, 0 without one)
    uint16_t dot;
    uint8_t kind;  // kAudioEventCpuWrite .. kAudioEventCpuApply
    uint8_t port;
    uint8_t value;
    uint8_t zero;
};
static_assert(offsetof(AudioPortEvent, kind) == 16);

// One per-second snapshot.
struct AudioTraceSnap {
    uint64_t ms;
    uint64_t produced;
    uint64_t dropped;
    uint64_t consumed;
    uint32_t occupancy;
};
static_assert(sizeof(AudioTraceSnap) == 40);

// Allocates the rings (once; the first hook does it otherwise). Main thread at bring-up.
void audio_trace_init();
// A client's audio command (server thread): every ring gets its full size, keeping what it holds. Until
// then a default run keeps a smaller share of each (the PCM ring 32 s of samples). Takes the APU lock.
void audio_trace_arm();
// Stereo frames the PCM ring holds at most now.
uint64_t audio_trace_pcm_capacity();

// ---- hooks (each a plain update; none fails) ----
void audio_trace_set_producer(int producer);
// A guest/audio synchronisation ran apu_cycles: at a frame boundary (non-zero) or a port read (0).
void audio_trace_on_guest_sync(int frame_boundary, uint64_t apu_cycles);
void audio_trace_set_beam_probe(AudioTraceBeamProbe probe);
void audio_trace_on_spc_port_read(int port, uint8_t value);
void audio_trace_on_spc_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_write(int port, uint8_t value);
void audio_trace_on_cpu_port_read(int port, uint8_t value);
void audio_trace_on_cpu_port_apply(int port, uint8_t value);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_pace(int alive, uint64_t cycles_added);
void audio_trace_on_output_underflow(uint32_t frames_available, uint32_t frames_missing);
void audio_trace_on_output_priming(uint32_t frames_available);
void audio_trace_on_fast_forward_discard(uint32_t frames_dropped, uint32_t frames_left);
// frames_waiting: the output ring's occupancy after the frame was (or was not) stored.
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t frames_waiting);
void audio_trace_on_consume(uint32_t read_cursor_before, uint32_t frames_consumed, uint32_t frames_left);
void audio_trace_on_brr_compare(uint16_t header_address, uint8_t header_byte, uint32_t sample_index,
                                int32_t decoded_doubled, int32_t independent, int32_t old_sample,
                                int32_t older_sample);
void audio_trace_on_echo_div(double difference);
void audio_trace_on_shadow_div(double left_difference, double right_difference);
void audio_trace_on_faithful_div(double difference);

// ---- queries and copy-outs ----

// The whole counters block, copied under the APU lock.
void audio_trace_get_stats(AudioTraceStats *dest);
// Each copies, under the APU lock, up to count records from index max(first, oldest) on, stopping at the
// newest, and returns how many it copied. *oldest (optional) receives the oldest index the ring still
// holds; *total (optional) the port ring's count of records ever written.
uint32_t audio_trace_copy_events(uint64_t first, uint32_t count, AudioTraceEvent *dest, uint64_t *oldest);
uint32_t audio_trace_copy_port_events(uint64_t first, uint32_t count, AudioPortEvent *dest, uint64_t *oldest,
                                      uint64_t *total);
uint32_t audio_trace_copy_snaps(uint64_t first, uint32_t count, AudioTraceSnap *dest, uint64_t *oldest);
// Frames produced and consumed so far (each pointer optional); no lock, so the two may be a moment apart.
void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed);
// Writes the recorded frames from index first on (a negative first, or one older than the ring holds:
// the oldest held) as a 16-bit stereo WAV file at 32040 Hz, at most max frames (0 or more than the ring
// holds: the ring's size). The file is replaced whole: a failure leaves an earlier file as it was and no
// partial one. 0 and *out_start, *out_count (optional) on success; -1 and both 0 on failure (a message on
// standard error, except for an empty or null path).
int audio_trace_dump_wav(const char *path, int64_t first, uint64_t max, uint64_t *out_start, uint64_t *out_count);
// The same WAV file's bytes into *bytes, for a writer of its own; false (a message on standard error) when
// there is no memory for them.
bool audio_trace_wav_bytes(int64_t first, uint64_t max, std::vector<uint8_t> *bytes, uint64_t *out_start,
                           uint64_t *out_count);
// The millisecond tick count behind the per-second snapshots (a monotonic clock).
uint64_t audio_trace_wall_ms();
// A monotonic clock in nanoseconds.
uint64_t audio_trace_wall_ns();
// The largest consume seen, at least kAudioTraceMinConsumeQuantum frames.
uint32_t audio_trace_consume_quantum();

// ---- for tests ----
// Replaces the millisecond tick the snapshots read (null: the real clock).
void audio_trace_set_tick_source_for_test(uint64_t (*tick)());
// Forgets every counter, record and filter state and decides the statistics output again on the next
// snapshot. The rings keep their storage.
void audio_trace_reset_for_test();
