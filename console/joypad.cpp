// Joypads and multitap: the serial ports, the WRIO pad-pair selection and the automatic read.
// All state lives in g_jp (the snapshot's joypad block); the legacy serial fields live in the machine.
// Threading: emulation thread only.
#include "console/joypad.h"

#include "console/snes.h"
#include "platform/platform_saveload_stream.h"

// The whole joypad record, read and written as raw bytes by joypad_saveload and joypad_state_blob,
// so the multitap flags, latches and serial positions all travel with a snapshot.
JoypadState g_jp;

// A serial position of 255 never advances. Position 16 is the extra read: the connected flag on a
// multitap, or a 1 on a plain port. After it the position moves to 17 and counts on.
enum : uint8_t { kSerialStopped = 255, kSerialConnectedBit = 16 };

static bool any_multitap()
{
    return g_jp.multitap[0] || g_jp.multitap[1];
}

// Pad on port 1's first line when it has no multitap, and the base of its multitap otherwise: pad 4
// when port 0's multitap takes pads 0-3.
static uint32_t port1_base_pad()
{
    return g_jp.multitap[0] ? 4 : 1;
}

// This only sets flags, for pads 0 to count-1; pads beyond the count keep their value. Example:
// one multitap gives count 5, so pads 0-4 are marked.
static void mark_connected_for_taps()
{
    uint32_t count = joypad_player_count();
    for (uint32_t pad = 0; pad < count; pad++)
        g_jp.connected[pad] = 1;
}

// The multitap flags survive the wipe, so the connected flags can be rebuilt from them afterwards.
void joypad_reset_state()
{
    uint8_t tap0 = g_jp.multitap[0];
    uint8_t tap1 = g_jp.multitap[1];
    g_jp = JoypadState{};
    g_jp.multitap[0] = tap0;
    g_jp.multitap[1] = tap1;
    mark_connected_for_taps();
}

void joypad_set_pad(uint32_t pad, uint16_t word)
{
    // Only the 12 button bits are kept; a pad index of 8 or more is ignored.
    if (pad < 8)
        g_jp.pads[pad] = word & 0xFFF;
}

uint16_t joypad_get_pad(uint32_t pad)
{
    return pad < 8 ? g_jp.pads[pad] : 0;
}

void joypad_set_connected(uint32_t pad, bool connected)
{
    if (pad < 8)
        g_jp.connected[pad] = connected ? 1 : 0;
}

bool joypad_get_connected(uint32_t pad)
{
    return pad < 8 && g_jp.connected[pad] != 0;
}

void joypad_set_multitap(uint32_t port, bool enabled)
{
    if (port > 1)
        return;
    uint8_t flag = enabled ? 1 : 0;
    // An unchanged flag returns early and leaves the connected flags as they are.
    if (g_jp.multitap[port] == flag)
        return;
    g_jp.multitap[port] = flag;
    mark_connected_for_taps();
}

bool joypad_get_multitap(uint32_t port)
{
    return port <= 1 && g_jp.multitap[port] != 0;
}

uint32_t joypad_player_count()
{
    uint32_t taps = (g_jp.multitap[0] ? 1 : 0) + (g_jp.multitap[1] ? 1 : 0);
    // No multitap gives 2 pads, one gives 5 (four on the tap plus the other port's single pad),
    // two give 8.
    return taps == 0 ? 2 : taps == 1 ? 5 : 8;
}

static void latch_pads(Snes *snes)
{
    // Without a multitap, pads 0 and 1 come from the machine's live pad words; with one, they come
    // from whatever joypad_set_pad stored.
    if (!any_multitap()) {
        g_jp.pads[0] = snes->pad1State & 0xFFF;
        g_jp.pads[1] = snes->pad2State & 0xFFF;
    }
    for (int pad = 0; pad < 8; pad++)
        g_jp.latched[pad] = g_jp.pads[pad];
    for (int group = 0; group < 4; group++)
        g_jp.serialIndex[group] = 0;
    snes->port1Latch = g_jp.pads[0];
    snes->port2Latch = g_jp.pads[1];
    snes->port1BitIndex = 0;
    snes->port2BitIndex = 0;
}

void joypad_write_strobe(Snes *snes, uint8_t value)
{
    // A latch happens both on a write of 1 and on the first write after the line was high, so the
    // pads are captured again as the strobe drops.
    if ((value & 1) || snes->padStrobe)
        latch_pads(snes);
    snes->padStrobe = value & 1;
}

void joypad_write_iobit(Snes *, uint8_t value)
{
    g_jp.ioBit[0] = (value >> 6) & 1;
    g_jp.ioBit[1] = (value >> 7) & 1;
}

uint8_t joypad_read_iobit()
{
    return (uint8_t)(g_jp.ioBit[1] << 7 | g_jp.ioBit[0] << 6);
}

// One serial step on a position: bits 0-15 of the word, then the 17th read, then 1s.
static uint8_t serial_bit(uint8_t *position, uint16_t word, uint8_t at_sixteen)
{
    uint8_t s = *position;
    if (s < 16) {
        *position = s + 1;
        return (word >> s) & 1;
    }
    if (s == kSerialConnectedBit) {
        *position = 17;
        return at_sixteen;
    }
    if (s != kSerialStopped)
        *position = s + 1;
    return 1;
}

static uint8_t read_multitap_port(uint32_t port, uint32_t base)
{
    // A set I/O line selects pads base and base+1, a clear one selects base+2 and base+3. Each
    // group keeps its own position. Example: port 1 with both multitaps has base 4, so a clear
    // line reads pads 6 and 7.
    uint32_t group = g_jp.ioBit[port] ? 0 : 1;
    uint32_t pad0 = base + 2 * group;
    uint32_t pad1 = pad0 + 1;
    uint8_t *position = &g_jp.serialIndex[2 * port + group];
    uint8_t s = *position;
    uint8_t line0, line1;
    if (s < 16) {
        line0 = (g_jp.latched[pad0] >> s) & 1;
        line1 = (g_jp.latched[pad1] >> s) & 1;
        *position = s + 1;
    } else if (s == kSerialConnectedBit) {
        line0 = g_jp.connected[pad0] ? 1 : 0;
        line1 = g_jp.connected[pad1] ? 1 : 0;
        *position = 17;
    } else {
        line0 = 1;
        line1 = 1;
        if (s != kSerialStopped)
            *position = s + 1;
    }
    return (uint8_t)(line0 + 2 * line1);
}

uint8_t joypad_read_port(Snes *snes, uint32_t port)
{
    if (!snes || port > 1)
        return 1;
    if (g_jp.multitap[port]) {
        if (snes->padStrobe)
            return 2;
        return read_multitap_port(port, port == 0 ? 0 : port1_base_pad());
    }
    uint32_t pad = port == 0 ? 0 : port1_base_pad();
    if (snes->padStrobe) {
        uint16_t live = any_multitap() ? g_jp.pads[pad] : (port == 0 ? snes->pad1State : snes->pad2State);
        // While the strobe is high, a plain port shows bit 0 (B) of the live word, and nothing
        // advances.
        return live & 1;
    }
    // A plain port always uses the port's first position, whatever its I/O line. The legacy
    // counter stops at 16.
    uint8_t result = serial_bit(&g_jp.serialIndex[2 * port], g_jp.latched[pad], 1);
    uint8_t *legacy_index = port == 0 ? &snes->port1BitIndex : &snes->port2BitIndex;
    if (*legacy_index < 16)
        *legacy_index += 1;
    return result;
}

uint8_t joypad_read_serial(Snes *snes, uint32_t port, uint32_t, uint32_t)
{
    return joypad_read_port(snes, port) & 1;
}

uint16_t joypad_auto_read_word(uint16_t word)
{
    // Example: a word with only B (bit 0) becomes 0x8000.
    uint16_t reversed = 0;
    for (int bit = 0; bit < 16; bit++)
        if (word & (1u << bit))
            reversed |= (uint16_t)(1u << (15 - bit));
    return reversed;
}

uint8_t joypad_auto_read_reg(uint16_t word, uint16_t address)
{
    uint16_t reversed = joypad_auto_read_word(word);
    return (address & 1) ? (uint8_t)(reversed >> 8) : (uint8_t)reversed;
}

void joypad_auto_read(Snes *snes)
{
    // The latch resets all four positions before the selected pads are copied.
    latch_pads(snes);
    uint32_t base1 = port1_base_pad();
    uint32_t group0 = g_jp.ioBit[0] ? 0 : 1;
    uint32_t group1 = g_jp.ioBit[1] ? 0 : 1;

    // With a multitap on port 0, JOY1 and JOY3 take the selected group's two pads. Example: a set
    // I/O line gives pads 0 and 1, a clear one gives pads 2 and 3.
    uint32_t joy1_pad = g_jp.multitap[0] ? 2 * group0 : 0;
    g_jp.autoRead[0] = joypad_auto_read_word(g_jp.latched[joy1_pad]);
    g_jp.autoRead[2] = g_jp.multitap[0] ? joypad_auto_read_word(g_jp.latched[2 * group0 + 1]) : 0;
    uint32_t joy2_pad = g_jp.multitap[1] ? base1 + 2 * group1 : base1;
    g_jp.autoRead[1] = joypad_auto_read_word(g_jp.latched[joy2_pad]);
    g_jp.autoRead[3] = g_jp.multitap[1] ? joypad_auto_read_word(g_jp.latched[base1 + 2 * group1 + 1]) : 0;

    // The automatic read clocked sixteen bits out of the selected groups, so serial reads that follow
    // see the end of the word.
    g_jp.serialIndex[g_jp.multitap[0] ? group0 : 0] = 16;
    // Only the selected group's position moves to 16. The other group stays at 0, so switching the
    // I/O line afterwards reads that group from its first bit.
    g_jp.serialIndex[2 + (g_jp.multitap[1] && !g_jp.ioBit[1] ? 1 : 0)] = 16;
    snes->port1BitIndex = 16;
    snes->port2BitIndex = 16;
    g_jp.autoReadValid = 1;
}

uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t address)
{
    if (address < 0x4218 || address > 0x421F)
        return 0;
    // Each register pair maps to one JOY word: $4218/$4219 to JOY1 up to $421E/$421F to JOY4.
    // These read 0 until an automatic read has run.
    if (any_multitap()) {
        if (!g_jp.autoReadValid)
            return 0;
        uint16_t word = g_jp.autoRead[(address - 0x4218) / 2];
        return (address & 1) ? (uint8_t)(word >> 8) : (uint8_t)word;
    }
    // Without a multitap the registers follow the live pad words, even before the first automatic read.
    if (address <= 0x4219)
        return joypad_auto_read_reg(snes->pad1State, address);
    if (address <= 0x421B)
        return joypad_auto_read_reg(snes->pad2State, address);
    // Without a multitap, $421C-$421F always read 0.
    return 0;
}

void joypad_saveload(SaveLoadStream *stream)
{
    // One transfer of host bytes; the header requires little-endian.
    stream->func(stream, &g_jp, sizeof(JoypadState));
}

const JoypadState *joypad_state_blob(size_t *size_out)
{
    if (size_out)
        *size_out = sizeof(JoypadState);
    // This is the live record, not a copy.
    return &g_jp;
}
