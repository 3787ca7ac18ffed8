// Joypads and multitap: eight pads on two ports, serial reads through $4016/$4017 with the $4016
// latch line, the WRIO I/O lines that pick a multitap's pad pair, and the automatic read into
// $4218-$421F. All state is one record, g_jp, which is also the joypad block of the machine snapshot.
// Threading: emulation thread only; the runtime calls the setters between frames.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct Snes;

static_assert(std::endian::native == std::endian::little, "the joypad block is stored as host bytes");

// Button word, from bit 0: B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R.
struct JoypadState {
    uint16_t pads[8];
    uint8_t connected[8];
    uint8_t multitap[2];
    uint8_t ioBit[2];          // port 0: WRIO bit 6, port 1: WRIO bit 7
    uint16_t latched[8];
    uint8_t serialIndex[4];    // port 0 I/O 1, port 0 I/O 0, port 1 I/O 1, port 1 I/O 0; 255 stops counting
    uint16_t autoRead[4];      // JOY1-JOY4
    uint8_t autoReadValid;
    uint8_t reserved57;
};
static_assert(sizeof(JoypadState) == 58);
static_assert(offsetof(JoypadState, connected) == 16);
static_assert(offsetof(JoypadState, multitap) == 24);
static_assert(offsetof(JoypadState, ioBit) == 26);
static_assert(offsetof(JoypadState, latched) == 28);
static_assert(offsetof(JoypadState, serialIndex) == 44);
static_assert(offsetof(JoypadState, autoRead) == 48);
static_assert(offsetof(JoypadState, autoReadValid) == 56);

extern JoypadState g_jp;

void joypad_reset_state();
void joypad_set_pad(uint32_t pad, uint16_t word);
uint16_t joypad_get_pad(uint32_t pad);
void joypad_set_connected(uint32_t pad, bool connected);
bool joypad_get_connected(uint32_t pad);
void joypad_set_multitap(uint32_t port, bool enabled);
bool joypad_get_multitap(uint32_t port);
// 2, 5 or 8.
uint32_t joypad_player_count();

void joypad_write_strobe(Snes *snes, uint8_t value);   // $4016 write
void joypad_write_iobit(Snes *snes, uint8_t value);    // WRIO ($4201) write
uint8_t joypad_read_iobit();                           // RDIO ($4213)
// $4016/$4017: bit 0 data line 0, bit 1 data line 1; 1 for a null machine or a port above 1.
uint8_t joypad_read_port(Snes *snes, uint32_t port);
uint8_t joypad_read_serial(Snes *snes, uint32_t port, uint32_t ignored1, uint32_t ignored2);

void joypad_auto_read(Snes *snes);
// $4218-$421F; 0 elsewhere.
uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t address);
// The 16 bits reversed: bit 0 becomes bit 15.
uint16_t joypad_auto_read_word(uint16_t word);
// Low (even address) or high (odd) byte of the reversed word.
uint8_t joypad_auto_read_reg(uint16_t word, uint16_t address);

// The 58 bytes of g_jp as one transfer.
void joypad_saveload(SaveLoadStream *stream);
const JoypadState *joypad_state_blob(size_t *size_out);
