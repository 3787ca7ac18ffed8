// APU synchronisation: how CPU writes to the APU ports reach the audio unit, how the audio unit is
// caught up before a CPU port read, and the port observers. Stand-in form until the frame timeline is
// built: a port write goes to the audio unit at once, a sync pays the machine's catch-up debt, and no
// observer can be registered. Threading: emulation thread; the *_locked call needs the APU lock held.
#pragma once

#include <cstdint>

// A CPU write to an APU port ($2140-$217F; the port is address & 3). Takes the APU lock itself.
void RtlApuWrite(uint16_t address, uint8_t value);
// With the APU lock held: bring the audio unit up to the CPU's present master clock.
void rtl_sync_apu_to_cpu_locked();
// Offer a value read from an APU port to the read observers; the value the CPU sees.
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value);
