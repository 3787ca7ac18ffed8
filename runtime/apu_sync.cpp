// APU synchronisation, stand-in form: without the frame timeline, a CPU port write reaches the audio
// unit at once after the machine's catch-up debt is paid, a port read first pays that debt, and the
// observer lists are empty. Threading: emulation thread; see the header for the lock each call needs.
#include "runtime/apu_sync.h"

#include "console/apu.h"
#include "console/snes.h"
#include "diagnostics/audio_trace.h"
#include "host/audio_output.h"

void RtlApuWrite(uint16_t address, uint8_t value)
{
    if (!g_snes)
        return;
    RtlApuLock();
    snes_catchupApu(g_snes);
    audio_trace_on_cpu_port_write(address & 3, value);
    apu_writePortNow(g_snes->apu, address & 3, value);
    RtlApuUnlock();
}

void rtl_sync_apu_to_cpu_locked()
{
    if (g_snes)
        snes_catchupApu(g_snes);
}

uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t value)
{
    return value;
}
