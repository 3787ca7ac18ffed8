// DSP-1 chip: the record, the firmware search and image format, the instruction interpreter, clocking
// against the master clock, the host side of the data and status registers in both modes (firmware and
// firmware-free), the access ring with its dump, statistics and the save block.
// Threading: emulation thread only; the two switches and the guard-message flag are process-wide.
#include "chips/dsp1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_saveload_stream.h"
#include "platform/platform_switches.h"
#include "platform/platform_files.h"

bool dsp1_built()
{
    return true;
}

namespace {

// A loaded budget above this is not one a save ever holds (a sync always spends its budget); it is
// bounded so that a damaged block cannot make the next sync run for hours.
constexpr int64_t kPendingLoadLimit = 1 << 20;
// The sync loop may run this many iterations beyond its budget before it gives up.
constexpr uint64_t kSyncGuardSlack = 4096;

// ---------------------------------------------------------------------------------------------------
// Switches (from the registry)

std::string firmware_path_switch()
{
    return g_switches.dsp1_rom ? g_switches.dsp1_rom : "";
}

bool timing_trace_switch()
{
    return g_switches.dsp1_timing_trace;
}

bool s_sync_guard_reported = false;

// ---------------------------------------------------------------------------------------------------
// Status register

uint16_t pack_status(const Dsp1Status &s)
{
    const uint16_t drs = s.drc ? 0 : s.drs; // DRS only shows during 16-bit transfers
    return static_cast<uint16_t>(s.rqm << 15 | s.usf1 << 14 | s.usf0 << 13 | drs << 12 | s.dma << 11 | s.drc << 10 |
                                 s.soc << 9 | s.sic << 8 | s.ei << 7 | s.p1 << 1 | s.p0);
}

void unpack_status(Dsp1Status &s, uint16_t v)
{
    s.rqm = (v >> 15) & 1;
    s.usf1 = (v >> 14) & 1;
    s.usf0 = (v >> 13) & 1;
    s.drs = (v >> 12) & 1;
    s.dma = (v >> 11) & 1;
    s.drc = (v >> 10) & 1;
    s.soc = (v >> 9) & 1;
    s.sic = (v >> 8) & 1;
    s.ei = (v >> 7) & 1;
    s.p1 = (v >> 1) & 1;
    s.p0 = v & 1;
}

// The program may not change RQM or DRS (nor the unused bits 6-2): those bits keep their packed value.
void write_status(Dsp1Status &s, uint16_t v)
{
    unpack_status(s, static_cast<uint16_t>((pack_status(s) & 0x907C) | (v & 0x6F83)));
}

uint8_t status_high(const Dsp1 *c)
{
    return static_cast<uint8_t>(pack_status(c->state.status) >> 8);
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle helpers

// Registers, flags, stack, budget and remainder; not the data RAM, the mode or the last master clock.
void clear_registers(Dsp1 *c)
{
    Dsp1State &s = c->state;
    s.flagsA = Dsp1Flags{};
    s.flagsB = Dsp1Flags{};
    s.m = s.n = s.k = s.l = 0;
    s.a = s.b = s.tr = s.trb = s.dr = 0;
    s.status = Dsp1Status{};
    s.siAck = s.soAck = 0;
    std::memset(s.stack, 0, sizeof(s.stack));
    s.pc = s.rp = s.dp = 0;
    s.sp = 0;
    s.si = s.so = 0;
    s.pending = 0;
    s.clockRemainder = 0;
}

// Firmware-free idle: a cleared protocol block, 8-bit transfers for the command byte, ready for it.
void enter_hle_idle(Dsp1 *c)
{
    std::memset(&c->state.hle, 0, sizeof(c->state.hle));
    c->state.status.drc = 1;
    c->state.status.drs = 0;
    c->state.status.rqm = 1;
}

// ---------------------------------------------------------------------------------------------------
// Firmware image

enum class ByteOrder { kLittle, kBig };

uint32_t word_le(const uint8_t *p)
{
    return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16;
}

uint32_t word_be(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

// A first word of 0x97C000 (a jump to itself while RQM is 1) settles the order; failing that, whichever
// reading makes the first word an immediate load (bits 23-22 both set); little-endian by default.
ByteOrder detect_byte_order(const uint8_t *image)
{
    constexpr uint32_t kKnownFirstWord = 0x97C000;
    const uint32_t le = word_le(image);
    const uint32_t be = word_be(image);
    if (le == kKnownFirstWord)
        return ByteOrder::kLittle;
    if (be == kKnownFirstWord)
        return ByteOrder::kBig;
    if ((le >> 22) == 3)
        return ByteOrder::kLittle;
    if ((be >> 22) == 3)
        return ByteOrder::kBig;
    return ByteOrder::kLittle;
}

void convert_image(Dsp1 *c, const uint8_t *image, ByteOrder order)
{
    const bool little = order == ByteOrder::kLittle;
    for (uint32_t k = 0; k < kDsp1ProgramWords; ++k) {
        const uint8_t *p = image + 3 * k;
        c->programRom[k] = little ? word_le(p) : word_be(p);
    }
    const uint8_t *data = image + 3 * kDsp1ProgramWords;
    for (uint32_t k = 0; k < kDsp1DataRomWords; ++k) {
        const uint8_t lo = little ? data[2 * k] : data[2 * k + 1];
        const uint8_t hi = little ? data[2 * k + 1] : data[2 * k];
        c->dataRom[k] = static_cast<uint16_t>(lo | hi << 8);
    }
}

// False when the file is missing (silently) or not exactly 8,192 bytes (with a message).
bool try_load_image(Dsp1 *c, const std::string &path)
{
    FILE *f = platform_fopen_regular(path.c_str());
    if (!f)
        return false;
    uint8_t image[kDsp1FirmwareSize];
    const size_t got = std::fread(image, 1, sizeof(image), f);
    const bool longer = std::fgetc(f) != EOF;
    std::fclose(f);
    if (got != kDsp1FirmwareSize || longer) {
        // Every longer file reports 8193: the read stops one byte past the expected size.
        std::fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path.c_str(),
                     static_cast<unsigned>(got + (longer ? 1 : 0)));
        return false;
    }
    const ByteOrder order = detect_byte_order(image);
    convert_image(c, image, order);
    c->firmwareLoaded = 1;
    clear_registers(c);
    c->lastMaster = 0;
    std::fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path.c_str(),
                 order == ByteOrder::kLittle ? "little-endian" : "big-endian");
    return true;
}

// The candidate files in the order they are tried.
std::vector<std::string> firmware_candidates(const char *hint)
{
    static const char *const kNames[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin"};
    std::vector<std::string> out;
    if (!firmware_path_switch().empty())
        out.push_back(firmware_path_switch());
    for (const char *name : kNames)
        out.emplace_back(name);
    for (const char *name : kNames)
        out.push_back(std::string("firmware/") + name);
    // The folder of the hint (for example the game's image) is searched last; very long hints are not.
    if (hint && hint[0] && std::strlen(hint) < 1004) {
        const std::string h(hint);
        const size_t slash = h.find_last_of("/\\");
        const std::string folder = slash == std::string::npos ? std::string() : h.substr(0, slash + 1);
        for (const char *name : kNames)
            out.push_back(folder + name);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Interpreter

// The multiplier works on every instruction: M and N always hold the product of the current K and L.
void update_multiplier(Dsp1State &s)
{
    const int32_t product = static_cast<int32_t>(s.k) * s.l;
    s.m = static_cast<int16_t>(product >> 15);
    s.n = static_cast<int16_t>(static_cast<uint32_t>(product) << 1);
}

// The value an OP's source field (bits 7-4) puts on the internal bus.
uint16_t read_source(Dsp1State &s, const Dsp1 *c, uint32_t source)
{
    switch (source) {
    case 0:
        return s.trb;
    case 1:
        return s.a;
    case 2:
        return s.b;
    case 3:
        return s.tr;
    case 4:
        return s.dp;
    case 5:
        return s.rp;
    case 6:
        return c->dataRom[s.rp & 0x3FF];
    case 7:
        return s.flagsA.s1 ? 0x7FFF : 0x8000;
    case 8:
        s.status.rqm = 1; // the program took the host's word
        return s.dr;
    case 9:
        return s.dr;
    case 10:
        return pack_status(s.status);
    case 11:
    case 12:
        return s.si;
    case 13:
        return static_cast<uint16_t>(s.k);
    case 14:
        return static_cast<uint16_t>(s.l);
    default:
        return s.dataRam[s.dp & 0xFF];
    }
}

// Stores a bus value by destination field (bits 3-0 of OP, RT and LD words).
void write_destination(Dsp1State &s, const Dsp1 *c, uint32_t destination, uint16_t v)
{
    switch (destination) {
    case 0:
        break;
    case 1:
        s.a = v;
        break;
    case 2:
        s.b = v;
        break;
    case 3:
        s.tr = v;
        break;
    case 4:
        s.dp = v & 0xFF;
        break;
    case 5:
        s.rp = v & 0x3FF;
        break;
    case 6:
        s.dr = v;
        s.status.rqm = 1; // a word for the host is ready
        break;
    case 7:
        write_status(s.status, v);
        break;
    case 8:
    case 9:
        s.so = v;
        break;
    case 10:
        s.k = static_cast<int16_t>(v);
        break;
    case 11:
        s.k = static_cast<int16_t>(v);
        s.l = static_cast<int16_t>(c->dataRom[s.rp & 0x3FF]);
        break;
    case 12:
        s.l = static_cast<int16_t>(v);
        s.k = static_cast<int16_t>(s.dataRam[(s.dp | 0x40) & 0xFF]);
        break;
    case 13:
        s.l = static_cast<int16_t>(v);
        break;
    case 14:
        s.trb = v;
        break;
    default:
        s.dataRam[s.dp & 0xFF] = v;
        break;
    }
}

// One ALU operation on the selected accumulator; the other accumulator's carry feeds SBB, ADC and SHL1.
void run_alu(Dsp1State &s, uint32_t operation, uint32_t p_select, bool use_b, uint16_t bus)
{
    Dsp1Flags &f = use_b ? s.flagsB : s.flagsA;
    const uint32_t other_c = use_b ? s.flagsA.c : s.flagsB.c;
    uint16_t &acc = use_b ? s.b : s.a;
    const uint32_t q = acc;
    uint32_t p = 0;
    switch (p_select) {
    case 0:
        p = s.dataRam[s.dp & 0xFF];
        break;
    case 1:
        p = bus;
        break;
    case 2:
        p = static_cast<uint16_t>(s.m);
        break;
    default:
        p = static_cast<uint16_t>(s.n);
        break;
    }

    uint32_t r = 0;
    uint32_t carry = 0;
    int arithmetic = 0; // 1 addition, -1 subtraction, 0 logic and shifts
    switch (operation) {
    case 1:
        r = q | p;
        break;
    case 2:
        r = q & p;
        break;
    case 3:
        r = q ^ p;
        break;
    case 4:
    case 6:
    case 8: {
        const uint32_t borrow_in = operation == 6 ? other_c : 0;
        if (operation == 8)
            p = 1;
        r = q - p - borrow_in;
        carry = q < p + borrow_in;
        arithmetic = -1;
        break;
    }
    case 5:
    case 7:
    case 9: {
        const uint32_t carry_in = operation == 7 ? other_c : 0;
        if (operation == 9)
            p = 1;
        r = q + p + carry_in;
        carry = r > 0xFFFF;
        arithmetic = 1;
        break;
    }
    case 10:
        r = ~q;
        break;
    case 11:
        r = (q >> 1) | (q & 0x8000);
        carry = q & 1;
        break;
    case 12:
        r = (q << 1) | other_c;
        carry = (q >> 15) & 1;
        break;
    case 13:
        r = (q << 2) | 3;
        break;
    case 14:
        r = (q << 4) | 15;
        break;
    default:
        r = (q >> 8) | (q << 8);
        break;
    }
    r &= 0xFFFF;

    const uint8_t ov1_before = f.ov1;
    const uint8_t s0 = (r >> 15) & 1;
    f.z = r == 0;
    f.c = static_cast<uint8_t>(carry);
    if (!ov1_before)
        f.s1 = s0;
    f.s0 = s0;
    if (arithmetic != 0) {
        const uint32_t overflow = arithmetic > 0 ? (r ^ p) & (r ^ q) : (q ^ p) & (q ^ r);
        f.ov0 = (overflow >> 15) & 1;
        // OV1 follows the net overflow of a run of operations: after a further overflow it stays set only
        // when the new sign matches the one S1 kept from the first.
        if (f.ov0)
            f.ov1 = ov1_before ? f.s1 == f.s0 : 1;
    } else {
        f.ov0 = 0;
        f.ov1 = 0;
    }
    acc = static_cast<uint16_t>(r);
}

// OP and RT: source to bus, ALU, move to the destination, then the DP and RP modifiers.
void run_op(Dsp1 *c, uint32_t op)
{
    Dsp1State &s = c->state;
    const uint32_t p_select = (op >> 20) & 3;
    const uint32_t operation = (op >> 16) & 15;
    const bool use_b = (op >> 15) & 1;
    const uint32_t dp_low = (op >> 13) & 3;
    const uint32_t dp_high_xor = (op >> 9) & 15;
    const bool rp_decrement = (op >> 8) & 1;
    const uint32_t source = (op >> 4) & 15;
    const uint32_t destination = op & 15;

    const uint16_t bus = read_source(s, c, source);
    if (operation != 0)
        run_alu(s, operation, p_select, use_b, bus);
    // A move to the accumulator the ALU just wrote replaces the ALU's result.
    write_destination(s, c, destination, bus);

    if (destination != 4) {
        uint16_t low = s.dp & 0x0F;
        if (dp_low == 1)
            low = (low + 1) & 0x0F;
        else if (dp_low == 2)
            low = (low - 1) & 0x0F;
        else if (dp_low == 3)
            low = 0;
        s.dp = static_cast<uint16_t>(((s.dp & 0xF0) ^ (dp_high_xor << 4)) | low);
    }
    if (destination != 5 && rp_decrement)
        s.rp = (s.rp - 1) & 0x3FF;
}

bool jump_condition(const Dsp1State &s, uint32_t condition)
{
    // 0x080-0x0AE test one flag: bits 5-3 pick it (C, Z, OV0, OV1, S0, S1), bit 2 the accumulator
    // (A or B) and bit 1 the value that takes the jump.
    if (condition >= 0x080 && condition <= 0x0AE && (condition & 1) == 0) {
        const Dsp1Flags &f = (condition & 4) ? s.flagsB : s.flagsA;
        const uint8_t flags[6] = {f.c, f.z, f.ov0, f.ov1, f.s0, f.s1};
        return flags[(condition >> 3) & 7] == ((condition >> 1) & 1);
    }
    const uint32_t dp_low = s.dp & 0x0F;
    switch (condition) {
    case 0x0B0:
        return dp_low == 0;
    case 0x0B1:
        return dp_low != 0;
    case 0x0B2:
        return dp_low == 0x0F;
    case 0x0B3:
        return dp_low != 0x0F;
    case 0x0B4:
    case 0x0B6:
        return s.siAck == ((condition >> 1) & 1);
    case 0x0B8:
    case 0x0BA:
        return s.soAck == ((condition >> 1) & 1);
    case 0x0BC:
    case 0x0BE:
        return s.status.rqm == ((condition >> 1) & 1);
    case 0x100:
    case 0x101:
        return true;
    default:
        return false;
    }
}

void run_jump(Dsp1State &s, uint32_t op)
{
    const uint32_t condition = (op >> 13) & 0x1FF;
    const uint16_t target = (op >> 2) & 0x7FF;
    if (condition == 0) {
        s.pc = s.so & 0x7FF;
        return;
    }
    if (condition == 0x140 || condition == 0x141) {
        s.stack[s.sp & 15] = s.pc;
        s.sp = (s.sp + 1) & 15;
        s.pc = target;
        return;
    }
    if (jump_condition(s, condition))
        s.pc = target;
}

// The trace lines written after an instruction that raised RQM.
void trace_rqm_raised(const Dsp1 *c)
{
    const uint64_t cycles = c->instructionsExecuted - c->traceOrigin;
    std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", c->traceCommand, c->traceStage,
                 static_cast<unsigned long long>(cycles));
    uint32_t inputs = 0;
    if (!dsp1_hle_command_shape(c->traceCommand, &inputs, nullptr) || c->traceStage != inputs + 1)
        return;
    std::string line = "[dsp1-compute] command=";
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%02x", c->traceCommand);
    line += buf;
    line += " input=";
    for (uint32_t k = 0; k < c->traceInputCount; ++k) {
        std::snprintf(buf, sizeof(buf), k ? ",%04x" : "%04x", c->traceInputs[k]);
        line += buf;
    }
    std::fprintf(stderr, "%s dsp_cycles=%llu\n", line.c_str(), static_cast<unsigned long long>(cycles));
}

void execute_instruction(Dsp1 *c)
{
    Dsp1State &s = c->state;
    const uint32_t op = c->programRom[s.pc & 0x7FF] & 0xFFFFFF;
    s.pc = (s.pc + 1) & 0x7FF;
    const uint8_t rqm_before = s.status.rqm;
    switch (op >> 22) {
    case 0:
        run_op(c, op);
        break;
    case 1:
        run_op(c, op);
        s.sp = (s.sp - 1) & 15;
        s.pc = s.stack[s.sp] & 0x7FF;
        break;
    case 2:
        run_jump(s, op);
        break;
    default:
        write_destination(s, c, op & 15, static_cast<uint16_t>(op >> 6));
        break;
    }
    update_multiplier(s);
    ++c->instructionsExecuted;
    if (!rqm_before && s.status.rqm && timing_trace_switch())
        trace_rqm_raised(c);
}

// Spends the budget; a record without firmware says so once and drops it.
void run_budget(Dsp1 *c, uint64_t cycles)
{
    Dsp1State &s = c->state;
    const uint64_t room = static_cast<uint64_t>(INT64_MAX - std::max<int64_t>(s.pending, 0));
    s.pending += static_cast<int64_t>(std::min(cycles, room));
    if (s.pending <= 0)
        return;
    c->busy = 1;
    const uint64_t limit = static_cast<uint64_t>(s.pending) + kSyncGuardSlack;
    for (uint64_t i = 0; i < limit && s.pending > 0; ++i) {
        if (!c->firmwareLoaded) {
            if (c->missingReports++ == 0)
                std::fprintf(stderr, "[dsp1] firmware missing; DSP-1 will not execute. Set CORVANE_DSP1_ROM or "
                                     "place dsp1b.rom/dsp1.rom nearby.\n");
            s.pending = 0;
            break;
        }
        execute_instruction(c);
        --s.pending;
    }
    if (s.pending > 0) {
        if (!s_sync_guard_reported) {
            s_sync_guard_reported = true;
            std::fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
        }
        s.pending = 0;
    }
    c->busy = 0;
}

// ---------------------------------------------------------------------------------------------------
// Host side, firmware mode

void trace_transfer_done(Dsp1 *c)
{
    if (!timing_trace_switch())
        return;
    ++c->traceStage;
    c->traceOrigin = c->instructionsExecuted;
}

uint8_t firmware_read_data(Dsp1 *c)
{
    Dsp1Status &st = c->state.status;
    const uint16_t dr = c->state.dr;
    if (st.drc) {
        st.rqm = 0;
        return static_cast<uint8_t>(dr);
    }
    if (!st.drs) {
        st.drs = 1;
        return static_cast<uint8_t>(dr);
    }
    st.rqm = 0;
    st.drs = 0;
    trace_transfer_done(c);
    return static_cast<uint8_t>(dr >> 8);
}

void firmware_write_data(Dsp1 *c, uint8_t value)
{
    Dsp1Status &st = c->state.status;
    uint16_t &dr = c->state.dr;
    if (st.drc) {
        if (st.rqm) {
            ++c->commandCounts[value];
            if (timing_trace_switch()) {
                c->traceCommand = value;
                c->traceStage = 0;
                c->traceInputCount = 0;
            }
        }
        st.rqm = 0;
        dr = static_cast<uint16_t>((dr & 0xFF00) | value);
        trace_transfer_done(c);
        return;
    }
    if (!st.drs) {
        st.drs = 1;
        dr = static_cast<uint16_t>((dr & 0xFF00) | value);
        return;
    }
    st.rqm = 0;
    st.drs = 0;
    dr = static_cast<uint16_t>((dr & 0x00FF) | value << 8);
    trace_transfer_done(c);
    if (timing_trace_switch() && c->traceInputCount < kDsp1HleMaxInputs)
        c->traceInputs[c->traceInputCount++] = dr;
}

// ---------------------------------------------------------------------------------------------------
// Host side, firmware-free mode

// Busy time after the last input byte, in DSP cycles, of the commands whose time does not depend on
// their inputs.
struct BusyTime {
    uint8_t command;
    uint16_t cycles;
};
constexpr BusyTime kFixedBusyTimes[] = {
    {kDsp1CmdMultiply, 4}, {kDsp1CmdTriangle, 4}, {kDsp1CmdRotate, 4},    {kDsp1CmdMultiplyOdd, 4}, {kDsp1CmdRadius, 6},
    {kDsp1CmdRange, 6},    {kDsp1CmdInverse, 40}, {kDsp1CmdDistance, 65}, {kDsp1CmdRaster, 130},
};
// RQM stays 0 this long between the raster command's output lines,
constexpr uint32_t kRasterRepeatCycles = 121;
// after a command byte and between the words of a transfer,
constexpr uint32_t kWordGapCycles = 2;
// and after the last output byte of a command.
constexpr uint32_t kCommandEndCycles = 3;
// A data access at a master clock the chip has already seen stands for this many DSP cycles.
constexpr uint32_t kSameClockCycles = 6;

// The parameter command's time follows the view's Fx (and, for one Fx, the azimuth).
uint32_t parameter_busy_time(const uint16_t *inputs)
{
    const uint16_t fx = inputs[0];
    const uint16_t aas = inputs[5];
    if (fx == 0x0880)
        return 529;
    if (fx == 0x0800)
        return 483;
    if (fx == 0x0EE0)
        return aas == 0x8000 ? 505 : aas == 0x00C0 ? 517 : 521;
    return 503;
}

// The project command's time follows the last view (its Fx and azimuth) and the point's X and Y.
uint32_t project_busy_time(const uint16_t *saved_parameters, const uint16_t *inputs)
{
    const uint16_t fx = saved_parameters[0];
    const uint16_t aas = saved_parameters[5];
    const uint16_t x = inputs[0];
    const uint16_t y = inputs[1];
    if (fx == 0x0800)
        return y < 0x0B10 ? 336 : 334;
    if (fx != 0x0EE0)
        return 338;
    if (x < 0x0431)
        return aas == 0x00C0 ? 327 : aas == 0x8000 ? 339 : 334;
    if (x == 0x0E60) {
        if (aas == 0x00C0)
            return (y & 0x80) ? 351 : 353;
        return aas == 0x8000 ? 353 : 356;
    }
    if (x == 0x0EE0) {
        if (aas == 0x00C0)
            return (y == 0x0B10 || y == 0x0BD0) ? 346 : y == 0x0A50 ? 342 : 344;
        if (aas == 0x8000)
            return 321;
        return y == 0x0BD0 ? 298 : 338;
    }
    return 338;
}

uint32_t busy_time(const Dsp1HleBlock &h)
{
    if (h.command == kDsp1CmdParameter)
        return parameter_busy_time(h.inputs);
    if (h.command == kDsp1CmdProject)
        return project_busy_time(h.savedParameters, h.inputs);
    for (const BusyTime &row : kFixedBusyTimes) {
        if (row.command == h.command)
            return row.cycles;
    }
    return kWordGapCycles;
}

// Holds RQM at 0 for `cycles` DSP cycles.
void hold_rqm(Dsp1 *c, uint32_t cycles)
{
    c->state.hle.countdown = cycles;
    c->state.status.rqm = 0;
}

void pass_cycles(Dsp1 *c, uint64_t cycles)
{
    uint32_t &countdown = c->state.hle.countdown;
    if (countdown == 0)
        return;
    if (cycles < countdown) {
        countdown -= static_cast<uint32_t>(cycles);
        return;
    }
    countdown = 0;
    c->state.status.rqm = 1;
}

Dsp1AccessEntry access_entry(const Dsp1 *c, uint8_t value, bool write)
{
    const Dsp1HleBlock &h = c->state.hle;
    Dsp1AccessEntry e{};
    e.masterClock = c->lastMaster;
    e.value = value;
    e.write = write ? 1 : 0;
    e.status = status_high(c) & 0x94; // RQM, DRS, DRC
    e.phase = h.phase;
    e.command = h.command;
    e.inputIndex = h.inputIndex;
    e.outputIndex = h.outputIndex;
    return e;
}

void record_access(Dsp1 *c, const Dsp1AccessEntry &e)
{
    c->accessRing[c->accessCount % kDsp1AccessRingSize] = e;
    ++c->accessCount;
}

void dump_access_ring(const Dsp1 *c)
{
    const uint64_t n = std::min<uint64_t>(c->accessCount, kDsp1AccessRingSize);
    for (uint64_t i = c->accessCount - n; i < c->accessCount; ++i) {
        const Dsp1AccessEntry &e = c->accessRing[i % kDsp1AccessRingSize];
        std::fprintf(stderr,
                     "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
                     static_cast<unsigned long long>(e.masterClock), e.write ? 'W' : 'R', e.value, e.status, e.phase,
                     e.command, e.inputIndex, e.outputIndex);
    }
}

// Firmware-free mode ends for good: RQM stays 0 so a polling program waits rather than reads garbage.
void stop_hle(Dsp1 *c)
{
    Dsp1HleBlock &h = c->state.hle;
    h.phase = kDsp1PhaseStopped;
    h.failedCommand = h.command;
    h.countdown = 0;
    c->state.status.drc = 1;
    c->state.status.drs = 0;
    c->state.status.rqm = 0;
    dump_access_ring(c);
    std::fprintf(stderr,
                 "[dsp1] HLE stopped on unsupported or invalid command %02x; provide DSP-1 firmware to continue\n",
                 h.command);
}

// Back to idle after the last output byte.
void end_command(Dsp1 *c)
{
    Dsp1HleBlock &h = c->state.hle;
    h.phase = kDsp1PhaseIdle;
    h.command = 0;
    h.inputCount = h.outputCount = 0;
    h.inputIndex = h.outputIndex = 0;
    h.writtenDuringOutput = 0;
    c->state.status.drc = 1;
    hold_rqm(c, kCommandEndCycles);
}

// Runs the collected command through the library; false (mode stopped) when it refused.
bool run_hle_command(Dsp1 *c)
{
    Dsp1HleBlock &h = c->state.hle;
    Dsp1Status &st = c->state.status;
    if (h.command == kDsp1CmdParameter)
        std::memcpy(h.savedParameters, h.inputs, sizeof(h.savedParameters));
    uint32_t produced = 0;
    if (!dsp1_hle_execute_state(&h.geometry, h.command, h.inputs, h.inputCount, h.outputs, kDsp1HleMaxOutputs,
                                &produced)) {
        stop_hle(c);
        return false;
    }
    h.outputIndex = 0;
    h.writtenDuringOutput = 0;
    h.outputCount = static_cast<uint8_t>(produced);
    if (produced > 0) {
        h.phase = kDsp1PhaseOutput;
        st.drc = 0;
    } else {
        h.phase = kDsp1PhaseIdle;
        h.command = 0;
        h.inputCount = h.outputCount = 0;
        h.inputIndex = 0;
        st.drc = 1;
    }
    st.drs = 0;
    st.rqm = 1;
    return true;
}

void hle_begin_command(Dsp1 *c, uint8_t command)
{
    Dsp1HleBlock &h = c->state.hle;
    ++c->commandCounts[command];
    h.command = command;
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    if (!dsp1_hle_command_shape(command, &inputs, &outputs)) {
        stop_hle(c);
        return;
    }
    std::memset(h.inputs, 0, sizeof(h.inputs));
    h.inputIndex = h.outputIndex = 0;
    h.writtenDuringOutput = 0;
    h.inputCount = static_cast<uint8_t>(inputs);
    h.outputCount = static_cast<uint8_t>(outputs);
    if (inputs > 0) {
        h.phase = kDsp1PhaseInput;
        c->state.status.drc = 0;
        c->state.status.drs = 0;
    } else if (!run_hle_command(c)) {
        return;
    }
    hold_rqm(c, kWordGapCycles);
}

void hle_take_input(Dsp1 *c, uint8_t value)
{
    Dsp1HleBlock &h = c->state.hle;
    uint16_t &word = h.inputs[h.inputIndex >> 1];
    const bool high = h.inputIndex & 1;
    ++h.inputIndex;
    if (!high) {
        word = static_cast<uint16_t>((word & 0xFF00) | value);
        c->state.status.drs = 1;
        return;
    }
    word = static_cast<uint16_t>((word & 0x00FF) | value << 8);
    c->state.status.drs = 0;
    if (h.inputIndex < 2u * h.inputCount) {
        hold_rqm(c, kWordGapCycles);
        return;
    }
    const uint32_t busy = busy_time(h);
    if (run_hle_command(c))
        hold_rqm(c, busy);
}

// A write while outputs are pending consumes an output byte and ends any raster repetition.
void hle_write_during_output(Dsp1 *c)
{
    Dsp1HleBlock &h = c->state.hle;
    h.writtenDuringOutput = 1;
    ++h.outputIndex;
    c->state.status.drs = h.outputIndex & 1;
    if (h.outputIndex & 1)
        return;
    if (h.outputIndex >= 2u * h.outputCount)
        end_command(c);
    else
        hold_rqm(c, kWordGapCycles);
}

// The host's data accesses at a clock the chip has not moved past still take time.
void apply_same_clock_rule(Dsp1 *c)
{
    Dsp1HleBlock &h = c->state.hle;
    if (h.accessSeen && c->lastMaster == h.lastAccessClock && h.countdown != 0)
        pass_cycles(c, kSameClockCycles);
    h.lastAccessClock = c->lastMaster;
    h.accessSeen = 1;
}

void hle_write(Dsp1 *c, uint8_t value)
{
    apply_same_clock_rule(c);
    record_access(c, access_entry(c, value, true));
    switch (c->state.hle.phase) {
    case kDsp1PhaseIdle:
        hle_begin_command(c, value);
        break;
    case kDsp1PhaseInput:
        hle_take_input(c, value);
        break;
    case kDsp1PhaseOutput:
        hle_write_during_output(c);
        break;
    default:
        break; // stopped: recorded and ignored
    }
}

// After the high byte of an output word: the next word, the raster's next line, or the end.
void hle_after_output_word(Dsp1 *c)
{
    Dsp1HleBlock &h = c->state.hle;
    if (h.outputIndex < 2u * h.outputCount) {
        hold_rqm(c, kWordGapCycles);
        return;
    }
    if (h.command == kDsp1CmdRaster && !h.writtenDuringOutput) {
        h.inputs[0] = static_cast<uint16_t>(h.inputs[0] + 1);
        if (run_hle_command(c))
            hold_rqm(c, kRasterRepeatCycles);
        return;
    }
    end_command(c);
}

uint8_t hle_read(Dsp1 *c)
{
    apply_same_clock_rule(c);
    Dsp1HleBlock &h = c->state.hle;
    Dsp1AccessEntry entry = access_entry(c, 0, false);
    if (h.phase != kDsp1PhaseOutput || !c->state.status.rqm) {
        record_access(c, entry);
        return 0;
    }
    const uint16_t word = h.outputs[h.outputIndex >> 1];
    const bool high = h.outputIndex & 1;
    ++h.outputIndex;
    c->state.status.drs = high ? 0 : 1;
    entry.value = static_cast<uint8_t>(high ? word >> 8 : word);
    record_access(c, entry);
    if (high)
        hle_after_output_word(c);
    return entry.value;
}

// ---------------------------------------------------------------------------------------------------
// Loaded blocks

bool hle_block_consistent(const Dsp1HleBlock &h)
{
    if (h.phase != kDsp1PhaseInput && h.phase != kDsp1PhaseOutput)
        return true; // idle and stopped index nothing
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    if (!dsp1_hle_command_shape(h.command, &inputs, &outputs))
        return false;
    if (h.inputCount != inputs || h.outputCount != outputs)
        return false;
    if (h.phase == kDsp1PhaseInput)
        return inputs > 0 && h.inputIndex < 2 * inputs;
    return outputs > 0 && h.outputIndex < 2 * outputs;
}

uint8_t as_bit(uint8_t v)
{
    return v ? 1 : 0;
}

void normalise_flags(Dsp1Flags &f)
{
    f.ov0 = as_bit(f.ov0);
    f.ov1 = as_bit(f.ov1);
    f.z = as_bit(f.z);
    f.c = as_bit(f.c);
    f.s0 = as_bit(f.s0);
    f.s1 = as_bit(f.s1);
}

// A loaded block is outside input: every pointer is masked to its width, every bit byte made 0 or 1,
// and a firmware-free state that does not match its command's shape stops that mode.
void sanitise_loaded_state(Dsp1 *c)
{
    Dsp1State &s = c->state;
    s.pc &= 0x7FF;
    s.rp &= 0x3FF;
    s.dp &= 0xFF;
    s.sp &= 15;
    s.pad551 = s.pad587 = 0;
    uint8_t *bits = reinterpret_cast<uint8_t *>(&s.status);
    for (size_t k = 0; k < sizeof(s.status); ++k)
        bits[k] = as_bit(bits[k]);
    s.siAck = as_bit(s.siAck);
    s.soAck = as_bit(s.soAck);
    normalise_flags(s.flagsA);
    normalise_flags(s.flagsB);
    s.pending = std::clamp<int64_t>(s.pending, -kPendingLoadLimit, kPendingLoadLimit);
    s.clockRemainder %= kDsp1MasterHz;

    Dsp1HleBlock &h = s.hle;
    h.geometry.valid = as_bit(h.geometry.valid);
    h.geometry.pad37 = 0;
    h.phase &= 3;
    h.writtenDuringOutput = as_bit(h.writtenDuringOutput);
    h.accessSeen = as_bit(h.accessSeen);
    std::memset(h.pad86, 0, sizeof(h.pad86));
    std::memset(h.pad97, 0, sizeof(h.pad97));
    if (c->firmwareFree && !hle_block_consistent(h))
        stop_hle(c);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Entry points

Dsp1 *dsp1_create()
{
    return static_cast<Dsp1 *>(std::calloc(1, sizeof(Dsp1)));
}

void dsp1_destroy(Dsp1 *chip)
{
    std::free(chip);
}

int dsp1_load_firmware(Dsp1 *chip, const char *path)
{
    if (!chip)
        return 0;
    chip->firmwareLoaded = 0;
    chip->firmwareFree = 0;
    for (const std::string &candidate : firmware_candidates(path)) {
        if (try_load_image(chip, candidate))
            return 1;
    }
    clear_registers(chip);
    chip->lastMaster = 0;
    enter_hle_idle(chip);
    chip->firmwareFree = 1;
    std::fprintf(stderr, "[dsp1] no firmware found; using firmware-free HLE. Unverified commands stop execution "
                         "and request firmware.\n");
    return 0;
}

void dsp1_reset(Dsp1 *chip)
{
    if (!chip)
        return;
    // The last master clock is kept: the console's clock runs on through a reset, and a chip that
    // forgot it would try to catch up on the whole session at its next sync.
    clear_registers(chip);
    if (chip->firmwareFree)
        enter_hle_idle(chip);
}

void dsp1_sync(Dsp1 *chip, uint64_t master_clock)
{
    if (!chip || chip->busy)
        return;
    if (master_clock <= chip->lastMaster) {
        chip->lastMaster = master_clock;
        return;
    }
    // The exact remainder keeps many short syncs equal to one long one.
    const unsigned __int128 x =
        static_cast<unsigned __int128>(master_clock - chip->lastMaster) * kDsp1Hz + chip->state.clockRemainder;
    chip->state.clockRemainder = static_cast<uint32_t>(x % kDsp1MasterHz);
    const unsigned __int128 q = x / kDsp1MasterHz;
    const uint64_t cycles = q > INT64_MAX ? static_cast<uint64_t>(INT64_MAX) : static_cast<uint64_t>(q);
    chip->lastMaster = master_clock;
    if (chip->firmwareFree) {
        pass_cycles(chip, cycles);
        return;
    }
    run_budget(chip, cycles);
}

void dsp1_saveload(Dsp1 *chip, SaveLoadStream *stream)
{
    if (!chip || !stream)
        return;
    // Loading goes through a copy, so a short stream leaves the chip as it was.
    Dsp1State block = chip->state;
    stream->func(stream, &block, sizeof(block));
    if (RtlStateStreamWriting(stream) || RtlStateStreamFailed(stream))
        return;
    chip->state = block;
    sanitise_loaded_state(chip);
}

uint8_t dsp1_read(Dsp1 *chip, uint32_t select)
{
    if (!chip)
        return 0;
    ++chip->hostReads;
    if (select & 1)
        return status_high(chip);
    return chip->firmwareFree ? hle_read(chip) : firmware_read_data(chip);
}

void dsp1_write(Dsp1 *chip, uint32_t select, uint8_t value)
{
    if (!chip || (select & 1))
        return;
    ++chip->hostWrites;
    if (chip->firmwareFree)
        hle_write(chip, value);
    else
        firmware_write_data(chip, value);
}

uint8_t dsp1_read_data_ram(const Dsp1 *chip, uint32_t address)
{
    if (!chip)
        return 0;
    const uint16_t word = chip->state.dataRam[(address >> 1) & 0xFF];
    return static_cast<uint8_t>((address & 1) ? word >> 8 : word);
}

void dsp1_write_data_ram(Dsp1 *chip, uint32_t address, uint8_t value)
{
    if (!chip)
        return;
    uint16_t &word = chip->state.dataRam[(address >> 1) & 0xFF];
    if (address & 1)
        word = static_cast<uint16_t>((word & 0x00FF) | value << 8);
    else
        word = static_cast<uint16_t>((word & 0xFF00) | value);
}

int dsp1_firmware_loaded(const Dsp1 *chip)
{
    return chip ? chip->firmwareLoaded : 0;
}

int dsp1_hle_active(const Dsp1 *chip)
{
    return chip ? chip->firmwareFree : 0;
}

int dsp1_hle_failed(const Dsp1 *chip)
{
    return chip && chip->firmwareFree && chip->state.hle.phase == kDsp1PhaseStopped ? 1 : 0;
}

uint8_t dsp1_hle_failed_command(const Dsp1 *chip)
{
    return chip ? chip->state.hle.failedCommand : 0;
}

uint64_t dsp1_instructions_executed(const Dsp1 *chip)
{
    return chip ? chip->instructionsExecuted : 0;
}

uint64_t dsp1_host_reads(const Dsp1 *chip)
{
    return chip ? chip->hostReads : 0;
}

uint64_t dsp1_host_writes(const Dsp1 *chip)
{
    return chip ? chip->hostWrites : 0;
}

uint64_t dsp1_command_count(const Dsp1 *chip, uint8_t command)
{
    return chip ? chip->commandCounts[command] : 0;
}
