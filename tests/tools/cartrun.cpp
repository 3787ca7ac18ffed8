// cartrun: headless cartridge runner. Loads any image through SnesInit with the generic frame driver
// (or the beam one), runs N frames through RtlRunFrame and the draw hook, optionally pulses reset or
// holds pad buttons at given frames, and prints what a test asks for: the BG1 text grid, the last frame
// as PPM, the last work-RAM fingerprint, the APU port values. No window, no audio device.
// Single-threaded.
//
//   cartrun IMAGE --frames N [--driver generic|beam] [--reset-at F] [--pad1 BUTTONS@F-G ...]
//           [--text-grid [--map WORDADDR]] [--ppm FILE] [--fp] [--apu-ports] [--status]
//
// --status tells the generic driver's CPU state and is refused with the beam driver.
// BUTTONS: names joined by '+' (B Y Select Start Up Down Left Right A X L R) or a number. F-G: frames,
// inclusive, counted from 0. Exit status 0 when it ran; 1 with a message when it could not.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chips/chip_support.h"
#include "console/apu.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "diagnostics/trace_install.h"
#include "overlays/overlay_install.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/register_dispatch.h"
#include "support/frame_drivers.h"

namespace {

// The frame is 256 by 224 pixels; the pixel buffer, the PPM header and the draw pitch of kWidth *
// 4 bytes per row all rest on these two values.
constexpr int kWidth = 256;
constexpr int kHeight = 224;
// The cap on an image is 16 MiB plus 512 bytes; read_image refuses a file as soon as its running
// total would pass it.
constexpr size_t kMaxImageBytes = 16u * 1024 * 1024 + 512;

// One --pad1 argument: the button bits held from frame first through frame last, both inclusive.
// Holds may overlap, and pad_at ORs them.
struct PadHold {
    uint16_t buttons;
    int32_t first;
    int32_t last;
};

// A frames value of -1 means none was given, and parse refuses that. A reset_at of -1 never equals
// a frame index, so no reset happens. Without --map the text grid is read from word address $7C00.
struct Options {
    const char *image = nullptr;
    int32_t frames = -1;
    int32_t reset_at = -1;
    std::vector<PadHold> pads;
    bool text_grid = false;
    uint32_t map = 0x7C00;
    const char *ppm = nullptr;
    bool fp = false;
    bool apu_ports = false;
    bool status = false;
    bool beam = false;
};

// Returns 1 so that parse can hand it back directly as its failure status.
int usage(const char *why)
{
    std::fprintf(stderr, "cartrun: %s\n", why);
    std::fprintf(stderr, "usage: cartrun IMAGE --frames N [--driver generic|beam] [--reset-at F] "
                         "[--pad1 BUTTONS@F-G ...] [--text-grid [--map WORDADDR]] [--ppm FILE] [--fp] "
                         "[--apu-ports] [--status]\n");
    return 1;
}

// Base 0 lets strtoll take decimal, 0x hex or leading-zero octal. Null or empty text, overflow
// (errno), trailing characters and values outside lo..hi all fail. For example "0x10" gives 16,
// and "12a" fails on *end.
bool parse_number(const char *text, long long lo, long long hi, long long *out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text, &end, 0);
    if (errno || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool parse_buttons(const std::string &text, uint16_t *out)
{
    // The index in this table is the bit number, so "B+Start" sets bits 0 and 3 and gives 0x0009.
    static const char *const names[12] = {"B", "Y", "Select", "Start", "Up", "Down",
                                          "Left", "Right", "A", "X", "L", "R"};
    long long number = 0;
    // A plain number is tried first. It is limited to 0xFFF, so it can set only the twelve bits
    // the names cover.
    if (parse_number(text.c_str(), 0, 0xFFF, &number)) {
        *out = (uint16_t)number;
        return true;
    }
    uint16_t word = 0;
    size_t start = 0;
    // The loop splits on '+', and break ends it after the last piece. An empty piece, as in "A++B"
    // or a trailing '+', matches no name and fails the whole word. A repeated name does no harm
    // because bits are ORed.
    while (start <= text.size()) {
        size_t plus = text.find('+', start);
        std::string name = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        int bit = -1;
        for (int k = 0; k < 12; k++)
            if (name == names[k])
                bit = k;
        if (bit < 0)
            return false;
        word |= (uint16_t)(1u << bit);
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    *out = word;
    return true;
}

// Parses a hold such as "A+B@10-20", which gives first 10 and last 20. "A@5" means 5-5. A missing
// '@', a bad number or a range where last is below first is refused.
bool parse_pad(const char *text, PadHold *out)
{
    std::string s = text;
    size_t at = s.find('@');
    if (at == std::string::npos)
        return false;
    if (!parse_buttons(s.substr(0, at), &out->buttons))
        return false;
    std::string range = s.substr(at + 1);
    size_t dash = range.find('-');
    long long first = 0, last = 0;
    if (dash == std::string::npos) {
        if (!parse_number(range.c_str(), 0, INT32_MAX, &first))
            return false;
        last = first;
    } else if (!parse_number(range.substr(0, dash).c_str(), 0, INT32_MAX, &first) ||
               !parse_number(range.substr(dash + 1).c_str(), 0, INT32_MAX, &last) || last < first) {
        return false;
    }
    out->first = (int32_t)first;
    out->last = (int32_t)last;
    return true;
}

// An option that takes a value reads argv[k+1] and skips it with k++; a null next fails in
// parse_number or in the explicit checks. Any other argument starting with "--" is unknown. The
// first bare argument is the image, and a second one is refused. Returns 0, or usage's 1.
int parse(int argc, char **argv, Options *o)
{
    for (int k = 1; k < argc; k++) {
        const char *a = argv[k];
        const char *next = k + 1 < argc ? argv[k + 1] : nullptr;
        long long v = 0;
        if (!std::strcmp(a, "--frames")) {
            if (!parse_number(next, 0, 10000000, &v))
                return usage("--frames needs a frame count");
            o->frames = (int32_t)v, k++;
        } else if (!std::strcmp(a, "--reset-at")) {
            if (!parse_number(next, 0, 10000000, &v))
                return usage("--reset-at needs a frame number");
            o->reset_at = (int32_t)v, k++;
        } else if (!std::strcmp(a, "--pad1")) {
            PadHold hold{};
            if (!next || !parse_pad(next, &hold))
                return usage("--pad1 needs BUTTONS@F-G");
            o->pads.push_back(hold), k++;
        } else if (!std::strcmp(a, "--map")) {
            if (!parse_number(next, 0, 0x7FFF, &v))
                return usage("--map needs a VRAM word address ($0000-$7FFF)");
            o->map = (uint32_t)v, k++;
        } else if (!std::strcmp(a, "--ppm")) {
            if (!next)
                return usage("--ppm needs a file name");
            o->ppm = next, k++;
        } else if (!std::strcmp(a, "--text-grid")) {
            o->text_grid = true;
        } else if (!std::strcmp(a, "--fp")) {
            o->fp = true;
        } else if (!std::strcmp(a, "--apu-ports")) {
            o->apu_ports = true;
        } else if (!std::strcmp(a, "--status")) {
            o->status = true;
        } else if (!std::strcmp(a, "--driver")) {
            if (!next || (std::strcmp(next, "generic") && std::strcmp(next, "beam")))
                return usage("--driver takes generic or beam");
            // When --driver is given more than once, the last one wins.
            o->beam = !std::strcmp(next, "beam"), k++;
        } else if (a[0] == '-' && a[1] == '-') {
            return usage((std::string("unknown option ") + a).c_str());
        } else if (!o->image) {
            o->image = a;
        } else {
            return usage("more than one image");
        }
    }
    // These checks run after the loop, so options can come in any order.
    if (!o->image)
        return usage("no image");
    if (o->frames < 0)
        return usage("--frames is required");
    if (o->beam && o->status)
        return usage("--status tells the generic frame driver's state only");
    return 0;
}

// Reads in 64 KiB chunks until fread returns 0. A read error and an empty file both count as
// failure. The file is closed on every path after a successful fopen.
bool read_image(const char *path, std::vector<uint8_t> *out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "cartrun: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    out->clear();
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        if (out->size() + n > kMaxImageBytes) {
            std::fclose(f);
            std::fprintf(stderr, "cartrun: %s is larger than any cartridge image\n", path);
            return false;
        }
        out->insert(out->end(), buffer, buffer + n);
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || out->empty()) {
        std::fprintf(stderr, "cartrun: cannot read %s\n", path);
        return false;
    }
    return true;
}

// ORs the buttons of every hold whose range covers frame, and returns 0 when none does. With A@0-9
// and B@5, frame 5 gives A|B and frame 6 gives A alone.
uint16_t pad_at(const Options &o, int32_t frame)
{
    uint16_t word = 0;
    for (const PadHold &h : o.pads)
        if (frame >= h.first && frame <= h.last)
            word |= h.buttons;
    return word;
}

// The grid follows a marker line: the machine may print its own diagnostics on standard output too.
void print_text_grid(uint32_t map)
{
    std::printf("text-grid $%04X\n", map);
    // There are 28 rows of 32 entries, one per 8-pixel tile of the 256x224 screen. Each entry
    // keeps only its low 8 bits and prints as '.' unless it is printable ASCII. The & 0x7FFF wraps
    // the address inside the 32K-word range that --map allows.
    for (uint32_t row = 0; row < 28; row++) {
        char line[33];
        for (uint32_t col = 0; col < 32; col++) {
            uint8_t c = (uint8_t)g_ppu->vram[(map + 32 * row + col) & 0x7FFF];
            line[col] = (c >= 0x20 && c < 0x7F) ? (char)c : '.';
        }
        line[32] = 0;
        std::printf("%s\n", line);
    }
}

bool write_ppm(const char *path, const std::vector<uint32_t> &pixels)
{
    FILE *f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "cartrun: cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // Binary P6 with maxval 255. Each pixel is split into red from bits 16-23, green from bits
    // 8-15 and blue from bits 0-7.
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<uint8_t> rgb((size_t)kWidth * kHeight * 3);
    for (size_t k = 0; k < (size_t)kWidth * kHeight; k++) {
        rgb[3 * k] = (uint8_t)(pixels[k] >> 16);
        rgb[3 * k + 1] = (uint8_t)(pixels[k] >> 8);
        rgb[3 * k + 2] = (uint8_t)pixels[k];
    }
    bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    // fclose runs even when fwrite fell short, and its result counts too, because buffered data
    // may fail to reach the file only at close.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "cartrun: cannot write %s\n", path);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (parse(argc, argv, &o) != 0)
        return 1;
    std::vector<uint8_t> image;
    if (!read_image(o.image, &image))
        return 1;

    // The tables the host's start-up would install (the runtime installs its own in SnesInit).
    chips_install_cart_funcs();
    // Like the install call before it, this runs ahead of RtlRegisterGame and SnesInit.
    diagnostics_install_trace_hooks();
    overlays_install_runtime_funcs();
    // The beam driver's state is reset before the game info is registered and the machine is
    // built.
    if (o.beam)
        snes_beam_frame_driver_reset();
    RtlRegisterGame(o.beam ? testsupport::beam_frame_driver_game_info("cartrun")
                           : snes_generic_frame_driver_game_info("cartrun"));
    // When SnesInit refuses the image, nothing runs and the exit status is 1.
    if (!SnesInit(image.data(), image.size())) {
        std::fprintf(stderr, "cartrun: %s is not a cartridge image this machine can load\n", o.image);
        return 1;
    }

    std::vector<uint32_t> pixels((size_t)kWidth * kHeight);
    for (int32_t frame = 0; frame < o.frames; frame++) {
        // The reset comes before that frame runs. With --reset-at 3, frames 0-2 run from power-on
        // and frame 3 is the first after the reset. A reset_at at or past --frames never fires.
        // With --status, the CPU state is printed just before the reset.
        if (frame == o.reset_at) {
            if (o.status)
                std::printf("reset at frame %d: cpu %s\n", frame,
                            snes_generic_frame_driver_cpu_stopped() ? "stopped" : "running");
            RtlReset(kRtlResetKeepSram);
        }
        RtlRunFrame(pad_at(o, frame));
        // The pixel buffer is bound again on every frame before draw_ppu_frame. After the loop it
        // therefore holds the last frame, which is what --ppm writes.
        PpuBeginDrawing(g_ppu, pixels.data(), kWidth * 4, 1);
        PpuBindFrameBufferSize(g_ppu, pixels.data(), pixels.size() * sizeof(uint32_t));
        g_rtl_game_info->draw_ppu_frame();
    }

    if (o.text_grid)
        print_text_grid(o.map);
    if (o.fp)
        std::printf("fp %016" PRIx64 "\n", g_fp_max_frame >= 0 ? g_fp_ring[g_fp_max_frame % kRtlFpRingSize] : 0);
    if (o.apu_ports)
        std::printf("apu-ports %02x %02x %02x %02x\n", ReadReg(0x2140), ReadReg(0x2141), ReadReg(0x2142),
                    ReadReg(0x2143));
    if (o.status)
        std::printf("cpu %s pc $%06X\n", snes_generic_frame_driver_cpu_stopped() ? "stopped" : "running",
                    snes_generic_frame_driver_resume_pc());
    // The PPM is written last, after all printed output. A write failure still gives exit status
    // 1.
    if (o.ppm && !write_ppm(o.ppm, pixels))
        return 1;
    std::fflush(stdout);
    return 0;
}
