// Content-variant selector over the real variant registry and a 128 KiB work RAM: the group's order, the
// gate, browsing with wrap-around, profiles, the recorded request and its hand-over, the buttons withheld
// from the game, and the bar's pixels (scale, colours, blinking arrows, dots, padded rows).
#include "overlays/variant_selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "overlays/snes_overlay_draw.h"
#include "runtime/content_variant.h"

namespace {

constexpr uint32_t B = 0x001, Y = 0x002, SELECT = 0x004, START = 0x008, UP = 0x010, DOWN = 0x020;
constexpr uint32_t LEFT = 0x040, RIGHT = 0x080, A = 0x100, X = 0x200, L = 0x400, R = 0x800;
constexpr uint32_t kUsed = 0x3FB;
constexpr uint32_t kGateAddress = 0x1234;
constexpr uint8_t kGateValue = 0x5A;

constexpr uint32_t kBar = 0xC0101018u, kGreen = 0xFF6BE06Bu, kWhite = 0xFFF0F0F0u, kYellow = 0xFFFFD24Du;
constexpr uint32_t kGrey = 0xFF8A8A96u, kOrange = 0xFFFF8A6Bu, kBlank = 0x12345678u;

// The default group in its order: epsilon (-1, unavailable), alpha (5, playing), gamma (5, registered after
// alpha), beta (9); delta sits in another group.
class VariantSelectorTest : public ::testing::Test {
public:
    std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000, 0);
    SnesVariant *alpha = nullptr, *beta = nullptr, *gamma = nullptr, *delta = nullptr, *epsilon = nullptr;

    void SetUp() override
    {
        snes_variant_reset();
        alpha = snes_variant_register_builtin("alpha", "Alpha Mix", nullptr, nullptr, 5, 1, kGateAddress, kGateValue);
        beta = snes_variant_register_builtin("beta", "Beta", nullptr, nullptr, 9, 0, 0, 0);
        gamma = snes_variant_register_builtin("gamma", "Gamma", nullptr, "default", 5, 0, 0, 0);
        delta = snes_variant_register_builtin("delta", "Delta", nullptr, "other", 0, 0, 0, 0);
        epsilon = snes_variant_register_builtin("epsilon", "Epsilon", nullptr, nullptr, -1, 0, 0, 0);
        ASSERT_TRUE(alpha && beta && gamma && delta && epsilon);
        ASSERT_EQ(snes_variant_active(), alpha);
        epsilon->available = 0;
        std::snprintf(epsilon->status, sizeof(epsilon->status), "needs the expansion");
        wram[kGateAddress] = kGateValue;
        snes_variant_selector_sync();
        SnesVariant *none = nullptr;
        while (snes_variant_selector_take_switch(&none, nullptr)) {
        }
    }

    void TearDown() override { snes_variant_reset(); }

protected:

    uint32_t filter(uint32_t pad) { return snes_variant_selector_filter_input(pad, wram.data()); }
    // A press and its release; the word the game got for the press.
    uint32_t press(uint32_t bits)
    {
        uint32_t got = filter(bits);
        filter(0);
        return got;
    }
    static int32_t highlight() { return snes_variant_selector_highlight_index(); }
    static int32_t profile() { return snes_variant_selector_highlight_profile(); }
    // The variant that A asks for at the highlight (null when nothing is recorded); leaves no request.
    SnesVariant *ask()
    {
        press(A);
        SnesVariant *variant = nullptr;
        return snes_variant_selector_take_switch(&variant, nullptr) ? variant : nullptr;
    }
};

// ---------------------------------------------------------------------------------------------------
// Group, gate and navigation

TEST_F(VariantSelectorTest, RightWalksTheGroupInOrderAndWraps)
{
    filter(0);
    ASSERT_EQ(snes_variant_selector_visible(), 1);
    EXPECT_EQ(highlight(), 1) << "alpha sits after epsilon";
    SnesVariant *expected[] = {gamma, beta, nullptr /* epsilon: unavailable */, nullptr /* alpha: playing */};
    for (SnesVariant *v : expected) {
        press(RIGHT);
        EXPECT_EQ(ask(), v) << "highlight " << highlight();
    }
    EXPECT_EQ(highlight(), 1) << "four steps right from alpha come back to it";
    press(LEFT);
    press(LEFT);
    EXPECT_EQ(highlight(), 3) << "left from the first wraps to the last";
}

TEST_F(VariantSelectorTest, GateDecidesWhetherTheBarShows)
{
    struct Case {
        const char *what;
        void (*setup)(VariantSelectorTest *);
        bool null_wram;
        bool shown;
    } cases[] = {
        {"gate open", [](VariantSelectorTest *) {}, false, true},
        {"gate at the last work-RAM byte",
         [](VariantSelectorTest *t) { t->alpha->values[1] = 0x1FFFF; t->wram[0x1FFFF] = kGateValue; }, false, true},
        {"gate at 0x20000", [](VariantSelectorTest *t) { t->alpha->values[1] = 0x20000; }, false, false},
        {"negative gate address", [](VariantSelectorTest *t) { t->alpha->values[1] = -1; }, false, false},
        {"gate disabled", [](VariantSelectorTest *t) { t->alpha->values[0] = 0; }, false, false},
        {"byte differs", [](VariantSelectorTest *t) { t->wram[kGateAddress] = 0x5B; }, false, false},
        {"no work RAM", [](VariantSelectorTest *) {}, true, false},
        {"group of one",
         [](VariantSelectorTest *t) { std::snprintf(t->alpha->group, sizeof(t->alpha->group), "solo"); }, false,
         false},
        {"no active variant", [](VariantSelectorTest *) { snes_variant_reset(); }, false, false},
    };
    for (const Case &c : cases) {
        SetUp();
        c.setup(this);
        uint32_t word = 0xC0ABCF3Fu;  // everything but Left and Right, pad 2 and the presence bits
        uint32_t got = snes_variant_selector_filter_input(word, c.null_wram ? nullptr : wram.data());
        EXPECT_EQ(snes_variant_selector_visible(), c.shown ? 1 : 0) << c.what;
        // On the playing variant nothing is withheld yet, shown or not.
        EXPECT_EQ(got, word) << c.what;
    }
}

TEST_F(VariantSelectorTest, HiddenBarStillWithholdsButtonsUntilReleased)
{
    filter(0);
    EXPECT_EQ(filter(RIGHT), 0u) << "moved to gamma: every selector button and Right withheld";
    wram[kGateAddress] = 0;  // the game leaves the title screen while Right is held
    EXPECT_EQ(filter(RIGHT | A | L), A | L) << "Right still withheld";
    EXPECT_EQ(snes_variant_selector_visible(), 0);
    EXPECT_EQ(highlight(), 1) << "the highlight follows the playing variant while hidden";
    EXPECT_EQ(filter(0), 0u);
    EXPECT_EQ(filter(RIGHT), RIGHT) << "released once, Right reaches the game again";
}

TEST_F(VariantSelectorTest, WordsWhileBrowsingKeepOnlyWhatTheSelectorDoesNotUse)
{
    filter(0);
    uint32_t hi = 0xC0FFF000u;  // pad 2 and the presence bits
    EXPECT_EQ(filter(RIGHT | SELECT | L | R | hi), SELECT | L | R | hi) << "moved to gamma";
    EXPECT_EQ(filter(SELECT | hi), SELECT | hi) << "gamma highlighted, nothing pressed";
    EXPECT_EQ(filter(Y | SELECT), SELECT) << "Y goes back to alpha and is withheld";
    EXPECT_EQ(highlight(), 1);
    EXPECT_EQ(filter(Y | A | UP | SELECT), A | UP | SELECT) << "on the playing variant only the guard is kept";

    // A button held since before the move is kept from the game while another variant is highlighted.
    filter(0);
    EXPECT_EQ(filter(A), A);
    EXPECT_EQ(filter(A | RIGHT), 0u);
    EXPECT_EQ(filter(A | DOWN), 0u) << "Down changes the profile; A is still held";
    EXPECT_EQ(highlight(), 2);
}

TEST_F(VariantSelectorTest, ProfilesCycleAndFollowThePlayingVariant)
{
    filter(0);
    EXPECT_EQ(profile(), 1);
    press(RIGHT);  // gamma
    EXPECT_EQ(profile(), 1);
    press(UP);
    EXPECT_EQ(profile(), 3) << "Up at 1";
    press(UP);
    EXPECT_EQ(profile(), 2);
    press(DOWN);
    press(DOWN);
    EXPECT_EQ(profile(), 1) << "Down at 3";
    press(UP);
    press(RIGHT);  // beta: a new variant starts at profile 1
    EXPECT_EQ(profile(), 1);
    press(UP);
    EXPECT_EQ(profile(), 3);
    press(RIGHT);  // epsilon
    press(RIGHT);  // alpha, the playing variant: its profile
    EXPECT_EQ(highlight(), 1);
    EXPECT_EQ(profile(), snes_variant_active_profile());
    press(UP);
    EXPECT_EQ(profile(), snes_variant_active_profile()) << "no profiles on the playing variant";
}

TEST_F(VariantSelectorTest, RequestsAreRecordedOnceAndHandedOverOnce)
{
    filter(0);
    press(RIGHT);  // gamma
    press(DOWN);   // profile 2
    press(START);
    SnesVariant *variant = nullptr;
    int32_t chosen = 0;
    ASSERT_EQ(snes_variant_selector_take_switch(&variant, &chosen), 1);
    EXPECT_EQ(variant, gamma);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(snes_variant_selector_take_switch(&variant, &chosen), 0) << "handed over once";

    // A newer request replaces the older; null out-pointers are allowed.
    press(A);
    press(RIGHT);  // beta, profile 1
    press(A);
    ASSERT_EQ(snes_variant_selector_take_switch(&variant, &chosen), 1);
    EXPECT_EQ(variant, beta);
    EXPECT_EQ(chosen, 1);
    press(A);
    EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 1);

    // A request still waiting is forgotten by a sync.
    press(A);
    snes_variant_selector_sync();
    EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);
    EXPECT_EQ(highlight(), 1);
}

TEST_F(VariantSelectorTest, AOnAnUnavailableVariantRecordsNothingButIsWithheld)
{
    filter(0);
    press(LEFT);  // epsilon
    ASSERT_EQ(highlight(), 0);
    EXPECT_EQ(filter(A), 0u);
    EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);
    // Back to the playing variant with B while A is still held: A stays withheld, B too.
    EXPECT_EQ(filter(A | B), 0u);
    EXPECT_EQ(highlight(), 1);
    EXPECT_EQ(filter(A | START), START) << "the playing variant passes what was not used";
    EXPECT_EQ(filter(0), 0u);
    EXPECT_EQ(filter(A), A) << "released, then pressed again: the game gets A";
}

TEST_F(VariantSelectorTest, BYAndXGoBackToThePlayingVariant)
{
    for (uint32_t back : {B, Y, X}) {
        SetUp();
        filter(0);
        press(RIGHT);
        press(UP);
        EXPECT_EQ(filter(back | L), L) << back;
        EXPECT_EQ(highlight(), 1) << back;
        EXPECT_EQ(profile(), snes_variant_active_profile()) << back;
        EXPECT_EQ(filter(back | L), L) << back << " withheld until released";
        EXPECT_EQ(filter(L), L);
        EXPECT_EQ(filter(back), back);
    }
}

// ---------------------------------------------------------------------------------------------------
// Drawing

class VariantSelectorDrawTest : public VariantSelectorTest {
protected:
    // Draws into a width x height picture whose rows are pitch_pixels apart, filled with kBlank first.
    std::vector<uint32_t> draw(int32_t width, int32_t height, int32_t pitch_pixels = 0)
    {
        if (pitch_pixels == 0)
            pitch_pixels = width;
        std::vector<uint32_t> pixels(static_cast<size_t>(pitch_pixels) * height, kBlank);
        snes_variant_selector_draw(pixels.data(), pitch_pixels * 4, width, height);
        return pixels;
    }

    // The picture drawn the long way round: bar, two centred lines, arrows, dots.
    static std::vector<uint32_t> expected(int32_t width, int32_t height, int32_t s, const char *name,
                                          uint32_t name_colour, bool arrows, const char *second,
                                          uint32_t second_colour, int32_t count, int32_t lit)
    {
        std::vector<uint32_t> p(static_cast<size_t>(width) * height, kBlank);
        snes_ovl_fill_rect(p.data(), width, height, 0, 4 * s, width, 26 * s, kBar);
        int32_t x = (width - 8 * s * static_cast<int32_t>(std::strlen(name))) / 2;
        snes_ovl_draw_text(p.data(), width, height, x, 7 * s, name, name_colour, s);
        if (arrows) {
            snes_ovl_draw_char(p.data(), width, height, x - 16 * s, 7 * s, '<', kYellow, s);
            snes_ovl_draw_char(p.data(), width, height, x + 8 * s * static_cast<int32_t>(std::strlen(name)) + 8 * s,
                               7 * s, '>', kYellow, s);
        }
        int32_t x2 = std::max(0, (width - 8 * s * static_cast<int32_t>(std::strlen(second))) / 2);
        snes_ovl_draw_text(p.data(), width, height, x2, 17 * s, second, second_colour, s);
        for (int32_t i = 0; i < count; i++)
            snes_ovl_fill_rect(p.data(), width, height, (width - 6 * s * count) / 2 + i * 6 * s, 27 * s, 4 * s,
                               2 * s, i == lit ? kYellow : kGrey);
        return p;
    }

    // Calls the filter until the arrows on the playing variant appear after a call without them: the
    // blink counter is then at the start of a second half.
    void align_blink()
    {
        bool before = true;
        for (int k = 0; k < 70; k++) {
            filter(0);
            bool now = has(draw(256, 224), 256, 0, 256, 7, 15, kYellow);
            if (now && !before)
                return;
            before = now;
        }
        FAIL() << "the arrows never blinked";
    }

    static bool has(const std::vector<uint32_t> &p, int32_t width, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                    uint32_t colour)
    {
        for (int32_t y = y0; y < y1; y++)
            for (int32_t x = std::max(0, x0); x < x1; x++)
                if (p[static_cast<size_t>(y) * width + x] == colour)
                    return true;
        return false;
    }
};

TEST_F(VariantSelectorDrawTest, BarOfEachVariantKindAtBothScales)
{
    // The playing variant in the first half of the blink: no arrows.
    align_blink();
    for (int k = 0; k < 16; k++)
        filter(0);
    EXPECT_EQ(draw(256, 224), expected(256, 224, 1, "ALPHA MIX", kGreen, false, "PLAYING  PROFILE 1", kGrey, 4, 1));
    press(RIGHT);  // gamma, available
    EXPECT_EQ(draw(512, 448),
              expected(512, 448, 2, "GAMMA", kWhite, true, "PROFILE 1/3  A: PLAY  B: BACK", kWhite, 4, 2));
    press(LEFT);
    press(LEFT);  // epsilon, unavailable: its message in capitals
    EXPECT_EQ(draw(256, 224), expected(256, 224, 1, "EPSILON", kWhite, true, "NEEDS THE EXPANSION", kOrange, 4, 0));
    EXPECT_EQ(draw(511, 100),
              expected(511, 100, 1, "EPSILON", kWhite, true, "NEEDS THE EXPANSION", kOrange, 4, 0))
        << "scale 2 only from 512 columns on";
}

TEST_F(VariantSelectorDrawTest, ArrowsBlinkOnlyOnThePlayingVariant)
{
    align_blink();
    for (int32_t call = 1; call <= 64; call++) {
        filter(0);
        std::vector<uint32_t> p = draw(256, 224);
        bool shown = ((16 + call) % 32) >= 16;  // 16 calls shown, 16 hidden
        EXPECT_EQ(has(p, 256, 0, 256, 7, 15, kYellow), shown) << "call " << call;
    }
    press(RIGHT);
    for (int32_t call = 0; call < 40; call++) {
        filter(0);
        EXPECT_TRUE(has(draw(256, 224), 256, 0, 256, 7, 15, kYellow)) << "call " << call;
    }
}

TEST_F(VariantSelectorDrawTest, PaddedRowsKeepTheirPadding)
{
    press(RIGHT);
    std::vector<uint32_t> p = draw(256, 60, 300);
    for (int32_t y = 0; y < 60; y++)
        for (int32_t x = 256; x < 300; x++)
            ASSERT_EQ(p[static_cast<size_t>(y) * 300 + x], kBlank) << x << "," << y;
    std::vector<uint32_t> packed = expected(256, 60, 1, "GAMMA", kWhite, true, "PROFILE 1/3  A: PLAY  B: BACK",
                                            kWhite, 4, 2);
    for (int32_t y = 0; y < 60; y++)
        for (int32_t x = 0; x < 256; x++)
            ASSERT_EQ(p[static_cast<size_t>(y) * 300 + x], packed[static_cast<size_t>(y) * 256 + x]) << x << "," << y;
}

TEST_F(VariantSelectorDrawTest, NothingDrawnWhenHiddenOrWithoutATarget)
{
    filter(0);
    wram[kGateAddress] = 0;
    filter(0);
    EXPECT_EQ(draw(256, 224), std::vector<uint32_t>(256 * 224, kBlank)) << "hidden";
    wram[kGateAddress] = kGateValue;
    filter(0);
    snes_variant_selector_draw(nullptr, 1024, 256, 224);
    EXPECT_EQ(draw(0, 224), std::vector<uint32_t>()) << "no columns";
    std::vector<uint32_t> p(256 * 4, kBlank);
    snes_variant_selector_draw(p.data(), 1024, 256, 0);
    EXPECT_EQ(p, std::vector<uint32_t>(256 * 4, kBlank)) << "no rows";
}

}  // namespace
