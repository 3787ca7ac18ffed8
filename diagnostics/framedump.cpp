// Frame dumps. Settings are read once by FrameDump_Init; the video switch at every presented frame.
#include "diagnostics/framedump.h"

#include "console/ppu.h"
#include "console/snes.h"
#include "diagnostics/debug_server.h"
#include "platform/platform_files.h"
#include "platform/platform_switches.h"
#include "runtime/crc32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Bytes of work RAM hashed and written for each dumped frame (128 KiB).
constexpr uint32_t kWramBytes = 131072;
// Bound on each picture side; at 16384 by 16384 the byte count width * height * 4 is
// 1,073,741,824, which still fits the header's 32-bit size fields.
constexpr int32_t kBmpMaxSide = 16384;

// Zeroed by FrameDump_Init and FrameDump_Reset, so until init sets on, in_range is false for every
// frame.
struct FrameDumpSettings {
    bool on;
    bool pixels;
    char directory[512];
    uint32_t start;
    uint32_t end;
};
FrameDumpSettings s_dump;

// Both ends are inclusive: start 10 and end 12 dump frames 10, 11 and 12, while a start above end
// dumps nothing.
bool in_range(uint32_t frame)
{
    return s_dump.on && frame >= s_dump.start && frame <= s_dump.end;
}

// An unsigned number in the base its text names (0x hex, leading 0 octal, else decimal).
uint32_t auto_base_or(const char *text, uint32_t fallback)
{
    // Null or empty text takes the fallback; text strtoul cannot parse gives 0, and the cast keeps
    // only the low 32 bits of a larger value.
    if (!text || !text[0])
        return fallback;
    return (uint32_t)std::strtoul(text, nullptr, 0);
}

void path_for(char *out, size_t size, uint32_t frame, const char *suffix)
{
    // Frame 42 with ".bmp" gives "<directory>/frame_000042.bmp"; frames past 999999 print more
    // digits, and snprintf cuts a name longer than size.
    std::snprintf(out, size, "%s/frame_%06u%s", s_dump.directory, frame, suffix);
}

// The dump's files are names of the program's own in the folder the player named, the same names in
// every run: whatever stands under one (an earlier dump's file, a link) is removed, never followed or
// written through, and the file is made new.
FILE *open_dump_file(const char *path)
{
    return platform_fopen_new(path, true);
}

void write_file(const char *path, const void *data, size_t size)
{
    // A file that cannot be opened is skipped without any report.
    FILE *f = open_dump_file(path);
    if (!f)
        return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Low byte first: 229,430 written as 4 bytes gives 36 80 03 00.
void put_le(uint8_t *at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        at[i] = (uint8_t)(value >> (8 * i));
}

}  // namespace

void FrameDump_Init(const char *directory)
{
    // Clearing first means a second init starts from defaults rather than the previous run's
    // settings.
    std::memset(&s_dump, 0, sizeof(s_dump));
    const char *pixels = g_switches.framedump_pixels;
    // Only the exact text "1" turns pixel dumps on.
    s_dump.pixels = pixels && std::strcmp(pixels, "1") == 0;
    std::snprintf(s_dump.directory, sizeof(s_dump.directory), "%s", directory ? directory : "");
    s_dump.start = auto_base_or(g_switches.framedump_start, 0);
    s_dump.end = auto_base_or(g_switches.framedump_end, 0xFFFFFFFFu);
    std::error_code ignored;
    // An error here is dropped; if the folder is missing, each later open fails and that frame's
    // files are skipped.
    std::filesystem::create_directories(s_dump.directory, ignored);
    s_dump.on = true;
    g_framedump_callback = framedump_callback;
    std::fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", s_dump.directory, s_dump.start, s_dump.end);
}

void FrameDump_Reset()
{
    std::memset(&s_dump, 0, sizeof(s_dump));
    // The hook is cleared only while it still points here, so a callback installed by other code
    // stays.
    if (g_framedump_callback == framedump_callback)
        g_framedump_callback = nullptr;
}

void framedump_callback(uint64_t frame64, const uint8_t *wram)
{
    uint32_t frame = (uint32_t)frame64;
    // The 64-bit frame is checked before its truncated copy is used, so frame 2^32 cannot wrap to
    // 0 and fall in range.
    if (!wram || frame64 > 0xFFFFFFFFull || !in_range(frame))
        return;
    uint32_t crc = crc32_compute(wram, kWramBytes);
    char path[640];
    path_for(path, sizeof(path), frame, ".json");
    if (FILE *f = open_dump_file(path)) {
        std::fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame,
                     kWramBytes, crc);
        std::fclose(f);
    }
    path_for(path, sizeof(path), frame, "_wram.bin");
    write_file(path, wram, kWramBytes);
}

void FrameDump_Present(uint32_t frame, const uint32_t *pixels, int32_t pitch, int32_t width, int32_t height)
{
    // The pitch test runs in 64 bits so a large width cannot overflow it; a pitch above width * 4
    // is allowed as row padding.
    if (!s_dump.pixels || !pixels || width < 1 || width > kBmpMaxSide || height < 1 || height > kBmpMaxSide ||
        (int64_t)pitch < (int64_t)width * 4 || !in_range(frame))
        return;
    char path[640];
    path_for(path, sizeof(path), frame, ".bmp");
    FILE *f = open_dump_file(path);
    if (!f)
        return;
    // A 256 by 224 picture gives 229,376 bytes, so the size written at offset 2 is 229,430.
    uint32_t image = (uint32_t)width * (uint32_t)height * 4u;
    uint8_t header[54] = {'B', 'M'};
    put_le(header + 2, 54 + image, 4);
    put_le(header + 10, 54, 4);
    put_le(header + 14, 40, 4);
    put_le(header + 18, (uint32_t)width, 4);
    // A negative height marks the rows as top-down, so the first row in memory is the picture's
    // top row.
    put_le(header + 22, (uint32_t)-height, 4);
    put_le(header + 26, 1, 2);
    put_le(header + 28, 32, 2);
    put_le(header + 34, image, 4);
    std::fwrite(header, 1, sizeof(header), f);
    const uint8_t *row = (const uint8_t *)pixels;
    // Each step moves by pitch but writes only width * 4 bytes, leaving any padding out of the
    // file.
    for (int32_t y = 0; y < height; y++, row += pitch)
        std::fwrite(row, 1, (size_t)width * 4, f);
    std::fclose(f);
}

void FrameDump_Ppu(uint32_t frame, Ppu *ppu)
{
    const char *video = g_switches.framedump_video;
    // VRAM, CGRAM and PPU state are written only when both the pixel switch and the video switch
    // are exactly "1".
    if (!s_dump.pixels || !ppu || !in_range(frame) || !video || std::strcmp(video, "1") != 0)
        return;
    char path[640];
    static uint8_t bytes[65536];
    for (uint32_t i = 0; i < kPpuVramWords; i++) {
        // Each 16-bit word is stored low byte first; the same buffer is then reused for CGRAM.
        bytes[2 * i] = (uint8_t)ppu->vram[i];
        bytes[2 * i + 1] = (uint8_t)(ppu->vram[i] >> 8);
    }
    path_for(path, sizeof(path), frame, "_vram.bin");
    write_file(path, bytes, kPpuVramWords * 2);
    for (uint32_t i = 0; i < kPpuCgramWords; i++) {
        bytes[2 * i] = (uint8_t)ppu->cgram[i];
        bytes[2 * i + 1] = (uint8_t)(ppu->cgram[i] >> 8);
    }
    path_for(path, sizeof(path), frame, "_cgram.bin");
    write_file(path, bytes, kPpuCgramWords * 2);
    path_for(path, sizeof(path), frame, "_ppu.json");
    FILE *f = open_dump_file(path);
    if (!f)
        return;
    // Element 0 becomes the low byte.
    uint32_t tile_adr = (uint32_t)ppu->bgTileAdr[0] | (uint32_t)ppu->bgTileAdr[1] << 8;
    // Element 0 is the lowest byte and element 3 the highest.
    uint32_t windowsel = (uint32_t)ppu->windowsel[0] | (uint32_t)ppu->windowsel[1] << 8 |
                         (uint32_t)ppu->windowsel[2] << 16 | (uint32_t)ppu->windowsel[3] << 24;
    std::fprintf(f,
                 "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],\"hscroll\":[%u,%u,%u,"
                 "%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],\"screen_windowed\":[%u,%u],\"cgadsub\":%u,"
                 "\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,\"window_positions\":[%u,%u,%u,%u]}\n",
                 frame, ppu->bgmode, tile_adr, ppu->bgXsc[0], ppu->bgXsc[1], ppu->bgXsc[2], ppu->bgXsc[3],
                 ppu->hScroll[0], ppu->hScroll[1], ppu->hScroll[2], ppu->hScroll[3], ppu->vScroll[0], ppu->vScroll[1],
                 ppu->vScroll[2], ppu->vScroll[3], ppu->screenEnabled[0], ppu->screenEnabled[1],
                 ppu->screenWindowed[0], ppu->screenWindowed[1], ppu->cgadsub, ppu->cgwsel, ppu->fixedColor, windowsel,
                 ppu->window[0], ppu->window[1], ppu->window[2], ppu->window[3]);
    std::fclose(f);
}
