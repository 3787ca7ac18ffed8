// Modal overlays (save-state browser, rewind filmstrip, in-game launcher) that freeze the guest and run
// their own loops on the main thread, what the host does with the in-game launcher's result (apply the
// settings live, or ask shutdown to start the program again from a saved state), and the main loop's
// self-test and demo steps driven by environment switches.
// The browser and the filmstrip are reached through a small table of operations: the product's tables
// call the overlay services; a test may install scripted tables in their place.
// Threading: main thread only.
#pragma once

#include <cstdint>

struct Config;

extern bool g_overlay_modal;  // set while an overlay loop runs (the gamepad layer holds host commands back)

// What an overlay visit may change in the main loop: running cleared by a quit, the exit reason set.
struct ModalLoopContext {
    bool *running;
    const char **exit_reason;
};

// The operations of one modal overlay.
struct ModalOverlayOps {
    const char *open_breadcrumb;
    const char *close_breadcrumb;  // printf form taking the visit's pump count (%u)
    // Offers the pad bits of this iteration (the browser opens on the rising edge of Select+R; the
    // filmstrip ignores them and opens when it can). Returns 1 when the overlay is open afterwards.
    int (*open)(uint32_t bits);
    int (*is_open)();
    void (*close)();
    // A key press while the overlay runs: SDL keycode and the repeat flag.
    void (*key_down)(uint32_t sdl_keycode, bool repeat);
    // The overlay's own input step of one pump: the raw inputs and SDL's millisecond tick.
    void (*pump)(uint32_t raw_inputs, uint64_t milliseconds);
    // Called after the close steps (null: nothing).
    void (*closed)();
    // Whether a key down of a player-1 pad command key sets its bit in the keyboard pad bits.
    bool keys_set_pad_bits;
};

// The tables the loop uses. Installing null restores the product's table.
const ModalOverlayOps *ModalBrowserOps();
const ModalOverlayOps *ModalFilmstripOps();
void ModalInstallOverlayOps(const ModalOverlayOps *browser, const ModalOverlayOps *filmstrip);

// One visit: opening breadcrumb, guest frozen and the audio stream paused, pumps every 8 ms until the
// overlay reports itself closed (a quit closes it and one more pump runs), then the close steps: audio
// flushed, stream resumed unless the game is paused, the inputs then held hidden from the guest until
// released, closing breadcrumb with the pump count and a state change.
void ModalRunOverlay(const ModalOverlayOps *ops, ModalLoopContext *context);
void ModalRunRewindFilmstrip(ModalLoopContext *context);
void ModalRunSavestateBrowser(ModalLoopContext *context);

// The filmstrip's pad: edges of Left, Right, A and B, and the hold repeat of a single held direction
// (after more than 349 ms of holding and more than 89 ms since its last step).
enum : uint32_t {
    kFilmstripStepOlder = 1u << 0,
    kFilmstripStepNewer = 1u << 1,
    kFilmstripCommit = 1u << 2,
    kFilmstripClose = 1u << 3,
};
struct FilmstripPad {
    uint32_t previous;     // raw inputs of the previous pump (0 before the first)
    int32_t direction;     // -1 Left held alone, +1 Right held alone, 0 neither or both
    uint64_t hold_began;   // tick at which that hold began
    uint64_t last_step;    // tick of its last step
};
// The actions of one pump, to be carried out in the order of the bits above.
uint32_t ModalFilmstripPadStep(FilmstripPad *pad, uint32_t raw_inputs, uint64_t milliseconds);

// The in-game launcher visit: the launcher window over the hidden game window, its settings applied
// unless it closed without a change, then quit, restart or resume.
void ModalRunIngameLauncher(ModalLoopContext *context);

// Why settings taken from the in-game launcher need a fresh start: "a different ROM", "audio output",
// "the renderer", "the audio rate" or "the self-test", the first that applies; null when they apply
// live. rom_out is the launcher's ROM (empty: unchanged); another path to a file of the same size and
// bytes is the same ROM.
const char *ModalRestartReason(const Config *before, const Config *after, const char *rom_out,
                               const char *rom_path, bool selftest_restart);
// The launcher's play: restart (resume state saved, relaunch requested, loop ended) or apply live.
void ModalIngameLauncherPlay(const Config *before, const char *rom_out, ModalLoopContext *context);

// The main loop's self-test and demo steps, each given the frames simulated so far. Each reads its
// switch once, on first use, and acts once at its frame (the pad test at F, F + 60 and F + 120).
// The pad test is called once per event pump: the chord it presses at F and F + 60 stays held until the
// gamepad layer saw its overlay open, or for 50 pumps, however many frames run between two pumps.
void ModalPadSelftestStep(uint32_t frame_counter);
void ModalVolumeDemoStep(uint32_t frame_counter);
void ModalLoadAtSelftestStep(uint32_t frame_counter);
void ModalOverlaySelftestStep(uint32_t frame_counter);
void ModalIngameLauncherSelftestStep(uint32_t frame_counter);
// Called by the in-game launcher visit when its window closed: the launcher self-test's verdict on the
// visit it asked for (a launcher that showed no window fails it). Nothing when no visit was asked for.
void ModalIngameLauncherSelftestVisited(int32_t action);

// Each self-test checks what it claims (a slot written and read back, a state loaded, an overlay or the
// launcher opened and closed) and prints a "FAILED" line when it did not happen; the run then ends with
// status 1.
// Forgets the switches read and the failures seen (start-up of a run).
void ModalSelftestReset();
// Whether a self-test of this run failed (the pad self-test's failed flag included); the run then ends
// with status 1.
bool ModalSelftestFailed();
