// The devices of the game's two players: pad slots and the keyboard's players. Plain functions; any thread.
#include "launcher/launcher_player_devices.h"

// The preferred slot wins even when occupied, the caller moving the pad already there. Example:
// enabled {true, true}, occupied {true, false}, no preference gives slot 1.
int32_t player_devices_pad_slot(int32_t preferred, const bool enabled[kPlayerDeviceSlots],
                                const bool occupied[kPlayerDeviceSlots])
{
    if (preferred >= 0 && preferred < kPlayerDeviceSlots && enabled[preferred])
        return preferred;
    for (int32_t slot = 0; slot < kPlayerDeviceSlots; slot++)
        if (enabled[slot] && !occupied[slot])
            return slot;
    return -1;
}

uint32_t player_devices_filled_slots(const int32_t *preferred, int32_t count, const bool enabled[kPlayerDeviceSlots])
{
    // Both slots start free, and a pad placed here can take over a given slot: preferences {1, 1}
    // with both switches on fill only slot 1 (mask 2).
    bool occupied[kPlayerDeviceSlots] = {false, false};
    for (int32_t i = 0; preferred && i < count; i++) {
        const int32_t slot = player_devices_pad_slot(preferred[i], enabled, occupied);
        if (slot >= 0)
            occupied[slot] = true;
    }
    return (occupied[0] ? 1u : 0u) | (occupied[1] ? 2u : 0u);
}

uint32_t player_devices_keyboard_players(int32_t source_p1, int32_t source_p2, bool pad1_present, bool pad2_present)
{
    // Both players on gamepads with no pads: player 1 reads the keyboard, player 2 does not (mask
    // 1).
    const bool p1 = source_p1 == 1 || (source_p1 == 2 && !pad1_present && source_p2 != 1);
    const bool p2 = source_p2 == 1 || (source_p2 == 2 && !pad2_present && !p1);
    return (p1 ? 1u : 0u) | (p2 ? 2u : 0u);
}
