// A launcher model and the binding layer in a temporary folder that is also the working directory (the SNES
// keyboard module keeps its keybinds.ini there): every label starts as "keep", so a test sees which labels
// an operation wrote, and both SNES keyboard players start from their default keys.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bindings/keybinds.h"
#include "bindings/launcher_binds.h"
#include "launcher/launcher_input_sources.h"
#include "platform/platform_files.h"
#include "support/test_support.h"

namespace bindtest {

namespace fs = std::filesystem;

class BindsInTempDir : public testing::Test {
protected:
    void SetUp() override
    {
        saved_cwd_ = fs::current_path();
        root_ = fs::canonical(dir_.path());
        fs::current_path(root_);
        model_ = std::make_unique<LauncherModel>();
        for (int p = 0; p < kLauncherMaxPlayers; p++) {
            for (int row = 0; row < kLauncherMaxBindRows; row++) {
                std::strcpy(model_->key_labels[p][row], "keep");
                std::strcpy(model_->key_labels_alt[p][row], "keep");
                std::strcpy(model_->pad_labels[p][row], "keep");
            }
        }
        for (int key = 0; key < kLauncherCameraKeys; key++)
            std::strcpy(model_->camera_labels[key], "keep");
        tirvoui_keybinds_reset_player(1);
        tirvoui_keybinds_reset_player(2);
    }
    void TearDown() override
    {
        platform_files_set_faults(nullptr);
        launcher_binds_keep_config_path(nullptr);
        launcher_binds_keep_keybinds_path(nullptr);
        fs::current_path(saved_cwd_);
    }

    LauncherModel &m() { return *model_; }
    std::string path(const char *name) const { return (root_ / name).string(); }
    std::string read(const char *name) const { return testsupport::read_text(root_ / name); }
    void write(const char *name, const std::string &text) const { testsupport::write_text(root_ / name, text); }
    // Loads the bindings of the profile with config.ini here and the binding file `file` here (null: none).
    void load(const SystemProfile *profile, const char *file = nullptr)
    {
        model_->profile = profile;
        const std::string binding = file ? path(file) : std::string();
        launcher_binds_load(model_.get(), path("config.ini").c_str(), file ? binding.c_str() : nullptr);
    }
    // Player index's pad, as a pick in the source list leaves it.
    void on_pad(int32_t index, const char *guid, const char *name = "Pad", int32_t instance = 0)
    {
        launcher_model_set_source(model_.get(), index, kLauncherSourceGamepad, instance, name, guid);
    }

    testsupport::TempDir dir_;
    fs::path saved_cwd_;
    fs::path root_;
    std::unique_ptr<LauncherModel> model_;
};

}  // namespace bindtest
