// MSU-1: the streaming device behind S-CPU $2000-$2007: a seekable read-only data file and numbered
// 44.1 kHz stereo PCM tracks with volume, play and repeat control, mixed into the host's output.
// Off unless CORVANE_MSU1 names where its files are. Not part of snapshots; a reset leaves it alone.
// Threading: msu1_read/msu1_write/msu1_set_track_resolver take the APU lock themselves; msu1_mix runs
// on the audio thread with the APU lock held by its caller; init and ROM path run before audio starts.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kMsu1BaseSize = 1024,         // base path buffer, NUL included
    kMsu1ResolvedPathSize = 1056, // buffer handed to a track resolver
    kMsu1MaxCarryFrames = 8,
};

// Maps a track number to a file path: writes a NUL-terminated path of at most `path_size` bytes and
// returns non-zero; 0 means the track has no file.
typedef int (*Msu1TrackResolver)(void *context, const char *base, uint16_t track, char *path,
                                 size_t path_size);

// Clears the device (closing any open file) and reads CORVANE_MSU1: unset or empty leaves it off;
// "1", "on", "true" or "auto" (any case) wait for the ROM path; anything else is the base path (a
// directory holding a track pack is searched for its base). Prints the "[MSU-1] enabled" line.
void msu1_init();
// Takes the base from the ROM path, without its extension, when the device waits for one.
void msu1_set_rom_path(const char *path);
// The device is on and has a base path: $2000-$2007 belong to it.
bool msu1_enabled();

// Register access by address & 7. Reads return 0 and writes do nothing while the device is off.
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);

// The rate msu1_mix resamples to (the runtime hands down the host's output rate as it changes; 32,040
// until then). Takes the APU lock.
void msu1_set_output_rate(double rate);
// Adds the playing track, resampled from 44,100 Hz to the output rate, into `count` interleaved
// stereo frames in place, saturating. Caller holds the APU lock.
void msu1_mix(int16_t *buffer, int count);

// Installs (or with null removes) the track resolver; without one tracks are "<base>-<n>.pcm".
void msu1_set_track_resolver(Msu1TrackResolver resolver, void *context);

// Pack search: when the base names a directory, the base becomes "<directory>/<prefix>" for the
// prefix that most "<prefix>-<digits>.pcm" files in it share.
void msu_resolve_base_if_dir();
