// The debug server's audio commands: the audio CPU's registers, ports, timers, RAM and statistics, the
// audio unit as an SPC file, and the audio trace's counters, snapshots, events, divergence figures and
// recorded frames as a WAV file (debug_cmd_audio.cpp).
// Threading: server thread. The readers of the audio unit take a hold; the trace copy-outs and the SPC
// image take RtlApuLock; no handler takes the lock while it waits for a hold.
#pragma once

void dbg_cmd_get_apu_state(const char *args);
void dbg_cmd_get_apu_misc(const char *args);
void dbg_cmd_dump_apu_ram(const char *args);
void dbg_cmd_spc_dump(const char *args);
void dbg_cmd_audio_wav(const char *args);
void dbg_cmd_audio_events(const char *args);
void dbg_cmd_audio_stats(const char *args);
void dbg_cmd_audio_shadow_div(const char *args);
void dbg_cmd_get_spc_pc_hist(const char *args);
void dbg_cmd_get_spc_writes(const char *args);
