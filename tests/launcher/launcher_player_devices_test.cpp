// The devices of the game's two players, the rule that the game's event pump and the launcher's player
// cards share: the slot a pad takes when it is offered, the slots the connected pads fill when they are
// offered in order, and which players read the keyboard.
#include "launcher/launcher_player_devices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PlayerDevices, APadTakesItsPreferredSlotElseTheFirstFreeOneWhoseSwitchIsOn)
{
    struct Case {
        int32_t preferred;
        bool enabled0, enabled1, occupied0, occupied1;
        int32_t slot;
    } cases[] = {
        {0, true, true, false, false, 0},   {1, true, true, false, false, 1},
        {1, true, true, false, true, 1},    // the preferred slot even while another pad holds it
        {-1, true, true, false, false, 0},  // no preference: the first free slot
        {-1, true, true, true, false, 1},   {5, true, true, true, false, 1},  // outside 0..1: no preference
        {0, false, true, false, false, 1},  // the preferred slot's switch is off
        {1, true, false, true, false, -1},  // every slot with its switch on is taken
        {0, false, false, false, false, -1},
    };
    for (const Case &c : cases) {
        const bool enabled[2] = {c.enabled0, c.enabled1};
        const bool occupied[2] = {c.occupied0, c.occupied1};
        EXPECT_EQ(player_devices_pad_slot(c.preferred, enabled, occupied), c.slot)
            << c.preferred << " " << c.enabled0 << c.enabled1 << " " << c.occupied0 << c.occupied1;
    }
}

TEST(PlayerDevices, ConnectedPadsFillTheSlotsInSdlOrder)
{
    struct Case {
        std::vector<int32_t> preferred;
        bool enabled0, enabled1;
        uint32_t filled;
    } cases[] = {
        {{}, true, true, 0u},
        {{0}, true, true, 1u},
        {{-1}, false, true, 2u},       // one pad, only player 2 plays a pad: player 2 gets it, whatever pad
        {{0}, false, true, 2u},
        {{0, 1}, true, true, 3u},
        {{0, 0}, true, true, 1u},      // the second pad prefers slot 0 too and takes it: slot 1 stays empty
        {{-1, -1}, true, true, 3u},
        {{0, 1}, false, false, 0u},
        {{1, 0, -1}, true, false, 1u},
    };
    for (const Case &c : cases) {
        const bool enabled[2] = {c.enabled0, c.enabled1};
        EXPECT_EQ(player_devices_filled_slots(c.preferred.data(), (int32_t)c.preferred.size(), enabled), c.filled)
            << c.preferred.size() << " pads, switches " << c.enabled0 << c.enabled1;
    }
    const bool on[2] = {true, true};
    EXPECT_EQ(player_devices_filled_slots(nullptr, 3, on), 0u);
}

// Which players the keyboard drives: their own choice, or standing in for a pad that is absent as long as
// the keyboard does not already drive the other player.
TEST(PlayerDevices, KeyboardChoiceOrAnAbsentPad)
{
    struct Case {
        int32_t p1, p2;
        bool pad1, pad2;
        uint32_t players;
    } cases[] = {
        {1, 0, false, false, 1}, {1, 0, true, false, 1},  // the keyboard player plays, pad or no pad
        {2, 0, false, false, 1}, {2, 0, true, false, 0},  // a pad that is absent: the keyboard meanwhile
        {0, 0, false, false, 0}, {1, 1, false, false, 3}, {0, 1, false, false, 2},
        {2, 1, false, false, 2},                           // player 2 has the keyboard: player 1 waits for its pad
        {1, 2, false, false, 1}, {2, 2, false, false, 1},  // one keyboard stands in for one player, player 1 first
        {2, 2, true, false, 2},  {2, 2, true, true, 0},    {0, 2, false, false, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(player_devices_keyboard_players(c.p1, c.p2, c.pad1, c.pad2), c.players)
            << c.p1 << " " << c.p2 << " " << c.pad1 << " " << c.pad2;
}

}  // namespace
