// The audio trace: counters, the PCM, event, port and snapshot rings (debug ring storage, allocated once),
// the hooks that fill them, the copy-outs, the WAV writer and the per-second statistics line.
// Threading: see the header. Hooks assume the APU lock is held by their caller; readers take it.
#include "diagnostics/audio_trace.h"

#include "console/snes.h"
#include "diagnostics/debug_ring.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_files.h"
#include "platform/platform_switches.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr uint64_t kSnapIntervalMs = 1000;
// The system clock is read on the first sample of each block of this many (8 ms of audio), never per
// sample.
constexpr uint64_t kSnapCheckSamples = 256;
static_assert((kSnapCheckSamples & (kSnapCheckSamples - 1)) == 0);

// What a default run keeps of the PCM ring (from the always-on budget) until a client's audio command
// arms the full ring: 32 s of samples. The event, port and snapshot rings are small enough to keep whole.
enum : uint64_t {
    kPcmFramesDefaultRun = 1048576,
};
constexpr int kAudibleLimit = 256;  // a dropped frame with a channel beyond this magnitude was audible
constexpr uint8_t kKeyOnRegister = 0x4C;

struct PcmFrame {
    int16_t left;
    int16_t right;
};
static_assert(sizeof(PcmFrame) == 4);

enum class StatsMode { Undecided, Off, On };

// Port traffic filters, one entry per port.
struct PortFilter {
    bool unread;          // a non-zero CPU value reached the audio CPU and it has not read the port since
    bool fresh_for_spc;   // a CPU value was applied since the audio CPU's last logged read
    bool spc_read_seen;   // an audio-CPU read was logged before
    uint8_t spc_read_last;
    uint8_t spc_write_last;  // the audio CPU's previous write (0 at start)
    bool fresh_for_cpu;   // the audio CPU wrote since the CPU's last logged read
    bool cpu_read_seen;
    uint8_t cpu_read_last;
};

struct AudioTrace {
    std::once_flag storage_once;
    DebugRing pcm;
    DebugRing events;
    DebugRing ports;
    DebugRing snaps;
    AudioTraceStats stats;
    uint64_t port_count;  // port events ever written
    // The oldest index each ring's storage holds (a grown ring's older slots were never written in it).
    uint64_t pcm_first, events_first, ports_first, snaps_first;
    int producer;
    int64_t open_drop = -1;  // event index the current drop run extends; -1 when none
    PortFilter port[4];
    uint32_t largest_consume;
    AudioTraceBeamProbe beam_probe;
    uint64_t last_snap_ms;
    uint64_t (*tick)();
    StatsMode stats_mode;
    FILE *stats_out;
    bool stats_header_written;
    // Read without the lock by audio_trace_sample_clocks.
    std::atomic<uint64_t> produced_now;
    std::atomic<uint64_t> consumed_now;
};

// Constant-initialised: the bring-up that allocates the rings may run before dynamic initialisers do.
constinit AudioTrace g{};

// The storage of one ring: its default-run share of the always-on budget, the full size once armed. When
// the budget refuses even that, the ring records nothing until a client arms it.
void init_ring(DebugRing *ring, const char *name, uint32_t record_size, uint64_t default_run, uint64_t full)
{
    if (!debug_ring_init_always_on(ring, name, record_size, default_run, full))
        debug_ring_init_armed(ring, name, record_size, full);
}

void ensure_storage()
{
    std::call_once(g.storage_once, [] {
        init_ring(&g.pcm, "audio pcm", sizeof(PcmFrame), kPcmFramesDefaultRun, kAudioTracePcmFrames);
        init_ring(&g.events, "audio events", sizeof(AudioTraceEvent), kAudioTraceEvents, kAudioTraceEvents);
        init_ring(&g.ports, "audio ports", sizeof(AudioPortEvent), kAudioTracePortEvents, kAudioTracePortEvents);
        init_ring(&g.snaps, "audio snapshots", sizeof(AudioTraceSnap), kAudioTraceSnaps, kAudioTraceSnaps);
    });
}

// Grows a ring whose records are indexed by total to its full capacity, keeping the newest it holds
// (from *first on); *first becomes the oldest index the grown storage holds.
void arm_ring(DebugRing *ring, uint64_t total, uint64_t *first)
{
    uint64_t since = total - *first;
    ring->write_index = total;
    ring->held = since < ring->capacity ? since : ring->capacity;
    const uint8_t *records = ring->records;
    if (debug_ring_arm(ring) && ring->records != records)
        *first = total - ring->held;
}

// The record at index in a ring of fixed capacity; null without storage.
template <typename T>
T *slot(const DebugRing &ring, uint64_t index)
{
    if (!ring.records)
        return nullptr;
    return reinterpret_cast<T *>(debug_ring_slot(&ring, index));
}

uint64_t now_ms()
{
    return g.tick ? g.tick() : audio_trace_wall_ms();
}

uint64_t append_event(uint8_t kind, uint8_t adr, uint8_t val, uint32_t aux)
{
    ensure_storage();
    uint64_t index = g.stats.event_count++;
    if (AudioTraceEvent *e = slot<AudioTraceEvent>(g.events, index))
        *e = AudioTraceEvent{g.stats.produced, aux, kind, adr, val, (uint8_t)g.producer};
    return index;
}

void close_drop_run()
{
    g.open_drop = -1;
}

uint32_t frame_number()
{
    return (uint32_t)snes_frame_counter;
}

// A logged port event goes to the port ring (with the beam) and to the event ring (aux = frame).
void log_port_event(uint8_t kind, int port, uint8_t value)
{
    ensure_storage();
    uint32_t frame = frame_number();
    int line = 0, dot = 0;
    if (g.beam_probe)
        g.beam_probe(&line, &dot);
    if (AudioPortEvent *e = slot<AudioPortEvent>(g.ports, g.port_count))
        *e = AudioPortEvent{g.stats.produced, frame, (int16_t)line, (uint16_t)dot, kind, (uint8_t)port, value, 0};
    g.port_count += 1;
    append_event(kind, (uint8_t)port, value, frame);
}

// ---- statistics output ----

void decide_stats_mode()
{
    const char *value = g_switches.audio_stats;
    g.stats_mode = StatsMode::Off;
    if (!value || !value[0] || !std::strcmp(value, "0"))
        return;
    if (!std::strcmp(value, "1")) {
        g.stats_out = stderr;
        g.stats_mode = StatsMode::On;
        return;
    }
    g.stats_out = std::fopen(value, "a");
    if (g.stats_out)
        g.stats_mode = StatsMode::On;
}

void write_stats_line(uint64_t ms, uint32_t occupancy)
{
    if (g.stats_mode == StatsMode::Undecided)
        decide_stats_mode();
    if (g.stats_mode != StatsMode::On)
        return;
    if (!g.stats_header_written) {
        std::fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy "
                   "hiwater prod_cpu prod_audio missing_frames priming\n",
                   g.stats_out);
        g.stats_header_written = true;
    }
    const AudioTraceStats &s = g.stats;
    std::fprintf(g.stats_out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
                 (unsigned long long)ms, (unsigned long long)s.produced, (unsigned long long)s.consumed,
                 (unsigned long long)s.dropped, (unsigned long long)s.dropped_audible,
                 (unsigned long long)s.drop_runs, (unsigned long long)s.output_underflows,
                 (unsigned long long)s.consume_calls, occupancy, s.occupancy_highwater,
                 (unsigned long long)s.produced_cpu, (unsigned long long)s.produced_audio,
                 (unsigned long long)s.output_missing_frames, (unsigned long long)s.output_priming);
    std::fflush(g.stats_out);
}

void maybe_snapshot(uint32_t occupancy)
{
    uint64_t now = now_ms();
    if (now - g.last_snap_ms < kSnapIntervalMs)
        return;
    g.last_snap_ms = now;
    uint64_t index = g.stats.snap_count++;
    if (AudioTraceSnap *snap = slot<AudioTraceSnap>(g.snaps, index))
        *snap = AudioTraceSnap{now, g.stats.produced, g.stats.dropped, g.stats.consumed, occupancy};
    write_stats_line(now, occupancy);
}

void add_divergence(AudioTraceDivergence *d, double magnitude, double square)
{
    if (magnitude > d->max_abs)
        d->max_abs = magnitude;
    d->count += 1;
    d->sum_squares += square;
}

// Copies up to count records of a ring whose records are indexed by total (ring capacity capacity).
template <typename T>
uint32_t copy_ring(const DebugRing &ring, uint64_t total, uint64_t floor, uint64_t first, uint32_t count, T *dest,
                   uint64_t *out_oldest)
{
    uint64_t capacity = ring.capacity;
    uint64_t oldest = total > capacity ? total - capacity : 0;
    if (oldest < floor)
        oldest = floor < total ? floor : total;
    uint64_t from = first > oldest ? first : oldest;
    uint32_t copied = 0;
    for (uint64_t i = from; i < total && copied < count; i++) {
        const T *record = slot<T>(ring, i);
        if (!record)
            break;
        if (dest)
            dest[copied] = *record;
        copied++;
    }
    if (out_oldest)
        *out_oldest = oldest;
    return copied;
}

struct ApuLockScope {
    ApuLockScope() { RtlApuLock(); }
    ~ApuLockScope() { RtlApuUnlock(); }
    ApuLockScope(const ApuLockScope &) = delete;
    ApuLockScope &operator=(const ApuLockScope &) = delete;
};

void put16(std::vector<uint8_t> &out, size_t at, uint16_t v)
{
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
}

void put32(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out[at + i] = (uint8_t)(v >> (8 * i));
}

// The 44-byte header of a 16-bit stereo PCM file at the S-DSP rate holding count frames.
void write_wav_header(std::vector<uint8_t> &out, uint64_t count)
{
    uint32_t data_bytes = (uint32_t)(count * 4);
    std::memcpy(out.data(), "RIFF", 4);
    put32(out, 4, 36 + data_bytes);
    std::memcpy(out.data() + 8, "WAVEfmt ", 8);
    put32(out, 16, 16);
    put16(out, 20, 1);
    put16(out, 22, 2);
    put32(out, 24, kAudioTraceSampleRate);
    put32(out, 28, kAudioTraceSampleRate * 4);
    put16(out, 32, 4);
    put16(out, 34, 16);
    std::memcpy(out.data() + 36, "data", 4);
    put32(out, 40, data_bytes);
}

}  // namespace

void audio_trace_init()
{
    ensure_storage();
}

void audio_trace_arm()
{
    ensure_storage();
    ApuLockScope lock;
    arm_ring(&g.pcm, g.stats.produced, &g.pcm_first);
    arm_ring(&g.events, g.stats.event_count, &g.events_first);
    arm_ring(&g.ports, g.port_count, &g.ports_first);
    arm_ring(&g.snaps, g.stats.snap_count, &g.snaps_first);
}

uint64_t audio_trace_pcm_capacity()
{
    ensure_storage();
    return g.pcm.capacity;
}

// ---- hooks ----

void audio_trace_set_producer(int producer)
{
    g.producer = producer;
}

void audio_trace_on_guest_sync(int frame_boundary, uint64_t apu_cycles)
{
    if (frame_boundary)
        g.stats.guest_frame_sync_cycles += apu_cycles;
    else
        g.stats.guest_read_sync_cycles += apu_cycles;
}

void audio_trace_set_beam_probe(AudioTraceBeamProbe probe)
{
    g.beam_probe = probe;
}

void audio_trace_on_cpu_port_write(int port, uint8_t value)
{
    port &= 3;
    g.stats.cpu_port_writes += 1;
    log_port_event(kAudioEventCpuWrite, port, value);
}

void audio_trace_on_cpu_port_apply(int port, uint8_t value)
{
    port &= 3;
    PortFilter &f = g.port[port];
    if (f.unread)
        g.stats.cpu_port_overwrites[port] += 1;
    f.unread = value != 0;
    f.fresh_for_spc = true;
    log_port_event(kAudioEventCpuApply, port, value);
}

void audio_trace_on_spc_port_read(int port, uint8_t value)
{
    port &= 3;
    PortFilter &f = g.port[port];
    g.stats.spc_port_reads_seen += 1;
    f.unread = false;
    if (!f.fresh_for_spc && f.spc_read_seen && value == f.spc_read_last)
        return;
    f.fresh_for_spc = false;
    f.spc_read_seen = true;
    f.spc_read_last = value;
    g.stats.spc_port_reads_logged += 1;
    log_port_event(kAudioEventSpcRead, port, value);
}

void audio_trace_on_spc_port_write(int port, uint8_t value)
{
    port &= 3;
    PortFilter &f = g.port[port];
    g.stats.spc_port_writes += 1;
    f.fresh_for_cpu = true;
    if (value == f.spc_write_last)
        return;
    f.spc_write_last = value;
    log_port_event(kAudioEventSpcWrite, port, value);
}

void audio_trace_on_cpu_port_read(int port, uint8_t value)
{
    port &= 3;
    PortFilter &f = g.port[port];
    if (!f.fresh_for_cpu && f.cpu_read_seen && value == f.cpu_read_last)
        return;
    f.fresh_for_cpu = false;
    f.cpu_read_seen = true;
    f.cpu_read_last = value;
    g.stats.cpu_port_reads_logged += 1;
    log_port_event(kAudioEventCpuRead, port, value);
}

void audio_trace_on_reg_write(uint8_t reg, uint8_t value)
{
    g.stats.reg_writes += 1;
    append_event(kAudioEventReg, reg, value, 0);
    if (reg == kKeyOnRegister && value != 0)
        g.stats.kon_writes += 1;
    close_drop_run();
}

void audio_trace_on_pace(int alive, uint64_t cycles_added)
{
    g.stats.pace_baseline_cycles += (uint32_t)cycles_added;
    g.stats.pace_accumulate_calls += 1;
    g.stats.pace_consumer_active = alive != 0;
}

uint64_t audio_trace_wall_ms()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

uint64_t audio_trace_wall_ns()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

void audio_trace_on_output_underflow(uint32_t frames_available, uint32_t frames_missing)
{
    g.stats.output_underflows += 1;
    g.stats.output_missing_frames += frames_missing;
    g.stats.occupancy_current = frames_available;
}

void audio_trace_on_output_priming(uint32_t frames_available)
{
    g.stats.output_priming += 1;
    g.stats.occupancy_current = frames_available;
}

void audio_trace_on_fast_forward_discard(uint32_t frames_dropped, uint32_t frames_left)
{
    g.stats.fast_forward_discarded += frames_dropped;
    g.stats.occupancy_current = frames_left;
}

void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t frames_waiting)
{
    ensure_storage();
    AudioTraceStats &s = g.stats;
    if (PcmFrame *frame = slot<PcmFrame>(g.pcm, s.produced))
        *frame = PcmFrame{left, right};
    if (dropped) {
        // A run's event is extended only while its record is still in the ring.
        if (g.open_drop < 0 || s.event_count - (uint64_t)g.open_drop > g.events.capacity) {
            g.open_drop = (int64_t)append_event(kAudioEventDrop, 0, 0, 1);
            s.drop_runs += 1;
        } else if (AudioTraceEvent *e = slot<AudioTraceEvent>(g.events, (uint64_t)g.open_drop)) {
            e->aux += 1;
        }
        s.dropped += 1;
        if (std::abs((int)left) > kAudibleLimit || std::abs((int)right) > kAudibleLimit)
            s.dropped_audible += 1;
    } else {
        close_drop_run();
    }
    s.produced += 1;
    if (g.producer == kAudioProducerCpu)
        s.produced_cpu += 1;
    else if (g.producer == kAudioProducerAudio)
        s.produced_audio += 1;
    if (frames_waiting > s.occupancy_highwater)
        s.occupancy_highwater = frames_waiting;
    s.occupancy_current = frames_waiting;
    g.produced_now.store(s.produced, std::memory_order_relaxed);
    // A test's own tick source is read on every sample, so that its seconds fall where it puts them.
    if (g.tick || ((s.produced - 1) & (kSnapCheckSamples - 1)) == 0)
        maybe_snapshot(frames_waiting);
}

void audio_trace_on_consume(uint32_t, uint32_t frames_consumed, uint32_t frames_left)
{
    g.stats.consume_calls += 1;
    append_event(kAudioEventConsume, 0, 0, frames_left);
    g.stats.consumed += frames_consumed;
    g.stats.occupancy_current = frames_left;
    if (frames_consumed > g.largest_consume)
        g.largest_consume = frames_consumed;
    g.consumed_now.store(g.stats.consumed, std::memory_order_relaxed);
    close_drop_run();
}

void audio_trace_on_brr_compare(uint16_t header_address, uint8_t header_byte, uint32_t sample_index,
                                int32_t decoded_doubled, int32_t independent, int32_t old_sample,
                                int32_t older_sample)
{
    double d = (double)(decoded_doubled - independent) / 32768.0;
    add_divergence(&g.stats.faithful_brr, std::fabs(d), d * d);
    AudioTraceBrrMismatch &first = g.stats.first_brr_mismatch;
    if (decoded_doubled != independent && !first.valid)
        first = AudioTraceBrrMismatch{1,          header_address, header_byte, (uint8_t)sample_index,
                                      decoded_doubled, independent, old_sample,  older_sample};
}

void audio_trace_on_echo_div(double difference)
{
    add_divergence(&g.stats.faithful_echo, std::fabs(difference), difference * difference);
}

void audio_trace_on_shadow_div(double left_difference, double right_difference)
{
    double magnitude = std::fmax(std::fabs(left_difference), std::fabs(right_difference));
    add_divergence(&g.stats.cubic, magnitude,
                   (left_difference * left_difference + right_difference * right_difference) / 2.0);
}

void audio_trace_on_faithful_div(double difference)
{
    add_divergence(&g.stats.faithful_gauss, std::fabs(difference), difference * difference);
}

// ---- queries and copy-outs ----

void audio_trace_get_stats(AudioTraceStats *dest)
{
    if (!dest)
        return;
    ApuLockScope lock;
    *dest = g.stats;
}

uint32_t audio_trace_copy_events(uint64_t first, uint32_t count, AudioTraceEvent *dest, uint64_t *oldest)
{
    ensure_storage();
    ApuLockScope lock;
    return copy_ring(g.events, g.stats.event_count, g.events_first, first, count, dest, oldest);
}

uint32_t audio_trace_copy_port_events(uint64_t first, uint32_t count, AudioPortEvent *dest, uint64_t *oldest,
                                      uint64_t *total)
{
    ensure_storage();
    ApuLockScope lock;
    if (total)
        *total = g.port_count;
    return copy_ring(g.ports, g.port_count, g.ports_first, first, count, dest, oldest);
}

uint32_t audio_trace_copy_snaps(uint64_t first, uint32_t count, AudioTraceSnap *dest, uint64_t *oldest)
{
    ensure_storage();
    ApuLockScope lock;
    return copy_ring(g.snaps, g.stats.snap_count, g.snaps_first, first, count, dest, oldest);
}

void audio_trace_sample_clocks(uint64_t *produced, uint64_t *consumed)
{
    if (produced)
        *produced = g.produced_now.load(std::memory_order_relaxed);
    if (consumed)
        *consumed = g.consumed_now.load(std::memory_order_relaxed);
}

bool audio_trace_wav_bytes(int64_t first, uint64_t max, std::vector<uint8_t> *bytes, uint64_t *out_start,
                           uint64_t *out_count)
{
    if (out_start)
        *out_start = 0;
    if (out_count)
        *out_count = 0;
    bytes->clear();
    ensure_storage();
    const uint64_t ring_frames = kAudioTracePcmFrames;
    uint64_t n = (max >= 1 && max <= ring_frames) ? max : ring_frames;
    try {
        bytes->reserve(kAudioTraceWavHeaderSize + n * 4);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n", (unsigned long long)n);
        return false;
    }
    uint64_t start = 0, count = 0;
    {
        ApuLockScope lock;
        uint64_t produced = g.stats.produced;
        uint64_t held = g.pcm.capacity;
        uint64_t oldest = produced > held ? produced - held : 0;
        if (oldest < g.pcm_first)
            oldest = g.pcm_first;
        start = (first >= 0 && (uint64_t)first > oldest) ? (uint64_t)first : oldest;
        if (start > produced)
            start = produced;
        count = produced - start < n ? produced - start : n;
        if (!g.pcm.records)
            count = 0;
        bytes->resize(kAudioTraceWavHeaderSize + count * 4);
        uint8_t *out = bytes->data() + kAudioTraceWavHeaderSize;
        // Copied in at most two pieces: up to the ring's end, then from its start.
        uint64_t copied = 0;
        while (copied < count) {
            uint64_t index = (start + copied) % held;
            uint64_t piece = count - copied;
            if (piece > held - index)
                piece = held - index;
            std::memcpy(out + copied * 4, g.pcm.records + index * 4, piece * 4);
            copied += piece;
        }
    }
    write_wav_header(*bytes, count);
    if (out_start)
        *out_start = start;
    if (out_count)
        *out_count = count;
    return true;
}

int audio_trace_dump_wav(const char *path, int64_t first, uint64_t max, uint64_t *out_start, uint64_t *out_count)
{
    if (out_start)
        *out_start = 0;
    if (out_count)
        *out_count = 0;
    if (!path || !path[0])
        return -1;
    std::vector<uint8_t> bytes;
    uint64_t start = 0, count = 0;
    if (!audio_trace_wav_bytes(first, max, &bytes, &start, &count))
        return -1;
    if (!platform_replace_file(path, bytes.data(), bytes.size())) {
        bool write_failed = errno == ENOSPC || errno == EIO || errno == EFBIG || errno == EDQUOT;
        std::fprintf(stderr, write_failed ? "audio_trace_dump_wav: write failed for %s\n"
                                          : "audio_trace_dump_wav: cannot open %s\n",
                     path);
        return -1;
    }
    if (out_start)
        *out_start = start;
    if (out_count)
        *out_count = count;
    return 0;
}

uint32_t audio_trace_consume_quantum()
{
    ApuLockScope lock;
    uint32_t floor = kAudioTraceMinConsumeQuantum;
    return g.largest_consume > floor ? g.largest_consume : floor;
}

// ---- for tests ----

void audio_trace_set_tick_source_for_test(uint64_t (*tick)())
{
    ApuLockScope lock;
    g.tick = tick;
}

void audio_trace_reset_for_test()
{
    ensure_storage();
    ApuLockScope lock;
    g.stats = AudioTraceStats{};
    g.port_count = 0;
    g.pcm_first = g.events_first = g.ports_first = g.snaps_first = 0;
    g.producer = kAudioProducerNone;
    g.open_drop = -1;
    std::memset(g.port, 0, sizeof(g.port));
    g.largest_consume = 0;
    g.last_snap_ms = 0;
    if (g.stats_out && g.stats_out != stderr)
        std::fclose(g.stats_out);
    g.stats_out = nullptr;
    g.stats_mode = StatsMode::Undecided;
    g.stats_header_written = false;
    g.produced_now = 0;
    g.consumed_now = 0;
    for (DebugRing *ring : {&g.pcm, &g.events, &g.ports, &g.snaps})
        debug_ring_disarm(ring);
}
