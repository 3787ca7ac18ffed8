// CX4 data ROM: the 1,024 constants RDROM reads (reciprocals, square roots, sine, arcsine, tangent and
// cosine), computed from closed forms when the cartridge loads. No image of the chip's ROM is needed;
// one found beside the program is only a cross-check, and its values win when they differ.
// Threading: emulation thread only (called while the cartridge loads).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chips/cx4.h"
#include "chips/cx4_internal.h"
#include "platform/platform_switches.h"
#include "platform/platform_files.h"

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr double kPi = 3.141592653589793;
constexpr double kTwo24 = 16777216.0;
// 2^24 / pi: the arcsine table's scale.
constexpr double kArcsineScale = 5340353.715440872;
// The longest ROM path whose directory is still searched for an image.
constexpr size_t kMaxRomPathLength = 1007;

// Rows of the table: first index of each section.
enum : uint32_t {
    kSqrtFirst = 256,
    kSineFirst = 512,
    kArcsineFirst = 640,
    kTangentFirst = 768,
    kCosineFirst = 896,
    // tan(pi/4) and cos(pi/4): fixed, so they never depend on how the platform rounds them.
    kTangentQuarter = 832,
    kCosineQuarter = 960,
};

// CORVANE_CX4_ROM: an image file to cross-check against before the usual names ("" when unset).
const char *cx4_rom_switch()
{
    return g_switches.cx4_rom ? g_switches.cx4_rom : "";
}

uint32_t integer_sqrt(uint64_t value)
{
    uint64_t root = (uint64_t)std::sqrt((double)value);
    while (root * root > value)
        root--;
    while ((root + 1) * (root + 1) <= value)
        root++;
    return (uint32_t)root;
}

// Angle of step `index` of a quarter turn in 128 steps, rounded the same way on every platform.
double angle(uint32_t index)
{
    return ((double)index * kPi) * (1.0 / 256);
}

uint32_t floor24(double value)
{
    return (uint32_t)(int64_t)std::floor(value) & kMask24;
}

uint32_t entry_value(uint32_t k)
{
    if (k == 0)
        return kMask24;
    if (k < kSqrtFirst)
        return (0x800000u / k) & kMask24;
    if (k == kSqrtFirst)
        return 0;
    if (k < kSineFirst)
        return integer_sqrt((uint64_t)(k - kSqrtFirst) << 40) & kMask24;
    if (k < kArcsineFirst)
        return floor24(std::sin(angle(k - kSineFirst)) * kTwo24);
    if (k < kTangentFirst)
        return floor24(std::asin((double)(k - kArcsineFirst) / 128.0) * kArcsineScale);
    if (k < kCosineFirst)
        return k == kTangentQuarter ? 0x010000 : floor24(std::tan(angle(k - kTangentFirst)) * 65536.0);
    if (k == kCosineQuarter)
        return 0xB504F3;
    double cosine = std::floor(std::cos(angle(k - kCosineFirst)) * kTwo24);
    return cosine > (double)kMask24 ? kMask24 : (uint32_t)(int64_t)cosine & kMask24;
}

// The directory part of a ROM path (through its last separator) followed by "cx4.rom"; empty when the
// path is missing, empty, too long or has no directory.
std::string beside_rom(const char *rom_path)
{
    if (!rom_path || !*rom_path || std::strlen(rom_path) > kMaxRomPathLength)
        return std::string();
    std::string path(rom_path);
    size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos)
        return std::string();
    return path.substr(0, separator + 1) + "cx4.rom";
}

} // namespace

void cx4_synthesize_data_rom(Cx4 *chip)
{
    if (!chip)
        return;
    for (uint32_t k = 0; k < kCx4DataRomEntries; k++)
        chip->dataRom[k] = entry_value(k);
    chip->dataRomLoaded = 1;
}

int cx4_verify_against_file(uint32_t *table, const char *path)
{
    if (!table || !path)
        return 0;
    FILE *file = platform_fopen_regular(path);
    if (!file)
        return 0;
    uint8_t bytes[kCx4DataRomFileSize];
    size_t got = std::fread(bytes, 1, sizeof(bytes), file);
    std::fclose(file);
    if (got < sizeof(bytes)) {
        std::fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 — ignoring\n", path, (unsigned)got);
        return 0;
    }
    uint32_t file_values[kCx4DataRomEntries];
    uint32_t mismatches = 0;
    uint32_t first = 0;
    for (uint32_t k = 0; k < kCx4DataRomEntries; k++) {
        const uint8_t *p = bytes + 3 * k;
        file_values[k] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
        if (file_values[k] != table[k] && mismatches++ == 0)
            first = k;
    }
    if (mismatches == 0) {
        std::fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
        return 1;
    }
    std::fprintf(stderr,
                 "\n"
                 "[cx4] ***  SYNTHESIS MISMATCH  ***\n"
                 "[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
                 "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n"
                 "[cx4] The closed forms do not reproduce the chip's table with this platform's math library.\n"
                 "[cx4] Please report this, with the platform and the differing entries, so the forms can be fixed.\n"
                 "\n",
                 mismatches, path, first, table[first], file_values[first]);
    std::memcpy(table, file_values, sizeof(file_values));
    return 1;
}

int cx4_load_firmware(Cx4 *chip, const char *rom_path)
{
    if (!chip)
        return 0;
    cx4_synthesize_data_rom(chip);
    const std::string candidates[] = {cx4_rom_switch(), "cx4.rom", "cx4.data.rom", "firmware/cx4.rom",
                                      beside_rom(rom_path)};
    for (const std::string &candidate : candidates) {
        if (!candidate.empty() && cx4_verify_against_file(chip->dataRom, candidate.c_str()))
            return 1;
    }
    std::fprintf(stderr, "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check "
                         "against; none is required)\n");
    return 1;
}

const uint32_t *cx4_data_rom(const Cx4 *chip)
{
    return chip ? chip->dataRom : nullptr;
}
