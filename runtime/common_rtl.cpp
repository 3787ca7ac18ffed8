// Runtime shell: bring-up over a ROM image and teardown, the console reset, one frame of RtlRunFrame
// with its diagnostic trace files and the work-RAM fingerprint ring, and the pad API.
// Threading: emulation thread only; the APU catch-up and the audio output reset take RtlApuLock.
#include "runtime/common_rtl.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/apu.h"
#include "console/cart.h"
#include "console/cpu.h"
#include "console/dma.h"
#include "console/dsp.h"
#include "console/joypad.h"
#include "console/msu1.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/trace_hooks.h"
#include "platform/platform_apu_lock.h"
#include "platform/platform_switches.h"
#include "runtime/apu_sync.h"
#include "runtime/audio_output.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/guest_call_stack.h"
#include "runtime/interp_bridge.h"
#include "runtime/overlay_funcs.h"
#include "runtime/program_module.h"
#include "runtime/sha256.h"
#include "runtime/tier2_capture.h"

const RtlGameInfo *g_rtl_game_info = nullptr;
uint8_t *g_rom = nullptr;
uint8_t *g_sram = nullptr;
uint32_t g_sram_size = 0;
uint64_t g_fp_ring[kRtlFpRingSize];
int32_t g_fp_max_frame = -1;

static uint64_t s_state_generation = 0;
static std::atomic<int32_t> s_inside_frame{0};
static bool s_multitap_read = false;

// Coverage identity of the loaded image, handed to the coverage capture at bring-up.
struct RtlCoverageIdentity {
    char rom_sha256[65];
    const char *module_id;
    const char *program_digest;
    const char *build_digest;
    const char *mapper;
    uint8_t default_enabled;
};
static RtlCoverageIdentity s_coverage;

// ---------------------------------------------------------------------------------------------------
// Registration

void RtlRegisterGame(const RtlGameInfo *info)
{
    g_rtl_game_info = info;
    s_coverage.default_enabled = info ? info->coverage_default : 0;
    tier2_capture_set_default_enabled(s_coverage.default_enabled != 0);
    msu1_init();
}

const char *rtl_game_title()
{
    if (g_rtl_game_info && g_rtl_game_info->title && g_rtl_game_info->title[0])
        return g_rtl_game_info->title;
    return "unknown";
}

void rtl_write_tier2_coverage_manifest()
{
    Tier2CoverageWriteDefaultManifest(rtl_game_title());
}

// The coverage manifest is written once more when the process ends (nothing while capture is off).
static void register_coverage_exit_writer()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    std::atexit(rtl_write_tier2_coverage_manifest);
}

void snes_beam_probe_for_audio_trace(int *out_line, int *out_dot)
{
    int line = g_snes ? g_snes->vPos : 0;
    int dot = g_snes ? g_snes->hPos / 4 : 0;
    if (out_line)
        *out_line = line;
    if (out_dot)
        *out_dot = dot;
}

static uint64_t fnv1a64_from(uint64_t h, const uint8_t *data, size_t length)
{
    for (size_t k = 0; k < length; k++) {
        h ^= data[k];
        h *= kRtlFnv64Prime;
    }
    return h;
}

uint64_t rtl_fnv1a64(const uint8_t *data, size_t length)
{
    return fnv1a64_from(kRtlFnv64Start, data, length);
}

// The fingerprint of a frame that changed a few blocks of work RAM costs a hash of those blocks only.
// FNV-1a's step h <- (h ^ b) * P changes h by (h ^ b) - h, which depends on the low byte of h alone, and
// the low byte of the next h again depends only on the low byte before and the data. Over a block of L
// bytes the state therefore goes from h to h * P^L + S, where S depends only on the block's bytes and the
// low byte of the incoming h. Each block keeps the S it produced for every incoming low byte it has met
// since its bytes last changed; a block that did not change and meets a known low byte costs one multiply
// and one add instead of L serial steps (the serial chain is the slowest part of a short frame). A block
// that changed is hashed byte by byte and its table starts again.
constexpr uint32_t kFingerprintBlock = 4096;
constexpr uint32_t kFingerprintBlocks = kSnesWramSize / kFingerprintBlock;
static_assert(kSnesWramSize % kFingerprintBlock == 0, "work RAM is a whole number of fingerprint blocks");

constexpr uint64_t fnv_prime_power(uint32_t exponent)
{
    uint64_t power = 1;
    for (uint32_t i = 0; i < exponent; i++)
        power *= kRtlFnv64Prime;
    return power;
}
constexpr uint64_t kBlockPrimePower = fnv_prime_power(kFingerprintBlock);  // P^L modulo 2^64

struct FingerprintBlock {
    uint64_t known[4];  // one bit per incoming low byte whose sum is in `sum`
    uint64_t sum[256];  // S for each incoming low byte
};

struct WramFingerprint {
    bool valid = false;
    uint8_t copy[kSnesWramSize] = {};  // the RAM the tables were made from
    FingerprintBlock blocks[kFingerprintBlocks] = {};
    uint64_t calls = 0;
    uint32_t changed = 0;  // blocks the latest call found changed
};
static WramFingerprint s_wram_fp;
static_assert(kFingerprintBlocks == 32, "one bit of RtlWramChanges::changed per block");

// What the current frame's fingerprint found, published while RtlRunFrame runs the frame hooks.
static RtlWramChanges s_frame_wram_changes;

uint64_t rtl_wram_fingerprint(const uint8_t *ram)
{
    WramFingerprint &fp = s_wram_fp;
    uint64_t h = kRtlFnv64Start;
    uint32_t changed = 0;
    for (uint32_t b = 0; b < kFingerprintBlocks; b++) {
        const uint8_t *bytes = ram + (size_t)b * kFingerprintBlock;
        uint8_t *copy = fp.copy + (size_t)b * kFingerprintBlock;
        FingerprintBlock &block = fp.blocks[b];
        if (!fp.valid || std::memcmp(bytes, copy, kFingerprintBlock) != 0) {
            std::memcpy(copy, bytes, kFingerprintBlock);
            std::memset(block.known, 0, sizeof(block.known));
            changed |= 1u << b;
        }
        uint32_t low = (uint32_t)(h & 0xFF);
        if (block.known[low / 64] >> (low % 64) & 1) {
            h = h * kBlockPrimePower + block.sum[low];
        } else {
            uint64_t after = fnv1a64_from(h, copy, kFingerprintBlock);
            block.sum[low] = after - h * kBlockPrimePower;
            block.known[low / 64] |= 1ull << (low % 64);
            h = after;
        }
    }
    fp.valid = true;
    fp.calls += 1;
    fp.changed = changed;
    return h;
}

RtlWramChanges rtl_frame_wram_changes()
{
    return s_frame_wram_changes;
}

// ---------------------------------------------------------------------------------------------------
// Bring-up and reset

static const char *mapper_name(uint8_t type)
{
    static const char *const names[] = {"unknown", "lorom", "hirom", "superfx", "cx4",
                                        "dsp1",    "dsp1_hirom", "sa1", "sdd1"};
    return type < sizeof(names) / sizeof(names[0]) ? names[type] : "unknown";
}

// A digest the host computed of the image it hands to the next SnesInit (used once).
static struct {
    bool set;
    size_t length;
    uint8_t digest[32];
} s_image_digest;

void RtlSetImageSha256(const uint8_t digest[32], size_t body_length)
{
    std::memcpy(s_image_digest.digest, digest, 32);
    s_image_digest.length = body_length;
    s_image_digest.set = true;
}

// The loaded image's SHA-256, hashed here only when the caller did not hand it over.
static void loaded_image_digest(const Cart *cart, uint8_t digest[32])
{
    if (s_image_digest.set && s_image_digest.length == cart->romLoadedSize)
        std::memcpy(digest, s_image_digest.digest, 32);
    else
        sha256_compute(cart->rom, cart->romLoadedSize, digest);
    s_image_digest.set = false;
}

static void set_coverage_identity(const Cart *cart, const uint8_t digest[32])
{
    for (int k = 0; k < 32; k++)
        std::snprintf(s_coverage.rom_sha256 + 2 * k, 3, "%02x", digest[k]);
    const ProgramModule *module = snes_program_module_active();
    if (!module)
        module = snes_program_module_find("main");
    s_coverage.module_id = module && module->id ? module->id : "main";
    s_coverage.program_digest = module && module->program_digest ? module->program_digest : "";
    s_coverage.build_digest = module && module->build_digest ? module->build_digest : "";
    s_coverage.mapper = mapper_name(cart->type);
    tier2_capture_set_identity(s_coverage.rom_sha256, s_coverage.module_id, s_coverage.program_digest,
                               s_coverage.mapper);
    tier2_capture_set_build_digest(s_coverage.build_digest);
}

static void run_on_init()
{
    if (g_rtl_game_info && g_rtl_game_info->on_init)
        g_rtl_game_info->on_init();
}

void SnesEnterNativeMode()
{
    if (!g_snes_cpu)
        return;
    Cpu *cpu = g_snes_cpu;
    cpu->e = 0;
    cpu->sp = 0x01FF;
    cpu->dp = 0;
    cpu->i = 1;
    cpu->d = 0;
    cpu->xf = 0;
    cpu->m = 0;
}

void rtl_reset_host_pacing()
{
    snes_frame_counter = 0;
    rtl_apu_timeline_reset();
    RtlApuLock();
    rtl_overlay_mod_audio_stop_all();
    RtlApuUnlock();
    snes_refresh_state_set(0, g_cpu.master_cycles);
}

// The CPU registers back to power-on, the clocks kept: the APU timeline is measured against them.
static void reset_cpu_registers()
{
    uint64_t cpu_cycles = g_cpu.cpu_cycles;
    uint64_t master_cycles = g_cpu.master_cycles;
    uint64_t master_prev = g_cpu.master_prev;
    cpu_state_init(&g_cpu, g_ram);
    g_cpu.cpu_cycles = cpu_cycles;
    g_cpu.master_cycles = master_cycles;
    g_cpu.master_prev = master_prev;
}

static int interp_driving()
{
    return g_interp_apu_driving;
}

static uint32_t interp_guest_pc24()
{
    return g_interp_wlog_pc24;
}

void rtl_install_console_funcs()
{
    SnesRuntimeFuncs funcs = {};
    funcs.apu_sync_locked = rtl_sync_apu_to_cpu_locked;
    funcs.apu_port_read = rtl_apu_port_observers_read;
    funcs.apu_port_write = RtlApuWrite;
    funcs.interp_driving = interp_driving;
    funcs.guest_pc24 = interp_guest_pc24;
    snes_install_runtime_funcs(&funcs);
}

Snes *SnesInit(const uint8_t *rom, size_t length)
{
    // A machine an earlier call left (one run of the host after another in one process) is freed first:
    // every global is about to point at the new one, and the old one would be lost with its cartridge.
    if (g_snes)
        SnesFree();
    rtl_install_console_funcs();
    rtl_install_chip_core_funcs();
    g_snes = snes_init(g_ram);
    if (!g_snes)
        return nullptr;
    snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
    snes_set_wram_write_log_hook(wlog_addr_note_direct);
    cpu_state_init(&g_cpu, g_ram);
    cart_set_master_clock_source(g_snes->cart, &g_cpu.master_prev);
    g_snes_cpu = g_snes->cpu;
    g_dma = g_snes->dma;
    g_ppu = g_snes->ppu;
    trace_audio_beam_probe(snes_beam_probe_for_audio_trace);
    // A fresh machine boots: the frame driver starts over at the reset vector with a running CPU.
    snes_generic_frame_driver_reset();
    snes_generic_frame_driver_clear_stop();
    snes_beam_frame_driver_reset();

    // Only a null image means "no cartridge": an image of 0 bytes is one that is too short, and the
    // cartridge loader refuses it like any other.
    if (rom) {
        if (!snes_loadRom(g_snes, rom, length))
            return nullptr;
        Cart *cart = g_snes->cart;
        g_rom = cart->rom;
        uint8_t digest[32];
        loaded_image_digest(cart, digest);
        snes_program_module_bind_rom_digest(cart->romLoadedSize, digest);
        tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
        tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
        register_coverage_exit_writer();
        Tier2CoverageReset();
        set_coverage_identity(cart, digest);
        run_on_init();
        snes_reset(g_snes, true);
        rtl_reset_host_pacing();
        g_snes->masterClock = g_cpu.master_cycles;
        SnesEnterNativeMode();
    } else {
        // No image: the cartridge still gets a small battery RAM so that save paths have somewhere to go.
        Cart *cart = g_snes->cart;
        g_rom = nullptr;
        std::free(cart->sram);
        cart->sram = static_cast<uint8_t *>(std::calloc(1, kRtlNoRomSramSize));
        cart->sramSize = cart->sram ? (uint32_t)kRtlNoRomSramSize : 0u;
        run_on_init();
        ppu_reset(g_ppu);
        dma_reset(g_dma);
    }
    g_sram = g_snes->cart->sram;
    g_sram_size = g_snes->cart->sramSize;
    return g_snes;
}

void SnesFree()
{
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    snes_free(g_snes);
    g_snes = nullptr;
    g_snes_cpu = nullptr;
    g_ppu = nullptr;
    g_dma = nullptr;
    g_rom = nullptr;
    g_sram = nullptr;
    g_sram_size = 0;
}

uint64_t RtlStateGeneration()
{
    return s_state_generation;
}

void rtl_state_generation_bump()
{
    s_state_generation += 1;
}

void RtlReset(uint32_t flags)
{
    rtl_reset_host_pacing();
    s_state_generation += 1;
    if (!g_snes)
        return;
    // The console's reset line: work RAM keeps its contents (games and test cartridges look there to
    // tell a reset from a power-on); only bring-up clears it.
    snes_reset(g_snes, false);
    g_snes->masterClock = g_cpu.master_cycles;
    SnesEnterNativeMode();
    ppu_reset(g_ppu);
    if (!(flags & kRtlResetKeepSram) && g_sram && g_sram_size)
        std::memset(g_sram, 0, g_sram_size);
    RtlApuLock();
    RtlAudioOutputReset();
    RtlApuUnlock();
    // A console reset sends the CPU back to its reset vector: the registers (not the clocks) and the
    // frame driver's resume point go with the machine, and a CPU halted by STP runs again.
    reset_cpu_registers();
    if (g_rtl_game_info && g_rtl_game_info->reset)
        g_rtl_game_info->reset();
    snes_generic_frame_driver_clear_stop();
    if (g_rtl_game_info && g_rtl_game_info->on_reset)
        g_rtl_game_info->on_reset();
}

// ---------------------------------------------------------------------------------------------------
// Pads

uint32_t rtl_clear_opposite_directions(uint32_t input)
{
    for (uint32_t shift = 0; shift <= 12; shift += 12) {
        const uint32_t up_down = (kRtlPadUp | kRtlPadDown) << shift;
        const uint32_t left_right = (kRtlPadLeft | kRtlPadRight) << shift;
        if ((input & up_down) == up_down)
            input &= ~up_down;
        if ((input & left_right) == left_right)
            input &= ~left_right;
    }
    return input;
}

void RtlSetPadState(uint32_t pad, uint16_t buttons)
{
    uint16_t word = (uint16_t)(rtl_clear_opposite_directions(buttons) & kRtlPadMask);
    joypad_set_pad(pad, word);
    if (g_snes && pad == 0)
        g_snes->pad1State = word;
    if (g_snes && pad == 1)
        g_snes->pad2State = word;
}

uint16_t RtlGetPadState(uint32_t pad)
{
    return joypad_get_pad(pad);
}

void RtlSetPadConnected(uint32_t pad, bool connected)
{
    joypad_set_connected(pad, connected);
}

bool RtlGetPadConnected(uint32_t pad)
{
    return joypad_get_connected(pad);
}

void RtlSetMultitap(uint32_t port, bool on)
{
    joypad_set_multitap(port, on);
}

bool RtlGetMultitap(uint32_t port)
{
    return joypad_get_multitap(port);
}

uint32_t RtlPlayerCount()
{
    return joypad_player_count();
}

// SNES_MULTITAP, once per process on the first frame.
static void apply_multitap_setting()
{
    if (s_multitap_read)
        return;
    s_multitap_read = true;
    const char *v = g_switches.snes_multitap;
    if (!v)
        return;
    int port1, port2;
    if (!std::strcmp(v, "off") || !std::strcmp(v, "none") || !std::strcmp(v, "0")) {
        port1 = 0, port2 = 0;
    } else if (!std::strcmp(v, "port1") || !std::strcmp(v, "1")) {
        port1 = 1, port2 = 0;
    } else if (!std::strcmp(v, "port2") || !std::strcmp(v, "2")) {
        port1 = 0, port2 = 1;
    } else if (!std::strcmp(v, "both") || !std::strcmp(v, "8")) {
        port1 = 1, port2 = 1;
    } else {
        std::fprintf(stderr,
                     "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \xE2\x80\x94 ignoring\n", v);
        return;
    }
    joypad_set_multitap(0, port1 != 0);
    joypad_set_multitap(1, port2 != 0);
    std::fprintf(stderr, "corvane: multitap port1=%d port2=%d (%d seats)\n", port1, port2,
                 (int)joypad_player_count());
}

// ---------------------------------------------------------------------------------------------------
// Trace files

// A byte-compare trace: one JSON line per changed byte per frame.
struct RtlByteTrace {
    const char *const *path_switch;  // the registry's field naming the file
    int8_t state;       // -1 not read yet, 0 off, 1 on
    FILE *file;
    uint32_t frames;
    uint8_t *previous;  // copy of the bytes at the last frame
    uint32_t size;
};

static RtlByteTrace s_wram_trace = {&g_switches.wram_trace_file, -1, nullptr, 0, nullptr, 0x2000};
static RtlByteTrace s_apuram_trace = {&g_switches.apuram_trace_file, -1, nullptr, 0, nullptr, 0x10000};
static RtlByteTrace s_dspreg_trace = {&g_switches.dspreg_trace_file, -1, nullptr, 0, nullptr, kDspRegisterCount};

static bool byte_trace_open(RtlByteTrace *t)
{
    if (t->state < 0) {
        t->state = 0;
        const char *path = *t->path_switch;
        if (path) {
            t->file = std::fopen(path, "a");
            t->previous = t->file ? (uint8_t *)std::calloc(t->size, 1) : nullptr;
            if (t->file && t->previous) {
                t->state = 1;
            } else if (t->file) {
                std::fclose(t->file);
                t->file = nullptr;
            }
        }
    }
    return t->state == 1;
}

static void byte_trace_step(RtlByteTrace *t, const uint8_t *bytes)
{
    if (!bytes || !byte_trace_open(t))
        return;
    t->frames += 1;
    bool first = t->frames == 1;
    for (uint32_t k = 0; k < t->size; k++) {
        if (!first && bytes[k] == t->previous[k])
            continue;
        std::fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", t->frames, k,
                     first ? 0u : t->previous[k], bytes[k]);
        t->previous[k] = bytes[k];
    }
    if (t->frames % 30 == 0)
        std::fflush(t->file);
}

static int8_t s_dspout_state = -1;
static FILE *s_dspout_file = nullptr;
static uint32_t s_dspout_cursor = 0;
static bool s_dspout_started = false;

static void dspout_step(Dsp *dsp)
{
    if (s_dspout_state < 0) {
        s_dspout_state = 0;
        const char *path = g_switches.dspout;
        if (path) {
            s_dspout_file = std::fopen(path, "wb");
            s_dspout_state = s_dspout_file ? 1 : 0;
        }
    }
    if (s_dspout_state != 1 || !dsp)
        return;
    if (!s_dspout_started) {
        s_dspout_started = true;
        s_dspout_cursor = dsp->ringWrite;
        return;
    }
    uint32_t produced = dsp->ringWrite - s_dspout_cursor;
    if (produced > kDspRingFrames)  // more than the ring holds: only the newest frames are still there
        s_dspout_cursor = dsp->ringWrite - kDspRingFrames;
    for (; s_dspout_cursor != dsp->ringWrite; s_dspout_cursor++) {
        const DspFrame &f = dsp->outputRing[s_dspout_cursor & (kDspRingFrames - 1)];
        int16_t pair[2] = {f.left, f.right};
        std::fwrite(pair, sizeof pair, 1, s_dspout_file);
    }
}

static void write_trace_files()
{
    byte_trace_step(&s_wram_trace, g_ram);
    Apu *apu = g_snes ? g_snes->apu : nullptr;
    byte_trace_step(&s_apuram_trace, apu ? apu->ram : nullptr);
    byte_trace_step(&s_dspreg_trace, apu && apu->dsp ? apu->dsp->regs : nullptr);
    dspout_step(apu ? apu->dsp : nullptr);
}

// ---------------------------------------------------------------------------------------------------
// The frame

static void note_fps()
{
    static bool started = false;
    static int32_t frames = 0;
    static time_t second = 0;
    if (!g_switches.fps)
        return;
    if (!started) {
        started = true;
        second = std::time(nullptr);
    }
    frames += 1;
    time_t now = std::time(nullptr);
    if (now != second) {
        std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", frames, snes_frame_counter);
        frames = 0;
        second = now;
    }
}

// The counter advances for every frame; only frames that are kept leave their fingerprint.
static void note_fingerprint(uint64_t fingerprint)
{
    if (!RtlSpeculativeFrame()) {
        g_fp_ring[(uint32_t)snes_frame_counter % kRtlFpRingSize] = fingerprint;
        g_fp_max_frame = snes_frame_counter;
    }
    snes_frame_counter += 1;
}

bool RtlInsideFrame()
{
    return s_inside_frame.load() > 0;
}

void rtl_inside_frame_enter()
{
    s_inside_frame.fetch_add(1);
}

void rtl_inside_frame_leave()
{
    if (s_inside_frame.load() > 0)
        s_inside_frame.fetch_sub(1);
}

int32_t RtlRunFrame(FrameInputWord input)
{
    const RtlGameInfo *info = g_rtl_game_info;
    if (info && info->input_filter && !info->input_filter(&input))
        return 0;
    input = rtl_clear_opposite_directions(input);
    apply_multitap_setting();
    uint16_t pad1 = (uint16_t)(input & kRtlPadMask);
    uint16_t pad2 = (uint16_t)((input >> 12) & kRtlPadMask);
    if (g_snes) {
        g_snes->pad1State = pad1;
        g_snes->pad2State = pad2;
    }
    joypad_set_pad(0, pad1);
    joypad_set_pad(1, pad2);

    rtl_apu_frame_timeline_begin();
    WatchdogFrameStart();
    rtl_inside_frame_enter();
    if (info && info->run_frame)
        WatchdogRunGuarded(info->run_frame);
    rtl_inside_frame_leave();

    // Speculative frames reach no hook here: the table is suspended while they run. A kept frame's
    // fingerprint is taken before the frame hooks (which only read work RAM), so that the frame history
    // can use what it found changed instead of comparing all of work RAM again.
    bool kept = !RtlSpeculativeFrame();
    uint64_t fingerprint = kept ? rtl_wram_fingerprint(g_ram) : 0;
    if (kept)
        s_frame_wram_changes = RtlWramChanges{g_ram, s_wram_fp.calls, s_wram_fp.changed};
    trace_frame_dump((uint64_t)snes_frame_counter, g_ram);
    trace_frame_record((uint64_t)snes_frame_counter);
    trace_frame_snapshot((uint64_t)snes_frame_counter);
    s_frame_wram_changes = RtlWramChanges{};
    // A speculative frame is run again for real after the rollback: its lines would be written twice,
    // and the S-DSP ring it filled is cut back behind the DSP output file's cursor.
    if (!RtlSpeculativeFrame())
        write_trace_files();
    note_fingerprint(fingerprint);
    Tier2CoverageTick();
    if (!RtlSpeculativeFrame()) {
        rtl_apu_frame_timeline_end();
        note_fps();
    }
    if (info && info->post_frame)
        info->post_frame();
    return 0;
}
