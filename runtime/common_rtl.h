// Runtime shell: the game's table of hooks and its registration, bring-up of the machine over a ROM
// image and its teardown, the console reset, the per-frame entry (input, APU frame timeline, watchdog,
// trace files, work-RAM fingerprint ring, frame-end APU catch-up) and the pad API.
// Threading: emulation thread only; the frame-end APU catch-up and the audio output reset hold the
// APU lock, which the host's audio thread also takes.
#pragma once

#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadStream;

// A game's hooks and settings. The table is not copied: it must outlive the run. Empty hooks are skipped.
struct RtlGameInfo {
    const char *title;                      // game id; null reads as "unknown"
    void (*on_init)();                      // once in SnesInit, before the hard reset
    void (*run_frame)();                    // one frame of guest code, under the watchdog
    void (*draw_ppu_frame)();               // renders the frame; called by the host after RtlRunFrame
    void *unused4;                          // nothing reads or writes it
    const char *save_prefix;                // save-state slot file-name prefix
    void (*save_extra)(SaveLoadStream *stream);
    void (*load_extra)(SaveLoadStream *stream, uint32_t version);
    void (*after_load)(uint32_t version);
    void (*reset)();                        // the frame driver's own reset; not called through the table
    void (*on_reset)();                     // last step of RtlReset
    uint8_t coverage_default;               // nonzero: coverage capture on by default
    uint32_t min_snapshot_version;          // lowest snapshot version accepted on load
    uint64_t (*rollback_extra_bound)();
    size_t (*rollback_extra_save)(uint8_t *destination, size_t capacity);
    bool (*rollback_extra_load)(const uint8_t *data, size_t length);
    const char *(*snapshot_guard_identity)();  // may return null
    bool (*snapshot_validate)(const uint8_t *payload, size_t length);
    bool (*snapshot_gate)();
    bool (*input_filter)(uint32_t *input);  // may rewrite the input word; false skips the whole frame
    void (*post_frame)();                   // last step of RtlRunFrame
};

// Input word of RtlRunFrame: pad 1 in bits 0-11, pad 2 in bits 12-23, each from bit 0: B, Y, Select,
// Start, Up, Down, Left, Right, A, X, L, R. Bits 30 and 31 (players present) are not used here.
typedef uint32_t FrameInputWord;

enum : uint32_t {
    kRtlPadUp = 1u << 4,
    kRtlPadDown = 1u << 5,
    kRtlPadLeft = 1u << 6,
    kRtlPadRight = 1u << 7,
    kRtlPadMask = 0x0FFF,
    kRtlFpRingSize = 8192,
    kRtlNoRomSramSize = 2048,
    kRtlResetKeepSram = 1,
};

inline constexpr uint64_t kRtlFnv64Start = 0x14650FB0739D0383ull;
inline constexpr uint64_t kRtlFnv64Prime = 0x100000001B3ull;

extern const RtlGameInfo *g_rtl_game_info;  // not owned
extern uint8_t *g_rom;                      // the cartridge's ROM image; null without a ROM
extern uint8_t *g_sram;                     // the cartridge's battery RAM
extern uint32_t g_sram_size;
// Work-RAM fingerprint of frame n at [n mod 8,192]; g_fp_max_frame is the frame of the newest one (-1: none).
extern uint64_t g_fp_ring[kRtlFpRingSize];
extern int32_t g_fp_max_frame;

// Stores the table (null allowed), sets the coverage default from it and initialises the MSU-1 device.
void RtlRegisterGame(const RtlGameInfo *info);
// The registered title, or "unknown".
const char *rtl_game_title();

// Hands the console the runtime's side of the bus (APU port sync, reads and writes, the interpreter's
// driving flag and instruction address). SnesInit does it; a test that drives a bare machine through the
// runtime may do it itself.
void rtl_install_console_funcs();
// Hands the chips the runtime's processor core (the SA-1 runs its own 65816 on it). SnesInit does it,
// before the cartridge loads; a test that loads an SA-1 cartridge without SnesInit may do it itself.
void rtl_install_chip_core_funcs();
// Brings the machine up over the ROM image and returns it; null when the image does not load (the
// machine stays allocated). A null rom gives a machine with 2 KiB of SRAM and no ROM; a non-null rom
// of length 0 is an image too short to load. Installs the runtime's console table first.
Snes *SnesInit(const uint8_t *rom, size_t length);
// The SHA-256 of the image body (copier header dropped) that the caller is about to hand to SnesInit,
// when it has computed it already: the next SnesInit uses it for the module check and the coverage
// identity instead of hashing the image again, if the loaded body has exactly `body_length` bytes.
void RtlSetImageSha256(const uint8_t digest[32], size_t body_length);
// Undoes SnesInit: takes the runtime's clock and work-RAM log hooks off the bus, frees the machine in
// g_snes (none is fine) and clears every global that pointed into it (g_snes, g_snes_cpu, g_ppu, g_dma,
// g_rom, g_sram, g_sram_size). Also frees a machine whose image did not load, and one a caller put into
// g_snes itself. The registered game table and the bus's runtime table stay.
void SnesFree();
// The machine's register record in native mode: E off, S $01FF, D 0, I set, D/X/M clear.
void SnesEnterNativeMode();
// Console reset. Bit 0 of flags keeps SRAM; clear zeroes it. The CPU goes back to its reset vector.
void RtlReset(uint32_t flags);
// Bumped by every reset and every snapshot load.
uint64_t RtlStateGeneration();
void rtl_state_generation_bump();
// One frame. Always returns 0.
int32_t RtlRunFrame(FrameInputWord input);
// True while guest code of a frame may run: inside RtlRunFrame and inside a frame driver's draw (which
// runs the V-IRQ handler). A debug client held there sees a machine in the middle of a frame. The
// enter/leave pair nests; callable from any thread for the read (a plain atomic).
bool RtlInsideFrame();
void rtl_inside_frame_enter();
void rtl_inside_frame_leave();
// The clock part of a reset: APU frame timeline, frame counter, estimates, mod audio, DRAM refresh.
void rtl_reset_host_pacing();

// FNV-1a 64 of the bytes, from kRtlFnv64Start.
uint64_t rtl_fnv1a64(const uint8_t *data, size_t length);
// The same over the kSnesWramSize bytes of work RAM, for the per-frame fingerprint: only the 4 KiB blocks
// that differ from the RAM of the previous call (any RAM pointer) are hashed again byte by byte.
uint64_t rtl_wram_fingerprint(const uint8_t *ram);
// While RtlRunFrame runs the frame hooks (trace_frame_dump, _record, _snapshot), which only read work RAM:
// what the frame's fingerprint, taken just before them, found. `call` numbers the fingerprint calls (any
// caller's); bit b of `changed` is set for each 4 KiB block b whose bytes differed from those of the call
// before (all on the first call). At any other time ram is null.
struct RtlWramChanges {
    const uint8_t *ram = nullptr;
    uint64_t call = 0;
    uint32_t changed = 0;
};
RtlWramChanges rtl_frame_wram_changes();

// Pads: the work is done by the joypads; these keep the machine's pad words in step for pads 0 and 1.
void RtlSetPadState(uint32_t pad, uint16_t buttons);
uint16_t RtlGetPadState(uint32_t pad);
void RtlSetPadConnected(uint32_t pad, bool connected);
bool RtlGetPadConnected(uint32_t pad);
void RtlSetMultitap(uint32_t port, bool on);
bool RtlGetMultitap(uint32_t port);
uint32_t RtlPlayerCount();
// Clears Up+Down and Left+Right where both of a pair are pressed, for both pads of an input word.
uint32_t rtl_clear_opposite_directions(uint32_t input);

// Writes the default coverage manifest under the registered title.
void rtl_write_tier2_coverage_manifest();
// The audio trace's beam probe: the machine's line and dot; 0 and 0 without a machine.
void snes_beam_probe_for_audio_trace(int *out_line, int *out_dot);
