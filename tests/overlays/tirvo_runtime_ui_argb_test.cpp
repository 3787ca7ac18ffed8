// The runtime settings overlay's software renderer: panel geometry at scales 1 and 2, the scrolled list,
// the toast's line limit, the palette by console code, the 5x7 glyphs, the backdrop, the status timer, the
// buffer checks, and small golden pictures (tests/overlays/golden; a mismatch writes the picture it got
// into the build folder).
#include <gtest/gtest.h>

#include "overlays/tirvo_runtime_ui.h"
#include "support/test_support.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Opaque mid grey that every canvas starts from. Tests mask the alpha off, so untouched pixels
// read 0x808080.
constexpr uint32_t kClear = 0xFF808080u;
// The default palette's colours.
constexpr uint32_t kAccent = 0x9A5CFF, kText = 0xEBEDF6, kMuted = 0x8690A8, kLine = 0x2B3550;

// Lets std::unique_ptr release each overlay through tirvo_runtime_ui_destroy, so an early return
// from a failed ASSERT still destroys it.
struct UiDeleter {
    void operator()(TirvoRuntimeUi *ui) const { tirvo_runtime_ui_destroy(ui); }
};
using UiPtr = std::unique_ptr<TirvoRuntimeUi, UiDeleter>;

// A packed ARGB8888 target of w by h pixels whose pitch is exactly w * 4 bytes. Every pixel starts
// as kClear, and rgb drops the alpha byte so expectations compare plain 0xRRGGBB colours.
struct Canvas {
    int32_t w, h;
    std::vector<uint32_t> pixels;
    Canvas(int32_t width, int32_t height) : w(width), h(height), pixels(size_t(width) * size_t(height), kClear) {}
    // No bounds check: callers keep x in [0, w) and y in [0, h).
    uint32_t rgb(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; }
    void render(TirvoRuntimeUi *ui) { tirvo_runtime_ui_render_argb8888(ui, pixels.data(), w, h, w * 4); }
};

// Every item reads its value from the front end's table by index (values[item - items]).
struct Values {
    const TirvoRuntimeUiItem *items = nullptr;
    std::vector<int32_t> values;
    // Turns the item pointer back into an index by subtracting the array start. It therefore only
    // works for items taken from the very array given to desc_for, and it always reports success.
    static int get(void *user, const TirvoRuntimeUiItem *item, int32_t *out)
    {
        auto *v = static_cast<Values *>(user);
        *out = v->values[size_t(item - v->items)];
        return 1;
    }
};

// Builds a descriptor with only get_value set. It binds the Values table to the same item array
// and resets it to count zeros, so every item reads 0 until the caller overwrites values.
TirvoRuntimeUiDesc desc_for(const TirvoRuntimeUiItem *items, size_t count, Values *values)
{
    TirvoRuntimeUiDesc d{};
    d.items = items;
    d.item_count = count;
    d.user = values;
    d.get_value = Values::get;
    values->items = items;
    values->values.assign(count, 0);
    return d;
}

// A small settings set: a switch, a choice with labels, a number, an action.
struct Sample {
    const char *const fullscreen[3] = {"Windowed", "Borderless", "Exclusive"};
    // Filled in the constructor because items[1] needs its choices pointer set after the
    // positional initialiser.
    TirvoRuntimeUiItem items[5] = {};
    Values values;
    TirvoRuntimeUiDesc desc{};
    Sample()
    {
        items[0] = {"video.vsync", "Video", "Vsync", "Wait for the display.", kTirvoRuntimeUiSwitch, 0, 1, 1};
        items[1] = {"video.fullscreen", "Video", "Fullscreen", nullptr, kTirvoRuntimeUiChoice, 0, 2, 1};
        items[1].choices = fullscreen;
        items[2] = {"audio.volume", "Audio", "Volume", nullptr, kTirvoRuntimeUiNumber, 0, 100, 5};
        items[3] = {"system.quit", "System", "Quit", nullptr, kTirvoRuntimeUiAction, 0, 0, 1};
        items[4] = {"video.crt", "Video/Filters", "Crt", nullptr, kTirvoRuntimeUiSwitch, 0, 1, 1};
        desc = desc_for(items, 5, &values);
        desc.title = "Voltaris";
        desc.subtitle = "SNES";
        // Set after desc_for, which zeroes the table: vsync on, fullscreen at index 1 of its three
        // labels, volume 75, and the last two at 0.
        values.values = {1, 1, 75, 0, 0};
    }
};

// The golden folder comes from a compile definition, so the path does not depend on the working
// directory.
fs::path golden_dir() { return fs::path(CORVANE_OVERLAYS_GOLDEN_DIR); }

// Converts the ARGB canvas to RGBA bytes with alpha forced to 255, then compares byte for byte
// with the PNG loaded as four channels. A missing file, another size or any differing byte fails
// the test without stopping it, and writes the drawn picture into the working directory under the
// same name.
void expect_golden(const std::string &name, const Canvas &canvas)
{
    std::vector<uint8_t> rgba(canvas.pixels.size() * 4);
    for (size_t i = 0; i < canvas.pixels.size(); i++) {
        uint32_t p = canvas.pixels[i];
        rgba[i * 4 + 0] = uint8_t(p >> 16);
        rgba[i * 4 + 1] = uint8_t(p >> 8);
        rgba[i * 4 + 2] = uint8_t(p);
        rgba[i * 4 + 3] = 255;
    }
    const fs::path golden = golden_dir() / (name + ".png");
    int gw = 0, gh = 0, n = 0;
    uint8_t *data = stbi_load(golden.string().c_str(), &gw, &gh, &n, 4);
    bool same = data && gw == canvas.w && gh == canvas.h && std::memcmp(data, rgba.data(), rgba.size()) == 0;
    if (data)
        stbi_image_free(data);
    if (!same) {
        fs::path out = fs::current_path() / (name + ".png");
        stbi_write_png(out.string().c_str(), canvas.w, canvas.h, 4, rgba.data(), canvas.w * 4);
        ADD_FAILURE() << "differs from " << golden << "; drawn picture in " << out;
    }
}

TEST(TirvoRuntimeUiArgb, PanelScalesWithTheHeight)
{
    // In every case panel_x is 6s and panel_w is w - 12s; for example, 320 x 500 at s 2 gives 12
    // and 296. Heights 448 and 500 both give scale 2, and 224 gives 1.
    struct Case {
        int32_t w, h, s, panel_x, panel_w;
    } cases[] = {{256, 224, 1, 6, 244}, {512, 448, 2, 12, 488}, {200, 224, 1, 6, 188}, {320, 500, 2, 12, 296}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Sample sample;
        UiPtr ui(tirvo_runtime_ui_create(&sample.desc));
        tirvo_runtime_ui_open(ui.get());
        Canvas canvas(c.w, c.h);
        canvas.render(ui.get());
        // mid is a row well inside the panel's height, away from the top and bottom edges. right
        // is the panel's last column, for example 6 + 244 - 1 = 249 at 256 wide.
        int32_t mid = c.h / 2, right = c.panel_x + c.panel_w - 1;
        // The accent outline, s pixels thick on each side, and the dimmed game just outside.
        EXPECT_EQ(canvas.rgb(c.panel_x, mid), kAccent);
        EXPECT_EQ(canvas.rgb(c.panel_x + c.s - 1, mid), kAccent);
        EXPECT_NE(canvas.rgb(c.panel_x + c.s, mid), kAccent);
        EXPECT_EQ(canvas.rgb(right, mid), kAccent);
        EXPECT_NE(canvas.rgb(right - c.s, mid), kAccent);
        // Probed at the horizontal centre, the top edge starts at row 6s and the bottom edge ends
        // at row h - 6s - 1.
        EXPECT_EQ(canvas.rgb(c.w / 2, 6 * c.s), kAccent);
        EXPECT_NE(canvas.rgb(c.w / 2, 6 * c.s - 1), kAccent);
        EXPECT_EQ(canvas.rgb(c.w / 2, c.h - 6 * c.s - 1), kAccent);
        EXPECT_EQ(canvas.rgb(c.panel_x - 1, mid), 0x3E3E3Eu) << "128 * 125 / 255 under the initial dimming";
        // The separator, s tall at 30s, from px + 8s.
        EXPECT_EQ(canvas.rgb(c.panel_x + 8 * c.s, 30 * c.s), kLine);
        EXPECT_EQ(canvas.rgb(c.panel_x + 8 * c.s, 31 * c.s - 1), kLine);
        EXPECT_NE(canvas.rgb(c.panel_x + 8 * c.s - 1, 30 * c.s), kLine);
    }
}

// Any pixel change in the section list, the Video page or its status line fails here, and the
// newly drawn picture is written out for comparison.
TEST(TirvoRuntimeUiArgb, GoldenSectionListAndPage)
{
    Sample sample;
    UiPtr ui(tirvo_runtime_ui_create(&sample.desc));
    tirvo_runtime_ui_open(ui.get());
    Canvas list(256, 224);
    list.render(ui.get());
    expect_golden("runtime_ui_sections", list);

    // The Video page at scale 2: switch "On", the choice's label, a folder row with its ">".
    tirvo_runtime_ui_enter_section(ui.get(), 0);
    tirvo_runtime_ui_set_status(ui.get(), "Saved");
    Canvas page(512, 448);
    page.render(ui.get());
    expect_golden("runtime_ui_page_x2", page);
}

// The index of the entry whose label ("M" repeated index + 1 times) is drawn in the band at y, from the
// rightmost label pixel: each 'M' covers all five columns of its cell.
int32_t label_index_at(const Canvas &canvas, int32_t y, int32_t label_x, int32_t limit)
{
    int32_t rightmost = -1;
    // Scans all seven glyph rows of each column, so the rightmost lit column is found whichever
    // row lights it.
    for (int32_t x = label_x; x < limit; x++)
        for (int32_t dy = 0; dy < 7; dy++) {
            uint32_t p = canvas.rgb(x, y + dy);
            if (p == kText || p == kMuted)
                rightmost = x;
        }
    // Index i has i + 1 letters in cells 6 pixels wide, so its last lit column is label_x + 6i +
    // 4. For example, 'MMM' ends at label_x + 16, and (16 - 4) / 6 gives 2. Both text colours
    // count, so every row's label decodes; -1 means no label pixel was found.
    return rightmost < 0 ? -1 : (rightmost - label_x - 4) / 6;
}

TEST(TirvoRuntimeUiArgb, LongListsScrollToKeepTheSelectionInView)
{
    std::vector<std::string> labels;
    std::vector<TirvoRuntimeUiItem> items;
    for (int i = 0; i < 20; i++)
        labels.push_back(std::string(size_t(i + 1), 'M'));
    for (int i = 0; i < 20; i++)
        items.push_back({"k", "List", labels[size_t(i)].c_str(), nullptr, kTirvoRuntimeUiAction, 0, 0, 1});
    Values values;
    TirvoRuntimeUiDesc d = desc_for(items.data(), items.size(), &values);
    UiPtr ui(tirvo_runtime_ui_create(&d));
    tirvo_runtime_ui_open(ui.get());
    tirvo_runtime_ui_enter_section(ui.get(), 0);

    struct Case {
        int32_t selected, first;
    } cases[] = {{0, 0}, {9, 0}, {10, 1}, {14, 5}, {19, 10}};
    for (const Case &c : cases) {
        // Sets the selection directly instead of pressing Down. The same overlay carries over
        // between cases, which run in rising order of selection.
        ui->entry = c.selected;
        Canvas canvas(256, 224);
        canvas.render(ui.get());
        SCOPED_TRACE("selected " + std::to_string(c.selected));
        for (int32_t row = 0; row < 10; row++) {
            // Rows are 15 pixels apart from y 38. The highlight colour is probed 3 pixels above a
            // label's top at x 10, and must appear on the selected row only.
            int32_t y = 38 + 15 * row;
            EXPECT_EQ(label_index_at(canvas, y, 14, 230), c.first + row) << "row " << row;
            EXPECT_EQ(canvas.rgb(10, y - 3) == 0x242F46, c.first + row == c.selected) << "row " << row;
        }
    }
}

TEST(TirvoRuntimeUiArgb, ToastShowsAtMostEightLines)
{
    const TirvoRuntimeUiItem items[] = {{"k", "S", "L", nullptr, kTirvoRuntimeUiAction, 0, 0, 1}};
    Values values;
    TirvoRuntimeUiDesc d = desc_for(items, 1, &values);
    UiPtr ui(tirvo_runtime_ui_create(&d));
    // Nine body lines and a trailing newline, more than the limit, so the lines past it must be
    // dropped.
    tirvo_runtime_ui_set_toast(ui.get(), "TITLE", "L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9\n");
    Canvas canvas(256, 224);
    canvas.render(ui.get());  // closed: the toast alone
    // 8 lines: 9 * 8 + 6 = 78 tall from y 4; "TITLE" is the widest (5 * 6 + 8 = 38 wide).
    int32_t x = (256 - 38) / 2;
    EXPECT_EQ(canvas.rgb(x, 4), kAccent);
    // The box's last row is 4 + 78 - 1 = 81, and row 82 just below it is still the clear grey.
    EXPECT_EQ(canvas.rgb(x, 81), kAccent);
    EXPECT_EQ(canvas.rgb(x, 82), 0x808080u);
    // x + 37 is the box's right column, since the box is 38 wide.
    EXPECT_EQ(canvas.rgb(x + 37, 40), kAccent);
    EXPECT_EQ(canvas.rgb(x - 1, 40), 0x808080u) << "nothing else is drawn while closed";
    expect_golden("runtime_ui_toast", canvas);

    // Without a title the body's trailing newline adds no line: 3 lines, 33 tall.
    tirvo_runtime_ui_set_toast(ui.get(), nullptr, "A\nB\nC\n");
    Canvas body(256, 224);
    body.render(ui.get());
    // 'A', 'B' and 'C' are one glyph each, so the box is 1 * 6 + 8 = 14 wide and starts at x 121.
    int32_t bx = (256 - 14) / 2;
    EXPECT_EQ(body.rgb(bx, 4 + 33 - 1), kAccent);
    EXPECT_EQ(body.rgb(bx, 4 + 33), 0x808080u);
    // Text starts 4 pixels inside the box. Column 1 of the top row of 'A' is lit, so x bx + 5 at y
    // 8 lands on body text.
    EXPECT_EQ(body.rgb(bx + 4 + 1, 8), kText) << "the first line is body text, not the title";
}

TEST(TirvoRuntimeUiArgb, PaletteByConsoleCode)
{
    struct Case {
        const char *code;
        uint32_t accent, line;
    } cases[] = {
        {"psx", 0x2D7CFF, 0x283147}, {"PS2", 0x2D7CFF, 0x283147}, {"gbx", 0x9A5CFF, 0x2D381F},
        {"GBA", 0x766CF0, 0x342F52}, {"gbc", 0x9A5CFF, 0x3B2943}, {"genesis", 0x16A1E6, 0x25344B},
        {"nds", 0x5392EC, 0x343B44}, {"N64", 0x3473DF, 0x34363B}, {"nes", 0xE43127, 0x33373C},
        {"snes", 0x9A5CFF, 0x2B3550}, {"sms", 0x9A5CFF, 0x2B3550}, {"", 0x9A5CFF, 0x2B3550},
        {nullptr, 0x9A5CFF, 0x2B3550}, {"n", 0x9A5CFF, 0x2B3550},
    };
    // At 256 x 224 the scale is 1, so (6, 100) is on the left outline and (20, 30) on the
    // separator. Accent and separator colours are chosen separately: gbx and gbc keep the default
    // accent but get their own lines. Upper- and lower-case codes match alike, while null, empty
    // and unknown codes take the default palette.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code ? c.code : "(null)");
        Sample sample;
        sample.desc.system = c.code;
        UiPtr ui(tirvo_runtime_ui_create(&sample.desc));
        tirvo_runtime_ui_open(ui.get());
        Canvas canvas(256, 224);
        canvas.render(ui.get());
        EXPECT_EQ(canvas.rgb(6, 100), c.accent);
        EXPECT_EQ(canvas.rgb(20, 30), c.line);
    }
}

TEST(TirvoRuntimeUiArgb, GlyphsDecodeRowByRow)
{
    // The title is drawn at (px + 8s, 14s) in the accent colour: 'a' uses the glyph of 'A', and a byte
    // of 128 or more is skipped without advancing.
    struct Case {
        const char *title;
        std::vector<std::string> rows;
    } cases[] = {
        {"A", {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"}},
        {"\xC3" "a", {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"}},
        {"~", {".XXX.", "X...X", "...X.", "..X..", "..X..", ".....", "..X.."}},
        {"1", {"..X..", ".XX..", "..X..", "..X..", "..X..", "..X..", ".XXX."}},
    };
    // 'a' and the high byte followed by 'a' give the same rows as 'A'. This shows the lowercase
    // mapping and that the skipped byte does not move the pen.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const TirvoRuntimeUiItem items[] = {{"k", "S", "L", nullptr, kTirvoRuntimeUiAction, 0, 0, 1}};
        Values values;
        TirvoRuntimeUiDesc d = desc_for(items, 1, &values);
        d.title = c.title;
        UiPtr ui(tirvo_runtime_ui_create(&d));
        tirvo_runtime_ui_open(ui.get());
        Canvas canvas(256, 224);
        canvas.render(ui.get());
        for (int32_t r = 0; r < 7; r++) {
            std::string row;
            // The title's first glyph starts at (14, 14), px + 8s with px 6 and s 1.
            for (int32_t col = 0; col < 5; col++)
                row += canvas.rgb(14 + col, 14 + r) == kAccent ? 'X' : '.';
            EXPECT_EQ(row, c.rows[size_t(r)]) << "row " << r;
        }
        // Column 20 is 14 + 6, where a second glyph's first column would fall.
        EXPECT_NE(canvas.rgb(20, 14), kAccent) << "one glyph only";
    }
}

TEST(TirvoRuntimeUiArgb, BackdropFollowsTheDimming)
{
    struct Case {
        float dim;
        uint32_t outside;
    } cases[] = {{0.0f, 0x808080}, {150.0f / 255.0f, 0x3E3E3E}, {1.0f, 0x111111}};
    for (const Case &c : cases) {
        Sample sample;
        UiPtr ui(tirvo_runtime_ui_create(&sample.desc));
        // Set before opening, with full opacity. (2, 100) lies left of the panel, which starts at
        // x 6.
        tirvo_runtime_ui_set_backdrop(ui.get(), c.dim, 1.0f);
        tirvo_runtime_ui_open(ui.get());
        Canvas canvas(256, 224);
        canvas.render(ui.get());
        EXPECT_EQ(canvas.rgb(2, 100), c.outside) << c.dim;  // 1.0: alpha about 221
    }
}

TEST(TirvoRuntimeUiArgb, StatusTimerDropsByOnePerRender)
{
    Sample sample;
    UiPtr ui(tirvo_runtime_ui_create(&sample.desc));
    tirvo_runtime_ui_open(ui.get());
    tirvo_runtime_ui_set_status(ui.get(), "Hello");
    Canvas canvas(256, 224);
    // While open, each render counts status_frames down by one from the 180 a new status starts
    // with.
    for (int i = 1; i <= 3; i++) {
        canvas.render(ui.get());
        EXPECT_EQ(ui->status_frames, 180 - i);
    }
    // "HELLO" right-aligned at R = 242, y = 206: the final 'O' ends one column before R.
    EXPECT_EQ(canvas.rgb(241 - 1, 206 + 3), kAccent);
    // From 1, the next render reaches 0, and a further render keeps it at 0 instead of going
    // below.
    ui->status_frames = 1;
    canvas.render(ui.get());
    EXPECT_EQ(ui->status_frames, 0);
    canvas.render(ui.get());
    EXPECT_EQ(ui->status_frames, 0);

    // While closed, render leaves the timer untouched, so the new status keeps its full 180.
    tirvo_runtime_ui_close(ui.get());
    tirvo_runtime_ui_set_status(ui.get(), "Closed");
    canvas.render(ui.get());
    EXPECT_EQ(ui->status_frames, 180) << "a closed overlay draws no status";
}

TEST(TirvoRuntimeUiArgb, BufferChecksAndPitch)
{
    Sample sample;
    UiPtr ui(tirvo_runtime_ui_create(&sample.desc));
    tirvo_runtime_ui_open(ui.get());
    Canvas canvas(256, 224);
    // Each of these calls draws nothing: no pixels, zero width, zero height, and a pitch of 1020
    // bytes, below the 256 * 4 = 1024 a row needs. The canvas must stay all clear.
    tirvo_runtime_ui_render_argb8888(ui.get(), nullptr, 256, 224, 1024);
    tirvo_runtime_ui_render_argb8888(ui.get(), canvas.pixels.data(), 0, 224, 1024);
    tirvo_runtime_ui_render_argb8888(ui.get(), canvas.pixels.data(), 256, 0, 1024);
    tirvo_runtime_ui_render_argb8888(ui.get(), canvas.pixels.data(), 256, 224, 1020);
    EXPECT_EQ(canvas.pixels, std::vector<uint32_t>(256 * 224, kClear));

    // A padded pitch draws the same rows and leaves the padding alone.
    Canvas packed(256, 224);
    packed.render(ui.get());
    ui->status_frames = 0;
    // 300 pixels per row, 44 of them padding after the 256 drawn ones. The padding holds a marker
    // value that rendering must leave as it is.
    constexpr int32_t kPitchPixels = 300;
    std::vector<uint32_t> padded(size_t(kPitchPixels) * 224, 0x12345678u);
    for (int32_t y = 0; y < 224; y++)
        std::fill_n(padded.begin() + y * kPitchPixels, 256, kClear);
    tirvo_runtime_ui_render_argb8888(ui.get(), padded.data(), 256, 224, kPitchPixels * 4);
    for (int32_t y = 0; y < 224; y++) {
        ASSERT_TRUE(std::equal(packed.pixels.begin() + y * 256, packed.pixels.begin() + (y + 1) * 256,
                               padded.begin() + y * kPitchPixels))
            << "row " << y;
        ASSERT_EQ(padded[size_t(y) * kPitchPixels + 256], 0x12345678u) << "row " << y;
    }
}

}  // namespace
