// Debug commands over the console's memories and machine state: work RAM, cartridge SRAM and ROM, the
// PPU memories, the CPU register record and the runtime's register file, the PPU, interrupt and DMA
// state, the coprocessors, the work-RAM fingerprint file and the multiply/divide self-test.
// Threading: server thread. Every command that reads or changes the machine does so under a hold (the
// emulation thread waits at a safe point meanwhile), so a reply never mixes two moments.
#include "diagnostics/debug_capture.h"
#include "diagnostics/debug_cmd_state.h"
#include "diagnostics/debug_output.h"
#include "diagnostics/debug_server_internal.h"

#include "chips/cx4.h"
#include "chips/superfx.h"
#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_widescreen_config.h"
#include "console/snes.h"
#include "console/spc.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Limits: one memory read returns at most 128 KiB and VRAM is 64 KiB. Fingerprint and muldiv
// counts default to 600 and 5000, with muldiv capped at 200000. The elastic-band text and the
// SuperFX reply have fixed ceilings, and cx4_state lists at most 4096 run records.
enum : uint32_t {
    kMaxMemoryRead = 131072,
    kVramBytes = 65536,
    kFingerprintDefault = 600,
    kMulDivDefault = 5000,
    kMulDivMax = 200000,
    kElasticBandBuffer = 3072,
    kElasticBandLimit = 3067,
    kSuperFxReplyMax = 8192,
    kCx4RingMax = 4096,
};

const char *json_bool(bool value)
{
    return value ? "true" : "false";
}

const char *last_function_name()
{
    const char *name = g_last_tirvo_func;
    return name ? name : "?";
}

// An unsigned number in base 10 or 16 from *p (after blanks); values past 32 bits read as 0xFFFFFFFF.
// False when no digit is there; *p then stays.
bool scan_u32(const char **p, int base, uint32_t *out)
{
    const char *s = *p;
    while (*s == ' ' || *s == '\t')
        s++;
    // A sign is refused here, since strtoull would otherwise accept "-1" and wrap it to a huge
    // value.
    if (*s == '-' || *s == '+')
        return false;
    char *end = nullptr;
    // errno is cleared so that ERANGE can only come from this call. "123456789ab" in base 16
    // overflows 32 bits and reads as 0xFFFFFFFF.
    errno = 0;
    unsigned long long value = std::strtoull(s, &end, base);
    if (end == s)
        return false;
    *out = (errno == ERANGE || value > 0xFFFFFFFFull) ? 0xFFFFFFFFu : (uint32_t)value;
    *p = end;
    return true;
}

// "addr len": a hex address then a decimal length; a missing value keeps its default.
void scan_addr_len(const char *args, uint32_t *addr, uint32_t *length)
{
    // Null args count as empty, keeping both defaults. The length is read only after an address
    // was, so "10" alone keeps the default length.
    const char *p = args ? args : "";
    if (scan_u32(&p, 16, addr))
        scan_u32(&p, 10, length);
}

void append_hex(std::string &text, const uint8_t *bytes, size_t count, bool blank_separated)
{
    // Two digits per byte, high nibble first; three characters per byte are reserved to cover the
    // blank-separated form.
    static const char kDigits[] = "0123456789abcdef";
    text.reserve(text.size() + count * 3);
    for (size_t i = 0; i < count; i++) {
        if (blank_separated && i > 0)
            text.push_back(' ');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
}

// read_ram and read_sram send blank-separated bytes; dump_ram, dump_cart and dump_vram run the
// digits together.
void send_memory(uint32_t addr, const uint8_t *bytes, uint32_t length, bool blank_separated)
{
    char head[96];
    std::snprintf(head, sizeof head, "{\"addr\":\"0x%x\",\"len\":%u,\"hex\":\"", addr, length);
    std::string text = head;
    append_hex(text, bytes, length, blank_separated);
    text += "\"}\n";
    send_all_bounded(text.data(), (long long)text.size());
}

void send_memory_without_address(const uint8_t *bytes, uint32_t length)
{
    std::string text = "{\"len\":" + std::to_string(length) + ",\"hex\":\"";
    append_hex(text, bytes, length, false);
    text += "\"}\n";
    send_all_bounded(text.data(), (long long)text.size());
}

// The sum is taken in 64 bits so a large address plus length cannot wrap around 32 bits and pass.
// Against a size of 0x20000, addr 0x1FFF0 with length 16 ends exactly at the size and is accepted.
bool fits(uint32_t addr, uint32_t length, uint64_t size)
{
    return (uint64_t)addr + (uint64_t)length <= size;
}

// read_ram and read_sram share their range rule and reply.
void read_blank_separated(const char *args, const uint8_t *memory, uint32_t size)
{
    // Defaults to 16 bytes at address 0. The length is capped first and the range then checked, so
    // a read reaching past the end is refused rather than shortened, and the error reports the
    // memory size as max.
    uint32_t addr = 0, length = 16;
    scan_addr_len(args, &addr, &length);
    if (length > kMaxMemoryRead)
        length = kMaxMemoryRead;
    if (!memory || !fits(addr, length, size)) {
        send_fmt("{\"error\":\"out of range\",\"addr\":\"0x%x\",\"max\":\"0x%x\"}", addr, size);
        return;
    }
    send_memory(addr, memory + addr, length, true);
}

}  // namespace

// ---- memories ----

void dbg_cmd_read_ram(const char *args)
{
    DbgHold hold("read_ram");
    if (!hold)
        return;
    read_blank_separated(args, dbg_ram(), dbg_ram_size());
}

void dbg_cmd_read_sram(const char *args)
{
    DbgHold hold("read_sram");
    if (!hold)
        return;
    // Without SRAM the size passed is 0, so every read is refused as out of range.
    read_blank_separated(args, g_sram, g_sram ? g_sram_size : 0);
}

void dbg_cmd_dump_ram(const char *args)
{
    DbgHold hold("dump_ram");
    if (!hold)
        return;
    // Same rule as read_ram, but with a default of 256 bytes and digits without blanks.
    uint32_t addr = 0, length = 256;
    scan_addr_len(args, &addr, &length);
    if (length > kMaxMemoryRead)
        length = kMaxMemoryRead;
    const uint8_t *ram = dbg_ram();
    if (!ram || !fits(addr, length, dbg_ram_size())) {
        send_fmt("{\"error\":\"out of range\",\"addr\":\"0x%x\",\"len\":%u}", addr, length);
        return;
    }
    send_memory(addr, ram + addr, length, false);
}

void dbg_cmd_dump_cart(const char *args)
{
    DbgHold hold("dump_cart");
    if (!hold)
        return;
    const Cart *cart = g_snes ? g_snes->cart : nullptr;
    if (!cart || !cart->rom || cart->romSize == 0) {
        send_fmt("{\"error\":\"cart rom unavailable\"}");
        return;
    }
    uint32_t addr = 0, length = 256;
    scan_addr_len(args, &addr, &length);
    // The length is first cut to the ROM size, then any start that leaves too little ROM is
    // refused. With a 0x100000-byte ROM, addr 0xFFF00 with length 0x200 is refused rather than
    // shortened.
    if (length > cart->romSize)
        length = cart->romSize;
    if (addr > cart->romSize || !fits(addr, length, cart->romSize)) {
        send_fmt("{\"error\":\"out of range\",\"addr\":\"0x%x\",\"len\":%u,\"rom_size\":\"0x%x\"}", addr, length,
                 cart->romSize);
        return;
    }
    send_memory(addr, cart->rom + addr, length, false);
}

void dbg_cmd_dump_vram(const char *args)
{
    DbgHold hold("dump_vram");
    if (!hold)
        return;
    if (!g_ppu) {
        send_fmt("{\"error\":\"ppu not available\"}");
        return;
    }
    // With no arguments the whole 64 KiB of VRAM is sent.
    uint32_t addr = 0, length = kVramBytes;
    scan_addr_len(args, &addr, &length);
    if (length > kVramBytes)
        length = kVramBytes;
    if (!fits(addr, length, kVramBytes)) {
        send_fmt("{\"error\":\"out of range\"}");
        return;
    }
    send_memory(addr, reinterpret_cast<const uint8_t *>(g_ppu->vram) + addr, length, false);
}

void dbg_cmd_dump_oam(const char *)
{
    DbgHold hold("dump_oam");
    if (!hold)
        return;
    if (!g_ppu) {
        send_fmt("{\"error\":\"ppu not available\"}");
        return;
    }
    // The reply is the low table's kPpuOamWords words as bytes followed by the kPpuOamHighBytes
    // high-table bytes, as one hex string with no address.
    uint8_t bytes[kPpuOamWords * 2 + kPpuOamHighBytes];
    std::memcpy(bytes, g_ppu->oam, kPpuOamWords * 2);
    std::memcpy(bytes + kPpuOamWords * 2, g_ppu->highOam, kPpuOamHighBytes);
    send_memory_without_address(bytes, sizeof bytes);
}

void dbg_cmd_dump_cgram(const char *)
{
    DbgHold hold("dump_cgram");
    if (!hold)
        return;
    if (!g_ppu) {
        send_fmt("{\"error\":\"ppu not available\"}");
        return;
    }
    // CGRAM is sent as bytes, two per word.
    send_memory_without_address(reinterpret_cast<const uint8_t *>(g_ppu->cgram), kPpuCgramWords * 2);
}

// ---- work RAM changes ----

static int hex_digit(char c)
{
    // Returns -1 for any character that is not a hex digit, which callers use to end their
    // parsing.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void dbg_cmd_write_ram(const char *args)
{
    // The address is parsed before the hold is taken, so a usage error is answered without holding
    // the guest.
    const char *p = args ? args : "";
    uint32_t addr = 0;
    if (!scan_u32(&p, 16, &addr)) {
        send_fmt("{\"error\":\"usage: write_ram <addr_hex> <hex_bytes>\"}");
        return;
    }
    DbgHold hold("write_ram");
    if (!hold)
        return;
    int32_t count = 0;
    // Bytes follow only after a blank, each as exactly two hex digits, with blanks allowed between
    // pairs. "10 ab cdef" writes 0xab, 0xcd and 0xef at 0x10 to 0x12 and reports count 3.
    if (*p == ' ' || *p == '\t') {
        while (*p == ' ' || *p == '\t')
            p++;
        for (;;) {
            int high = hex_digit(p[0]);
            int low = high >= 0 ? hex_digit(p[1]) : -1;
            // A lone digit or any other character ends the bytes; what was already written stays,
            // and count says how many.
            if (low < 0)
                break;
            uint64_t offset = (uint64_t)addr + (uint64_t)count;
            // Writing stops at the last byte of work RAM. An address near the end writes only what
            // fits, and an address past it writes nothing and still replies ok with count 0.
            if (offset > kSnesWramSize - 1)
                break;
            g_ram[offset] = (uint8_t)(high << 4 | low);
            count++;
            p += 2;
            while (*p == ' ' || *p == '\t')
                p++;
        }
    }
    send_fmt("{\"ok\":true,\"addr\":\"0x%x\",\"count\":%d}", addr, count);
}

void dbg_cmd_zero_ram(const char *)
{
    DbgHold hold("zero_ram");
    if (!hold)
        return;
    std::memset(g_ram, 0, kSnesWramSize);
    send_fmt("{\"ok\":true,\"size\":%u}", (unsigned)kSnesWramSize);
}

// ---- fingerprints ----

void dbg_cmd_fingerprint(const char *args)
{
    char name[512] = "";
    int count = (int)kFingerprintDefault;
    // %511s keeps the path within name; the count is optional and keeps 600 when absent.
    if (!args || std::sscanf(args, "%511s %d", name, &count) < 1 || !name[0]) {
        send_fmt("{\"error\":\"usage: fingerprint <path> [count]\"}");
        return;
    }
    if (count < 1)
        count = 1;
    // The count is clamped to between 1 and the ring size, since older frames are no longer in the
    // ring.
    if (count > (int)kRtlFpRingSize)
        count = (int)kRtlFpRingSize;
    DebugOutputFile file;
    // The path is resolved before the hold; on failure this function returns with no reply of its
    // own.
    if (!dbg_resolve_output(name, &file))
        return;
    std::string text;
    int64_t last = 0, first = 0;
    {
        DbgHold hold("fingerprint");
        if (!hold)
            return;
        last = g_fp_max_frame;
        first = last + 1 >= count ? last - count + 1 : 0;
        char line[48];
        for (int64_t frame = first; frame <= last; frame++) {
            int n = std::snprintf(line, sizeof line, "%" PRIu64 " %016" PRIx64 "\n", (uint64_t)frame,
                                  g_fp_ring[(uint64_t)frame % kRtlFpRingSize]);
            text.append(line, (size_t)n);
        }
    }
    // The file is written after the hold is released, so the write does not keep the guest held.
    if (!debug_output_write(file, text.data(), text.size())) {
        dbg_reply_cannot_write(file);
        return;
    }
    std::string shown;
    send_fmt("{\"ok\":true,\"path\":\"%s\",\"first\":%" PRId64 ",\"last\":%" PRId64 "}",
             dbg_json_escape(file.shown.c_str(), shown), first, last);
}

// ---- CPU registers ----

void dbg_live_cpu_read(Cpu *out)
{
    const CpuState &c = g_cpu;
    // The record is zeroed so fields not set here read 0. pc is the low 16 bits of the driver's
    // resume address; the bank comes from PB.
    std::memset(out, 0, sizeof(*out));
    out->a = c.A, out->x = c.X, out->y = c.Y, out->sp = c.S, out->dp = c.D;
    out->pc = (uint16_t)snes_generic_frame_driver_resume_pc();
    out->pb = c.PB, out->db = c.DB;
    out->c = c.c & 1, out->z = c.z & 1, out->v = c.v & 1, out->n = c.n & 1, out->i = c.i & 1, out->d = c.d & 1;
    out->xf = c.x & 1, out->m = c.m & 1, out->e = c.e & 1;
}

void dbg_live_cpu_write(const Cpu &cpu)
{
    CpuState &c = g_cpu;
    c.A = cpu.a, c.X = cpu.x, c.Y = cpu.y, c.S = cpu.sp, c.D = cpu.dp, c.PB = cpu.pb, c.DB = cpu.db;
    c.c = cpu.c & 1, c.z = cpu.z & 1, c.v = cpu.v & 1, c.n = cpu.n & 1, c.i = cpu.i & 1, c.d = cpu.d & 1;
    c.x = cpu.xf & 1, c.m = cpu.m & 1, c.e = cpu.e & 1;
    // P is rebuilt from the separate flags so both forms agree, in N V M X D I Z C order from bit
    // 7 down.
    c.P = (uint8_t)(c.n << 7 | c.v << 6 | c.m << 5 | c.x << 4 | c.d << 3 | c.i << 2 | c.z << 1 | c.c);
    uint32_t resume = snes_generic_frame_driver_resume_pc();
    uint32_t moved = (uint32_t)cpu.pb << 16 | cpu.pc;
    // The resume address moves only when the driver's resume address is nonzero and the new one
    // differs. pb 0x80 with pc 0x8123 gives 0x808123, which both the driver and the interpreter
    // bridge receive.
    if (resume != 0 && moved != resume) {
        snes_generic_frame_driver_restore_resume(moved, snes_generic_frame_driver_cpu_stopped());
        interp_bridge_set_lle_resume_pc(moved);
    }
}

void dbg_cmd_get_cpu_state(const char *)
{
    DbgHold hold("get_cpu_state");
    if (!hold)
        return;
    Cpu live;
    dbg_live_cpu_read(&live);
    const Cpu *cpu = &live;
    std::string func;
    send_fmt("{\"a\":\"0x%04x\",\"x\":\"0x%04x\",\"y\":\"0x%04x\",\"sp\":\"0x%04x\",\"pc\":\"0x%04x\",\"dp\":\"0x%04x\","
             "\"k\":\"0x%02x\",\"db\":\"0x%02x\",\"c\":%s,\"z\":%s,\"v\":%s,\"n\":%s,\"i\":%s,\"d\":%s,\"xf\":%s,"
             "\"mf\":%s,\"e\":%s,\"func\":\"%s\"}",
             cpu->a, cpu->x, cpu->y, cpu->sp, cpu->pc, cpu->dp, cpu->pb, cpu->db, json_bool(cpu->c), json_bool(cpu->z),
             json_bool(cpu->v), json_bool(cpu->n), json_bool(cpu->i), json_bool(cpu->d), json_bool(cpu->xf),
             json_bool(cpu->m), json_bool(cpu->e), dbg_json_escape(last_function_name(), func));
}

static bool refuse_pc_inside_frame(bool moves_pc)
{
    // Refuses only when pc or pb was set while RtlInsideFrame reports the guest inside a frame;
    // nothing is then written back.
    if (!moves_pc || !RtlInsideFrame())
        return false;
    send_fmt("{\"error\":\"pc and pb can be set only while the guest is held between frames\",\"fields_set\":0}");
    return true;
}

// Writes the running guest's registers: the pairs are applied to a copy of the live registers, which
// goes back as a whole at this safe point. The resume address moves only between frames; inside a frame
// (held at a breakpoint or a watch) the guest's native code is part-way through a routine.
void dbg_cmd_set_cpu(const char *args)
{
    DbgHold hold("set_cpu");
    if (!hold)
        return;
    Cpu live;
    dbg_live_cpu_read(&live);
    Cpu *cpu = &live;
    const char *p = args ? args : "";
    int32_t fields = 0;
    bool moves_pc = false;
    // Reads name=value pairs: a name of up to 15 characters and a hex value with or without "0x".
    // Parsing ends quietly at the first malformed pair, and the pairs before it still apply. "a=10
    // x=0x20" sets A to 0x10 and X to 0x20 with fields_set 2; p goes through cpu_setFlags.
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            break;
        const char *equals = p;
        while (*equals && *equals != '=' && *equals != ' ' && *equals != '\t')
            equals++;
        size_t name_length = (size_t)(equals - p);
        if (*equals != '=' || name_length == 0 || name_length > 15)
            break;
        char name[16];
        std::memcpy(name, p, name_length);
        name[name_length] = '\0';
        const char *value_text = equals + 1;
        // The value must begin with a hex digit or "0x". Since scan_u32 skips blanks, "a= 5" would
        // otherwise take the 5 after the blank.
        if (hex_digit(*value_text) < 0 && !(value_text[0] == '0' && (value_text[1] == 'x' || value_text[1] == 'X')))
            break;
        uint32_t value = 0;
        if (!scan_u32(&value_text, 16, &value))
            break;
        if (!std::strcmp(name, "a"))
            cpu->a = (uint16_t)value;
        else if (!std::strcmp(name, "x"))
            cpu->x = (uint16_t)value;
        else if (!std::strcmp(name, "y"))
            cpu->y = (uint16_t)value;
        else if (!std::strcmp(name, "sp"))
            cpu->sp = (uint16_t)value;
        else if (!std::strcmp(name, "dp"))
            cpu->dp = (uint16_t)value;
        else if (!std::strcmp(name, "pc"))
            cpu->pc = (uint16_t)value, moves_pc = true;
        else if (!std::strcmp(name, "pb"))
            cpu->pb = (uint8_t)value, moves_pc = true;
        else if (!std::strcmp(name, "db"))
            cpu->db = (uint8_t)value;
        else if (!std::strcmp(name, "p"))
            cpu_setFlags(cpu, (uint8_t)value);
        else if (!std::strcmp(name, "e"))
            cpu->e = value != 0;
        else {
            // Unless the pc refusal applies, fields named before the unknown one are still written
            // back before the error; pairs after it are not read.
            if (refuse_pc_inside_frame(moves_pc))
                return;
            std::string escaped;
            dbg_live_cpu_write(*cpu);
            send_fmt("{\"error\":\"unknown cpu field: %s\"}", dbg_json_escape(name, escaped));
            return;
        }
        fields++;
        p = value_text;
        // A value must end at a blank or the end of the text: "a=12g" sets A to 0x12 and then
        // parsing stops.
        if (*p && *p != ' ' && *p != '\t')
            break;
    }
    if (refuse_pc_inside_frame(moves_pc))
        return;
    dbg_live_cpu_write(*cpu);
    send_fmt("{\"ok\":true,\"fields_set\":%d}", fields);
}

static uint8_t packed_status(const CpuState &cpu)
{
    // Same bit order as the P rebuild in dbg_live_cpu_write, each flag masked to one bit.
    return (uint8_t)((cpu.n & 1) << 7 | (cpu.v & 1) << 6 | (cpu.m & 1) << 5 | (cpu.x & 1) << 4 | (cpu.d & 1) << 3 |
                     (cpu.i & 1) << 2 | (cpu.z & 1) << 1 | (cpu.c & 1));
}

void dbg_cmd_get_v2_cpu(const char *)
{
    DbgHold hold("get_v2_cpu");
    if (!hold)
        return;
    const CpuState &cpu = g_cpu;
    // B is the high byte of A. The timer-0 fields and timer0_ticks read 0 when there is no APU,
    // and resume_pc keeps 24 bits.
    uint64_t catchup_calls = 0, catchup_cycles = 0;
    snes_catchup_stats(&catchup_calls, &catchup_cycles);
    const Apu *apu = g_snes ? g_snes->apu : nullptr;
    uint32_t spc_pc = 0, target = 0, divider = 0, counter = 0, enabled = 0;
    if (apu) {
        spc_pc = apu->spc ? apu->spc->pc : 0;
        target = apu->timers[0].target;
        divider = apu->timers[0].divider;
        counter = apu->timers[0].counter;
        enabled = apu->timers[0].enabled;
    }
    send_fmt("{\"A\":\"0x%04x\",\"B\":\"0x%02x\",\"X\":\"0x%04x\",\"Y\":\"0x%04x\",\"S\":\"0x%04x\",\"D\":\"0x%04x\","
             "\"DB\":\"0x%02x\",\"PB\":\"0x%02x\",\"P\":\"0x%02x\",\"m\":%d,\"x\":%d,\"e\":%d,\"N\":%d,\"V\":%d,\"Z\":%d,"
             "\"C\":%d,\"I\":%d,\"D_flag\":%d,\"resume_pc\":\"0x%06x\",\"cpu_cycles\":%" PRIu64 ",\"master_cycles\":%" PRIu64
             ",\"main_cycles\":%" PRIu64 ",\"catchup_calls\":%" PRIu64 ",\"catchup_cycles\":%" PRIu64
             ",\"spc_pc\":\"0x%04x\",\"timer0_ticks\":%" PRIu64 ",\"timer0_target\":%d,\"timer0_div\":%d,"
             "\"timer0_cnt\":%d,\"timer0_en\":%d}",
             cpu.A, cpu.A >> 8, cpu.X, cpu.Y, cpu.S, cpu.D, cpu.DB, cpu.PB, packed_status(cpu), cpu.m, cpu.x, cpu.e,
             cpu.n, cpu.v, cpu.z, cpu.c, cpu.i, cpu.d, interp_bridge_lle_resume_pc() & 0xFFFFFF, cpu.cpu_cycles,
             cpu.master_cycles, g_main_cpu_cycles_estimate, catchup_calls, catchup_cycles, spc_pc,
             apu ? g_apu_timer0_total_ticks : 0, (int)target, (int)divider, (int)counter, (int)enabled);
}

// ---- PPU ----

bool dbg_format_elastic_bands(const PpuWidescreenConfig &config, std::string *out)
{
    char buffer[kElasticBandBuffer];
    size_t used = 0;
    bool overflow = false;
    // Appends a piece only while it and its terminator fit. Once the text passes 3067 bytes, or a
    // piece does not fit, overflow is set and every later piece dropped. The result is then the
    // JSON string "overflow" and false is returned; either form is a valid JSON value for the
    // caller to embed.
    auto put = [&](const char *piece) {
        size_t length = std::strlen(piece);
        if (overflow || used + length >= sizeof buffer) {
            overflow = true;
            return;
        }
        std::memcpy(buffer + used, piece, length);
        used += length;
        buffer[used] = '\0';
        if (used > kElasticBandLimit)
            overflow = true;
    };
    bool first = true;
    put("[");
    for (uint32_t slot = 0; slot < kPpuElasticSlots && !overflow; slot++) {
        for (uint32_t layer = 0; layer < kPpuWidescreenLayers && !overflow; layer++) {
            const PpuElasticBand &band = config.elastic[slot][layer];
            // Bands with no segments or an empty line span are left out.
            if (band.count == 0 || band.y0 >= band.y1)
                continue;
            char piece[96];
            std::snprintf(piece, sizeof piece, "%s{\"slot\":%u,\"layer\":%u,\"y0\":%u,\"y1\":%u,\"segs\":[",
                          first ? "" : ",", slot, layer, (unsigned)band.y0, (unsigned)band.y1);
            put(piece);
            first = false;
            // At most kPpuElasticSegments segments are listed per band, even when count is larger.
            uint32_t segments = band.count > kPpuElasticSegments ? kPpuElasticSegments : band.count;
            for (uint32_t s = 0; s < segments; s++) {
                const int16_t *v = band.segs[s];
                std::snprintf(piece, sizeof piece, "%s[%d,%d,%d,%d]", s ? "," : "", v[0], v[1], v[2], v[3]);
                put(piece);
            }
            put("]}");
        }
    }
    put("]");
    if (overflow) {
        *out = "\"overflow\"";
        return false;
    }
    *out = std::string(buffer, used);
    return true;
}

static void append_u4(std::string &text, const char *key, const uint16_t *values)
{
    char piece[96];
    std::snprintf(piece, sizeof piece, "\"%s\":[%u,%u,%u,%u]", key, values[0], values[1], values[2], values[3]);
    text += piece;
}

void dbg_cmd_get_ppu_state(const char *)
{
    DbgHold hold("get_ppu_state");
    if (!hold)
        return;
    const Ppu *ppu = g_ppu;
    if (!ppu) {
        send_fmt("{\"error\":\"ppu not available\"}");
        return;
    }
    PpuWidescreenConfig ws;
    ppu_widescreen_config(ppu, &ws);
    std::string bands;
    dbg_format_elastic_bands(ws, &bands);
    // Bytes are packed lowest index first: windowsel bytes 0x01, 0x02, 0x03, 0x04 give 0x04030201.
    uint32_t windowsel = (uint32_t)ppu->windowsel[0] | (uint32_t)ppu->windowsel[1] << 8 |
                         (uint32_t)ppu->windowsel[2] << 16 | (uint32_t)ppu->windowsel[3] << 24;
    uint32_t wbgobjlog = (uint32_t)ppu->wbgobjlog[0] | (uint32_t)ppu->wbgobjlog[1] << 8;
    uint32_t tile_base = (uint32_t)ppu->bgTileAdr[0] | (uint32_t)ppu->bgTileAdr[1] << 8;
    char head[2048];
    std::snprintf(
        head, sizeof head,
        "{\"inidisp\":\"0x%02x\",\"bgmode\":%d,\"mosaic\":\"0x%02x\",\"obsel\":\"0x%02x\",\"setini\":\"0x%02x\","
        "\"bgXsc\":[\"0x%02x\",\"0x%02x\",\"0x%02x\",\"0x%02x\"],\"bgTileAdr\":\"0x%04x\",\"hScroll\":[%d,%d,%d,%d],"
        "\"vScroll\":[%d,%d,%d,%d],\"screenEnabled\":[\"0x%02x\",\"0x%02x\"],\"screenWindowed\":[\"0x%02x\",\"0x%02x\"],"
        "\"windowsel\":\"0x%08x\",\"wbgobjlog\":\"0x%04x\",\"cgadsub\":\"0x%02x\",\"cgwsel\":\"0x%02x\","
        "\"fixedColor\":\"0x%04x\",\"vramPointer\":\"0x%04x\",\"vramIncrement\":%d,\"vramRemapMode\":%d,"
        "\"cgramPointer\":\"0x%02x\",\"window1left\":%d,\"window1right\":%d,\"window2left\":%d,\"window2right\":%d,"
        "\"widescreen\":{\"budget\":%u,\"left\":%u,\"right\":%u,\"bottom\":%u,\"layerWiden\":\"0x%02x\","
        "\"layerClamp\":\"0x%02x\",\"layerMirror\":\"0x%02x\",\"layerRepeat\":\"0x%02x\","
        "\"windowExpandLayers\":\"0x%02x\",\"windowExpandWindows\":\"0x%02x\",\"worldBands\":[",
        ppu->inidisp, ppu->bgmode & 7, ppu->mosaic, ppu->obsel, ppu->setini, ppu->bgXsc[0], ppu->bgXsc[1],
        ppu->bgXsc[2], ppu->bgXsc[3], tile_base, (int16_t)ppu->hScroll[0], (int16_t)ppu->hScroll[1],
        (int16_t)ppu->hScroll[2], (int16_t)ppu->hScroll[3], (int16_t)ppu->vScroll[0], (int16_t)ppu->vScroll[1],
        (int16_t)ppu->vScroll[2], (int16_t)ppu->vScroll[3], ppu->screenEnabled[0], ppu->screenEnabled[1],
        ppu->screenWindowed[0], ppu->screenWindowed[1], windowsel, wbgobjlog, ppu->cgadsub, ppu->cgwsel,
        ppu->fixedColor, ppu->vramPointer, ppu->vramIncrement, ppu->vramRemapMode, ppu->cgramPointer,
        ppu->window[0], ppu->window[1], ppu->window[2], ppu->window[3], (unsigned)ws.budget, (unsigned)ws.left,
        (unsigned)ws.right, (unsigned)ws.bottom, ws.layerWiden, ws.layerClamp, ws.layerMirror, ws.layerRepeat,
        ws.windowExpandLayers, ws.windowExpandWindows);
    std::string text = head;
    for (uint32_t slot = 0; slot < kPpuWorldBandSlots; slot++) {
        const PpuWorldBand &band = ws.world[slot];
        text += slot ? ",{\"slot\":1," : "{\"slot\":0,";
        append_u4(text, "y0", band.y0);
        text += ",";
        append_u4(text, "y1", band.y1);
        text += ",";
        append_u4(text, "left", band.left);
        text += ",";
        append_u4(text, "right", band.right);
        text += "}";
    }
    text += "],\"elasticBands\":" + bands + "},\"evenFrame\":" + json_bool(ppu->evenFrame) + "}\n";
    send_all_bounded(text.data(), (long long)text.size());
}

// ---- interrupts and DMA ----

void dbg_cmd_get_interrupt_state(const char *)
{
    DbgHold hold("get_interrupt_state");
    if (!hold)
        return;
    const Snes *s = g_snes;
    if (!s) {
        send_fmt("{\"error\":\"snes not available\"}");
        return;
    }
    send_fmt("{\"inNmi\":%s,\"inIrq\":%s,\"inVblank\":%s,\"nmiEnabled\":%s,\"hIrqEnabled\":%s,\"vIrqEnabled\":%s,"
             "\"autoJoyRead\":%s,\"hPos\":%u,\"vPos\":%u,\"hTimer\":%u,\"vTimer\":%u,\"autoJoyTimer\":%u,"
             "\"irqLatches\":%u,\"irqMissedFields\":%u,\"lastMissedLine\":%u,\"irqOvershot\":%u,"
             "\"lastOvershotLine\":%u,\"lastOvershotBy\":%u,\"targetInPast\":%u,\"lastPastTarget\":%u,"
             "\"lastPastBeam\":%u,\"nmiBeamLine\":%u,\"nmiLateCount\":%u,\"beamLagAtNmi\":%" PRIu64 "}",
             json_bool(s->inNmi), json_bool(s->inIrq), json_bool(s->inVblank), json_bool(s->nmiEnabled),
             json_bool(s->hIrqEnabled), json_bool(s->vIrqEnabled), json_bool(s->autoJoyRead), s->hPos, s->vPos,
             s->hTimer, s->vTimer, s->autoJoyTimer, s->irqLatches, s->irqMissedFields, s->lastMissedLine,
             s->irqOvershot, s->lastOvershotLine, s->lastOvershotBy, s->targetInPast, s->lastPastTarget,
             s->lastPastBeam, s->nmiBeamLine, s->nmiLateCount, s->beamLagAtNmi);
}

void dbg_cmd_get_dma_state(const char *)
{
    DbgHold hold("get_dma_state");
    if (!hold)
        return;
    const Dma *dma = g_dma;
    if (!dma) {
        send_fmt("{\"error\":\"dma not available\"}");
        return;
    }
    std::string text = "{\"channels\":[";
    // One entry per DMA channel, eight in all. Some JSON names differ from the fields: dmaActive
    // is dmaArmed, repCount is lineCounter, offIndex is unitIndex, doTransfer is transferThisLine
    // and terminated is tableDone.
    for (int ch = 0; ch < 8; ch++) {
        const DmaChannel &c = dma->channel[ch];
        char piece[512];
        std::snprintf(piece, sizeof piece,
                      "%s{\"ch\":%d,\"bAdr\":\"0x%02x\",\"aAdr\":\"0x%04x\",\"aBank\":\"0x%02x\",\"size\":%d,"
                      "\"mode\":%d,\"dmaActive\":%s,\"hdmaActive\":%s,\"fixed\":%s,\"decrement\":%s,\"indirect\":%s,"
                      "\"fromB\":%s,\"tableAdr\":\"0x%04x\",\"indBank\":\"0x%02x\",\"repCount\":%d,\"offIndex\":%d,"
                      "\"doTransfer\":%s,\"terminated\":%s}",
                      ch ? "," : "", ch, c.bAdr, c.aAdr, c.aBank, c.size, c.mode, json_bool(c.dmaArmed),
                      json_bool(c.hdmaActive), json_bool(c.fixedAddress), json_bool(c.decrementAddress),
                      json_bool(c.indirect), json_bool(c.fromB), c.tableAddress, c.indBank, c.lineCounter,
                      c.unitIndex, json_bool(c.transferThisLine), json_bool(c.tableDone));
        text += piece;
    }
    text += "]}\n";
    send_all_bounded(text.data(), (long long)text.size());
}

// ---- coprocessors ----

void dbg_cmd_get_superfx_state(const char *)
{
    DbgHold hold("get_superfx_state");
    if (!hold)
        return;
    const SuperFx *chip = g_snes && g_snes->cart ? g_snes->cart->superfx : nullptr;
    if (!chip) {
        send_fmt("{\"error\":\"superfx not available\"}");
        return;
    }
    std::string text;
    if (!dbg_format_superfx_state(chip, g_ppu, &text)) {
        send_fmt("{\"error\":\"superfx state overflow\"}");
        return;
    }
    text += "\n";
    send_all_bounded(text.data(), (long long)text.size());
}

void dbg_cmd_cx4_state(const char *args)
{
    // The count defaults to 32 and is parsed before the hold. It is capped at 4096, and 0 copies
    // no records.
    uint32_t n = 32;
    const char *p = args ? args : "";
    scan_u32(&p, 10, &n);
    if (n > kCx4RingMax)
        n = kCx4RingMax;
    DbgHold hold("cx4_state");
    if (!hold)
        return;
    const Cx4 *chip = g_snes && g_snes->cart ? g_snes->cart->cx4 : nullptr;
    if (!chip) {
        send_fmt("{\"error\":\"cx4 not available\"}");
        return;
    }
    static Cx4RunRecord s_ring[kCx4RingMax];
    uint32_t runs = cx4_run_ring_count(chip);
    // "returned" reports copied, which can be fewer than requested; the list holds just those
    // records, in s_ring, static storage reused by every call.
    uint32_t copied = n ? cx4_run_ring_copy(chip, s_ring, n) : 0;
    uint32_t lowest = 0, highest = 0;
    cx4_rdrom_index_range(chip, &lowest, &highest);
    char head[512];
    std::snprintf(head, sizeof head,
                  "{\"runs\":%u,\"insns\":%" PRIu64 ",\"rdrom_hits\":%u,\"firmware\":%d,\"locked\":%d,\"irq\":%d,"
                  "\"rdrom_block\":[%u,%u,%u,%u],\"rdrom_distinct\":%u,\"rdrom_idx_lo\":%u,\"rdrom_idx_hi\":%u,"
                  "\"returned\":%u,\"ring\":[",
                  runs, cx4_instructions_executed(chip), cx4_rdrom_hits(chip), cx4_firmware_loaded(chip),
                  cx4_locked(chip), cx4_irq_pending(chip), cx4_rdrom_block_hits(chip, 0), cx4_rdrom_block_hits(chip, 1),
                  cx4_rdrom_block_hits(chip, 2), cx4_rdrom_block_hits(chip, 3), cx4_rdrom_distinct(chip), lowest,
                  highest, copied);
    std::string text = head;
    for (uint32_t i = 0; i < copied; i++) {
        char piece[128];
        // The program page keeps 15 bits and the base 24 bits.
        std::snprintf(piece, sizeof piece, "%s{\"seq\":%u,\"pb\":\"0x%04x\",\"pc\":\"0x%02x\",\"base\":\"0x%06x\"}",
                      i ? "," : "", s_ring[i].run, s_ring[i].programPage & 0x7FFF, s_ring[i].pc,
                      s_ring[i].programBase & 0xFFFFFF);
        text += piece;
    }
    text += "]}\n";
    send_all_bounded(text.data(), (long long)text.size());
}

// ---- OAM rings ----

void dbg_cmd_oam_state(const char *)
{
    DbgHold hold("oam_state");
    if (!hold)
        return;
    DebugOamCounts counts = debug_capture_oam_counts();
    send_fmt("{\"ok\":true,\"frame\":%d,\"seq\":%" PRIu64 ",\"write_count\":%" PRIu64 ",\"write_cap\":%" PRIu64
             ",\"render_count\":%" PRIu64 ",\"render_cap\":%" PRIu64 "}",
             snes_frame_counter, counts.seq, counts.writes, counts.write_capacity, counts.renders,
             counts.render_capacity);
}

// ---- multiply/divide self-test ----

void dbg_cmd_muldiv_check(const char *args)
{
    // A non-number keeps 5000, and numbers are clamped to 1 through 200000: "0" runs one pass and
    // "999999" runs 200000.
    int32_t n = (int32_t)kMulDivDefault;
    if (args && args[0]) {
        char *end = nullptr;
        long value = std::strtol(args, &end, 10);
        if (end != args)
            n = value < 1 ? 1 : value > (long)kMulDivMax ? (int32_t)kMulDivMax : (int32_t)value;
    }
    DbgHold hold("muldiv_check");
    if (!hold)
        return;
    Snes *snes = g_snes;
    if (!snes) {
        send_fmt("{\"error\":\"snes not available\"}");
        return;
    }
    // The test writes the multiply and divide registers, so the four saved values are put back
    // afterwards and the game sees its own results again.
    MulDivRegisters saved = dbg_muldiv_save(snes);
    MulDivResult result = dbg_muldiv_run(snes, n, nullptr, nullptr);
    dbg_muldiv_restore(snes, saved);
    std::string ex;
    send_fmt("{\"ok\":true,\"n\":%d,\"mul_bad\":%d,\"div_bad\":%d,\"divz\":%d,\"ex\":\"%s\"}", n, result.mul_bad,
             result.div_bad, result.divz, dbg_json_escape(result.example, ex));
}

MulDivRegisters dbg_muldiv_save(const Snes *snes)
{
    return MulDivRegisters{snes->multiplyA, snes->multiplyResult, snes->divideA, snes->divideResult};
}

void dbg_muldiv_restore(Snes *snes, const MulDivRegisters &saved)
{
    snes->multiplyA = saved.multiplicand;
    snes->multiplyResult = saved.product;
    snes->divideA = saved.dividend;
    snes->divideResult = saved.quotient;
}

MulDivResult dbg_muldiv_run(Snes *snes, int32_t passes, MulDivRead read, MulDivWrite write)
{
    // Reads and writes default to snes_read and snes_write; muldiv_check passes null for both.
    if (!read)
        read = snes_read;
    if (!write)
        write = snes_write;
    MulDivResult result;
    // A fixed seed stepped twice per pass as a linear congruential sequence, so every run tests
    // the same operands and a failure example repeats.
    uint32_t s = 0x12345678u;
    for (int32_t i = 0; i < passes; i++) {
        uint32_t c = s * 1664525u + 1013904223u;
        // The two factors are bits 16 to 23 and 8 to 15 of the first step. They go to 0x4202 and
        // 0x4203, and the product is read from 0x4216 (low) and 0x4217 (high).
        uint8_t a = (uint8_t)(c >> 16), b = (uint8_t)(c >> 8);
        write(snes, 0x4202, a);
        write(snes, 0x4203, b);
        uint16_t product = (uint16_t)(read(snes, 0x4216) | read(snes, 0x4217) << 8);
        uint16_t expected_product = (uint16_t)(a * b);
        if (product != expected_product) {
            // Only the first failure of each kind is formatted, and both kinds write into the same
            // example text.
            if (result.mul_bad == 0)
                std::snprintf(result.example, sizeof result.example, "mul %u*%u=%04X exp %04X", a, b, product,
                              expected_product);
            result.mul_bad++;
        }
        s = c * 1664525u + 1013904223u;
        uint16_t dividend = (uint16_t)(s >> 8);
        uint8_t divisor = (uint8_t)(s >> 1);
        // Passes 0, 97, 194 and so on force a zero divisor, as does a divisor that comes out zero;
        // divz counts both.
        if (i % 97 == 0 || divisor == 0) {
            divisor = 0;
            result.divz++;
        }
        write(snes, 0x4204, (uint8_t)dividend);
        write(snes, 0x4205, (uint8_t)(dividend >> 8));
        write(snes, 0x4206, divisor);
        uint16_t quotient = (uint16_t)(read(snes, 0x4214) | read(snes, 0x4215) << 8);
        uint16_t remainder = (uint16_t)(read(snes, 0x4216) | read(snes, 0x4217) << 8);
        // For a zero divisor, quotient 0xFFFF and the dividend as remainder are expected: 0x1234 /
        // 0 wants q 0xFFFF, r 0x1234. Otherwise 1000 / 7 wants q 142, r 6.
        uint16_t want_q = divisor ? (uint16_t)(dividend / divisor) : 0xFFFF;
        uint16_t want_r = divisor ? (uint16_t)(dividend % divisor) : dividend;
        if (quotient != want_q || remainder != want_r) {
            if (result.div_bad == 0)
                std::snprintf(result.example, sizeof result.example, "div %u/%u q=%04X/%04X r=%04X/%04X", dividend,
                              divisor, quotient, want_q, remainder, want_r);
            result.div_bad++;
        }
    }
    return result;
}

// ---- SuperFX read-out ----

// Counts over the presented widescreen planes (2: colour indices, 3: coverage): valid pixels left and
// right of the 256-column core picture, and those whose colour selects a non-black CGRAM entry.
static void superfx_side_counts(const SuperFx *chip, const Ppu *ppu, uint32_t counts[4])
{
    // The counts are zeroed first, so missing planes or out-of-range dimensions leave all four at
    // 0.
    counts[0] = counts[1] = counts[2] = counts[3] = 0;
    const uint8_t *colour = chip->wide_plane[2];
    const uint8_t *valid = chip->wide_plane[3];
    uint32_t width = chip->stride, height = chip->height, extra = chip->extra_width;
    if (!colour || !valid || width == 0 || height == 0 || width > kSuperFxPlaneWidth ||
        height > kSuperFxPlaneHeight)
        return;
    // With extra 32 and width 320, columns 0 to 31 are left, 32 to 287 core and 288 to 319 right;
    // when width is below extra + 256 there is no right side.
    uint32_t core_end = extra + 256 < width ? extra + 256 : width;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            bool left = x < extra, right = x >= core_end;
            size_t at = (size_t)y * width + x;
            if ((!left && !right) || !valid[at])
                continue;
            // Without a PPU, no pixel counts as coloured.
            bool coloured = ppu && ppu->cgram[colour[at]] != 0;
            counts[left ? 0 : 1]++;
            if (coloured)
                counts[left ? 2 : 3]++;
        }
    }
}

bool dbg_format_superfx_state(const SuperFx *chip, const Ppu *ppu, std::string *out)
{
    uint32_t counts[4];
    superfx_side_counts(chip, ppu, counts);
    char head[2048];
    int n = std::snprintf(
        head, sizeof head,
        "{\"sfr\":\"0x%04x\",\"pbr\":\"0x%02x\",\"rombr\":\"0x%02x\",\"rambr\":%u,\"cbr\":\"0x%04x\",\"scbr\":\"0x%02x\","
        "\"scmr\":\"0x%02x\",\"colr\":\"0x%02x\",\"por\":\"0x%02x\",\"cfgr\":\"0x%02x\",\"clsr\":%u,\"pipeline\":\"0x%02x\","
        "\"ramaddr\":\"0x%04x\",\"romcl\":%u,\"ramcl\":%u,\"master_clock\":%" PRIu64 ",\"clock_credit\":%" PRId64
        ",\"irq_pending\":%s,\"instruction_count\":%" PRIu64 ",\"viewport_ram\":[%u,%u,%u,%u,%u,%u],"
        "\"widescreen\":{\"extra\":%u,\"width\":%u,\"height\":%u,\"active\":%s,\"ready\":%s,\"last_task\":\"0x%04x\","
        "\"valid_left\":%u,\"valid_right\":%u,\"colored_left\":%u,\"colored_right\":%u},\"r\":[",
        chip->sfr, chip->pbr, chip->rombr, chip->rambr, chip->cbr, chip->scbr, chip->scmr, chip->colr, chip->por,
        chip->cfgr, chip->clsr, chip->pipeline, chip->ramaddr, chip->romcl, chip->ramcl, chip->master_clock,
        chip->clock_credit, json_bool(chip->irq_pending), chip->instruction_count, chip->left_value,
        chip->count_value, chip->left_word_address, chip->count_word_address, chip->job_address, chip->job_bank,
        chip->extra_width, chip->stride, chip->height, json_bool(chip->engaged || chip->armed),
        json_bool(chip->frame_presented), chip->launch_r15, counts[0], counts[1], counts[2], counts[3]);
    // A head that could not be formatted or was cut off makes the whole read-out fail.
    if (n < 0 || (size_t)n >= sizeof head)
        return false;
    std::string text(head, (size_t)n);
    for (int i = 0; i < 16; i++) {
        char piece[16];
        std::snprintf(piece, sizeof piece, "%s\"0x%04x\"", i ? "," : "", chip->r[i].value);
        text += piece;
    }
    text += "],\"trace\":[";
    uint64_t count = chip->instruction_count;
    // Lists up to the last 16 traced instructions, numbering from 1. Count 100 lists 85 to 100,
    // count 10 lists 1 to 10, and count 0 lists none; each is read at seq modulo
    // kSuperFxTraceEntries.
    uint64_t first = count > 15 ? count - 15 : 1;
    if (first < 1)
        first = 1;
    for (uint64_t seq = first; count > 0 && seq <= count; seq++) {
        const SuperFxTraceEntry &e = chip->trace[seq % kSuperFxTraceEntries];
        char piece[160];
        std::snprintf(piece, sizeof piece,
                      "%s{\"seq\":%" PRIu64 ",\"pbr\":\"0x%02x\",\"r15\":\"0x%04x\",\"op\":\"0x%02x\",\"sfr\":\"0x%04x\"}",
                      seq == first ? "" : ",", seq, e.pbr, e.r15, e.opcode, e.sfr);
        text += piece;
    }
    text += "]}";
    // A text over 8192 bytes returns false, and get_superfx_state then replies "superfx state
    // overflow".
    if (text.size() > kSuperFxReplyMax)
        return false;
    *out = std::move(text);
    return true;
}
