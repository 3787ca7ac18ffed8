// ROM loading and resolution against real files in a temporary directory, with a scripted open-file
// dialog and a recording message box in place of the real ones.
#include "host/rom_image_verify.h"

#include "console/cart.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"
#include "runtime/crc32.h"
#include "runtime/sha256.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Fills a buffer with byte i*31 + seed + (i >> 9), truncated to 8 bits, so different seeds give
// images with different digests. For seed 1: i = 0 gives 1, and i = 512 gives 15874 mod 256 = 2.
// The i >> 9 term shifts the pattern in each 512-byte block.
std::vector<uint8_t> pattern_bytes(size_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++)
        v[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 9));
    return v;
}

// Builds the 64 lowercase hex digits of a 32-byte digest, the form the expected log and box texts
// use. Each snprintf writes two digits and a terminator, which the next call overwrites; the last
// terminator lands at out[64].
std::string hex(const uint8_t d[32])
{
    char out[65];
    for (int i = 0; i < 32; i++)
        snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

// The scripted dialog answers from a queue (an empty string is a cancel; an empty queue cancels too), the
// box records every warning, and a box with buttons is recorded and answered from its own queue (an empty
// queue answers -1: no box could be shown).
struct Script {
    // Paths handed out by scripted_open, front first; an empty entry stands for a cancelled
    // dialog.
    std::deque<std::string> answers;
    // Counted on every call, cancels included, so tests can prove no dialog was opened at all.
    int dialog_calls = 0;
    std::string dialog_title;
    std::vector<std::string> filters;
    std::vector<std::string> boxes;  // "title|text"
    // Button indexes returned by scripted_choose, front first; in the run-or-stop box 0 runs and 1
    // stops.
    std::deque<int> choices;
    std::vector<std::string> asked;  // "title|text|button,button"
};

// Records the title and each filter as "name=pattern", replacing the previous call's filters. The
// call is counted before the queue is looked at, so a cancel still counts. Returns 0 for a cancel,
// or 1 after copying the path into out, cut to size.
int scripted_open(void *context, const char *title, const PlatformFileFilter *filters, int count, char *out,
                  size_t size)
{
    Script *s = static_cast<Script *>(context);
    s->dialog_calls++;
    s->dialog_title = title;
    s->filters.clear();
    for (int i = 0; i < count; i++)
        s->filters.push_back(std::string(filters[i].name) + "=" + filters[i].pattern);
    if (s->answers.empty())
        return 0;
    std::string answer = s->answers.front();
    s->answers.pop_front();
    if (answer.empty())
        return 0;
    snprintf(out, size, "%s", answer.c_str());
    return 1;
}

// Every plain box the resolvers show must be a warning; the record keeps title and text apart with
// '|'.
void scripted_box(void *context, PlatformMessageBoxKind kind, const char *title, const char *text)
{
    EXPECT_EQ(kind, kPlatformMessageBoxWarning);
    static_cast<Script *>(context)->boxes.push_back(std::string(title) + "|" + text);
}

// Records the box with its buttons joined by commas, in the form run_or_stop_box builds. Returns
// the next queued index, or -1 when the queue is empty, which the resolvers treat as "no box could
// be shown".
int scripted_choose(void *context, PlatformMessageBoxKind kind, const char *title, const char *text,
                    const char *const *buttons, int count)
{
    EXPECT_EQ(kind, kPlatformMessageBoxWarning);
    Script *s = static_cast<Script *>(context);
    std::string record = std::string(title) + "|" + text + "|";
    for (int i = 0; i < count; i++)
        record += std::string(i ? "," : "") + buttons[i];
    s->asked.push_back(record);
    if (s->choices.empty())
        return -1;
    int answer = s->choices.front();
    s->choices.pop_front();
    return answer;
}

// Each test runs with the working directory and the executable's directory both set to a fresh
// temporary directory. Relative names such as "good.sfc" therefore resolve there, and rom.cfg is
// written there. The scripted dialogs write into script_, which tests reset by plain assignment.
class RomResolution : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved before changing so TearDown can return; later tests would otherwise run inside a
        // directory that no longer exists.
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        // Canonical form, so the strings built by path() compare equal to the absolute paths the
        // resolvers print, even when the temporary directory is reached through a link.
        root_ = fs::canonical(dir_.path()).string();
        // rom.cfg lives beside the executable: make the temporary directory the executable's.
        exe_ = root_ + "/voltaris";
        platform_paths_override_module_file_name(exe_.c_str());
        // The context is &script_, so reassigning script_ in a test changes what the callbacks see
        // without installing the script again.
        PlatformDialogScript script = {scripted_open, scripted_box, &script_};
        script.choose = scripted_choose;
        platform_dialogs_set_script(&script);
        // Both images are 0x8000 = 32768 bytes; 32768 % 1024 = 0, so no copier header is dropped
        // and a file's digest is the digest of its image.
        good_ = pattern_bytes(0x8000, 1);
        bad_ = pattern_bytes(0x8000, 2);
        testsupport::write_file(dir_ / "good.sfc", good_);
        testsupport::write_file(dir_ / "bad.sfc", bad_);
        testsupport::write_file(dir_ / "other.sfc", pattern_bytes(0x8000, 3));
        sha256_compute(good_.data(), good_.size(), good_sha_);
        sha256_compute(bad_.data(), bad_.size(), bad_sha_);
    }
    void TearDown() override
    {
        platform_dialogs_set_script(nullptr);
        platform_paths_override_module_file_name(nullptr);
        fs::current_path(saved_cwd_);
    }
    std::string path(const char *name) const { return root_ + "/" + name; }
    std::string rom_cfg() const
    {
        std::vector<uint8_t> b = testsupport::read_file(dir_ / "rom.cfg");
        return std::string(b.begin(), b.end());
    }

    struct Run {
        int result;
        std::string out_path, out, err;
    };
    // The buffer starts as "junk", so the tests can see whether a resolver cleared it or wrote a
    // path. Stdout and stderr are captured around the single call and released before any
    // assertion runs.
    template <typename F>
    Run run(F resolver)
    {
        char buf[1024] = "junk";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int r = resolver(buf);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        return {r, buf, out, err};
    }
    // The argv pointers point into args, which lives until run returns. The list ends in nullptr
    // like main's argv, and argc excludes that terminator.
    Run run_sha(std::vector<std::string> args, const uint8_t *expected)
    {
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return run([&](char *buf) {
            return corvane_launcher_resolve_rom_sha256(static_cast<int>(args.size()), argv.data(), buf, 1024,
                                                       expected);
        });
    }

    // The expected digest is always good_sha_; only the digest that was found varies.
    std::string sha_details(const uint8_t *got) const
    {
        return "ROM SHA-256 mismatch.\n\nExpected:\n" + hex(good_sha_) + "\n\nGot:\n" + hex(got);
    }
    // The "Wrong ROM|" prefix is 10 characters, which is why the log check strips it with
    // substr(10).
    std::string sha_box(const uint8_t *got) const
    {
        return "Wrong ROM|" + sha_details(got) + "\n\nPlease select the correct ROM file.";
    }
    // The box a command-line image of another game gets: what happens next, and the way out.
    std::string run_or_stop_box(const std::string &image) const
    {
        // Buttons are listed in order, so a choice of 0 means run in the interpreter and 1 means
        // stop.
        return "Wrong ROM|" + image +
               "\nis not the image of the game this build was made for.\n\nIt can still run without the game's "
               "translated routines,\nin the interpreter alone: it may run slower, and its battery\nsave and save "
               "states are kept apart from the game's.\n\nRun it in the interpreter, or stop?|"
               "Run in the interpreter,Stop";
    }

    testsupport::TempDir dir_;
    fs::path saved_cwd_;
    std::string root_, exe_;
    Script script_;
    std::vector<uint8_t> good_, bad_;
    uint8_t good_sha_[32], bad_sha_[32];
};

// A file whose size mod 1024 is 512 loses its first 512 bytes. 2097664 = 2097152 + 512 and 1536
// mod 1024 = 512, so both are cut. 512 bytes cut down to an empty image that still loads. 2097152
// and 1000 are kept whole.
TEST_F(RomResolution, CopierHeaderIsDroppedAtSizeMod1024Of512)
{
    struct Case {
        size_t size;
        uint32_t skipped;
    } cases[] = {{2097664, 512}, {2097152, 0}, {1536, 512}, {512, 512}, {1000, 0}};
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = pattern_bytes(c.size, 9);
        testsupport::write_file(dir_ / "img.sfc", bytes);
        RomImage image;
        ASSERT_EQ(rom_image_load("img.sfc", &image), 1) << c.size;
        EXPECT_EQ(image.size, c.size - c.skipped);
        // data points into the allocation past the header, so the allocation, not data, is what
        // gets freed.
        EXPECT_EQ(image.data, static_cast<const uint8_t *>(image.allocation) + c.skipped);
        EXPECT_EQ(crc32_compute(image.data, image.size), crc32_compute(bytes.data() + c.skipped, c.size - c.skipped));
        free(image.allocation);
    }
}

// A missing file fails with a message. An empty file fails silently, and both verifiers count it
// as a mismatch without showing a box.
TEST_F(RomResolution, LoadFailures)
{
    RomImage image;
    testing::internal::CaptureStderr();
    EXPECT_EQ(rom_image_load("missing.sfc", &image), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Cannot open 'missing.sfc'\n");
    // On failure nothing is left allocated, so the caller has nothing to free.
    EXPECT_EQ(image.allocation, nullptr);

    testsupport::write_file(dir_ / "empty.sfc", {});
    testing::internal::CaptureStderr();
    EXPECT_EQ(rom_image_load("empty.sfc", &image), 0);  // silently
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // ...and counts as a mismatch.
    EXPECT_EQ(corvane_rom_verify_sha256("empty.sfc", good_sha_), 0);
    EXPECT_EQ(corvane_rom_verify_crc32("empty.sfc", 0x12345678), 0);
    EXPECT_TRUE(script_.boxes.empty());
}

TEST_F(RomResolution, FilesLargerThanAnyCartridgeAreRefused)
{
    // Exactly kCartMaxFileSize bytes loads; the 512 dropped bytes bring it to kCartMaxImageSize.
    std::vector<uint8_t> at_cap(kCartMaxFileSize, 0x5A);
    testsupport::write_file(dir_ / "cap.sfc", at_cap);
    RomImage image;
    ASSERT_EQ(rom_image_load("cap.sfc", &image), 1);
    EXPECT_EQ(image.size, kCartMaxImageSize);  // the copier header of the largest file is dropped
    free(image.allocation);

    // One byte past the limit is refused before anything is allocated.
    at_cap.push_back(0);
    testsupport::write_file(dir_ / "over.sfc", at_cap);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rom_image_load("over.sfc", &image), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Launcher] 'over.sfc' is too large for a cartridge image (more than 16777728 bytes)\n");
    EXPECT_EQ(image.allocation, nullptr);
}

// A null SHA-256 or a CRC of 0 skips the check. A mismatch shows one "Wrong ROM" box and logs the
// same text without the title.
TEST_F(RomResolution, VerifyFunctionsAndTheirBoxes)
{
    EXPECT_EQ(corvane_rom_verify_sha256("bad.sfc", nullptr), 1);  // no check
    EXPECT_EQ(corvane_rom_verify_sha256("good.sfc", good_sha_), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_rom_verify_sha256("bad.sfc", good_sha_), 0);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(script_.boxes.size(), 1u);
    EXPECT_EQ(script_.boxes[0], sha_box(bad_sha_));
    EXPECT_EQ(err, "[Launcher] " + sha_box(bad_sha_).substr(10) + "\n");

    uint32_t good_crc = crc32_compute(good_.data(), good_.size());
    uint32_t bad_crc = crc32_compute(bad_.data(), bad_.size());
    EXPECT_EQ(corvane_rom_verify_crc32("bad.sfc", 0), 1);
    EXPECT_EQ(corvane_rom_verify_crc32("good.sfc", good_crc), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_rom_verify_crc32("bad.sfc", good_crc), 0);
    // Captured only to keep the log quiet; this mismatch is checked through its box.
    testing::internal::GetCapturedStderr();
    char want[256];
    snprintf(want, sizeof want,
             "Wrong ROM|ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.",
             good_crc, bad_crc);
    ASSERT_EQ(script_.boxes.size(), 2u);
    EXPECT_EQ(script_.boxes[1], want);

    // The first entry matches neither file, so good.sfc is found only through the second entry.
    const uint8_t list[2][32] = {};
    uint8_t digests[2][32];
    memcpy(digests[0], list[0], 32);
    memcpy(digests[1], good_sha_, 32);
    EXPECT_EQ(corvane_rom_match_sha256("good.sfc", digests, 2), 1);
    testing::internal::CaptureStderr();
    // A readable file matching no listed digest gives -1 with its own digest in the log, and no
    // box.
    EXPECT_EQ(corvane_rom_match_sha256("bad.sfc", digests, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Launcher] ROM SHA-256 " + hex(bad_sha_) + " matches no known hash.\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_rom_match_sha256("missing.sfc", digests, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Cannot open 'missing.sfc'\n");
}

// The start-up check of the loaded bytes compares the image proper, copier header dropped, quietly.
TEST_F(RomResolution, BytesMatchTheDigestWithoutTheCopierHeader)
{
    // 512 + 32768 = 33280, and 33280 mod 1024 = 512, so the check drops the 0xEE header and
    // digests the image proper.
    std::vector<uint8_t> headed(512, 0xEE);
    headed.insert(headed.end(), good_.begin(), good_.end());
    ASSERT_EQ(headed.size() % 1024, 512u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(corvane_rom_bytes_match_sha256(good_.data(), good_.size(), good_sha_), 1);
    EXPECT_EQ(corvane_rom_bytes_match_sha256(headed.data(), headed.size(), good_sha_), 1);
    EXPECT_EQ(corvane_rom_bytes_match_sha256(bad_.data(), bad_.size(), good_sha_), 0);
    EXPECT_EQ(corvane_rom_bytes_match_sha256(bad_.data(), bad_.size(), nullptr), 1);  // no identity: no check
    // No bytes at all count as a mismatch when a digest is expected.
    EXPECT_EQ(corvane_rom_bytes_match_sha256(nullptr, 0, good_sha_), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(script_.boxes.empty());
}

// Only the first line counts: trailing CR and LF are trimmed and inner spaces kept. A file whose
// first line is empty yields 0 even when a later line names a file.
TEST_F(RomResolution, RomCfgTrimmingAndLocation)
{
    struct Case {
        std::string content;
        int ok;
        std::string entry;
    } cases[] = {
        {"/roms/game.sfc\r\n", 1, "/roms/game.sfc"},
        {"/roms/game.sfc\n\r\n", 1, "/roms/game.sfc"},
        {"/roms/a b.sfc", 1, "/roms/a b.sfc"},
        {"\r\n", 0, ""},
        {"", 0, ""},
        {"\n/roms/second-line.sfc\n", 0, ""},
    };
    for (const Case &c : cases) {
        testsupport::write_file(dir_ / "rom.cfg", std::vector<uint8_t>(c.content.begin(), c.content.end()));
        char buf[64] = "junk";
        // On failure the buffer is emptied, not left as "junk".
        EXPECT_EQ(corvane_rom_cache_read(buf, sizeof buf), c.ok) << c.content;
        EXPECT_EQ(std::string(buf), c.entry) << c.content;
    }
    fs::remove(dir_ / "rom.cfg");
    char buf[64] = "junk";
    EXPECT_EQ(corvane_rom_cache_read(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");

    // Empty or null names are refused without creating rom.cfg.
    EXPECT_EQ(corvane_rom_cache_write(""), 0);
    EXPECT_EQ(corvane_rom_cache_write(nullptr), 0);
    EXPECT_FALSE(fs::exists(dir_ / "rom.cfg"));
    EXPECT_EQ(corvane_rom_cache_write("/x/y.sfc"), 1);
    // The entry is written with one trailing newline.
    EXPECT_EQ(rom_cfg(), "/x/y.sfc\n");

    // Without an executable directory rom.cfg is kept in the working directory.
    testsupport::TempDir other;
    // A module name without a directory part sends rom.cfg to the working directory.
    fs::current_path(other.path());
    platform_paths_override_module_file_name("voltaris");
    EXPECT_EQ(corvane_rom_cache_write("/z.sfc"), 1);
    // Seven bytes: the six of "/z.sfc" plus the newline.
    EXPECT_EQ(testsupport::read_file(other / "rom.cfg").size(), 7u);
    // Back to the fixture's directory before the other directory goes out of scope.
    fs::current_path(dir_.path());
}

// rom.cfg remembers the player's pick: a write that stops short or is not committed keeps the one before.
TEST_F(RomResolution, AFailedRomCfgWriteKeepsTheOldEntry)
{
    // Each of the three fault settings must make the write report 0. The old entry and the exact
    // set of file names must remain, so no partial or extra file is left behind.
    ASSERT_EQ(corvane_rom_cache_write("/roms/first.sfc"), 1);
    const std::vector<std::string> before = testsupport::file_names(dir_.path());
    PlatformFileFaults cases[] = {{0, false, false}, {5, false, false}, {-1, true, false}};
    for (const PlatformFileFaults &faults : cases) {
        platform_files_set_faults(&faults);
        EXPECT_EQ(corvane_rom_cache_write("/roms/a much longer second name.sfc"), 0);
        // Faults are cleared before reading back, so the check reads the file normally.
        platform_files_set_faults(nullptr);
        EXPECT_EQ(rom_cfg(), "/roms/first.sfc\n") << faults.write_limit;
        EXPECT_EQ(testsupport::file_names(dir_.path()), before);
    }
    char buf[64];
    EXPECT_EQ(corvane_rom_cache_read(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/roms/first.sfc");
}

TEST_F(RomResolution, PickerUsesTheTitleAndFilters)
{
    // One answer only: the second picker call finds the queue empty and counts as a cancel.
    script_.answers = {path("good.sfc")};
    char buf[1024];
    EXPECT_EQ(corvane_pick_rom_file(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), path("good.sfc"));
    EXPECT_EQ(script_.dialog_title, "Select SNES ROM");
    EXPECT_EQ(script_.filters,
              (std::vector<std::string>{"SNES ROMs (*.sfc;*.smc)=*.sfc;*.smc", "All Files (*.*)=*.*"}));
    EXPECT_EQ(corvane_pick_rom_file(buf, sizeof buf), 0);  // cancelled
    EXPECT_STREQ(buf, "");
}

TEST_F(RomResolution, WithoutADialogServiceThePickerAndTheResolverSaySo)
{
    // The test programs run SDL's dummy video driver: the real service answers "no dialog service" at once.
    platform_dialogs_set_script(nullptr);
    char buf[64] = "junk";
    // With no dialog service the picker returns -1, not the 0 of a cancel, and still empties the
    // buffer.
    EXPECT_EQ(corvane_pick_rom_file(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    platform_message_box(kPlatformMessageBoxWarning, "Wrong ROM", "not shown");
    // No command-line ROM and no rom.cfg, so a dialog is needed. The resolver fails, sets the
    // no-dialog flag, and logs that reason instead of the cancel message.
    Run r = run_sha({"game"}, good_sha_);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(corvane_rom_resolution_no_dialog(), 1);
    EXPECT_NE(r.err.find("[Launcher] No file dialog service is available to choose a ROM"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("No ROM selected"), std::string::npos) << r.err;
}

// A command-line ROM that does not open is no image of another game: each resolver says which file and
// why, compares nothing, runs nothing, asks nothing and remembers nothing.
TEST_F(RomResolution, ACommandLineRomThatDoesNotOpenEndsTheResolution)
{
    uint8_t digests[1][32];
    memcpy(digests[0], good_sha_, 32);
    const uint32_t good_crc = crc32_compute(good_.data(), good_.size());
    // A directory with a ROM-like name, so opening it fails with EISDIR rather than ENOENT.
    fs::create_directories(dir_ / "folder.sfc");
    struct Case {
        const char *file;
        const char *reason;
    } files[] = {{"missing.sfc", "No such file or directory"}, {"folder.sfc", "Is a directory"}};
    for (const Case &f : files) {
        std::string arg0 = "game", arg1 = f.file;
        char *argv[] = {arg0.data(), arg1.data(), nullptr};
        // All three resolvers must fail the same way on the same file before any digest is
        // computed.
        const std::function<int(char *)> resolvers[] = {
            [&](char *buf) { return corvane_launcher_resolve_rom_sha256(2, argv, buf, 1024, good_sha_); },
            [&](char *buf) { return corvane_launcher_resolve_rom(2, argv, buf, 1024, good_crc); },
            [&](char *buf) { return corvane_launcher_resolve_rom_sha256_multi(2, argv, buf, 1024, digests, 1); },
        };
        for (const auto &resolver : resolvers) {
            // Reset per resolver, so each one is checked for asking, boxing and dialogs on its
            // own.
            script_ = Script{};
            Run r = run(resolver);
            EXPECT_EQ(r.result, 0) << f.file;
            EXPECT_EQ(r.out_path, "");
            EXPECT_EQ(r.err, "[Launcher] Cannot open the game file '" + path(f.file) + "': " + f.reason + "\n");
            // The open error holds the errno value of the failed open.
            EXPECT_EQ(corvane_rom_resolution_open_error(), f.file == std::string("missing.sfc") ? ENOENT : EISDIR);
            EXPECT_EQ(corvane_rom_resolution_stopped(), 0);
            EXPECT_TRUE(script_.asked.empty());
            EXPECT_TRUE(script_.boxes.empty());
            EXPECT_EQ(script_.dialog_calls, 0);
            EXPECT_FALSE(fs::exists(dir_ / "rom.cfg"));
        }
    }
    // A readable one afterwards: the error is forgotten.
    Run r = run_sha({"game", "good.sfc"}, good_sha_);
    EXPECT_EQ(r.result, 1);
    // A later readable file clears the recorded error back to 0.
    EXPECT_EQ(corvane_rom_resolution_open_error(), 0);
}

TEST_F(RomResolution, WrongWrongCancel)
{
    // Two wrong picks and a cancel: three dialogs, one box for each wrong file, and nothing
    // remembered.
    script_.answers = {path("bad.sfc"), path("other.sfc"), ""};
    Run r = run_sha({"game"}, good_sha_);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out_path, "");
    EXPECT_EQ(script_.dialog_calls, 3);
    EXPECT_EQ(script_.boxes.size(), 2u);
    EXPECT_EQ(script_.boxes[0], sha_box(bad_sha_));
    EXPECT_NE(r.err.find("[Launcher] ROM SHA-256 mismatch."), std::string::npos);
    const std::string last = "[Launcher] No ROM selected - exiting.\n";
    // Guards the substr below, which would throw if the log were shorter than the line.
    ASSERT_GE(r.err.size(), last.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_ / "rom.cfg"));
}

TEST_F(RomResolution, WrongThenRightIsTakenAndRemembered)
{
    // A wrong pick gets a box, a right one is accepted and written to rom.cfg. The second run then
    // reads rom.cfg and opens no dialog.
    script_.answers = {path("bad.sfc"), path("good.sfc")};
    Run r = run_sha({"game"}, good_sha_);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out_path, path("good.sfc"));
    EXPECT_EQ(r.out, "[Launcher] ROM: " + path("good.sfc") + "\n");
    EXPECT_EQ(script_.boxes.size(), 1u);
    EXPECT_EQ(rom_cfg(), path("good.sfc") + "\n");

    // The next run takes the remembered ROM without a dialog.
    script_ = Script{};
    r = run_sha({"game"}, good_sha_);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out_path, path("good.sfc"));
    EXPECT_EQ(script_.dialog_calls, 0);
}

TEST_F(RomResolution, MismatchingCommandLineRomIsUsedThenRejectedFromRomCfg)
{
    // The extra arguments before the file, including an empty one, do not stop bad.sfc from being
    // taken. With no queued choice the box answers -1, so the image runs and, with no rom.cfg yet,
    // is remembered.
    Run r = run_sha({"game", "-x", "", "bad.sfc"}, good_sha_);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out_path, path("bad.sfc"));  // made absolute
    EXPECT_EQ(script_.asked, std::vector<std::string>{run_or_stop_box(path("bad.sfc"))});
    EXPECT_TRUE(script_.boxes.empty());
    // The terminal keeps both digests.
    EXPECT_NE(r.err.find("[Launcher] " + sha_details(bad_sha_) + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[Launcher] Warning: SHA-256 mismatch for '" + path("bad.sfc") + "' - continuing anyway\n"),
              std::string::npos);
    EXPECT_EQ(r.out, "[Launcher] ROM: " + path("bad.sfc") + "\n");
    EXPECT_EQ(rom_cfg(), path("bad.sfc") + "\n");
    EXPECT_EQ(script_.dialog_calls, 0);
    EXPECT_EQ(corvane_rom_resolution_stopped(), 0);

    // Without a command-line ROM, the remembered mismatching entry gets the "select another file"
    // box. The dialog finds an empty queue and cancels, which is not counted as a stop.
    r = run_sha({"game"}, good_sha_);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(script_.boxes.size(), 1u);  // the rom.cfg entry got the box that asks for another file
    EXPECT_EQ(script_.dialog_calls, 1);
    EXPECT_NE(r.err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos);
    EXPECT_EQ(corvane_rom_resolution_stopped(), 0) << "a cancelled dialog is no stop";
}

// A command-line image of another game, for each answer to its box and each state of rom.cfg: stopping
// ends the resolution with nothing written; running it never replaces a rom.cfg that names the game.
TEST_F(RomResolution, CommandLineImageOfAnotherGameRunsOrStopsAndNeverDisplacesTheGame)
{
    // Three answers times four rom.cfg states gives twelve runs, each starting from a removed
    // rom.cfg.
    enum Cfg { kNone, kNamesTheGame, kNamesAMissingFile, kNamesAnotherImage };
    const char *const kCfgNames[] = {"none", "the game", "a missing file", "another image"};
    struct Answer {
        int choice;  // -1: no box could be shown
        bool runs;
    } answers[] = {{0, true}, {-1, true}, {1, false}};
    for (const Answer &a : answers) {
        for (Cfg cfg : {kNone, kNamesTheGame, kNamesAMissingFile, kNamesAnotherImage}) {
            SCOPED_TRACE(std::string("answer ") + std::to_string(a.choice) + ", rom.cfg " + kCfgNames[cfg]);
            script_ = Script{};
            fs::remove(dir_ / "rom.cfg");
            const std::string before = cfg == kNone               ? ""
                                       : cfg == kNamesTheGame      ? path("good.sfc") + "\n"
                                       : cfg == kNamesAMissingFile ? path("gone.sfc") + "\n"
                                                                   : path("other.sfc") + "\n";
            if (cfg != kNone)
                testsupport::write_text(dir_ / "rom.cfg", before);
            if (a.choice >= 0)
                script_.choices = {a.choice};
            Run r = run_sha({"game", "bad.sfc"}, good_sha_);
            EXPECT_EQ(script_.asked, std::vector<std::string>{run_or_stop_box(path("bad.sfc"))});
            EXPECT_EQ(r.result, a.runs ? 1 : 0);
            EXPECT_EQ(corvane_rom_resolution_stopped(), a.runs ? 0 : 1);
            EXPECT_EQ(r.out_path, a.runs ? path("bad.sfc") : "");
            // Stopping leaves rom.cfg as it was, including absent. Running replaces it unless it
            // already names the game.
            const bool kept = !a.runs || cfg == kNamesTheGame;
            EXPECT_EQ(rom_cfg(), kept ? before : path("bad.sfc") + "\n");
            EXPECT_EQ(r.err.find("[Launcher] Stopped: '" + path("bad.sfc") + "' is not the game's image.\n") !=
                          std::string::npos,
                      !a.runs)
                << r.err;
            // Logged only when running leaves a rom.cfg that names the game in place.
            EXPECT_EQ(r.err.find("[Launcher] rom.cfg keeps the game's image " + path("good.sfc") + "; " +
                                 path("bad.sfc") + " is not remembered.\n") != std::string::npos,
                      a.runs && cfg == kNamesTheGame)
                << r.err;
            EXPECT_EQ(script_.dialog_calls, 0);
        }
    }
    // The game's own image named on the command line asks nothing and is remembered as ever.
    script_ = Script{};
    // The matching image asks nothing and is written to rom.cfg.
    Run r = run_sha({"game", "good.sfc"}, good_sha_);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(script_.asked.empty());
    EXPECT_EQ(rom_cfg(), path("good.sfc") + "\n");
}

TEST_F(RomResolution, NoExpectedDigestAcceptsAnyRomCfgEntry)
{
    // With no expected digest the entry is returned as written, even though /gone.sfc does not
    // exist, and no box appears.
    testsupport::write_file(dir_ / "rom.cfg", {'/', 'g', 'o', 'n', 'e', '.', 's', 'f', 'c', '\n'});
    Run r = run_sha({"game"}, nullptr);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out_path, "/gone.sfc");
    EXPECT_TRUE(script_.boxes.empty());
}

// First run: the box answers -1, so bad.sfc runs and goes into rom.cfg. Second run, without an
// argument: the rom.cfg entry is rejected with a box, the picked bad.sfc gets a second box, and
// good.sfc is then taken. That makes two dialogs and two boxes in all.
TEST_F(RomResolution, CrcResolver)
{
    uint32_t good_crc = crc32_compute(good_.data(), good_.size());
    std::string arg0 = "game", arg1 = "bad.sfc";
    char *argv[] = {arg0.data(), arg1.data(), nullptr};
    Run r = run([&](char *buf) { return corvane_launcher_resolve_rom(2, argv, buf, 1024, good_crc); });
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(r.err.find("[Launcher] Warning: CRC mismatch for '" + path("bad.sfc") + "' - continuing anyway\n"),
              std::string::npos);
    EXPECT_EQ(script_.asked, std::vector<std::string>{run_or_stop_box(path("bad.sfc"))});
    script_.answers = {path("bad.sfc"), path("good.sfc")};
    r = run([&](char *buf) { return corvane_launcher_resolve_rom(1, argv, buf, 1024, good_crc); });
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out_path, path("good.sfc"));
    EXPECT_EQ(script_.dialog_calls, 2);  // rom.cfg named bad.sfc: rejected, then bad and good picked
    EXPECT_EQ(script_.boxes.size(), 2u);
    // Stopped at the box: nothing resolved, and the game stays in rom.cfg.
    script_.choices = {1};
    r = run([&](char *buf) { return corvane_launcher_resolve_rom(2, argv, buf, 1024, good_crc); });
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(corvane_rom_resolution_stopped(), 1);
    EXPECT_EQ(rom_cfg(), path("good.sfc") + "\n");
}

// An unreadable rom.cfg entry and an unreadable pick only lead to another pick. A readable image
// matching no digest is loaded with a warning, and no box is shown at any step; the exact order of
// log lines is checked.
TEST_F(RomResolution, MultiDigestResolverTakesReadableFilesAndOnlyWarns)
{
    uint8_t digests[1][32];
    memcpy(digests[0], good_sha_, 32);
    testsupport::write_file(dir_ / "rom.cfg", {'n', 'o', 'p', 'e', '\n'});
    script_.answers = {path("missing.sfc"), path("bad.sfc")};
    std::string arg0 = "game";
    char *argv[] = {arg0.data(), nullptr};
    Run r = run([&](char *buf) { return corvane_launcher_resolve_rom_sha256_multi(1, argv, buf, 1024, digests, 1); });
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out_path, path("bad.sfc"));
    EXPECT_EQ(r.err, "[Launcher] 'nope' is not readable - pick again.\n"
                     "[Launcher] '" + path("missing.sfc") + "' is not readable - pick again.\n"
                     "[Launcher] ROM SHA-256 " + hex(bad_sha_) + " matches no known hash.\n"
                     "[Launcher] Warning: '" + path("bad.sfc") +
                         "' is not a recognized ROM for this build - loading anyway; the game may misbehave.\n");
    EXPECT_TRUE(script_.boxes.empty());
}

}  // namespace
