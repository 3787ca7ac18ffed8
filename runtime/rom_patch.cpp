// ROM patches: recognition, the IPS record walk with its growing result buffer, the BPS header, action list
// and checksums, and the status texts. Every length taken from a patch is checked against what remains
// before it is used, and every offset against the buffer it indexes. Threading: see rom_patch.h.
#include "runtime/rom_patch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/crc32.h"

namespace {

// ---- result buffer ----------------------------------------------------------------------------------

struct PatchBuffer {
    uint8_t *data;
    size_t capacity;
    size_t length;
};

// The smallest power of two of at least kRomPatchMinCapacity that holds needed, capped at limit
// (needed never exceeds limit, so the cap still holds it).
size_t capacity_for(size_t needed, size_t limit)
{
    size_t capacity = kRomPatchMinCapacity;
    while (capacity < needed) {
        if (capacity > SIZE_MAX / 2) {
            capacity = limit;
            break;
        }
        capacity <<= 1;
    }
    return capacity < limit ? capacity : limit;
}

bool buffer_create(PatchBuffer *buffer, size_t needed, size_t limit)
{
    buffer->capacity = capacity_for(needed, limit);
    buffer->length = 0;
    // At least one byte, so that an empty result still has a buffer to hand back.
    buffer->data = static_cast<uint8_t *>(calloc(buffer->capacity ? buffer->capacity : 1, 1));
    return buffer->data != nullptr;
}

// Doubles the capacity until it holds needed (capped at limit; needed <= limit); new space is zeroed.
bool buffer_reserve(PatchBuffer *buffer, size_t needed, size_t limit)
{
    if (needed <= buffer->capacity)
        return true;
    size_t capacity = buffer->capacity ? buffer->capacity : 1;
    while (capacity < needed) {
        if (capacity > SIZE_MAX / 2) {
            capacity = limit;
            break;
        }
        capacity <<= 1;
    }
    if (capacity > limit)
        capacity = limit;
    uint8_t *grown = static_cast<uint8_t *>(realloc(buffer->data, capacity));
    if (!grown)
        return false;
    memset(grown + buffer->capacity, 0, capacity - buffer->capacity);
    buffer->data = grown;
    buffer->capacity = capacity;
    return true;
}

int fail(PatchBuffer *buffer, int status)
{
    free(buffer->data);
    buffer->data = nullptr;
    return status;
}

// ---- IPS ------------------------------------------------------------------------------------------------

constexpr size_t kIpsHeaderSize = 5;

uint32_t read_be16(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

uint32_t read_be24(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 16 | read_be16(p + 1);
}

uint32_t read_be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | read_be24(p + 1);
}

// Makes room for a record at offset of size bytes (4 past the limit, 5 when the growth fails). The image
// grows to offset + size even when size is 0; the bytes it gains are zero.
int ips_room(PatchBuffer *out, uint64_t offset, uint64_t size, size_t limit)
{
    if (size > limit || offset > limit - size)
        return kRomPatchTooLarge;
    if (!buffer_reserve(out, offset + size, limit))
        return kRomPatchNoMemory;
    if (out->length < offset + size)
        out->length = static_cast<size_t>(offset + size);
    return kRomPatchOk;
}

void ips_write(PatchBuffer *out, const IpsRecord *rec)
{
    if (rec->is_run)
        memset(out->data + rec->offset, rec->fill, rec->length);
    else
        memcpy(out->data + rec->offset, rec->data, rec->length);
}

int apply_ips(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
              size_t limit, PatchBuffer *out)
{
    if (limit < source_length)
        return kRomPatchTooLarge;
    if (!buffer_create(out, source_length, limit))
        return kRomPatchNoMemory;
    memcpy(out->data, source, source_length);
    out->length = source_length;

    size_t pos = kIpsHeaderSize;
    while (patch_length - pos > 2) {
        const uint8_t *record = patch + pos;
        size_t left = patch_length - pos;
        if (memcmp(record, "EOF", 3) == 0) {
            // Optionally a 24-bit length to cut the result to; nothing else may follow.
            if (left == 3 + 3) {
                size_t cut = read_be24(record + 3);
                if (cut < out->length)
                    out->length = cut;
                return kRomPatchOk;
            }
            return left == 3 ? kRomPatchOk : kRomPatchInvalid;
        }
        IpsRecord rec;
        if (!rom_patch_ips_read_record(patch, patch_length, &pos, 3, &rec) || (rec.is_run && rec.length == 0))
            return kRomPatchInvalid;
        int status = ips_room(out, rec.offset, rec.length, limit);
        if (status != kRomPatchOk)
            return status;
        ips_write(out, &rec);
    }
    return kRomPatchInvalid;  // the patch ended without "EOF"
}

// The launcher's reading of IPS and IPS32: the end marker is optional (a patch may stop right after a
// record), a zero-length run still extends the image up to its offset, and bytes after the marker are
// ignored; results are capped at kRomPatchOutputCap.
bool apply_ips_lenient(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                       int format, PatchBuffer *out)
{
    const bool wide = format == kIpsFormatIps32;
    const char *marker = wide ? "EEOF" : "EOF";
    const size_t marker_length = wide ? 4 : 3;
    const size_t offset_bytes = wide ? 4 : 3;
    if (patch_length < kIpsHeaderSize + marker_length || source_length > kRomPatchOutputCap)
        return false;
    if (!buffer_create(out, source_length, kRomPatchOutputCap))
        return false;
    if (source_length)
        memcpy(out->data, source, source_length);
    out->length = source_length;
    size_t pos = kIpsHeaderSize;
    for (;;) {
        if (patch_length - pos >= marker_length && memcmp(patch + pos, marker, marker_length) == 0)
            return true;
        IpsRecord rec;
        if (!rom_patch_ips_read_record(patch, patch_length, &pos, static_cast<int>(offset_bytes), &rec) ||
            ips_room(out, rec.offset, rec.length, kRomPatchOutputCap) != kRomPatchOk)
            return false;
        ips_write(out, &rec);
        if (patch_length - pos < offset_bytes)
            return true;
    }
}

// ---- BPS ------------------------------------------------------------------------------------------------

constexpr size_t kBpsFooterSize = 12;  // source CRC-32, target CRC-32, patch CRC-32
constexpr size_t kBpsMinSize = 16;
constexpr size_t kBpsLauncherMinSize = 18;  // the launcher's appliers want more than this
constexpr int kBpsNumberMaxBytes = 9;

struct BpsReader {
    const uint8_t *data;
    size_t pos;
    size_t end;
    bool bad;
};

// The format's variable-length number: 7 bits a byte, low first; a set high bit ends it, and every
// continuation adds the next power so each value has one encoding. Nine bytes carry any 63-bit value
// without overflow; a longer number, or one that runs past the end, marks the reader bad.
uint64_t bps_number(BpsReader *r)
{
    uint64_t value = 0, shift = 1;
    for (int i = 0; i < kBpsNumberMaxBytes; i++) {
        if (r->pos >= r->end)
            break;
        uint8_t x = r->data[r->pos++];
        value += (x & 0x7F) * shift;
        if (x & 0x80)
            return value;
        shift <<= 7;
        value += shift;
    }
    r->bad = true;
    return 0;
}

// Moves a relative cursor by the signed amount the next number encodes (bit 0 the sign); false when it
// would leave [0, limit].
bool bps_seek(BpsReader *r, uint64_t *cursor, uint64_t limit)
{
    uint64_t data = bps_number(r);
    if (r->bad)
        return false;
    uint64_t amount = data >> 1;
    if (data & 1) {
        if (amount > *cursor)
            return false;
        *cursor -= amount;
        return true;
    }
    if (*cursor > limit || amount > limit - *cursor)
        return false;
    *cursor += amount;
    return true;
}

uint32_t read_le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The buffer a BPS target is written into: exactly its size (1 byte for an empty target), or the
// power-of-two capacity rule of buffer_create.
enum BpsBuffer { kBpsBufferPowerOfTwo, kBpsBufferExact };

int apply_bps(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
              size_t limit, BpsBuffer buffer, PatchBuffer *out)
{
    if (patch_length < kBpsMinSize)
        return kRomPatchInvalid;
    const uint8_t *footer = patch + patch_length - kBpsFooterSize;
    if (crc32_compute(patch, patch_length - 4) != read_le32(footer + 8))
        return kRomPatchInvalid;
    BpsReader r = {patch, 4, patch_length - kBpsFooterSize, false};
    uint64_t source_size = bps_number(&r);
    uint64_t target_size = bps_number(&r);
    uint64_t metadata_size = bps_number(&r);
    if (r.bad || metadata_size > r.end - r.pos)
        return kRomPatchInvalid;
    r.pos += static_cast<size_t>(metadata_size);
    if (source_size != source_length || crc32_compute(source, source_length) != read_le32(footer))
        return kRomPatchWrongSource;
    if (target_size > limit)
        return kRomPatchTooLarge;
    size_t target_length = static_cast<size_t>(target_size);
    if (buffer == kBpsBufferExact) {
        out->data = static_cast<uint8_t *>(calloc(target_length ? target_length : 1, 1));
        out->capacity = target_length;
        out->length = 0;
        if (!out->data)
            return kRomPatchNoMemory;
    } else if (!buffer_create(out, target_length, limit)) {
        return kRomPatchNoMemory;
    }
    size_t written = 0;
    bool ran = rom_patch_bps_run_actions(source, source_length, patch + r.pos, r.end - r.pos, out->data,
                                         target_length, &written);
    if (!ran || written != target_length)
        return kRomPatchInvalid;
    if (crc32_compute(out->data, target_length) != read_le32(footer + 4))
        return kRomPatchBadResult;
    out->length = target_length;
    return kRomPatchOk;
}

// Hands a finished buffer to the launcher-side callers (1), or frees it (0).
int hand_over(bool ok, PatchBuffer *buffer, uint8_t **out, size_t *out_size)
{
    if (!ok) {
        free(buffer->data);
        return 0;
    }
    *out = buffer->data;
    *out_size = buffer->length;
    return 1;
}

}  // namespace

bool rom_patch_ips_read_record(const uint8_t *patch, size_t patch_length, size_t *pos, int offset_bytes,
                               IpsRecord *record)
{
    if (offset_bytes != 3 && offset_bytes != 4)
        return false;
    const size_t width = static_cast<size_t>(offset_bytes);
    size_t at = *pos;
    if (at > patch_length || patch_length - at < width + 2)
        return false;
    const uint8_t *p = patch + at;
    record->offset = width == 4 ? read_be32(p) : read_be24(p);
    size_t size = read_be16(p + width);
    at += width + 2;
    if (size != 0) {
        if (patch_length - at < size)
            return false;
        record->is_run = false;
        record->length = static_cast<uint32_t>(size);
        record->fill = 0;
        record->data = patch + at;
        *pos = at + size;
        return true;
    }
    // A run: a 16-bit count, then the byte to repeat.
    if (patch_length - at < 3)
        return false;
    record->is_run = true;
    record->length = read_be16(patch + at);
    record->fill = patch[at + 2];
    record->data = nullptr;
    *pos = at + 3;
    return true;
}

bool rom_patch_bps_number(const uint8_t *data, size_t end, size_t *pos, uint64_t *value)
{
    BpsReader r = {data, *pos, end, false};
    uint64_t number = bps_number(&r);
    if (r.bad)
        return false;
    *pos = r.pos;
    *value = number;
    return true;
}

bool rom_patch_bps_run_actions(const uint8_t *source, size_t source_length, const uint8_t *actions,
                               size_t actions_length, uint8_t *target, size_t target_size, size_t *written)
{
    BpsReader r = {actions, 0, actions_length, false};
    uint64_t out = 0, source_cursor = 0, target_cursor = 0;
    bool ok = true;
    while (ok && r.pos < r.end) {
        uint64_t data = bps_number(&r);
        uint64_t length = (data >> 2) + 1;
        if (r.bad || length > target_size - out) {
            ok = false;
            break;
        }
        switch (data & 3) {
        case 0:  // source read: the bytes at the same offset in the source
            ok = out <= source_length && length <= source_length - out;
            if (ok)
                memcpy(target + out, source + out, static_cast<size_t>(length));
            break;
        case 1:  // target read: bytes from the patch
            ok = length <= r.end - r.pos;
            if (ok) {
                memcpy(target + out, actions + r.pos, static_cast<size_t>(length));
                r.pos += static_cast<size_t>(length);
            }
            break;
        case 2:  // source copy from the relative source cursor
            ok = bps_seek(&r, &source_cursor, source_length) && length <= source_length - source_cursor;
            if (ok) {
                memcpy(target + out, source + source_cursor, static_cast<size_t>(length));
                source_cursor += length;
            }
            break;
        default:  // target copy: byte by byte, as the copy may overlap what it writes (run-length fills)
            ok = bps_seek(&r, &target_cursor, out) && target_cursor < out;
            for (uint64_t i = 0; ok && i < length; i++)
                target[out + i] = target[target_cursor++];
            break;
        }
        if (ok)
            out += length;
    }
    if (written)
        *written = static_cast<size_t>(out);
    return ok;
}

int snes_rom_patch_detect(const uint8_t *patch, size_t length)
{
    if (!patch)
        return kRomPatchKindNone;
    if (length >= 8 && memcmp(patch, "PATCH", 5) == 0)
        return kRomPatchKindIps;
    if (length >= kBpsMinSize && memcmp(patch, "BPS1", 4) == 0)
        return kRomPatchKindBps;
    return kRomPatchKindNone;
}

int snes_rom_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                         size_t size_limit, uint8_t **out_result, size_t *out_length)
{
    if (out_result)
        *out_result = nullptr;
    if (out_length)
        *out_length = 0;
    if (!out_length || !source || !patch || !out_result || size_limit == 0 || patch_length < 8)
        return kRomPatchInvalid;
    PatchBuffer out = {nullptr, 0, 0};
    int status = kRomPatchInvalid;
    switch (snes_rom_patch_detect(patch, patch_length)) {
    case kRomPatchKindIps:
        status = apply_ips(source, source_length, patch, patch_length, size_limit, &out);
        break;
    case kRomPatchKindBps:
        status = apply_bps(source, source_length, patch, patch_length, size_limit, kBpsBufferPowerOfTwo, &out);
        break;
    default:
        return kRomPatchInvalid;
    }
    if (status != kRomPatchOk)
        return fail(&out, status);
    *out_result = out.data;
    *out_length = out.length;
    return kRomPatchOk;
}

const char *snes_rom_patch_status_text(int status)
{
    switch (status) {
    case kRomPatchOk:
        return "ok";
    case kRomPatchInvalid:
        return "patch is not a valid IPS or BPS file";
    case kRomPatchWrongSource:
        return "patch was made for a different source ROM";
    case kRomPatchBadResult:
        return "patched result failed its own checksum";
    case kRomPatchTooLarge:
        return "patched result exceeds the size limit";
    case kRomPatchNoMemory:
        return "out of memory";
    default:
        return "unknown patch error";
    }
}

// ---- the launcher's patch entry points ----------------------------------------------------------------------

int ips_detect_format(const uint8_t *patch, size_t size)
{
    if (!patch || size < 4)
        return kIpsFormatNone;
    if (size > 4 && memcmp(patch, "PATCH", 5) == 0)
        return kIpsFormatIps;
    if (size > 4 && memcmp(patch, "IPS32", 5) == 0)
        return kIpsFormatIps32;
    if (memcmp(patch, "BPS1", 4) == 0)
        return kIpsFormatBps;
    return kIpsFormatNone;
}

int ips_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
              size_t *out_size)
{
    if (!out || !out_size || (source_size && !source))
        return 0;
    int format = ips_detect_format(patch, patch_size);
    if (format != kIpsFormatIps && format != kIpsFormatIps32)
        return 0;
    PatchBuffer image = {nullptr, 0, 0};
    return hand_over(apply_ips_lenient(source, source_size, patch, patch_size, format, &image), &image, out,
                     out_size);
}

int bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
              size_t *out_size)
{
    if (!out || !out_size || (source_size && !source) || !patch || patch_size <= kBpsLauncherMinSize ||
        memcmp(patch, "BPS1", 4) != 0)
        return 0;
    PatchBuffer target = {nullptr, 0, 0};
    int status = apply_bps(source, source_size, patch, patch_size, kRomPatchOutputCap, kBpsBufferExact, &target);
    return hand_over(status == kRomPatchOk, &target, out, out_size);
}

int rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size, uint8_t **out,
                    size_t *out_size)
{
    if (ips_detect_format(patch, patch_size) == kIpsFormatBps)
        return bps_apply(source, source_size, patch, patch_size, out, out_size);
    return ips_apply(source, source_size, patch, patch_size, out, out_size);
}
