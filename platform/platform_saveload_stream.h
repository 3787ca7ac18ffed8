// Save/load stream: the one object every part of the machine saves and loads itself through. A part's
// routine calls `func` once per field or block in a fixed order; the stream copies out (saving) or in
// (loading). Memory form for snapshots in memory, size counting and rollback; file form for files.
// Not thread-safe: a stream belongs to the thread that made it (the emulation thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SaveLoadStream;

// Transfer (stream, pointer, length): never reports a result; a failure sets the stream's failed flag.
typedef void (*SaveLoadFunc)(SaveLoadStream *stream, void *data, size_t length);
// Look-ahead (stream, offset ahead, destination, length) -> true when all bytes were copied; the
// position does not move. Null in writing streams.
typedef bool (*SaveLoadPeekFunc)(SaveLoadStream *stream, size_t offset, void *dest, size_t length);

struct SaveLoadStream {
    SaveLoadFunc func;
    SaveLoadPeekFunc peek;
};

// Memory form. `data` may be null in a writing stream: the stream then only counts (position = the
// exact size a save needs).
struct MemorySaveLoadStream {
    SaveLoadStream base;
    uint8_t *data;
    uint64_t capacity;
    uint64_t position;
    uint8_t writing;
    uint8_t failed;
};

// File form over an open, buffered stdio file owned by the caller.
struct FileSaveLoadStream {
    SaveLoadStream base;
    FILE *file;
    uint8_t writing;
    uint8_t failed;
};

void memory_sli_func(SaveLoadStream *stream, void *data, size_t length);
bool memory_sli_peek(SaveLoadStream *stream, size_t offset, void *dest, size_t length);
void file_sli_func(SaveLoadStream *stream, void *data, size_t length);
bool file_sli_peek(SaveLoadStream *stream, size_t offset, void *dest, size_t length);

// Constructors for the two forms. Readers get the look-ahead of their form; writers none.
MemorySaveLoadStream memory_stream_writer(uint8_t *data, uint64_t capacity);
MemorySaveLoadStream memory_stream_counter();
MemorySaveLoadStream memory_stream_reader(const uint8_t *data, uint64_t capacity);
FileSaveLoadStream file_stream_writer(FILE *file);
FileSaveLoadStream file_stream_reader(FILE *file);

// Sets the failed flag of a memory-form or file-form stream; other or null streams are left alone.
void RtlStateStreamFail(SaveLoadStream *stream);
// Bytes left to read; -1 for a writing or failed stream, a stream of another form, or when unknown.
int64_t RtlStateBytesRemaining(SaveLoadStream *stream);
// True when the stream is of a known form and its failed flag is set.
bool RtlStateStreamFailed(const SaveLoadStream *stream);
// True for a writing stream of a known form (saving or counting).
bool RtlStateStreamWriting(const SaveLoadStream *stream);

// Convenience for fixed-size fields: stream_transfer(s, &field).
template <typename T> inline void stream_transfer(SaveLoadStream *stream, T *field)
{
    stream->func(stream, field, sizeof(T));
}

// Little-endian fields of fixed-layout blocks (snapshot headers, guest-state and rollback records).
inline void rtl_put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void rtl_put32(uint8_t *p, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        p[k] = (uint8_t)(v >> (8 * k));
}
inline void rtl_put64(uint8_t *p, uint64_t v)
{
    for (int k = 0; k < 8; k++)
        p[k] = (uint8_t)(v >> (8 * k));
}
inline uint16_t rtl_get16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}
inline uint32_t rtl_get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t rtl_get64(const uint8_t *p)
{
    return (uint64_t)rtl_get32(p) | (uint64_t)rtl_get32(p + 4) << 32;
}
