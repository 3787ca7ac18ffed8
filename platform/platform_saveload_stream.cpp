// Save/load stream: the memory and file forms and the helpers that ask a stream of either form what it
// is doing. Threading: a stream belongs to the thread that made it.
#include "platform/platform_saveload_stream.h"

#include <cstring>

// Tells the forms apart by the transfer function the stream carries, so a stream whose func is
// memory_sli_func is taken as a MemorySaveLoadStream whose first member is that base; a null
// stream or any other func gives null.
static MemorySaveLoadStream *as_memory(SaveLoadStream *stream)
{
    return (stream && stream->func == memory_sli_func) ? reinterpret_cast<MemorySaveLoadStream *>(stream) : nullptr;
}

static FileSaveLoadStream *as_file(SaveLoadStream *stream)
{
    return (stream && stream->func == file_sli_func) ? reinterpret_cast<FileSaveLoadStream *>(stream) : nullptr;
}

// Each call either moves all length bytes and advances position, or sets failed and leaves
// position as it was; once failed, every later call returns at once, so a routine can transfer all
// its fields and check the flag a single time at the end.
void memory_sli_func(SaveLoadStream *stream, void *data, size_t length)
{
    MemorySaveLoadStream *m = reinterpret_cast<MemorySaveLoadStream *>(stream);
    if (m->failed)
        return;
    uint64_t end = m->position + uint64_t(length);
    // The sum wrapped past 2^64, which can only happen when it ends below the start position.
    if (end < m->position) {
        m->failed = 1;
        return;
    }
    if (!m->data) {
        // Counting mode for writers; a reader without data has nothing to give.
        if (m->writing)
            m->position = end;
        else
            m->failed = 1;
        return;
    }
    // With capacity 100 and position 96, a transfer of 8 bytes gives end 104: failed is set,
    // nothing is copied and position stays 96.
    if (end > m->capacity) {
        m->failed = 1;  // never a partial copy
        return;
    }
    if (length) {
        if (m->writing)
            std::memcpy(m->data + m->position, data, length);
        else
            std::memcpy(data, m->data + m->position, length);
    }
    m->position = end;
}

// Reads offset bytes past the current position without moving it. With capacity 100, position 90,
// offset 4: left is 10, so length 6 succeeds and length 7 fails; the checks subtract rather than
// add, so offset plus length cannot overflow.
bool memory_sli_peek(SaveLoadStream *stream, size_t offset, void *dest, size_t length)
{
    MemorySaveLoadStream *m = reinterpret_cast<MemorySaveLoadStream *>(stream);
    if (m->writing || m->failed || !m->data)
        return false;
    // Guards the subtraction below, which would otherwise wrap to a huge count of bytes left.
    if (m->capacity < m->position)
        return false;
    uint64_t left = m->capacity - m->position;
    if (offset > left || length > left - offset)
        return false;
    if (length)
        std::memcpy(dest, m->data + m->position + offset, length);
    return true;
}

void file_sli_func(SaveLoadStream *stream, void *data, size_t length)
{
    FileSaveLoadStream *f = reinterpret_cast<FileSaveLoadStream *>(stream);
    // A zero-length transfer never touches the file, so it cannot fail.
    if (f->failed || length == 0)
        return;
    size_t done = f->writing ? std::fwrite(data, 1, length, f->file) : std::fread(data, 1, length, f->file);
    if (done != length)
        f->failed = 1;
}

bool file_sli_peek(SaveLoadStream *stream, size_t offset, void *dest, size_t length)
{
    FileSaveLoadStream *f = reinterpret_cast<FileSaveLoadStream *>(stream);
    if (f->writing || f->failed)
        return false;
    long position = std::ftell(f->file);
    if (position < 0)
        return false;
    // The look-ahead works within 31-bit file positions.
    if (offset > size_t(2147483647L - position))
        return false;
    // The bound checked just before keeps position plus offset within a long.
    if (std::fseek(f->file, position + long(offset), SEEK_SET) != 0)
        return false;
    size_t got = length ? std::fread(dest, 1, length, f->file) : 0;
    // The seek back runs even after a short read, so a failed look-ahead still returns the file to
    // where it was whenever that seek succeeds.
    bool back = std::fseek(f->file, position, SEEK_SET) == 0;
    return got == length && back;
}

MemorySaveLoadStream memory_stream_writer(uint8_t *data, uint64_t capacity)
{
    // Fields in order: base, data, capacity, position 0, writing 1, failed 0. With null data this
    // is the counter: after a save, position holds the bytes it needs.
    return MemorySaveLoadStream{{memory_sli_func, nullptr}, data, capacity, 0, 1, 0};
}

MemorySaveLoadStream memory_stream_counter()
{
    return memory_stream_writer(nullptr, 0);
}

MemorySaveLoadStream memory_stream_reader(const uint8_t *data, uint64_t capacity)
{
    // The reader never writes through data; the field is shared with the writing form.
    return MemorySaveLoadStream{{memory_sli_func, memory_sli_peek}, const_cast<uint8_t *>(data), capacity, 0, 0, 0};
}

FileSaveLoadStream file_stream_writer(FILE *file)
{
    return FileSaveLoadStream{{file_sli_func, nullptr}, file, 1, 0};
}

FileSaveLoadStream file_stream_reader(FILE *file)
{
    return FileSaveLoadStream{{file_sli_func, file_sli_peek}, file, 0, 0};
}

void RtlStateStreamFail(SaveLoadStream *stream)
{
    if (MemorySaveLoadStream *m = as_memory(stream))
        m->failed = 1;
    else if (FileSaveLoadStream *f = as_file(stream))
        f->failed = 1;
}

int64_t RtlStateBytesRemaining(SaveLoadStream *stream)
{
    if (MemorySaveLoadStream *m = as_memory(stream)) {
        if (m->writing || m->failed || m->position > m->capacity)
            return -1;
        return int64_t(m->capacity - m->position);
    }
    if (FileSaveLoadStream *f = as_file(stream)) {
        if (f->writing || f->failed)
            return -1;
        // Measures by seeking to the end and back; a failed seek back gives -1 even though the end
        // was found.
        long position = std::ftell(f->file);
        if (position < 0 || std::fseek(f->file, 0, SEEK_END) != 0)
            return -1;
        long end = std::ftell(f->file);
        if (std::fseek(f->file, position, SEEK_SET) != 0 || end < position)
            return -1;
        return int64_t(end - position);
    }
    return -1;
}

bool RtlStateStreamFailed(const SaveLoadStream *stream)
{
    // The cast only lets the shared lookups run; the fields are only read.
    SaveLoadStream *s = const_cast<SaveLoadStream *>(stream);
    if (MemorySaveLoadStream *m = as_memory(s))
        return m->failed != 0;
    if (FileSaveLoadStream *f = as_file(s))
        return f->failed != 0;
    return false;
}

bool RtlStateStreamWriting(const SaveLoadStream *stream)
{
    SaveLoadStream *s = const_cast<SaveLoadStream *>(stream);
    if (MemorySaveLoadStream *m = as_memory(s))
        return m->writing != 0;
    if (FileSaveLoadStream *f = as_file(s))
        return f->writing != 0;
    return false;
}
