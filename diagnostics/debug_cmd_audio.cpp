// Debug commands over the audio unit and the audio trace: get_apu_state, get_apu_misc, dump_apu_ram,
// get_spc_pc_hist and get_spc_writes read the audio unit under a hold (so a reply never mixes two
// moments); spc_dump builds its image and audio_stats, audio_events, audio_shadow_div and audio_wav copy
// the trace under RtlApuLock. Files go into the debug folder and are replaced whole.
// Threading: server thread; see debug_cmd_audio.h for the lock order.
#include "diagnostics/debug_cmd_audio.h"

#include "console/apu.h"
#include "console/dsp.h"
#include "console/dsp_shadow.h"
#include "console/snes.h"
#include "console/spc.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/debug_cmd_state.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_server_internal.h"
#include "platform/platform_apu_lock.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The SPC image is laid out as 0x100 header bytes, then the 0x10000 bytes of audio RAM from
// kSpcRamOffset, then the DSP registers from kSpcDspOffset. 0x10100 + 0x100 = 66048 =
// kSpcFileSize, and whatever the copies leave out stays zero from the image's assign.
enum : uint32_t {
    kApuRamSize = 0x10000,
    kSpcFileSize = 66048,
    kSpcRamOffset = 0x100,
    kSpcDspOffset = 0x10100,
    kSpcPathMax = 511,
    kEventsDefault = 2000,
    kEventsMax = 8000,
    kEventsTextStop = 1048319,  // no event is added once the text passes this length (1 MiB buffer)
    kStatsSnapsDefault = 30,
    kStatsSnapsMax = 256,
    kStatsTextStop = 65280,     // no snapshot is added once the text reaches this length (64 KiB buffer)
    kPcHistTop = 64,
    kSpcWritesTopValues = 9,
};

constexpr double kSilentDb = -240.0;  // the figure for no signal at all

const char *json_bool(bool value)
{
    return value ? "true" : "false";
}

// The next blank-separated token of *p (at most max characters; a longer one is cut there and its rest
// skipped). False when none is left.
bool next_token(const char **p, std::string *out, size_t max = 64)
{
    const char *s = *p;
    while (*s == ' ' || *s == '\t')
        s++;
    if (!*s)
        return false;
    const char *start = s;
    while (*s && *s != ' ' && *s != '\t')
        s++;
    size_t length = (size_t)(s - start);
    // The cut only limits what is kept: *p still moves past the whole token. With max 64, a
    // 70-character token keeps its first 64 characters, and the next call starts after all 70.
    out->assign(start, length < max ? length : max);
    *p = s;
    return true;
}

// A whole token as a number in base 10 (or 16): false when it is not one. Values beyond the type's range
// saturate.
bool token_signed(const std::string &token, long long *out)
{
    if (token.empty())
        return false;
    char *end = nullptr;
    // strtoll gives LLONG_MIN or LLONG_MAX for a value out of range, and that saturated value is
    // what gets stored. errno is cleared here but not read afterwards.
    errno = 0;
    long long v = std::strtoll(token.c_str(), &end, 10);
    // A token must be consumed to its end: "12x" stops at 'x' and is refused, and a token with no
    // digits leaves end at the start and is refused too.
    if (end == token.c_str() || *end)
        return false;
    *out = v;
    return true;
}

bool token_unsigned(const std::string &token, int base, unsigned long long *out)
{
    // Explicit signs are refused up front because strtoull would accept "-1" and negate it into a
    // huge unsigned value. With base 16, strtoull also takes an optional 0x prefix.
    if (token.empty() || token[0] == '-' || token[0] == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(token.c_str(), &end, base);
    if (end == token.c_str() || *end)
        return false;
    *out = v;
    return true;
}

long long clamp(long long v, long long lo, long long hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

Apu *machine_apu()
{
    // Null when no machine exists yet, so every caller tests the result before using it.
    return g_snes ? g_snes->apu : nullptr;
}

// The figure in decibels of a positive magnitude, kSilentDb when it is not above 1e-12.
double decibels(double magnitude)
{
    // The 1e-12 threshold is where 20 * log10 reaches kSilentDb, so the curve meets the silence
    // figure without a jump. A magnitude of 0.5 gives about -6.02 dB, and 0, negative or tiny
    // magnitudes give -240.
    return magnitude > 1e-12 ? 20.0 * std::log10(magnitude) : kSilentDb;
}

double rms_db(const AudioTraceDivergence &d)
{
    // A zero count is answered before the division, so an empty divergence never divides by zero.
    // Otherwise the RMS is sqrt(sum_squares / count): a count of 4 with sum_squares 1.0 gives
    // sqrt(0.25) = 0.5, about -6.02 dB.
    if (d.count == 0)
        return kSilentDb;
    return decibels(std::sqrt(d.sum_squares / (double)d.count));
}

const char *event_kind_name(uint8_t kind)
{
    static const char *const kNames[] = {"?",      "reg",    "drop",   "consume", "cpu_wr",
                                         "spc_rd", "spc_wr", "cpu_rd", "cpu_ap"};
    // Any kind past the end of the table reads as "?", the same as kind 0.
    return kind < sizeof(kNames) / sizeof(kNames[0]) ? kNames[kind] : "?";
}

// Filter 1: register writes only; 2: port traffic only; anything else keeps every event.
bool event_passes(uint8_t kind, long long filter)
{
    if (filter == 1)
        return kind == kAudioEventReg;
    if (filter == 2)
        return kind >= kAudioEventCpuWrite && kind <= kAudioEventCpuApply;
    return true;
}

// The format attribute lets the compiler check each call's arguments against its format string.
void append_fmt(std::string &text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append_fmt(std::string &text, const char *format, ...)
{
    char piece[512];
    va_list args;
    va_start(args, format);
    // Each piece is formatted into 512 bytes, so a longer piece is cut to 511 characters. A
    // formatting error (a negative n) or an empty result appends nothing.
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n > 0)
        text.append(piece, (size_t)n < sizeof piece ? (size_t)n : sizeof piece - 1);
}

void send_text(const std::string &text)
{
    // Each reply goes out as one line, with the newline added here.
    std::string line = text + "\n";
    send_all_bounded(line.data(), (long long)line.size());
}

// The 66,048-byte SPC image of the audio unit; the caller holds RtlApuLock.
void build_spc_image(const Apu *apu, std::vector<uint8_t> &image)
{
    static const char kSignature[] = "SNES-SPC700 Sound File Data v0.30";
    image.assign(kSpcFileSize, 0);
    // The signature's 33 characters are copied without its terminating NUL, which leaves 0x21
    // onward for the bytes that follow.
    std::memcpy(image.data(), kSignature, 33);
    image[0x21] = 26;
    image[0x22] = 26;
    image[0x23] = 27;  // no tag
    image[0x24] = 30;  // minor version
    const Spc *spc = apu->spc;
    // The PC is stored low byte first.
    image[0x25] = (uint8_t)spc->pc;
    image[0x26] = (uint8_t)(spc->pc >> 8);
    image[0x27] = spc->a;
    image[0x28] = spc->x;
    image[0x29] = spc->y;
    image[0x2A] = spc_getPsw(spc);
    image[0x2B] = spc->sp;

    uint8_t *ram = image.data() + kSpcRamOffset;
    std::memcpy(ram, apu->ram, kApuRamSize);
    // The I/O registers read back as the audio CPU would see them, not as the RAM beneath them.
    ram[0xF0] = 0x0A;
    // The control byte is rebuilt from the live state: bits 0-2 from the three timers' enables and
    // bit 7 from iplEnabled.
    ram[0xF1] = (uint8_t)((apu->timers[0].enabled ? 1 : 0) | (apu->timers[1].enabled ? 2 : 0) |
                          (apu->timers[2].enabled ? 4 : 0) | (apu->iplEnabled ? 0x80 : 0));
    ram[0xF2] = apu->dspRegisterIndex;
    // F3 reads the DSP register that F2 selects. The mask maps indices 0x80-0xFF onto 0x00-0x7F,
    // so the read never leaves the 128-entry register range.
    ram[0xF3] = apu->dsp->regs[apu->dspRegisterIndex & 0x7F];
    // F4-F9 take the six bytes of cpuPorts.
    for (int i = 0; i < 6; i++)
        ram[0xF4 + i] = apu->cpuPorts[i];
    // Targets go to FA-FC and counters to FD-FF, with each counter cut to its low 4 bits.
    for (int i = 0; i < 3; i++) {
        ram[0xFA + i] = apu->timers[i].target;
        ram[0xFD + i] = apu->timers[i].counter & 0x0F;
    }
    // The DSP registers follow the RAM at kSpcDspOffset. The bytes after them stay zero.
    std::memcpy(image.data() + kSpcDspOffset, apu->dsp->regs, kDspRegisterCount);
}

bool disk_full_error(int error)
{
    // These errno values are the ones that spc_dump reports as a short write rather than as a
    // general failure to write.
    return error == ENOSPC || error == EIO || error == EFBIG || error == EDQUOT;
}

}  // namespace

// ---- the audio unit ----

void dbg_cmd_get_apu_state(const char *)
{
    DbgHold hold("get_apu_state");
    // When the hold is not obtained, the handler returns at once and reads nothing.
    if (!hold)
        return;
    const Apu *apu = machine_apu();
    // The register block comes from apu->spc, so a unit without it is refused like a missing unit.
    if (!apu || !apu->spc) {
        send_fmt("{\"error\":\"apu not available\"}");
        return;
    }
    const Spc *s = apu->spc;
    const uint8_t *in = apu->cpuPorts;
    const uint8_t *out = apu->smpPorts;
    const ApuTimer *t = apu->timers;
    // All fields come from the one held moment in a single reply. Only four out ports are listed,
    // against six in ports.
    send_fmt("{\"spc\":{\"a\":\"0x%02x\",\"x\":\"0x%02x\",\"y\":\"0x%02x\",\"sp\":\"0x%02x\",\"pc\":\"0x%04x\","
             "\"c\":%s,\"z\":%s,\"v\":%s,\"n\":%s,\"i\":%s,\"h\":%s,\"p\":%s,\"b\":%s},"
             "\"inPorts\":[\"0x%02x\",\"0x%02x\",\"0x%02x\",\"0x%02x\",\"0x%02x\",\"0x%02x\"],"
             "\"outPorts\":[\"0x%02x\",\"0x%02x\",\"0x%02x\",\"0x%02x\"],"
             "\"timer\":[{\"target\":%d,\"counter\":%d,\"enabled\":%s},{\"target\":%d,\"counter\":%d,"
             "\"enabled\":%s},{\"target\":%d,\"counter\":%d,\"enabled\":%s}]}",
             s->a, s->x, s->y, s->sp, s->pc, json_bool(s->c), json_bool(s->z), json_bool(s->v), json_bool(s->n),
             json_bool(s->i), json_bool(s->h), json_bool(s->p), json_bool(s->b), in[0], in[1], in[2], in[3], in[4],
             in[5], out[0], out[1], out[2], out[3], t[0].target, t[0].counter, json_bool(t[0].enabled), t[1].target,
             t[1].counter, json_bool(t[1].enabled), t[2].target, t[2].counter, json_bool(t[2].enabled));
}

void dbg_cmd_get_apu_misc(const char *)
{
    DbgHold hold("get_apu_misc");
    if (!hold)
        return;
    const Apu *apu = machine_apu();
    if (!apu) {
        send_fmt("{\"error\":\"apu n/a\"}");
        return;
    }
    // romReadable is reported from iplEnabled.
    send_fmt("{\"romReadable\":%s,\"cycles\":%llu,\"cpuCyclesLeft\":%d}", json_bool(apu->iplEnabled),
             (unsigned long long)apu->cycles, (int)apu->opcodeCyclesLeft);
}

void dbg_cmd_dump_apu_ram(const char *args)
{
    // "addr len": a hex address (0) and a decimal length (65536); a value that does not read keeps its
    // default and ends the reading.
    unsigned long long addr = 0, length = kApuRamSize;
    const char *p = args ? args : "";
    std::string token;
    // The reading stops at the first token that does not read. "zz 10" keeps address 0 and length
    // 65536. "100" sets address 0x100 but keeps length 65536, which the range test below then
    // refuses.
    if (next_token(&p, &token) && token_unsigned(token, 16, &addr) && next_token(&p, &token))
        token_unsigned(token, 10, &length);
    // The length is capped before the hold, so the cap does not depend on the machine.
    if (length > kApuRamSize)
        length = kApuRamSize;
    DbgHold hold("dump_apu_ram");
    if (!hold)
        return;
    const Apu *apu = machine_apu();
    if (!apu) {
        send_fmt("{\"error\":\"apu not available\"}");
        return;
    }
    // The first test keeps a huge addr from wrapping addr + length. With length already at most
    // 0x10000, the sum cannot overflow. "fff0 32" fails because 0xfff0 + 32 = 0x10010. A length of
    // 0 passes and gives an empty hex string.
    if (addr > kApuRamSize || addr + length > kApuRamSize) {
        send_fmt("{\"error\":\"out of range\"}");
        return;
    }
    std::string text;
    append_fmt(text, "{\"addr\":\"0x%llx\",\"len\":%u,\"hex\":\"", addr, (unsigned)length);
    static const char kDigits[] = "0123456789abcdef";
    // Each RAM byte becomes two hex characters, plus room for the closing characters.
    text.reserve(text.size() + length * 2 + 3);
    for (unsigned long long i = 0; i < length; i++) {
        // The high nibble is written first, so a byte 0x3c reads as "3c".
        uint8_t b = apu->ram[addr + i];
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    text += "\"}";
    send_text(text);
}

void dbg_cmd_get_spc_pc_hist(const char *)
{
    DbgHold hold("get_spc_pc_hist");
    if (!hold)
        return;
    // The kept entries, largest count first; an address enters before the first kept one with a smaller
    // count, so equal counts stay in ascending address order.
    struct Entry {
        uint16_t pc;
        uint64_t count;
    };
    Entry top[kPcHistTop];
    uint32_t kept = 0;
    // All 65536 counters are scanned under the hold, which keeps the histogram still while it is
    // read.
    for (uint32_t pc = 0; pc < 65536; pc++) {
        uint64_t count = g_spc_pc_histogram[pc];
        if (count == 0)
            continue;
        uint32_t at = 0;
        // The scan skips every kept entry whose count is at least as large. A tie therefore lands
        // after the entries already kept, which have lower addresses.
        while (at < kept && top[at].count >= count)
            at++;
        // A count that would rank past the 64th place is dropped.
        if (at >= kPcHistTop)
            continue;
        // When the table is full, the shift starts at the last slot and the old last entry falls
        // off. With kept 64 and at 10, entries 10-62 move to 11-63 and the old entry 63 is lost.
        uint32_t last = kept < kPcHistTop ? kept : kPcHistTop - 1;
        for (uint32_t i = last; i > at; i--)
            top[i] = top[i - 1];
        top[at] = Entry{(uint16_t)pc, count};
        if (kept < kPcHistTop)
            kept++;
    }
    std::string text;
    // max_pc is reported as the histogram module holds it.
    append_fmt(text, "{\"max_pc\":\"0x%04x\",\"top\":[", g_spc_pc_max_seen);
    for (uint32_t i = 0; i < kept; i++)
        append_fmt(text, "%s[\"0x%04x\",%llu]", i ? "," : "", top[i].pc, (unsigned long long)top[i].count);
    text += "]}";
    send_text(text);
}

void dbg_cmd_get_spc_writes(const char *)
{
    DbgHold hold("get_spc_writes");
    if (!hold)
        return;
    std::string text = "{\"writes\":{";
    // One counter is listed for each of the 16 I/O addresses 0xF0-0xFF.
    for (uint32_t address = 0xF0; address <= 0xFF; address++)
        append_fmt(text, "%s\"0x%02X\":%llu", address > 0xF0 ? "," : "", address,
                   (unsigned long long)g_spc_write_counts[address]);
    text += "},\"top_vals\":[";
    for (int port = 0; port < 4; port++) {
        append_fmt(text, "%s{\"port\":%d,\"vals\":{", port ? "," : "", port);
        uint32_t listed = 0;
        // Values are walked from 0 upward, and the first nine with a nonzero count are listed. The
        // order is by value, not by count.
        for (uint32_t value = 0; value < 256 && listed < kSpcWritesTopValues; value++) {
            uint64_t count = g_spc_outport_value_counts[port][value];
            if (count == 0)
                continue;
            append_fmt(text, "%s\"0x%02X\":%llu", listed ? "," : "", value, (unsigned long long)count);
            listed++;
        }
        text += "}}";
    }
    text += "],\"recent\":[";
    for (uint32_t i = 0; i < 32; i++) {
        // The index wraps with & 31, so starting at g_spc_recent_outport_idx lists each of the 32
        // slots exactly once.
        const uint8_t *entry = g_spc_recent_outport_writes[(g_spc_recent_outport_idx + i) & 31];
        append_fmt(text, "%s[\"0x%02X\",\"0x%02X\"]", i ? "," : "", entry[0], entry[1]);
    }
    text += "]}";
    send_text(text);
}

void dbg_cmd_spc_dump(const char *args)
{
    const char *p = args ? args : "";
    std::string name;
    // The path token may run to 511 characters; a longer path is cut there.
    if (!next_token(&p, &name, kSpcPathMax)) {
        send_fmt("{\"error\":\"usage: spc_dump <path>\"}");
        return;
    }
    DebugOutputFile file;
    // When the name does not resolve, the handler returns without building anything.
    if (!dbg_resolve_output(name.c_str(), &file))
        return;
    std::vector<uint8_t> image;
    uint16_t pc = 0;
    uint64_t produced = 0, consumed = 0;
    bool ready = false;
    // The lock covers only building the image and reading the sample clocks. The file is written
    // after the unlock, so disk I/O never happens under RtlApuLock.
    RtlApuLock();
    const Apu *apu = machine_apu();
    // Both spc and dsp are required, because build_spc_image reads registers from each.
    if (apu && apu->spc && apu->dsp) {
        build_spc_image(apu, image);
        pc = apu->spc->pc;
        audio_trace_sample_clocks(&produced, &consumed);
        ready = true;
    }
    RtlApuUnlock();
    if (!ready) {
        send_fmt("{\"error\":\"apu not initialized\"}");
        return;
    }
    std::string shown;
    dbg_json_escape(file.shown.c_str(), shown);
    // errno is examined straight after the failed write. Storage errors get the short-write reply
    // unless debug_output_refusal holds; every other failure gets the generic cannot-write reply.
    if (!debug_output_write(file, image.data(), image.size())) {
        if (disk_full_error(errno) && !debug_output_refusal())
            send_fmt("{\"error\":\"short write %s\"}", shown.c_str());
        else
            dbg_reply_cannot_write(file);
        return;
    }
    send_fmt("{\"ok\":true,\"path\":\"%s\",\"pc\":\"0x%04x\",\"produced\":%llu,\"consumed\":%llu}", shown.c_str(), pc,
             (unsigned long long)produced, (unsigned long long)consumed);
}

// ---- the audio trace ----

void dbg_cmd_audio_wav(const char *args)
{
    const char *p = args ? args : "";
    std::string name, token;
    if (!next_token(&p, &name, kSpcPathMax)) {
        send_fmt("{\"error\":\"usage: audio_wav <path> [start_idx] [count]\"}");
        return;
    }
    long long start = -1;
    unsigned long long count = 0;
    // As with dump_apu_ram, a start that does not read leaves both start and count at their
    // defaults.
    if (next_token(&p, &token) && token_signed(token, &start) && next_token(&p, &token))
        token_unsigned(token, 10, &count);
    DebugOutputFile file;
    if (!dbg_resolve_output(name.c_str(), &file))
        return;
    // Like the other trace commands, audio_wav arms the trace before it reads from it.
    audio_trace_arm();
    uint64_t first = 0, written = 0;
    std::vector<uint8_t> wav;
    // A failure to build the WAV bytes and a failure to write them get the same cannot-write
    // reply.
    if (!audio_trace_wav_bytes(start, count, &wav, &first, &written) ||
        !debug_output_write(file, wav.data(), wav.size())) {
        dbg_reply_cannot_write(file);
        return;
    }
    std::string shown;
    // dbg_json_escape returns the escaped text, so it can go straight into the format arguments.
    send_fmt("{\"ok\":true,\"path\":\"%s\",\"start\":%llu,\"count\":%llu}", dbg_json_escape(file.shown.c_str(), shown),
             (unsigned long long)first, (unsigned long long)written);
}

void dbg_cmd_audio_events(const char *args)
{
    // "first count filter", read in order until one does not read.
    unsigned long long first = 0;
    long long count = kEventsDefault, filter = 0;
    const char *p = args ? args : "";
    std::string token;
    if (next_token(&p, &token) && token_unsigned(token, 10, &first) && next_token(&p, &token) &&
        token_signed(token, &count) && next_token(&p, &token))
        token_signed(token, &filter);
    // Any count that reads is forced into 1-8000: "0 0" asks for 1 event, and "0 99999" for 8000.
    // The value then sizes the copy buffer.
    count = clamp(count, 1, kEventsMax);
    audio_trace_arm();

    std::vector<AudioTraceEvent> events((size_t)count);
    uint64_t oldest = 0;
    uint32_t copied = audio_trace_copy_events(first, (uint32_t)count, events.data(), &oldest);
    // A request for events older than the oldest one still held is reported as starting at the
    // oldest. First 0 with oldest 5000 shows 5000.
    uint64_t shown_first = first > oldest ? first : oldest;

    std::string text;
    // Reserving 1 MiB ahead means a large reply grows the string without repeated reallocation.
    text.reserve(1u << 20);
    append_fmt(text, "{\"ok\":true,\"oldest\":%llu,\"first\":%llu,\"events\":[", (unsigned long long)oldest,
               (unsigned long long)shown_first);
    int returned = 0;
    // The length is checked before each event, so the last event appended can carry the text past
    // the stop by one piece (at most 511 characters). Events the filter skips still count in
    // scanned, and so do events left out after the stop.
    for (uint32_t i = 0; i < copied && text.size() <= kEventsTextStop; i++) {
        const AudioTraceEvent &e = events[i];
        if (!event_passes(e.kind, filter))
            continue;
        append_fmt(text, "%s{\"s\":%llu,\"t\":\"%s\",\"adr\":\"0x%02x\",\"val\":\"0x%02x\",\"aux\":%u,\"p\":%u}",
                   returned ? "," : "", (unsigned long long)e.sample, event_kind_name(e.kind), e.adr, e.val, e.aux,
                   (unsigned)e.producer);
        returned++;
    }
    append_fmt(text, "],\"returned\":%d,\"scanned\":%u}", returned, copied);
    send_text(text);
}

void dbg_cmd_audio_stats(const char *args)
{
    long long n = kStatsSnapsDefault;
    const char *p = args ? args : "";
    std::string token;
    // A count that does not read keeps the default of 30.
    if (next_token(&p, &token))
        token_signed(token, &n);
    // A count of 0 asks for no snapshots, and counts above 256 are cut to 256.
    n = clamp(n, 0, kStatsSnapsMax);
    audio_trace_arm();

    AudioTraceStats s;
    audio_trace_get_stats(&s);
    uint32_t depth = 0;
    unsigned long long lag = 0;
    // The port queue belongs to the audio unit, so it is read under RtlApuLock. The trace stats
    // above were fetched before the lock was taken.
    RtlApuLock();
    if (const Apu *apu = machine_apu()) {
        depth = apu_portQueueDepth(apu);
        if (depth > 0) {
            // The newest write sits just before queueTail. The mask wraps index -1 to the last
            // slot, which requires kApuPortQueueSize to be a power of two. The lag is how far its
            // due clock lies ahead: due 1000 at clock 900 gives 100, and a write already due gives
            // 0.
            const ApuPortWrite &newest = apu->portQueue[(apu->queueTail - 1) & (kApuPortQueueSize - 1)];
            lag = newest.due > apu->apuClock ? newest.due - apu->apuClock : 0;
        }
    }
    RtlApuUnlock();

    // One element beyond n keeps the vector nonempty when n is 0.
    std::vector<AudioTraceSnap> snaps((size_t)n + 1);
    // Only the newest n snapshots are asked for. With snap_count 100 and n 30 the copy starts at
    // 70; with snap_count 10 it starts at 0.
    uint64_t from = s.snap_count > (uint64_t)n ? s.snap_count - (uint64_t)n : 0;
    uint32_t got = n > 0 ? audio_trace_copy_snaps(from, (uint32_t)n, snaps.data(), nullptr) : 0;

    std::string text;
    text.reserve(1u << 16);
    append_fmt(text,
               "{\"ok\":true,\"produced\":%llu,\"produced_cpu\":%llu,\"produced_audio\":%llu,\"dropped\":%llu,"
               "\"dropped_audible\":%llu,\"drop_runs\":%llu,\"consumed\":%llu,\"fast_forward_discarded\":%llu,",
               (unsigned long long)s.produced, (unsigned long long)s.produced_cpu,
               (unsigned long long)s.produced_audio, (unsigned long long)s.dropped,
               (unsigned long long)s.dropped_audible, (unsigned long long)s.drop_runs,
               (unsigned long long)s.consumed, (unsigned long long)s.fast_forward_discarded);
    append_fmt(text,
               "\"output_underflows\":%llu,\"output_priming\":%llu,\"output_missing_frames\":%llu,"
               "\"consume_calls\":%llu,\"reg_writes\":%llu,\"kon_writes\":%llu,\"occupancy_highwater\":%u,"
               "\"occupancy_current\":%u,",
               (unsigned long long)s.output_underflows, (unsigned long long)s.output_priming,
               (unsigned long long)s.output_missing_frames, (unsigned long long)s.consume_calls,
               (unsigned long long)s.reg_writes, (unsigned long long)s.kon_writes, s.occupancy_highwater,
               s.occupancy_current);
    append_fmt(text,
               "\"pace_baseline_cycles\":%llu,\"pace_accumulate_calls\":%llu,\"pace_consumer_active\":%u,"
               "\"guest_frame_sync_cycles\":%llu,\"guest_read_sync_cycles\":%llu,\"cpu_port_writes\":%llu,"
               "\"spc_port_reads_seen\":%llu,\"spc_port_reads_logged\":%llu,\"spc_port_writes\":%llu,"
               "\"cpu_port_reads_logged\":%llu,",
               (unsigned long long)s.pace_baseline_cycles, (unsigned long long)s.pace_accumulate_calls,
               s.pace_consumer_active, (unsigned long long)s.guest_frame_sync_cycles,
               (unsigned long long)s.guest_read_sync_cycles, (unsigned long long)s.cpu_port_writes,
               (unsigned long long)s.spc_port_reads_seen, (unsigned long long)s.spc_port_reads_logged,
               (unsigned long long)s.spc_port_writes, (unsigned long long)s.cpu_port_reads_logged);
    append_fmt(text,
               "\"cpu_port_overwrites\":[%llu,%llu,%llu,%llu],\"apu_port_queue_depth\":%u,"
               "\"apu_port_queue_lag\":%llu,\"event_count\":%llu,\"snap_count\":%llu,\"snaps\":[",
               (unsigned long long)s.cpu_port_overwrites[0], (unsigned long long)s.cpu_port_overwrites[1],
               (unsigned long long)s.cpu_port_overwrites[2], (unsigned long long)s.cpu_port_overwrites[3], depth, lag,
               (unsigned long long)s.event_count, (unsigned long long)s.snap_count);
    // The snapshot list stops once the text reaches 65280 characters. The check comes before each
    // snapshot, so one snapshot may still be added past the stop.
    for (uint32_t i = 0; i < got && text.size() < kStatsTextStop; i++) {
        const AudioTraceSnap &snap = snaps[i];
        append_fmt(text, "%s{\"ms\":%llu,\"prod\":%llu,\"drop\":%llu,\"cons\":%llu,\"occ\":%u}", i ? "," : "",
                   (unsigned long long)snap.ms, (unsigned long long)snap.produced, (unsigned long long)snap.dropped,
                   (unsigned long long)snap.consumed, snap.occupancy);
    }
    text += "]}";
    send_text(text);
}

void dbg_cmd_audio_shadow_div(const char *)
{
    // The shadow mixer and its cross-checks run once a client asks for their figures.
    dsp_shadow_arm_checks();
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    const AudioTraceBrrMismatch &m = s.first_brr_mismatch;
    // Each figure gives the sample count, the RMS and the peak in decibels, with -240 standing for
    // a figure that has no samples or no signal. The BRR block also reports the first recorded
    // mismatch.
    send_fmt("{\"ok\":true,\"cubic\":{\"count\":%llu,\"rms_db\":%.2f,\"max_db\":%.2f},"
             "\"faithful_gauss\":{\"count\":%llu,\"rms_db\":%.2f,\"max_db\":%.2f},"
             "\"faithful_brr\":{\"count\":%llu,\"rms_db\":%.2f,\"max_db\":%.2f,\"first\":{\"valid\":%u,"
             "\"block\":\"%04X\",\"header\":\"%02X\",\"sample\":%u,\"canon\":%d,\"reference\":%d,\"old\":%d,"
             "\"older\":%d}},\"faithful_echo\":{\"count\":%llu,\"rms_db\":%.2f,\"max_db\":%.2f}}",
             (unsigned long long)s.cubic.count, rms_db(s.cubic), decibels(s.cubic.max_abs),
             (unsigned long long)s.faithful_gauss.count, rms_db(s.faithful_gauss), decibels(s.faithful_gauss.max_abs),
             (unsigned long long)s.faithful_brr.count, rms_db(s.faithful_brr), decibels(s.faithful_brr.max_abs),
             m.valid, m.block, m.header, m.sample, m.canonical, m.reference, m.old, m.older,
             (unsigned long long)s.faithful_echo.count, rms_db(s.faithful_echo), decibels(s.faithful_echo.max_abs));
}
