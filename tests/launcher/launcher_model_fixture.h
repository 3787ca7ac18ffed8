// A launcher model in a world of its own for the model's tests: a temporary folder with a working
// directory ("work") and the executable's directory ("exe", reported through the module-name seam), both
// put back afterwards with the file-fault seam; plus small file helpers.
#pragma once

#include "launcher/launcher_hash.h"
#include "launcher/launcher_model.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lmtest {

namespace fs = std::filesystem;

inline std::vector<uint8_t> pattern_bytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// The lower-case SHA-1 text of the bytes.
inline std::string sha1_hex(const uint8_t *data, size_t size)
{
    uint8_t digest[20];
    tirvoui_sha1_compute(data, size, digest);
    char text[41];
    tirvoui_sha1_hex(digest, text);
    return text;
}

inline std::string sha1_hex(const std::vector<uint8_t> &bytes)
{
    return sha1_hex(bytes.data(), bytes.size());
}

inline void write_text(const fs::path &path, const std::string &text)
{
    testsupport::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::string read_text(const fs::path &path)
{
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

class ModelInTempDirs : public testing::Test {
public:
    void SetUp() override
    {
        saved_cwd_ = fs::current_path();
        root_ = fs::canonical(dir_.path());
        work_ = root_ / "work";
        exe_dir_ = root_ / "exe";
        fs::create_directories(work_);
        fs::create_directories(exe_dir_);
        exe_ = (exe_dir_ / "voltaris").string();
        platform_paths_override_module_file_name(exe_.c_str());
        fs::current_path(work_);
        model_ = std::make_unique<LauncherModel>();
    }
    void TearDown() override
    {
        platform_files_set_faults(nullptr);
        platform_paths_override_module_file_name(nullptr);
        fs::current_path(saved_cwd_);
    }

    LauncherModel &model() { return *model_; }
    // The whole-file writes of platform_replace_file fail after `bytes` bytes from now on.
    void fail_writes_after(int64_t bytes)
    {
        PlatformFileFaults faults;
        faults.write_limit = bytes;
        platform_files_set_faults(&faults);
    }

    testsupport::TempDir dir_;
    fs::path saved_cwd_;
    fs::path root_;
    fs::path work_;
    fs::path exe_dir_;
    std::string exe_;
    std::unique_ptr<LauncherModel> model_;
};

}  // namespace lmtest
