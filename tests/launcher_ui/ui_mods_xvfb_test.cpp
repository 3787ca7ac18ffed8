// The mods view on a real window under Xvfb (Mesa OpenGL 3.3, the shipped fonts, ImGui's SDL3 and OpenGL 3
// back ends) with the fake mod provider: the whole launcher frame, a click on "Mods" where the item
// recorder found it, both pages reached through their radio buttons, and the Features page's picture
// against its golden (tests/launcher_ui/golden; a mismatch writes the picture it got under the build tree).
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_frame.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_url.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "ui_golden.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 860;
const std::string kFonts = CORVANE_TEST_FONTS_DIR;

class ModsWindow : public testsupport::LauncherViewWindow {
  protected:
    void SetUp() override
    {
        testsupport::LauncherViewWindow::SetUp();
        // Swaps in an opener that opens nothing and returns 1, so a click on a package's author
        // link during the test never reaches the platform's own opener.
        platform_url_set_opener([](void *, const char *, std::string *) { return 1; }, nullptr);
        // One whole launcher frame.
        ASSERT_EQ(open_window("mods view", kWidth, kHeight, kFonts,
                              [this] { draw_ui(model_.get(), &window_.theme(), (float)kWidth); }),
                  "");
    }
    void TearDown() override
    {
        // Drops the test opener before the base class tears down, so it does not stay installed
        // for later tests in the same process.
        platform_url_set_opener(nullptr, nullptr);
        testsupport::LauncherViewWindow::TearDown();
    }
};

using Fake = testsupport::FakeModsTable;

// Gives the fake an installed library and two packages. Only "hd" carries an author link, a
// description, a licence and the removable flag, which gives the Packages page its "Remove"
// button. It also adds three features and one failed manifest, so every part of the mods view has
// content for the golden picture.
void fill(Fake &fake)
{
    fake.install_library();
    Fake::Package p;
    p.rec = Fake::package_rec("hd", "HD Textures", "2.1");
    // snprintf truncates each string to its fixed-size field in the record, so longer text would
    // be cut rather than overflow.
    std::snprintf(p.rec.author, sizeof(p.rec.author), "Ann and Bo");
    std::snprintf(p.rec.author_links[0].name, sizeof(p.rec.author_links[0].name), "Bo");
    std::snprintf(p.rec.author_links[0].url, sizeof(p.rec.author_links[0].url), "https://bo.example/");
    // The count says how many author_links entries are filled; only entry 0 was written above.
    p.rec.author_link_count = 1;
    std::snprintf(p.rec.description, sizeof(p.rec.description), "Sharper tiles for every stage.");
    std::snprintf(p.rec.license, sizeof(p.rec.license), "MIT");
    p.rec.removable = 1;
    fake.packages.push_back(p);
    p.rec = Fake::package_rec("snd", "Remastered Sound", "1.0");
    fake.packages.push_back(p);
    Fake::Feature f;
    f.rec = Fake::feature_rec("hd", "tiles", "Sharp tiles", "Video");
    f.rec.enabled = 1;
    std::snprintf(f.rec.package_name, sizeof(f.rec.package_name), "HD Textures");
    std::snprintf(f.rec.package_version, sizeof(f.rec.package_version), "2.1");
    std::snprintf(f.rec.description, sizeof(f.rec.description), "Replaces the stage tiles with redrawn ones.");
    f.resources.push_back(Fake::resource_rec("pack", "Texture pack", 1));
    f.options.push_back(Fake::option_rec("scale", "Scale", 2, "2"));
    f.options.back().min = 1;
    f.options.back().max = 4;
    f.options.back().step = 1;
    // Matches the single option pushed above; the record's count and the options vector are kept
    // in step by hand.
    f.rec.option_count = 1;
    fake.features.push_back(f);
    // Resets the whole feature so the next features inherit none of the first one's description,
    // resource, option or enabled flag.
    f = Fake::Feature{};
    f.rec = Fake::feature_rec("snd", "music", "Orchestral music", "Audio");
    f.rec.stage = 1;
    fake.features.push_back(f);
    // Only rec is replaced here, so this feature keeps the empty resources and options left by the
    // reset above.
    f.rec = Fake::feature_rec("snd", "mix", "Stereo mix", "");
    // Set explicitly because f was last used with stage 1, and this record's stage is pinned to 0
    // regardless of what feature_rec fills in.
    f.rec.stage = 0;
    fake.features.push_back(f);
    // Value-initialised so any field not written below is zero.
    TirvoLauncherCModDiagnostic d{};
    std::snprintf(d.message, sizeof(d.message), "manifest.toml: missing name");
    std::snprintf(d.subject, sizeof(d.subject), "mods/broken.brevix");
    fake.failed.push_back(d);
}

TEST_F(ModsWindow, TheModsButtonOpensBothPages)
{
    // The fake must outlive the model, because the descriptor keeps a pointer to fake.table rather
    // than a copy of the rows.
    Fake fake;
    fill(fake);
    descriptor_ = testsupport::test_descriptor("SUPER NINTENDO", "SNES");
    descriptor_.mods = &fake.table;
    LauncherModel &m = init_model();
    // Three frames let the launcher frame lay out before the item recorder is asked where "Mods"
    // is; view 0 is the starting view.
    frames(3);
    ASSERT_EQ(m.view, 0);
    click("Mods");
    // Clicking "Mods" switches the model to view 4, where the mods view is drawn.
    ASSERT_EQ(m.view, 4);
    // One more frame draws the mods view, so its radio buttons exist before they are looked up.
    frames(1);
    ASSERT_NE(find("Installed packages"), nullptr);
    click("Installed packages");
    // mods_show_packages is 1 on the packages page and 0 on the features page; the two clicks flip
    // it both ways.
    EXPECT_EQ(m.mods_show_packages, 1);
    EXPECT_NE(find("HD Textures\n"), nullptr);
    EXPECT_NE(find("Remove"), nullptr);
    click("Features");
    EXPECT_EQ(m.mods_show_packages, 0);
    EXPECT_NE(find("Sharp tiles\n"), nullptr);
    EXPECT_NE(find("Disable all"), nullptr);

    // The mouse leaves the window so that nothing is hovered in the picture.
    SDL_WarpMouseInWindow(window_.window(), kWidth - 1, kHeight - 1);
    // Several frames let the hover state clear after the warp, so the saved picture matches the
    // golden, which was taken with nothing highlighted.
    frames(3);
    fs::path shot = dir_ / "mods_features.png";
    // Renders one frame and writes it as a PNG under the fixture's directory; the comparison below
    // reads that file.
    frame(shot.string().c_str());
    uigolden::expect_golden(shot, "mods_features.png");
}

} // namespace
