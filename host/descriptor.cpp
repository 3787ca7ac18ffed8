// Game descriptor checks and start-up derivations. Main thread, once at start-up; read-only afterwards.
#include "host/descriptor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const DesktopGameDescriptor *g_game = nullptr;
char g_window_title[kWindowTitleMax + 1];
char g_launcher_title[kLauncherTitleMax + 1];
int32_t g_snes_width = kDefaultFrameWidth;
int32_t g_snes_height = kDefaultFrameHeight;
double g_simulation_hz = kDefaultSimulationHz;
uint8_t g_rom_sha256[32];
uint32_t g_rom_crc32 = 0;
bool g_rom_identity_ok = false;

// Both a null pointer and an empty string count as empty, so a descriptor that gives "" for a
// title still gets the title built from display_name.
static bool is_empty(const char *text)
{
    return !text || !text[0];
}

int corvane_descriptor_check(const DesktopGameDescriptor *desc)
{
    if (!desc || !desc->display_name || !desc->game_info) {
        fprintf(stderr, "corvane_desktop_main: descriptor needs display_name and game_info\n");
        return 2;
    }
    return 0;
}

void corvane_descriptor_apply(const DesktopGameDescriptor *desc)
{
    g_game = desc;
    // snprintf cuts the text to the buffer: an overlong title is shortened, never rejected.
    if (!is_empty(desc->window_title))
        snprintf(g_window_title, sizeof g_window_title, "%s", desc->window_title);
    else
        snprintf(g_window_title, sizeof g_window_title, "%s (Tirvoed)", desc->display_name);
    if (!is_empty(desc->launcher_title))
        snprintf(g_launcher_title, sizeof g_launcher_title, "%s", desc->launcher_title);
    else
        snprintf(g_launcher_title, sizeof g_launcher_title, "%s \xE2\x80\x94 Launcher", desc->display_name);
    // A width or height of 0 or below falls back to 256 or 224 separately, so a descriptor may set
    // just one of them.
    g_snes_width = desc->frame_width > 0 ? desc->frame_width : kDefaultFrameWidth;
    g_snes_height = desc->frame_height > 0 ? desc->frame_height : kDefaultFrameHeight;
    // "> 0" is false for NaN too, which must fall back as well.
    g_simulation_hz = desc->simulation_hz > 0 ? desc->simulation_hz : kDefaultSimulationHz;
}

// Returns the value 0..15 of a hexadecimal digit in either case, or -1 so that callers can reject
// the text.
static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static bool all_hex(const char *text, size_t length)
{
    // Comparing strlen with the exact length rejects both short texts and texts with trailing
    // characters before any digit is read.
    if (!text || strlen(text) != length)
        return false;
    for (size_t i = 0; i < length; i++)
        if (hex_digit(text[i]) < 0)
            return false;
    return true;
}

void corvane_descriptor_decode_identity(const DesktopGameDescriptor *desc)
{
    // The identity is cleared first, so a rejected or missing text leaves zeros and the flag unset
    // even if an earlier call had succeeded.
    g_rom_identity_ok = false;
    g_rom_crc32 = 0;
    memset(g_rom_sha256, 0, sizeof g_rom_sha256);
    if (!desc || !all_hex(desc->rom_sha256, 64) || !all_hex(desc->rom_crc32, 8))
        return;
    // Each byte takes two digits, the high nibble first: "a5" gives 0xA5, which is 165.
    for (size_t i = 0; i < 32; i++)
        g_rom_sha256[i] = static_cast<uint8_t>(hex_digit(desc->rom_sha256[2 * i]) << 4 |
                                               hex_digit(desc->rom_sha256[2 * i + 1]));
    uint32_t crc = 0;
    // Digits are read most significant first: "0000001f" shifts through to 31.
    for (size_t i = 0; i < 8; i++)
        crc = crc << 4 | static_cast<uint32_t>(hex_digit(desc->rom_crc32[i]));
    g_rom_crc32 = crc;
    g_rom_identity_ok = true;
}

const char *corvane_descriptor_build_tag(const DesktopGameDescriptor *desc)
{
    // Only null falls back here, so an empty build_tag is kept as it is.
    return desc->build_tag ? desc->build_tag : "dev";
}

int32_t corvane_descriptor_debug_port(const DesktopGameDescriptor *desc)
{
    return desc->debug_port > 0 ? desc->debug_port : kDefaultDebugPort;
}

int32_t corvane_descriptor_player_count(const DesktopGameDescriptor *desc)
{
    // Zero or a negative count means one player; there is no upper clamp.
    return desc->player_count < 1 ? 1 : desc->player_count;
}

int32_t corvane_descriptor_sha1_count(const DesktopGameDescriptor *desc)
{
    // A negative count or a missing list yields 0, so callers can loop over the result without
    // checking the pointer.
    return desc->rom_sha1_list && desc->rom_sha1_count > 0 ? desc->rom_sha1_count : 0;
}

int32_t corvane_descriptor_aspect_count(const DesktopGameDescriptor *desc)
{
    return desc->aspect_labels && desc->aspect_count > 0 ? desc->aspect_count : 0;
}

const char *corvane_descriptor_aspect_row_label(const DesktopGameDescriptor *desc)
{
    return desc->aspect_row_label ? desc->aspect_row_label : "Aspect ratio";
}

int32_t corvane_descriptor_window_width(const DesktopGameDescriptor *desc, int32_t frame_width)
{
    if (desc && desc->window_width)
        return desc->window_width(frame_width);
    // Rounds 5/4 of the width to the nearest whole number: 256 gives 1282 / 4 = 320, and 257 gives
    // 1287 / 4 = 321.
    return (5 * frame_width + 2) / 4;
}

int32_t corvane_descriptor_window_height(const DesktopGameDescriptor *desc)
{
    if (desc && desc->window_height)
        return desc->window_height();
    // Without the hook the height is 240 whatever the frame height is.
    return 240;
}

int32_t corvane_widescreen_extra_columns(int32_t frame_width)
{
    // A width of 400 gives 72 columns on each side; a width below 256 gives a negative count.
    return (frame_width - kDefaultFrameWidth) / 2;
}
