// Frame presentation and the diagnostic BMP dumps: a single file rewritten every 60 presents or
// written once at a chosen frame (CORVANE_FRAME_BMP, CORVANE_FRAME_BMP_FRAME), and a numbered series
// in a folder (CORVANE_FRAME_BMP_DIR with _START, _END, _STEP). Settings are read at the first call.
// Threading: main (emulation) thread only; the dump state is plain file-level memory.
#include "runtime/widescreen_present.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "platform/platform_files.h"
#include "platform/platform_switches.h"

namespace {

constexpr int32_t kDefaultStep = 60;
constexpr int64_t kDefaultSeriesEnd = 0x7FFFFFFF;
constexpr size_t kMaxPath = 511;

bool s_configured = false;
char s_single_path[kMaxPath + 1] = {};
int64_t s_single_frame = -1;
uint64_t s_present_count = 0;
bool s_single_done = false;
char s_series_dir[kMaxPath + 1] = {};
int64_t s_series_next = -1;
int64_t s_series_last = kDefaultSeriesEnd;
int64_t s_series_step = kDefaultStep;

// A path longer than the buffer is not truncated into a different file name: the setting is dropped.
void copy_setting(char *dst, const char *value)
{
    dst[0] = 0;
    if (value && std::strlen(value) <= kMaxPath)
        std::memcpy(dst, value, std::strlen(value) + 1);
}

void configure()
{
    s_configured = true;
    copy_setting(s_single_path, g_switches.frame_bmp);
    s_single_frame = g_switches.frame_bmp_frame;
    copy_setting(s_series_dir, g_switches.frame_bmp_dir);
    if (s_series_dir[0]) {
        s_series_next = g_switches.frame_bmp_start;
        s_series_last = g_switches.frame_bmp_end;
        s_series_step = g_switches.frame_bmp_step;
        if (s_series_step < 1)
            s_series_step = kDefaultStep;
    }
}

void put_u16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// f: the picture's file, opened by the caller; closed here.
void write_bmp(std::FILE *f, const uint32_t *pixels, int32_t width, int32_t rows)
{
    if (!f)
        return;
    const uint32_t pixelBytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(rows) * 4u;
    uint8_t h[kBmpHeaderSize] = {};
    h[0] = 'B';
    h[1] = 'M';
    put_u32(h + 2, kBmpHeaderSize + pixelBytes);
    put_u32(h + 10, kBmpHeaderSize);
    put_u32(h + 14, 40);
    put_u32(h + 18, static_cast<uint32_t>(width));
    put_u32(h + 22, static_cast<uint32_t>(-rows)); // negative height: rows stored top-down
    put_u16(h + 26, 1);
    put_u16(h + 28, 32);
    put_u32(h + 34, pixelBytes);
    std::fwrite(h, 1, sizeof(h), f);
    // 0x00RRGGBB words are the bytes B, G, R, 0 in memory: BMP's own 32-bit order.
    std::fwrite(pixels, 1, pixelBytes, f);
    std::fclose(f);
}

// The single picture's path is the player's own choice: it is opened as it is.
void dump_single(const uint32_t *source, int32_t width, int32_t rows)
{
    if (!s_single_path[0])
        return;
    if (s_single_frame < 0) {
        if (s_present_count % 60 == 0)
            write_bmp(std::fopen(s_single_path, "wb"), source, width, rows);
        return;
    }
    if (!s_single_done && snes_frame_counter >= s_single_frame) {
        s_single_done = true;
        write_bmp(std::fopen(s_single_path, "wb"), source, width, rows);
    }
}

void dump_series(const uint32_t *source, int32_t width, int32_t rows)
{
    if (!s_series_dir[0] || s_series_next < 0)
        return;
    const int64_t frame = snes_frame_counter;
    while (s_series_next <= s_series_last && s_series_next <= frame) {
        char path[kMaxPath + 1];
        const int n = std::snprintf(path, sizeof(path), "%s/frame_%06lld.bmp", s_series_dir,
                                    static_cast<long long>(s_series_next));
        // The player names the folder; the file names are the program's own, the same in every run:
        // what stands under one (an earlier series' picture, a link) is removed, never written through.
        if (n > 0 && static_cast<size_t>(n) <= kMaxPath)
            write_bmp(platform_fopen_new(path, true), source, width, rows);
        s_series_next += s_series_step;
    }
}

} // namespace

void RtlWidescreenPresent(void *destination, int32_t pitch, size_t destination_bytes, const uint32_t *source,
                          int32_t width, int32_t rows)
{
    if (!source || width <= 0 || rows <= 0)
        return;
    if (!s_configured)
        configure();
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (destination && pitch > 0 && static_cast<size_t>(pitch) >= rowBytes) {
        uint8_t *dst = static_cast<uint8_t *>(destination);
        for (int32_t r = 0; r < rows; ++r) {
            const size_t offset = static_cast<size_t>(r) * static_cast<size_t>(pitch);
            if (offset + rowBytes > destination_bytes)
                break;
            std::memcpy(dst + offset, source + static_cast<size_t>(r) * static_cast<size_t>(width), rowBytes);
        }
    }
    s_present_count += 1;
    dump_single(source, width, rows);
    dump_series(source, width, rows);
}
