// What the game does with the devices of its two players: which slot a pad takes when it is offered, which
// slots the connected pads fill, and which players read the keyboard. The game's event pump and frame
// input (host/gamepad.cpp, host/host_loop.cpp) decide by these functions, and the launcher's player cards
// ask the same functions, so a card says what the game will do.
// Plain functions over their arguments; any thread.
#pragma once

#include <cstdint>

enum : int32_t { kPlayerDeviceSlots = 2 };

// The slot a pad takes when it is offered: its preferred slot (0 or 1, SDL's player index for the pad)
// whenever that slot's pad switch is on, even when another pad holds it (that pad then leaves the slot);
// otherwise the first free slot whose switch is on; -1 when none. A preferred slot outside 0..1 has no
// preference.
int32_t player_devices_pad_slot(int32_t preferred, const bool enabled[kPlayerDeviceSlots],
                                const bool occupied[kPlayerDeviceSlots]);

// The slots the connected pads fill when they are offered one after another in SDL's order, as the game
// offers them when it starts: bit 0 for slot 0, bit 1 for slot 1. preferred holds each pad's preferred
// slot; a null list or a count below 1 fills nothing.
uint32_t player_devices_filled_slots(const int32_t *preferred, int32_t count, const bool enabled[kPlayerDeviceSlots]);

// Which players the keyboard drives (bit 0 player 1, bit 1 player 2), from their sources (0 none,
// 1 keyboard, 2 gamepad) and whether a pad sits in their slot. A player on the keyboard reads it. A player
// whose pad is absent reads it too until a pad arrives, unless the keyboard already drives the other player
// (both would then move as one): player 1 first.
uint32_t player_devices_keyboard_players(int32_t source_p1, int32_t source_p2, bool pad1_present, bool pad2_present);
