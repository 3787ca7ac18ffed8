// Gamepad players and connected pads: SDL3 virtual gamepads under the dummy video driver, polled by
// launcher_input_poll as the launcher loop polls them, feed the SNES per-frame step (each player its own pad
// and that pad's config.ini profile) and the disc console's per-frame sync (pads unplugged and plugged back,
// shared pads, custom and device names) with a real input.ini; the names made from a GUID, forgetting a
// shared pad, the index clamp of apply, and the one input.ini write per gamepad player at Play (counted
// with inotify).
#include "launcher_binds_fixture.h"
#include "support/virtual_gamepads.h"

#include <SDL3/SDL.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bindtest::BindsInTempDir;

// Each test starts SDL's gamepad subsystem over the temporary-directory fixture. pads_ and count_
// hold the last poll's result, and find, guid_of and sync read only that result, so a test must
// poll again after it attaches or detaches a pad before those helpers see the change.
class LauncherPads : public BindsInTempDir {
protected:
    void SetUp() override
    {
        BindsInTempDir::SetUp();
        // ASSERT_TRUE in SetUp stops the test before its body runs when SDL cannot start the
        // gamepad subsystem.
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of setup: the launcher's input layer is shut down
        // while SDL is still initialised, then the virtual pads are removed, then SDL quits, and
        // only then does the base fixture clean up its directory.
        launcher_input_shutdown();
        gamepads_.detach_all();
        SDL_Quit();
        BindsInTempDir::TearDown();
    }

    // A virtual gamepad; the product id makes its GUID its own.
    SDL_JoystickID attach(const char *name, uint16_t product) { return gamepads_.attach(name, false, product); }
    void detach(SDL_JoystickID id) { gamepads_.detach(id); }
    // One launcher frame's poll.
    int poll()
    {
        // The poll fills at most kLauncherOpenGamepads entries of pads_, and its count is kept in
        // count_ so the lookups and the sync see exactly the pads this frame saw.
        count_ = launcher_input_poll(pads_, kLauncherOpenGamepads, 0);
        return count_;
    }
    const LauncherGamepad *find(SDL_JoystickID id) const
    {
        for (int i = 0; i < count_; i++) {
            // The SDL instance id is compared as a signed 32-bit value. A pad detached since the
            // last poll is no longer in pads_, so find returns nullptr and guid_of returns an
            // empty string.
            if (pads_[i].instance_id == static_cast<int32_t>(id))
                return &pads_[i];
        }
        return nullptr;
    }
    std::string guid_of(SDL_JoystickID id) const
    {
        const LauncherGamepad *pad = find(id);
        return pad ? pad->guid : "";
    }
    void sync() { launcher_binds_sync_psx_pad_sources(&m(), pads_, count_); }

    testsupport::VirtualGamepads gamepads_;
    LauncherGamepad pads_[kLauncherOpenGamepads] = {};
    int count_ = 0;
};

TEST_F(LauncherPads, SnesPlayersOnGamepadEachTakeTheirOwnPadAndItsProfile)
{
    const SDL_JoystickID one = attach("Pad One", 1);
    const SDL_JoystickID two = attach("Pad Two", 2);
    ASSERT_EQ(poll(), 2);
    const std::string g1 = guid_of(one);
    const std::string g2 = guid_of(two);
    ASSERT_FALSE(g1.empty());
    ASSERT_NE(g1, g2);
    // Profiles are keyed by "[Controller.<GUID>]" sections. Pad one's Name line overrides the
    // device name, while pad two has only a Deadzone line, so it keeps the name SDL reports.
    write("config.ini", "[Controller." + g1 + "]\nControls = A, B\nDeadzone = 20\nName = First\n" +
                            "[Controller." + g2 + "]\nDeadzone = 30\n");
    load(&kSystemProfileSnes);
    m().settings.player_source[0] = kLauncherSourceGamepad;
    m().settings.player_source[1] = kLauncherSourceGamepad;

    // Running the hydration twice shows that it is idempotent: a second frame with the same pads
    // gives the same GUIDs, instance ids, names, deadzones and labels.
    for (int frame = 0; frame < 2; frame++) {  // the second frame changes nothing
        launcher_binds_hydrate_snes_pad_names(&m(), pads_, count_);
        EXPECT_EQ(launcher_binds_guid(&m(), 0), g1);
        EXPECT_EQ(m().pad_index[0], static_cast<int32_t>(one));
        EXPECT_STREQ(m().pad_name[0], "First");
        EXPECT_EQ(m().settings.player_deadzone[0], 20);
        EXPECT_STREQ(m().pad_labels[0][0], "A");
        EXPECT_EQ(launcher_binds_guid(&m(), 1), g2);
        EXPECT_EQ(m().pad_index[1], static_cast<int32_t>(two));
        EXPECT_STREQ(m().pad_name[1], "Pad Two");
        EXPECT_EQ(m().settings.player_deadzone[1], 30);
    }
    // Pad one's Controls line is expected to appear again in config.ini under a [GamepadMap]
    // section.
    EXPECT_NE(read("config.ini").find("[GamepadMap]\nControls = A, B\n"), std::string::npos) << read("config.ini");

    // Pad two leaves: player 2 keeps its pad; player 1 alone on a pad without GUID gets nothing.
    detach(two);
    // After pad two is detached the poll returns one pad. Player 2 still keeps pad two's GUID and
    // name, because a pad that leaves does not clear the player's choice.
    poll();
    launcher_binds_hydrate_snes_pad_names(&m(), pads_, count_);
    EXPECT_EQ(launcher_binds_guid(&m(), 1), g2);
    EXPECT_STREQ(m().pad_name[1], "Pad Two");
}

TEST_F(LauncherPads, PsxSyncFollowsAPadOutAndBackAndSharesTheOnlyPad)
{
    load(&kSystemProfilePsx, "keybinds.ini");
    m().player_count = 2;
    m().settings.player_source[0] = kLauncherSourceGamepad;
    m().settings.player_source[1] = kLauncherSourceGamepad;
    const SDL_JoystickID first = attach("Pad One", 1);
    poll();
    sync();
    const std::string guid = guid_of(first);
    // With one pad and two gamepad players, the sync gives the second player the same pad, so both
    // indices show the same GUID, instance id and name.
    for (int32_t index = 0; index < 2; index++) {  // no free pad: the second player shares the first
        EXPECT_EQ(launcher_binds_guid(&m(), index), guid) << index;
        EXPECT_EQ(m().pad_index[index], static_cast<int32_t>(first)) << index;
        EXPECT_STREQ(m().pad_name[index], "Pad One") << index;
    }

    detach(first);
    // Once the only pad is unplugged, the sync keeps player 1's GUID and name but sets pad_index
    // back to 0, because no connected instance matches.
    EXPECT_EQ(poll(), 0);
    sync();
    EXPECT_EQ(launcher_binds_guid(&m(), 0), guid);
    EXPECT_STREQ(m().pad_name[0], "Pad One");
    EXPECT_EQ(m().pad_index[0], 0);

    const SDL_JoystickID again = attach("Pad One", 1);
    // Plugging the pad back in gives it a new instance id. The same product id gives the same
    // GUID, so the sync finds the player again by GUID and takes the new instance id.
    ASSERT_NE(again, first);
    poll();
    sync();
    EXPECT_EQ(m().pad_index[0], static_cast<int32_t>(again));
    EXPECT_EQ(launcher_binds_guid(&m(), 0), guid);
}

TEST_F(LauncherPads, PsxCustomNamesStandWhileOtherNamesFollowTheDevice)
{
    const SDL_JoystickID one = attach("Pad One", 1);
    const SDL_JoystickID two = attach("Pad Two", 2);
    poll();
    const std::string g1 = guid_of(one);
    const std::string g2 = guid_of(two);
    // In input.ini, [gamepads] maps each GUID to a remembered name, and a "[mapping.<GUID>]"
    // section with name_custom = 1 marks that name as the user's own. Only g1 is marked, so g2's
    // stored "Old Name" counts as a device name.
    write("input.ini", "[gamepads]\n" + g1 + " = My Stick\n" + g2 + " = Old Name\n\n[mapping." + g1 +
                           "]\nname_custom = 1\n");
    load(&kSystemProfilePsx, "keybinds.ini");
    m().player_count = 2;
    on_pad(0, g1.c_str(), "Pad One");
    on_pad(1, g2.c_str(), "Old Name");
    // The sync keeps the custom "My Stick" and replaces the stale non-custom name with the
    // device's current name. It also writes that name back to input.ini, which the reads below
    // check.
    sync();
    EXPECT_STREQ(m().pad_name[0], "My Stick");
    EXPECT_STREQ(m().pad_name[1], "Pad Two");
    const std::string ini = read("input.ini");
    EXPECT_NE(ini.find(g2 + " = Pad Two\n"), std::string::npos) << "remembered again: " << ini;
    EXPECT_NE(ini.find(g1 + " = My Stick\n"), std::string::npos) << ini;
    EXPECT_EQ(launcher_binds_psx_known_count(), 2);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(g1.c_str()), 1);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(g2.c_str()), 0);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
    char guid[40];
    char name[64];
    // known_at counts from 0 over the remembered pads: entry 1 is the second pad, and entry 2 is
    // past the count of 2, so it returns 0.
    EXPECT_EQ(launcher_binds_psx_known_at(1, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_EQ(guid, g2);
    EXPECT_STREQ(name, "Pad Two");
    EXPECT_EQ(launcher_binds_psx_known_at(2, guid, sizeof guid, name, sizeof name), 0);

    // A rename makes the name custom: the device's own name no longer replaces it.
    launcher_binds_rename_psx_gamepad(&m(), 2, "Right Hand");
    // The rename's player argument counts from 1, so player 2 is pad_name[1]. After the rename,
    // the sync no longer replaces that name with the device name.
    sync();
    EXPECT_STREQ(m().pad_name[1], "Right Hand");
}

TEST_F(LauncherPads, NamesMadeFromTheGuid)
{
    struct Case {
        const char *guid;
        const char *name;
    } cases[] = {
        {"0123456789abcdef", "Controller \xE2\x80\xA6" "89abcdef"},
        {"abcde", "Controller abcde"},
        {"", "Controller"},
        {"12345678", "Controller \xE2\x80\xA6" "12345678"},
    };
    // A GUID of eight characters or more becomes "Controller", an ellipsis and its last eight
    // characters (sixteen characters give "…89abcdef"). A shorter GUID is shown whole, and an
    // empty one leaves just "Controller". The buffer starts out "stale" to show that the whole
    // name is overwritten.
    for (const Case &c : cases) {
        char name[64] = "stale";
        launcher_binds_derived_pad_name(c.guid, name);
        EXPECT_STREQ(name, c.name) << c.guid;
    }

    load(&kSystemProfilePsx, "keybinds.ini");
    // Hydration gives a derived name to players whose name is null or empty, and leaves a real
    // name such as "Kept" alone.
    on_pad(0, "0123456789abcdef", nullptr);  // named "Gamepad"
    on_pad(1, "abcde", "");
    on_pad(2, "fedcba9876543210", "Kept");
    launcher_binds_hydrate_psx_pad_names(&m());
    EXPECT_STREQ(m().pad_name[0], "Controller \xE2\x80\xA6" "89abcdef");
    EXPECT_STREQ(m().pad_name[1], "Controller abcde");
    EXPECT_STREQ(m().pad_name[2], "Kept");
}

TEST_F(LauncherPads, PsxSyncWithoutPadsTakesARememberedPadNoOneHolds)
{
    // Player 1 holds the first remembered GUID and player 2 asks for a gamepad while no pad is
    // connected. The sync hands player 2 the remembered GUID that nobody holds, replaces its
    // stored name "Gamepad" with the GUID-derived name, and leaves pad_index at 0 because nothing
    // is connected.
    write("input.ini", "[gamepads]\naaaa0000000000000000000000000001 = Taken\n"
                       "aaaa0000000000000000000000000002 = Gamepad\n");
    load(&kSystemProfilePsx, "keybinds.ini");
    m().player_count = 2;
    on_pad(0, "aaaa0000000000000000000000000001", "Taken");
    m().settings.player_source[1] = kLauncherSourceGamepad;
    launcher_binds_sync_psx_pad_sources(&m(), nullptr, 0);
    EXPECT_STREQ(launcher_binds_guid(&m(), 1), "aaaa0000000000000000000000000002");
    EXPECT_STREQ(m().pad_name[1], "Controller \xE2\x80\xA6" "00000002");
    EXPECT_EQ(m().pad_index[1], 0);
}

TEST_F(LauncherPads, ForgettingASharedPadMakesKeyboardPlayers)
{
    struct Case {
        const SystemProfile *profile;
        const char *file;
        void (*forget)(LauncherModel *, int32_t);
        void (*save)(LauncherModel *, int32_t);
    } cases[] = {
        {&kSystemProfilePsx, "keybinds.ini", launcher_binds_delete_psx_gamepad, launcher_binds_save_psx_gamepad},
        {&kSystemProfileN64, "input.cfg", launcher_binds_delete_n64_gamepad, launcher_binds_save_n64_gamepad},
    };
    // Players at indices 1 and 4 share this GUID, while player 0 has a pad of its own; forgetting
    // the pad must reach both sharers.
    const char shared[] = "03000000bbbb00000000000000000002";
    for (const Case &c : cases) {
        load(c.profile, c.file);
        on_pad(0, "03000000bbbb00000000000000000001", "Other");
        on_pad(1, shared, "Gamepad");
        on_pad(4, shared, "Gamepad");
        // Saving through player 2 replaces the placeholder "Gamepad" name with the derived name.
        // The deadzone of 140 is expected to appear in input.ini as 100.
        m().settings.player_deadzone[1] = 140;
        c.save(&m(), 2);
        EXPECT_STREQ(m().pad_name[1], "Controller \xE2\x80\xA6" "00000002") << c.file;
        std::string ini = read("input.ini");
        const size_t section = ini.find(std::string("[mapping.") + shared + "]\ndeadzone ");
        ASSERT_NE(section, std::string::npos) << ini;
        EXPECT_EQ(ini.substr(ini.find('=', section), 6), "= 100\n") << ini;

        // Forgetting the pad through player 2 moves every player on that GUID to the keyboard,
        // clears their GUID and removes the GUID from input.ini. The player on a different pad
        // stays on its gamepad.
        c.forget(&m(), 2);
        EXPECT_EQ(m().settings.player_source[1], kLauncherSourceKeyboard) << c.file;
        EXPECT_EQ(m().settings.player_source[4], kLauncherSourceKeyboard) << c.file;
        EXPECT_STREQ(launcher_binds_guid(&m(), 4), "") << c.file;
        EXPECT_EQ(m().settings.player_source[0], kLauncherSourceGamepad) << c.file;
        ini = read("input.ini");
        EXPECT_EQ(ini.find(shared), std::string::npos) << ini;
        launcher_model_set_source(&m(), 0, kLauncherSourceKeyboard, 0, nullptr, nullptr);
    }
}

TEST_F(LauncherPads, ApplyClampsTheIndexToTheEighthPlayer)
{
    const char guid[] = "03000000cccc00000000000000000008";
    write("input.ini", std::string("[gamepads]\n") + guid + " = Stored\n\n[mapping." + guid + "]\ndeadzone = 33\n");
    load(&kSystemProfilePsx, "keybinds.ini");
    on_pad(7, guid, "Gamepad");
    // Player 9 is past the eighth player, so the call is expected to act on index 7, the last one,
    // and load its stored name and deadzone.
    launcher_binds_apply_psx_pad_profile(&m(), 9);
    EXPECT_STREQ(m().pad_name[7], "Stored");
    EXPECT_EQ(m().settings.player_deadzone[7], 33);
}

// Replacements of input.ini in the folder (each platform_replace_file is one rename onto it). The renames'
// other ends are watched too: the kernel merges a queued event with an identical one that follows it.
class InputIniWrites {
public:
    explicit InputIniWrites(const std::string &folder)
    {
        // The descriptor is non-blocking, so count() drains the events that are queued and returns
        // instead of waiting for more.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The moves of the temporary files away from their own names fall between successive
        // IN_MOVED_TO events for input.ini. Two replacements in a row therefore never queue
        // identical adjacent events that the kernel could merge.
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~InputIniWrites() { close(fd_); }
    int count()
    {
        int writes = 0;
        // The buffer is aligned for inotify_event so each record can be read in place. The loop
        // ends when a read returns -1 on the empty non-blocking queue.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + n;) {
                const inotify_event *event = reinterpret_cast<const inotify_event *>(p);
                // Only moves onto the name input.ini count. The len test skips records that carry
                // no name, and each record is a header followed by len bytes of padded name.
                writes += (event->mask & IN_MOVED_TO) && event->len && std::strcmp(event->name, "input.ini") == 0;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return writes;
    }

private:
    int fd_;
};

TEST_F(LauncherPads, PlayWritesInputIniOncePerGamepadPlayer)
{
    const SDL_JoystickID one = attach("Pad One", 1);
    const SDL_JoystickID two = attach("Pad Two", 2);
    poll();
    load(&kSystemProfilePsx, "keybinds.ini");
    on_pad(0, guid_of(one).c_str(), "Pad One");
    // Player 3 asks for a gamepad without holding one, and Play should give it pad two, the
    // connected pad that player 1 does not hold.
    m().settings.player_source[2] = kLauncherSourceGamepad;  // no pad yet: takes one no earlier player holds
    on_pad(5, "03000000dddd00000000000000000006", "Away");   // not connected
    InputIniWrites writes(root_.string());
    // There are three gamepad players, so each Play writes input.ini three times, and the second
    // pass writes it three times again even though nothing changed.
    for (int pass = 0; pass < 2; pass++) {  // the second time nothing changes, and each is written again
        launcher_binds_prepare_psx_launch(&m(), pads_, count_);
        EXPECT_EQ(writes.count(), 3) << pass;
    }
    EXPECT_EQ(launcher_binds_guid(&m(), 2), guid_of(two));
    EXPECT_EQ(m().pad_index[2], static_cast<int32_t>(two));
    const std::string ini = read("input.ini");
    EXPECT_NE(ini.find(guid_of(two) + " = Pad Two\n"), std::string::npos) << ini;
    // The pad that is not connected still keeps its remembered name in input.ini after the launch.
    EXPECT_NE(ini.find("03000000dddd00000000000000000006 = Away\n"), std::string::npos) << ini;
}

}  // namespace
