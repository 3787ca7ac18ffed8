// Platform dialogs without a person: the real services under SDL's dummy video driver (every dialog answers
// "no dialog service" at once), where the availability answer looks for a desktop service (a session bus
// or the zenity helper on PATH), and what the script seam does with older scripts and answers that do not
// fit.
#include "platform/platform_dialogs.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/scoped_env.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(PlatformDialogs, WithoutAScreenNoDialogCanAppear)
{
    // The test programs run SDL's dummy video driver: every real dialog answers at once.
    platform_dialogs_set_script(nullptr);
    EXPECT_EQ(platform_dialogs_available(), 0);
    const PlatformFileFilter filter = {"SNES ROMs", "*.sfc"};
    char out[64] = "junk";
    EXPECT_EQ(platform_open_file_dialog("Open", &filter, 1, out, sizeof(out)), kPlatformDialogNoService);
    EXPECT_STREQ(out, "");
    snprintf(out, sizeof(out), "junk");
    EXPECT_EQ(platform_save_file_dialog("Save", &filter, 1, out, sizeof(out)), kPlatformDialogNoService);
    EXPECT_STREQ(out, "");
    snprintf(out, sizeof(out), "junk");
    EXPECT_EQ(platform_open_folder_dialog("Folder", out, sizeof(out)), kPlatformDialogNoService);
    EXPECT_STREQ(out, "");
    // A missing output is a plain cancel, whatever the service.
    EXPECT_EQ(platform_open_file_dialog("Open", &filter, 1, nullptr, 8), kPlatformDialogCancelled);
    EXPECT_EQ(platform_open_folder_dialog("Folder", out, 0), kPlatformDialogCancelled);
    platform_message_box(kPlatformMessageBoxWarning, "Nobody", "sees this");

    // The same once SDL's video runs on the dummy driver.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    EXPECT_EQ(platform_dialogs_available(), 0);
    EXPECT_EQ(platform_open_file_dialog("Open", nullptr, 0, out, sizeof(out)), kPlatformDialogNoService);
    SDL_Quit();
}

// A unix socket file, as a session bus leaves in the user's runtime folder.
bool make_socket(const fs::path &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) {
        close(fd);
        return false;
    }
    memcpy(address.sun_path, text.c_str(), text.size() + 1);
    bool made = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    close(fd);
    return made;
}

TEST(PlatformDialogs, OnADesktopAvailabilityLooksForABusOrTheHelper)
{
    testsupport::TempDir dir;
    fs::create_directories(dir / "bin_with_helper");
    fs::create_directories(dir / "bin_with_text");
    fs::create_directories(dir / "bin_empty");
    fs::create_directories(dir / "run_with_bus");
    fs::create_directories(dir / "run_plain");
    testsupport::write_file(dir / "bin_with_helper" / "zenity", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    fs::permissions(dir / "bin_with_helper" / "zenity", fs::perms::owner_all);
    testsupport::write_file(dir / "bin_with_text" / "zenity", {'x'});
    fs::permissions(dir / "bin_with_text" / "zenity", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(dir / "bin_with_folder" / "zenity");
    testsupport::write_file(dir / "run_plain" / "bus", {'x'});  // a plain file is no bus
    ASSERT_TRUE(make_socket(dir / "run_with_bus" / "bus"));

    const std::string helper = (dir / "bin_with_helper").string();
    const std::string text_only = (dir / "bin_with_text").string();
    const std::string folder_only = (dir / "bin_with_folder").string();
    const std::string empty = (dir / "bin_empty").string();
    const std::string run_bus = (dir / "run_with_bus").string();
    const std::string run_plain = (dir / "run_plain").string();
    const std::string helper_later = empty + ":" + text_only + ":" + helper;
    struct Case {
        const char *what;
        const char *path;
        const char *bus_address;
        const char *runtime_dir;
        int available;
    } cases[] = {
        {"nothing", empty.c_str(), nullptr, nullptr, 0},
        {"no PATH at all", nullptr, nullptr, nullptr, 0},
        {"zenity on PATH", helper.c_str(), nullptr, nullptr, 1},
        {"zenity in a later PATH folder", helper_later.c_str(), nullptr, nullptr, 1},
        {"a zenity that cannot run", text_only.c_str(), nullptr, nullptr, 0},
        {"a folder named zenity", folder_only.c_str(), nullptr, nullptr, 0},
        {"a session bus address", empty.c_str(), "unix:path=/nowhere", nullptr, 1},
        {"an empty bus address", empty.c_str(), "", nullptr, 0},
        {"the runtime folder's bus socket", empty.c_str(), nullptr, run_bus.c_str(), 1},
        {"a runtime folder without one", empty.c_str(), nullptr, run_plain.c_str(), 0},
    };
    platform_dialogs_set_script(nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedEnv env;
        env.set("PATH", c.path);
        env.set("DBUS_SESSION_BUS_ADDRESS", c.bus_address);
        env.set("XDG_RUNTIME_DIR", c.runtime_dir);
        env.set("SDL_VIDEO_DRIVER", "x11");
        env.set("SDL_VIDEODRIVER", nullptr);
        // SDL keeps its own copy of the environment: tell it the desktop driver as a hint.
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
        EXPECT_EQ(platform_dialogs_available(), c.available);
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    }
    EXPECT_EQ(platform_dialogs_available(), 0) << "back on the dummy driver";
}

// Whether a desktop service exists cannot change while the program runs: the search along PATH is made
// once (a launcher asks on every frame) and again only after the switches were read anew.
TEST(PlatformDialogs, TheDesktopSearchIsMadeOnceUntilTheSwitchesAreReadAgain)
{
    testsupport::TempDir dir;
    fs::create_directories(dir / "bin");
    testsupport::write_file(dir / "bin" / "zenity", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
    fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
    platform_dialogs_set_script(nullptr);
    {
        testsupport::ScopedEnv env;
        env.set("PATH", (dir / "bin").string().c_str());
        env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
        env.set("XDG_RUNTIME_DIR", nullptr);
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
        EXPECT_EQ(platform_dialogs_available(), 1);
        fs::remove(dir / "bin" / "zenity");
        EXPECT_EQ(platform_dialogs_available(), 1) << "the helper was looked for again";
        switches_reload();
        EXPECT_EQ(platform_dialogs_available(), 0) << "the switches were read again, the search was not";
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    }
}

int answer_too_long(void *, const char *, const PlatformFileFilter *, int, char *out, size_t size)
{
    memset(out, 'a', size);  // no terminator anywhere
    return kPlatformDialogChosen;
}

TEST(PlatformDialogs, AScriptWithoutTheNewerSlotsCancelsThemAndOffersDialogs)
{
    PlatformDialogScript script = {answer_too_long, nullptr, nullptr};
    platform_dialogs_set_script(&script);
    EXPECT_EQ(platform_dialogs_available(), 1);
    char out[16] = "junk";
    EXPECT_EQ(platform_save_file_dialog("Save", nullptr, 0, out, sizeof(out)), kPlatformDialogCancelled);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(platform_open_folder_dialog("Folder", out, sizeof(out)), kPlatformDialogCancelled);
    // An answer that does not end inside the output is refused, not cut.
    EXPECT_EQ(platform_open_file_dialog("Open", nullptr, 0, out, sizeof(out)), kPlatformDialogCancelled);
    EXPECT_STREQ(out, "");
    platform_dialogs_set_script(nullptr);
}

}  // namespace
