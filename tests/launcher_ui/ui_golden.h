// Golden pictures of the launcher UI tests under Xvfb: a shot is compared with its golden within 2 per
// channel; on a mismatch the picture drawn is kept under the build tree (golden-out/) to look at or adopt.
// Needs CORVANE_UI_GOLDEN_DIR and CORVANE_UI_GOLDEN_OUT from the test's compile definitions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "launcher/launcher_gl.h"

namespace uigolden {

inline void expect_golden(const std::filesystem::path &shot, const char *name)
{
    namespace fs = std::filesystem;
    fs::path golden = fs::path(CORVANE_UI_GOLDEN_DIR) / name;
    int gw = 0, gh = 0, w = 0, h = 0;
    uint8_t *want = launcher_image_load_rgba(golden.string().c_str(), &gw, &gh);
    uint8_t *got = launcher_image_load_rgba(shot.string().c_str(), &w, &h);
    ASSERT_NE(got, nullptr) << shot;
    size_t differing = 0;
    bool same = want && gw == w && gh == h;
    for (size_t k = 0; same && k < (size_t)w * h * 4; k++)
        if (std::abs(int(want[k]) - int(got[k])) > 2)
            differing++;
    launcher_image_free(want);
    launcher_image_free(got);
    if (!same || differing > 0) {
        fs::path out = fs::path(CORVANE_UI_GOLDEN_OUT) / name;
        fs::create_directories(out.parent_path());
        fs::copy_file(shot, out, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << "differs from " << golden << " (" << differing << " channel values); drawn: " << out;
    }
}

}  // namespace uigolden
