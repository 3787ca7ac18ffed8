// Machine-state dump. The work areas of the logs are allocated per call and freed before returning.
#include "diagnostics/state_dump.h"

#include "chips/superfx.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "diagnostics/audio_trace.h"
#include "diagnostics/ppu_dma_trace.h"
#include "platform/platform_files.h"
#include "runtime/cpu_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFbWidth = 256;
constexpr uint32_t kPpuWriteMax = 65536;
constexpr uint32_t kGsuJobMax = 4096;
constexpr uint32_t kDmaDumpMax = 4096;
constexpr uint32_t kApuDumpMax = 65536;

// Joins the parts with a slash only when the directory is non-null and non-empty, and a null
// prefix counts as empty. For example, directory "out", prefix "f10" and suffix ".wram.bin" give
// "out/f10.wram.bin", while a null or empty directory gives "f10.wram.bin". The suffix must not be
// null.
std::string dump_path(const char *directory, const char *prefix, const char *suffix)
{
    std::string path;
    if (directory && directory[0]) {
        path = directory;
        path += "/";
    }
    path += prefix ? prefix : "";
    path += suffix;
    return path;
}

// The dump's names are the program's own (the prefix and the folder are the player's): whatever stands
// under one (an earlier dump's file, a link) is removed, never followed or written through, and the file
// is made new.
FILE *open_or_report(const std::string &path)
{
    FILE *f = platform_fopen_new(path.c_str(), true);
    // The failure is reported here, so every caller only has to check for a null handle.
    if (!f)
        std::fprintf(stderr, "state_dump: cannot open '%s'\n", path.c_str());
    return f;
}

// An essential binary file: false when it cannot be opened or is written short.
bool write_binary(const std::string &path, const void *data, size_t size)
{
    FILE *f = open_or_report(path);
    if (!f)
        return false;
    // A short write counts as failure, and the close below still runs, so the handle is not left
    // open.
    bool ok = std::fwrite(data, 1, size, f) == size;
    // The close result matters as much as fwrite's, because fclose flushes buffered data and can
    // fail doing so.
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

// Serialises 16-bit words as little-endian byte pairs, whatever the host's byte order. The word
// 0x1234 becomes the bytes 34 12, and the result is exactly twice count bytes long.
std::vector<uint8_t> words_le(const uint16_t *words, size_t count)
{
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; i++) {
        bytes[2 * i] = (uint8_t)words[i];
        bytes[2 * i + 1] = (uint8_t)(words[i] >> 8);
    }
    return bytes;
}

// Stores the low `bytes` bytes of value, least significant first, which is the byte order of the
// BMP header fields filled below.
void put_le(uint8_t *at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        at[i] = (uint8_t)(value >> (8 * i));
}

// Files 1 and 2: the raw BGRX rows and the 24-bit bottom-up BMP made from the same copy.
bool write_framebuffer(const char *directory, const char *prefix, const uint32_t *pixels, int32_t pitch,
                       int32_t first_column, int32_t height)
{
    // Each copied row is exactly 256 four-byte pixels (1024 bytes), so the host's pitch and any
    // margin around the picture are dropped.
    size_t row_bytes = kFbWidth * 4;
    // An allocation failure returns false before any file has been created.
    uint8_t *copy = (uint8_t *)std::malloc(row_bytes * (size_t)height);
    if (!copy)
        return false;
    const uint8_t *base = (const uint8_t *)pixels;
    // Pitch is signed and widened to 64 bits, so a negative pitch walks upward through memory. Row
    // y starts y × pitch + 4 × first_column bytes in; for example, pitch 2048, first_column 8 and
    // row 2 give 4128.
    for (int32_t y = 0; y < height; y++)
        std::memcpy(copy + (size_t)y * row_bytes, base + (int64_t)y * pitch + 4 * (int64_t)first_column, row_bytes);
    // Only this raw write and the BMP's open decide the result; the BMP's own writes do not change
    // ok.
    bool ok = write_binary(dump_path(directory, prefix, ".fb.bgrx"), copy, row_bytes * (size_t)height);

    FILE *f = open_or_report(dump_path(directory, prefix, ".fb.bmp"));
    // The copy is also freed on this early exit.
    if (!f) {
        std::free(copy);
        return false;
    }
    // Each BMP row is 3 bytes per pixel with no padding, since 256 × 3 = 768 is already a multiple
    // of 4. A height of 224 gives 172032 bytes of pixels and a file size field of 172086.
    uint32_t image = (uint32_t)height * kFbWidth * 3;
    // The 54 bytes are a 14-byte file header and a 40-byte info header; every field not set below
    // stays zero.
    uint8_t header[54] = {'B', 'M'};
    put_le(header + 2, 54 + image, 4);
    put_le(header + 10, 54, 4);
    put_le(header + 14, 40, 4);
    put_le(header + 18, kFbWidth, 4);
    // A positive height marks the rows as stored bottom-up, which is why the loop below writes the
    // last copied row first.
    put_le(header + 22, (uint32_t)height, 4);
    put_le(header + 26, 1, 2);
    put_le(header + 28, 24, 2);
    put_le(header + 34, image, 4);
    std::fwrite(header, 1, sizeof(header), f);
    uint8_t line[kFbWidth * 3];
    // Each pixel keeps its first three bytes in order and drops the fourth. BGRX order already
    // matches the BMP's blue-green-red, so no swap is needed.
    for (int32_t y = height - 1; y >= 0; y--) {
        const uint8_t *src = copy + (size_t)y * row_bytes;
        for (uint32_t x = 0; x < kFbWidth; x++) {
            line[3 * x + 0] = src[4 * x + 0];
            line[3 * x + 1] = src[4 * x + 1];
            line[3 * x + 2] = src[4 * x + 2];
        }
        std::fwrite(line, 1, sizeof(line), f);
    }
    std::fclose(f);
    std::free(copy);
    return ok;
}

// When there is no machine or no PPU, the file is still created but left empty.
void write_regs_json(const std::string &path, const Snes *snes, uint32_t frame)
{
    FILE *f = open_or_report(path);
    if (!f)
        return;
    const Ppu *p = snes ? snes->ppu : nullptr;
    if (p) {
        std::fprintf(f, "{\n  \"frame\": %u,\n", frame);
        std::fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", p->inidisp, p->obsel,
                     p->bgmode, p->mosaic);
        // The two tile-base bytes are packed into one number, with the first as the low byte.
        std::fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", p->bgXsc[0], p->bgXsc[1], p->bgXsc[2],
                     p->bgXsc[3], (uint32_t)p->bgTileAdr[0] | (uint32_t)p->bgTileAdr[1] << 8);
        std::fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", p->hScroll[0],
                     p->hScroll[1], p->hScroll[2], p->hScroll[3], p->vScroll[0], p->vScroll[1], p->vScroll[2],
                     p->vScroll[3]);
        // The mode 7 matrix entries are printed as signed 16-bit values.
        std::fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", p->m7sel,
                     p->setini, (int16_t)p->m7matrix[0], (int16_t)p->m7matrix[1], (int16_t)p->m7matrix[2],
                     (int16_t)p->m7matrix[3], (int16_t)p->m7matrix[4], (int16_t)p->m7matrix[5],
                     (int16_t)p->m7matrix[6], (int16_t)p->m7matrix[7]);
        // The four window-select bytes are packed first-lowest into one 32-bit number, so
        // windowsel[0] becomes bits 0-7.
        uint32_t windowsel = (uint32_t)p->windowsel[0] | (uint32_t)p->windowsel[1] << 8 |
                             (uint32_t)p->windowsel[2] << 16 | (uint32_t)p->windowsel[3] << 24;
        std::fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", p->fixedColor, windowsel,
                     (uint32_t)p->wbgobjlog[0] | (uint32_t)p->wbgobjlog[1] << 8);
        std::fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", p->window[0], p->window[1], p->window[2], p->window[3]);
        std::fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", p->screenEnabled[0],
                     p->screenEnabled[1], p->screenWindowed[0], p->screenWindowed[1]);
        std::fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", p->cgwsel, p->cgadsub);
        std::fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_corvane_last_hdmaen);
        // snes is non-null here because p came from it. Without a DMA unit the array stays empty,
        // and the comma after every entry but channel 7 keeps the JSON well formed.
        for (int ch = 0; snes->dma && ch < 8; ch++) {
            const DmaChannel &c = snes->dma->channel[ch];
            std::fprintf(f,
                         "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
                         "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
                         ch, c.mode, c.indirect, c.fromB, c.bAdr, c.aBank, c.aAdr, c.indBank, c.size, c.hdmaActive,
                         ch < 7 ? "," : "");
        }
        std::fprintf(f, "  ]\n}\n");
    }
    std::fclose(f);
}

// Maps the write log's source code to its label in the TSV, and prints unknown codes as "?".
const char *write_source_name(uint8_t source)
{
    switch (source) {
    case 0:
        return "cpu";
    case 1:
        return "dma";
    case 2:
        return "hdma";
    case 3:
        return "replay";
    default:
        return "?";
    }
}

// The buffer holds kPpuWriteMax records and is freed on every path; if the file cannot be opened,
// the collected records are dropped.
void write_ppu_writes(const std::string &path, uint32_t frame)
{
    PpuWriteLogEntry *entries = (PpuWriteLogEntry *)std::malloc(sizeof(PpuWriteLogEntry) * kPpuWriteMax);
    if (!entries)
        return;
    int overran = 0;
    // The collector sets overran when part of the requested frame is no longer in the ring, and
    // the header then says so.
    uint32_t count = ppu_wlog_collect(frame, entries, kPpuWriteMax, &overran);
    if (FILE *f = open_or_report(path)) {
        std::fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", overran ? "\t(ring evicted part of this frame)" : "");
        for (uint32_t i = 0; i < count; i++) {
            const PpuWriteLogEntry &e = entries[i];
            // Addresses are printed as four hex digits and values as two.
            std::fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", e.frame, e.line, e.address, e.value,
                         write_source_name(e.source));
        }
        std::fclose(f);
    }
    std::free(entries);
}

// The general DMA transfers that shaped the frame, from the PPU/DMA trace ring.
void write_dma_events(const std::string &path, uint32_t frame)
{
    DmaEventView *events = (DmaEventView *)std::malloc(sizeof(DmaEventView) * kDmaDumpMax);
    if (!events)
        return;
    int lost = 0;
    // The collector takes the frame as a signed number and sets lost when part of it was evicted.
    uint32_t count = ppudma_dma_collect((int32_t)frame, events, kDmaDumpMax, &lost);
    if (FILE *f = open_or_report(path)) {
        std::fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n",
                     lost ? "\t(ring evicted part of this frame)" : "");
        for (uint32_t i = 0; i < count; i++) {
            const DmaEventView &e = events[i];
            // dest_src carries two fields: its low 16 bits are printed after the bank as the A-bus
            // address, and its high 16 bits as the dest column. The B-bus register is printed as
            // 21 followed by breg, so breg 0x18 shows as 2118. A non-zero phase prints "raster"
            // and a non-zero dir prints "B2A".
            std::fprintf(f, "%d\t%d\t%s\t%u\t%s\t%02X:%04X\t21%02X\t%04X\t%u\n", e.frame, e.line,
                         e.phase ? "raster" : "cpu", e.ch, e.dir ? "B2A" : "A2B", e.bank, e.dest_src & 0xFFFFu, e.breg,
                         e.dest_src >> 16, e.size);
        }
        std::fclose(f);
    }
    std::free(events);
}

void write_gsu_jobs(const std::string &path)
{
    SuperFxJobLogEntry *jobs = (SuperFxJobLogEntry *)std::malloc(sizeof(SuperFxJobLogEntry) * kGsuJobMax);
    if (!jobs)
        return;
    uint32_t count = superfx_job_log(jobs, kGsuJobMax);
    if (FILE *f = open_or_report(path)) {
        std::fprintf(f, "# start_master\tstop_master\tclocks\tpc24\n");
        for (uint32_t i = 0; i < count; i++) {
            const SuperFxJobLogEntry &j = jobs[i];
            // An end clock of zero is printed with -1 clocks instead of a difference. For example,
            // launch 1000 and end 1600 give 600.
            long long clocks = j.end_clock ? (long long)(j.end_clock - j.launch_clock) : -1;
            std::fprintf(f, "%llu\t%llu\t%lld\t%06X\n", (unsigned long long)j.launch_clock,
                         (unsigned long long)j.end_clock, clocks, j.pc24);
        }
        std::fclose(f);
    }
    std::free(jobs);
}

const char *port_event_name(uint8_t kind)
{
    switch (kind) {
    case kAudioEventCpuWrite: return "cpu_wr";
    case kAudioEventSpcRead: return "spc_rd";
    case kAudioEventSpcWrite: return "spc_wr";
    case kAudioEventCpuRead: return "cpu_rd";
    case kAudioEventCpuApply: return "cpu_ap";
    default: return "?";
    }
}

// The audio-port events the audio trace holds, oldest first (the copy takes the audio lock itself).
void write_apu_events(const std::string &path)
{
    AudioPortEvent *events = (AudioPortEvent *)std::malloc(sizeof(AudioPortEvent) * kApuDumpMax);
    if (!events)
        return;
    // Up to kApuDumpMax events are copied into the buffer, and the returned count bounds the loop
    // below.
    uint32_t count = audio_trace_copy_port_events(0, kApuDumpMax, events, nullptr, nullptr);
    if (FILE *f = open_or_report(path)) {
        std::fprintf(f, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
        for (uint32_t i = 0; i < count; i++) {
            const AudioPortEvent &e = events[i];
            // The scanline goes through a 16-bit unsigned cast, so only its low 16 bits are
            // printed.
            std::fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", e.frame, (uint32_t)(uint16_t)e.line, e.dot,
                         port_event_name(e.kind), e.port, e.value, (unsigned long long)e.sample);
        }
        std::fclose(f);
    }
    std::free(events);
}

}  // namespace

// Every file is attempted even after an earlier one fails. The register JSON, the logs and the
// info file only report open failures and never change the result.
int snes_state_dump(const char *directory, const char *prefix, const uint32_t *pixels, int32_t pitch_bytes,
                    int32_t first_column, int32_t height, uint32_t frame)
{
    bool ok = true;
    // Without pixels, or with a height of zero or less, no framebuffer files are made and the info
    // file reports fb_height 0.
    bool have_fb = pixels && height > 0;
    if (have_fb && !write_framebuffer(directory, prefix, pixels, pitch_bytes, first_column, height))
        ok = false;

    // Work RAM is written from the global buffer even when no machine exists.
    if (!write_binary(dump_path(directory, prefix, ".wram.bin"), g_ram, kSnesWramSize))
        ok = false;
    Snes *snes = g_snes;
    const Ppu *ppu = snes ? snes->ppu : nullptr;
    if (ppu) {
        // VRAM, CGRAM and OAM are held as 16-bit words and are serialised little-endian, so the
        // files read the same on any host.
        std::vector<uint8_t> vram = words_le(ppu->vram, kPpuVramWords);
        if (!write_binary(dump_path(directory, prefix, ".vram.bin"), vram.data(), vram.size()))
            ok = false;
        std::vector<uint8_t> cgram = words_le(ppu->cgram, kPpuCgramWords);
        if (!write_binary(dump_path(directory, prefix, ".cgram.bin"), cgram.data(), cgram.size()))
            ok = false;
        std::vector<uint8_t> oam = words_le(ppu->oam, kPpuOamWords);
        // The high OAM bytes follow the word table, so the file is kPpuOamWords × 2 +
        // kPpuOamHighBytes bytes long.
        oam.insert(oam.end(), ppu->highOam, ppu->highOam + kPpuOamHighBytes);
        if (!write_binary(dump_path(directory, prefix, ".oam.bin"), oam.data(), oam.size()))
            ok = false;
    }
    const Cart *cart = snes ? snes->cart : nullptr;
    // With no cart or no battery-RAM buffer the size is 0. No .sram.bin is then written, and the
    // info file reports sram_size 0.
    uint32_t sram_size = cart && cart->sram ? cart->sramSize : 0;
    if (sram_size > 0 && !write_binary(dump_path(directory, prefix, ".sram.bin"), cart->sram, sram_size))
        ok = false;

    write_regs_json(dump_path(directory, prefix, ".regs.json"), snes, frame);
    write_ppu_writes(dump_path(directory, prefix, ".ppuw.tsv"), frame);
    write_dma_events(dump_path(directory, prefix, ".dma.tsv"), frame);
    // The GSU job log is written only when the cart has a SuperFX unit.
    if (cart && cart->superfx)
        write_gsu_jobs(dump_path(directory, prefix, ".gsu.tsv"));
    write_apu_events(dump_path(directory, prefix, ".apu.tsv"));

    // Without a machine, vpos and hpos are printed as 0.
    if (FILE *f = open_or_report(dump_path(directory, prefix, ".info.json"))) {
        std::fprintf(f,
                     "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", \"source\": "
                     "\"corvane\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, \"vpos\": %u, "
                     "\"hpos\": %u}\n",
                     frame, have_fb ? height : 0, g_snes_ppu_dbg_layer_mask, sram_size,
                     (unsigned long long)g_cpu.master_cycles, snes ? snes->vPos : 0u, snes ? snes->hPos : 0u);
        std::fclose(f);
    }
    return ok ? 0 : -1;
}
