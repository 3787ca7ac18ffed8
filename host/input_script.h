// Input script: a text file (--script) that drives the game without a player. It presses pad buttons for
// given numbers of frames, waits, writes bytes into work RAM, waits until a RAM value is reached, loads save
// slots, resets, dumps the machine state and quits; a condition not met in time, or a script that cannot be
// read as written, ends the run with exit status 3. Loaded once at start-up, stepped once per simulated
// frame by the main loop, which runs the frame with the script's buttons.
// Threading: main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One command of the script. `kind` holds the press buttons in bits 0..23 (frame-input layout, pad 2 in
// bits 12..23) and at most one of the flags below; a press has no flag. The turbo flag keeps on/off in
// bit 0, the loadstate flag its slot in bits 0..3.
enum : uint32_t {
    kScriptButtonsMask = 0x00FFFFFFu,
    kScriptTurbo = 1u << 24,
    kScriptQuit = 1u << 25,
    kScriptDump = 1u << 26,
    kScriptUntil = 1u << 27,
    kScriptReset = 1u << 28,
    kScriptForcePoke = 1u << 29,
    kScriptPoke = 1u << 30,  // also pokefor
    kScriptLoadState = 1u << 31,
};

struct ScriptEntry {
    uint32_t kind;
    int32_t count;               // frames the entry runs (press, pokefor; 1 for poke, forcepoke, loadstate, reset)
    int32_t wait;                // frames to wait before the entry
    uint32_t address;            // work-RAM offset (poke, pokefor, forcepoke, until)
    std::vector<uint8_t> bytes;  // poke, pokefor, forcepoke
    uint8_t width;               // until: 1 (byte) or 2 (16-bit little-endian)
    uint8_t not_equal;           // until: 1 for "!=", 0 for "=="
    uint16_t value;              // until: the value compared
    int32_t timeout;             // until: frames allowed
    int32_t waited;              // until: frames the condition has failed so far
    std::string prefix;          // dump: file prefix
};

// Reads the script file and arms it, replacing any script loaded before (with its force-pokes). A file
// that cannot be opened, or any line that cannot be used, is reported on stderr and makes the run fail
// at its first frame.
void LoadScript(const char *path);
// Advances the script one frame; the script's pad bits for this frame (0 when none).
uint32_t TickScript();
// Why the script ended the run: "script quit", or for a failed one "script until timed out", "script file
// could not be opened" or "script has lines that cannot be used".
const char *ScriptExitReason();
// The pad bits of a button list ("a+b+start", "p2:start", names joined by "+", "," or "|"); 0 when the
// list is malformed or names no known button (an unknown name is reported on stderr).
uint32_t ParseButtonMask(const char *text);
// The bytes of an even-length hex string meant for work RAM at address; empty when the text is empty,
// odd-length or not hex, or when the bytes would run past the end of work RAM.
std::vector<uint8_t> ParseHexBytes(uint32_t address, const char *hex);

// A poke written into work RAM at every frame for the rest of the run. bytes point into the script's
// entries and stay valid until the next LoadScript.
struct ScriptForcePoke {
    uint32_t address;
    uint8_t *bytes;
    int32_t length;
};
extern ScriptForcePoke *g_script_force_pokes;
extern int32_t g_script_force_poke_count;

extern bool g_script_quit;             // the run must end
extern bool g_script_failed;           // ... with exit status 3
extern uint32_t g_script_controllers;  // bit 0: the script presses pad 1, bit 1: pad 2
