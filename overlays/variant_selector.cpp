// Content-variant selector: the group of the active variant, the per-frame pad filter with its guard of
// withheld buttons, the recorded switch request and the bar. All state is one record of this file.
// Threading: see the header.
#include "overlays/variant_selector.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "overlays/snes_overlay_draw.h"
#include "runtime/content_variant.h"

namespace {

// Pad 1 of the frame input word.
constexpr uint32_t kPadB = 0x001, kPadY = 0x002, kPadStart = 0x008, kPadUp = 0x010, kPadDown = 0x020;
constexpr uint32_t kPadLeft = 0x040, kPadRight = 0x080, kPadA = 0x100, kPadX = 0x200;
constexpr uint32_t kPad1Bits = 0xFFF;
// Every button the selector answers to: all of pad 1 but Select, L and R.
constexpr uint32_t kSelectorButtons = 0x3FB;

constexpr int32_t kProfileCount = 3;
constexpr uint32_t kWramSize = 0x20000;
constexpr uint32_t kBlinkPeriod = 32;  // filter calls; the arrows show in the second half

// The bar, in units of the scale (1 below 512 columns, else 2).
constexpr int32_t kBarTop = 4;
constexpr int32_t kBarHeight = 26;
constexpr int32_t kFirstLineY = 7;
constexpr int32_t kSecondLineY = 17;
constexpr int32_t kDotWidth = 4;
constexpr int32_t kDotHeight = 2;
constexpr int32_t kDotSpacing = 6;
constexpr int32_t kDotLift = 3;  // dot row above the bar's bottom

constexpr uint32_t kBarColour = 0xC0101018u;
constexpr uint32_t kPlayingGreen = 0xFF6BE06Bu;
constexpr uint32_t kTextWhite = 0xFFF0F0F0u;
constexpr uint32_t kAccentYellow = 0xFFFFD24Du;
constexpr uint32_t kMutedGrey = 0xFF8A8A96u;
constexpr uint32_t kWarningOrange = 0xFFFF8A6Bu;

struct VariantSelector {
    SnesVariant *group[kVariantMax];
    int32_t group_count;
    int32_t highlight;
    int32_t profile = 1;
    bool visible;
    uint32_t prev;           // pad-1 bits of the previous filter call
    uint32_t guard;          // buttons withheld from the game until released
    bool switch_pending;
    SnesVariant *switch_variant;
    int32_t switch_profile;
    uint32_t frame;          // filter calls, for the blinking arrows
};

VariantSelector s;

}  // namespace

// The selector gate travels in the variant's three title values: enabled flag, work-RAM address and the
// byte expected there.
static bool gate_open(const SnesVariant *variant, const uint8_t *wram)
{
    if (variant->values[0] == 0 || !wram)
        return false;
    uint32_t address = static_cast<uint32_t>(variant->values[1]);
    if (address >= kWramSize)
        return false;
    return wram[address] == variant->values[2];
}

// The active variant's group in ascending order (registration order among equals); empty without one.
static void rebuild_group()
{
    s.group_count = 0;
    const SnesVariant *active = snes_variant_active();
    if (!active)
        return;
    uint32_t count = snes_variant_count();
    for (uint32_t i = 0; i < count && s.group_count < static_cast<int32_t>(kVariantMax); i++) {
        SnesVariant *variant = snes_variant_at(i);
        if (variant && std::strcmp(variant->group, active->group) == 0)
            s.group[s.group_count++] = variant;
    }
    std::stable_sort(s.group, s.group + s.group_count,
                     [](const SnesVariant *a, const SnesVariant *b) { return a->order < b->order; });
}

// Index of the active variant in the group, -1 when it is not there.
static int32_t active_index()
{
    const SnesVariant *active = snes_variant_active();
    for (int32_t i = 0; i < s.group_count; i++)
        if (s.group[i] == active)
            return i;
    return -1;
}

void snes_variant_selector_sync()
{
    rebuild_group();
    int32_t playing = active_index();
    s.highlight = playing >= 0 ? playing : 0;
    s.profile = snes_variant_active_profile();
    s.switch_pending = false;
    s.switch_variant = nullptr;
    s.switch_profile = 0;
    s.guard = 0;
}

// Browsing with Left/Right: moves the highlight round the group.
static uint32_t browse(uint32_t pad, uint32_t pressed, int32_t playing)
{
    int32_t n = s.group_count;
    if (pressed & kPadLeft) {
        s.highlight = (s.highlight - 1 + n) % n;
        s.guard |= kPadLeft;
    } else {
        s.highlight = (s.highlight + 1) % n;
        s.guard |= kPadRight;
    }
    if (s.highlight != playing) {
        s.profile = 1;
        return pad & ~s.guard & ~kSelectorButtons;
    }
    s.profile = snes_variant_active_profile();
    return pad & ~s.guard;
}

// Another variant than the playing one is highlighted: profiles, the request and going back.
static uint32_t choose(uint32_t pad, uint32_t pressed, int32_t playing)
{
    if (pressed & kPadUp) {
        s.profile = s.profile <= 1 ? kProfileCount : s.profile - 1;
        s.guard |= kPadUp;
    } else if (pressed & kPadDown) {
        s.profile = s.profile >= kProfileCount ? 1 : s.profile + 1;
        s.guard |= kPadDown;
    } else if (pressed & (kPadA | kPadStart)) {
        SnesVariant *variant = s.group[s.highlight];
        if (variant->available) {
            s.switch_pending = true;
            s.switch_variant = variant;
            s.switch_profile = s.profile;
        }
        s.guard |= pressed & (kPadA | kPadStart);
    } else if (pressed & (kPadB | kPadY | kPadX)) {
        if (playing >= 0) {
            s.highlight = playing;
            s.profile = snes_variant_active_profile();
        }
        s.guard |= pressed & (kPadB | kPadY | kPadX);
        if (s.highlight == playing)
            return pad & ~s.guard;
    }
    return pad & ~s.guard & ~kSelectorButtons;
}

uint32_t snes_variant_selector_filter_input(uint32_t pad, const uint8_t *wram)
{
    s.frame++;
    rebuild_group();
    uint32_t held = pad & kPad1Bits;
    s.guard &= held;
    uint32_t pressed = held & ~s.prev;
    s.prev = held;

    const SnesVariant *active = snes_variant_active();
    int32_t playing = active_index();
    if (s.group_count < 2 || !active || !gate_open(active, wram)) {
        s.visible = false;
        s.highlight = playing >= 0 ? playing : 0;
        return pad & ~s.guard;
    }
    s.visible = true;
    if (s.highlight >= s.group_count)
        s.highlight = 0;
    if (pressed & (kPadLeft | kPadRight))
        return browse(pad, pressed, playing);
    if (s.highlight == playing)
        return pad & ~s.guard;
    return choose(pad, pressed, playing);
}

int32_t snes_variant_selector_take_switch(SnesVariant **out_variant, int32_t *out_profile)
{
    if (!s.switch_pending)
        return 0;
    if (out_variant)
        *out_variant = s.switch_variant;
    if (out_profile)
        *out_profile = s.switch_profile;
    s.switch_pending = false;
    s.switch_variant = nullptr;
    s.switch_profile = 0;
    return 1;
}

int32_t snes_variant_selector_visible()
{
    return s.visible ? 1 : 0;
}

int32_t snes_variant_selector_highlight_index()
{
    return s.highlight;
}

int32_t snes_variant_selector_highlight_profile()
{
    return s.profile;
}

// ---------------------------------------------------------------------------------------------------
// Drawing

struct BarTarget {
    uint32_t *pixels;
    int32_t row_width;  // pixels per row, from the pitch
    int32_t height;
    int32_t width;      // the picture's width, which the bar spans and the text is centred in
    int32_t scale;
};

static void upper_copy(const char *text, char *out, size_t size)
{
    size_t n = 0;
    for (; text[n] && n + 1 < size; n++)
        out[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[n])));
    out[n] = '\0';
}

static int32_t text_width(const BarTarget &t, const char *text)
{
    return 8 * t.scale * static_cast<int32_t>(std::strlen(text));
}

// The first line: the name, and the arrows while they are shown. Returns nothing; x of the name is
// centred even when that puts it left of 0.
static void draw_name_line(const BarTarget &t, const SnesVariant *variant, bool playing_highlighted)
{
    char name[kVariantTextSize];
    upper_copy(variant->display_name, name, sizeof(name));
    int32_t y = kFirstLineY * t.scale;
    int32_t x = (t.width - text_width(t, name)) / 2;
    uint32_t colour = playing_highlighted ? kPlayingGreen : kTextWhite;
    snes_ovl_draw_text(t.pixels, t.row_width, t.height, x, y, name, colour, t.scale);
    if (s.group_count < 2)
        return;
    bool arrows = !playing_highlighted || (s.frame % kBlinkPeriod) >= kBlinkPeriod / 2;
    if (!arrows)
        return;
    snes_ovl_draw_char(t.pixels, t.row_width, t.height, x - 16 * t.scale, y, '<', kAccentYellow, t.scale);
    snes_ovl_draw_char(t.pixels, t.row_width, t.height, x + text_width(t, name) + 8 * t.scale, y, '>',
                       kAccentYellow, t.scale);
}

// The second line: what playing or choosing this variant means.
static void draw_status_line(const BarTarget &t, const SnesVariant *variant, bool playing_highlighted)
{
    char line[kVariantStatusSize];
    uint32_t colour;
    if (playing_highlighted) {
        std::snprintf(line, sizeof(line), "PLAYING  PROFILE %d", snes_variant_active_profile());
        colour = kMutedGrey;
    } else if (variant->available) {
        std::snprintf(line, sizeof(line), "PROFILE %d/%d  A: PLAY  B: BACK", s.profile, kProfileCount);
        colour = kTextWhite;
    } else {
        upper_copy(variant->status, line, sizeof(line));
        colour = kWarningOrange;
    }
    int32_t x = std::max(0, (t.width - text_width(t, line)) / 2);
    snes_ovl_draw_text(t.pixels, t.row_width, t.height, x, kSecondLineY * t.scale, line, colour, t.scale);
}

static void draw_dots(const BarTarget &t)
{
    int32_t spacing = kDotSpacing * t.scale;
    int32_t x = (t.width - spacing * s.group_count) / 2;
    int32_t y = (kBarTop + kBarHeight - kDotLift) * t.scale;
    for (int32_t i = 0; i < s.group_count; i++) {
        uint32_t colour = i == s.highlight ? kAccentYellow : kMutedGrey;
        snes_ovl_fill_rect(t.pixels, t.row_width, t.height, x + i * spacing, y, kDotWidth * t.scale,
                           kDotHeight * t.scale, colour);
    }
}

void snes_variant_selector_draw(uint32_t *pixels, int32_t pitch, int32_t width, int32_t height)
{
    if (!s.visible || !pixels || pitch < 4 || width < 1 || height < 1)
        return;
    if (s.highlight < 0 || s.highlight >= s.group_count)
        return;
    BarTarget t{pixels, pitch / 4, height, width, width < 512 ? 1 : 2};
    const SnesVariant *variant = s.group[s.highlight];
    bool playing_highlighted = s.highlight == active_index();
    snes_ovl_fill_rect(t.pixels, t.row_width, t.height, 0, kBarTop * t.scale, width, kBarHeight * t.scale,
                       kBarColour);
    draw_name_line(t, variant, playing_highlighted);
    draw_status_line(t, variant, playing_highlighted);
    draw_dots(t);
}
