// fix_checksum: build tool that writes the internal checksum and its complement into a linked HiROM
// cartridge image (the linker cannot compute them). Reads <input>, writes the patched image to
// <output>; refuses images whose size or header does not fit. Single-threaded command-line program.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kHeader = 0xFFC0;                 // HiROM header: $C0:FFC0
constexpr uint32_t kMapModeOffset = kHeader + 0x15;  // $21 or $31 for HiROM
constexpr uint32_t kComplementOffset = kHeader + 0x1C;
constexpr uint32_t kChecksumOffset = kHeader + 0x1E;
constexpr uint32_t kMinSize = 0x10000;               // the header lives in the first 64 KiB
constexpr uint32_t kMaxSize = 0x800000;              // 8 MiB, the largest HiROM image

static_assert(kChecksumOffset + 2 <= kMinSize, "checksum words inside the first bank");

// Reads the whole file into *bytes; false when it cannot be read or is larger than max_size.
bool fix_read_file(const char *path, size_t max_size, std::vector<uint8_t> *bytes) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && static_cast<unsigned long>(size) <= max_size &&
         std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes->resize(static_cast<size_t>(size));
        ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
    }
    std::fclose(f);
    return ok;
}

bool fix_write_file(const char *path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool fix_is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

void fix_put16(std::vector<uint8_t> *bytes, uint32_t offset, uint16_t value) {
    (*bytes)[offset] = static_cast<uint8_t>(value & 0xFF);
    (*bytes)[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The sum is taken with complement $FFFF and checksum $0000 in place. Any valid pair adds the same
// to the byte sum (each byte of the complement is the inverse of the checksum's, so the four bytes
// always add up to 2 x $FF), so that sum is also the sum of the finished image.
uint16_t fix_apply_checksum(std::vector<uint8_t> *bytes) {
    fix_put16(bytes, kComplementOffset, 0xFFFF);
    fix_put16(bytes, kChecksumOffset, 0x0000);
    uint32_t sum = 0;
    for (uint8_t b : *bytes) sum += b;
    const uint16_t checksum = static_cast<uint16_t>(sum & 0xFFFF);
    fix_put16(bytes, kComplementOffset, static_cast<uint16_t>(checksum ^ 0xFFFF));
    fix_put16(bytes, kChecksumOffset, checksum);
    return checksum;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fix_checksum <input image> <output image>\n");
        return 2;
    }
    std::vector<uint8_t> image;
    if (!fix_read_file(argv[1], kMaxSize, &image)) {
        std::fprintf(stderr, "[fix_checksum] cannot read %s, or it is larger than 8 MiB\n", argv[1]);
        return 1;
    }
    const size_t size = image.size();
    if (size < kMinSize || size > kMaxSize || !fix_is_power_of_two(static_cast<uint32_t>(size))) {
        std::fprintf(stderr, "[fix_checksum] %s: size %zu is not a power of two from 64 KiB to 8 MiB\n",
                     argv[1], size);
        return 1;
    }
    const uint8_t map_mode = image[kMapModeOffset];
    if ((map_mode & 0xEF) != 0x21) {
        std::fprintf(stderr, "[fix_checksum] %s: map mode $%02X at $%05X is not HiROM\n", argv[1],
                     map_mode, static_cast<unsigned>(kMapModeOffset));
        return 1;
    }
    const uint16_t checksum = fix_apply_checksum(&image);
    if (!fix_write_file(argv[2], image)) {
        std::fprintf(stderr, "[fix_checksum] cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("[fix_checksum] %s: checksum $%04X complement $%04X\n", argv[2], checksum,
                static_cast<unsigned>(checksum ^ 0xFFFF));
    return 0;
}
