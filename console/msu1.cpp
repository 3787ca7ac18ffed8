// MSU-1 streaming device: registers $2000-$2007, the data file, track discovery and the track mixer.
// Threading: register access and the resolver setter take the APU lock; msu1_mix is called by the
// audio output with the lock held, so a register write never lands in the middle of a mix. Init and
// the ROM path are set up before audio output starts and take no lock.
#include "console/msu1.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform_apu_lock.h"
#include "platform/platform_switches.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"

static_assert(std::endian::native == std::endian::little, "track frames are read as host int16 pairs");

namespace {

enum : uint32_t {
    kMsu1TrackRate = 44100,
    kMsu1FrameBytes = 4,
    kMsu1HeaderBytes = 8,
    kMsu1DataPathSize = 1032,
    kMsu1MaxPackPrefixes = 16,
    kMsu1MaxPackNamings = 4,
    kMsu1MaxPaddedWidth = 20,
};

// The most source frames one mix may ask for; far beyond any audio block, it keeps a bogus frame
// count from turning into an enormous allocation.
constexpr double kMsu1MaxNeedFrames = 16.0 * 1024 * 1024;
// The output rate before the runtime hands one down: the S-DSP's 32,040 Hz, as the resampler's.
constexpr double kMsu1InitialOutputRate = 32040.0;

const char kMsuId[] = "S-MSU1";

struct Msu1Device {
    uint8_t deviceEnabled;
    uint8_t baseFromRom;
    uint8_t haveBase;
    char base[kMsu1BaseSize];
    FILE *trackFile;
    uint32_t loopPoint;   // frames
    uint32_t headerSize;  // 8 with the "MSU1" header, else 0
    uint8_t playing;
    uint8_t repeat;
    uint8_t trackMissing;
    uint8_t volume;
    uint16_t track;  // as last written to $2004
    FILE *dataFile;
    uint8_t dataOpenTried;
    uint8_t seekBytes[4];
};

// How the files of a detected pack spell a track number when that differs from "<n>.pcm": the
// digit width of zero-padded numbers ("b-01.pcm") and the extension as written (".PCM").
struct Msu1PackNaming {
    uint8_t width;  // 0: no padding
    char extension[5];
};

struct Msu1PackPrefix {
    std::string prefix;
    int count;
    Msu1PackNaming namings[kMsu1MaxPackNamings];
    int namingCount;
};

}  // namespace

static Msu1Device g;

static int16_t *s_mix_buf = nullptr;  // interleaved source frames
static size_t s_mix_buf_cap = 0;      // frames
static int16_t s_mix_carry[kMsu1MaxCarryFrames * 2];
static size_t s_mix_carry_count = 0;
static double s_mix_phase = 0.0;
// The host's output rate, handed down by the runtime's resampler; the S-DSP's own rate until then.
static double s_output_rate = kMsu1InitialOutputRate;

static Msu1TrackResolver s_track_resolver = nullptr;
static void *s_track_context = nullptr;

// Namings of the pack the base was detected from; empty when the base was not detected.
static Msu1PackNaming s_pack_namings[kMsu1MaxPackNamings];
static int s_pack_naming_count = 0;

// Absolute seek that also clears the end-of-file flag; false when the offset does not fit the C
// library's seek or the seek fails.
static bool seek_file(FILE *file, uint64_t offset)
{
    std::clearerr(file);
    if (offset > static_cast<uint64_t>(LONG_MAX))
        return false;
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

static void close_file(FILE **file)
{
    if (*file) {
        std::fclose(*file);
        *file = nullptr;
    }
}

static bool equals_ignoring_case(const char *text, const char *word)
{
    for (; *text && *word; ++text, ++word) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *word)
            return false;
    }
    return *text == 0 && *word == 0;
}

static bool names_rom_path(const char *value)
{
    return std::strcmp(value, "1") == 0 || equals_ignoring_case(value, "on") ||
           equals_ignoring_case(value, "true") || equals_ignoring_case(value, "auto");
}

void msu1_init()
{
    close_file(&g.trackFile);
    close_file(&g.dataFile);
    g = Msu1Device{};
    g.volume = 255;
    s_mix_carry_count = 0;
    s_mix_phase = 0.0;
    s_pack_naming_count = 0;

    const char *value = g_switches.msu1;
    if (!value)
        return;
    g.deviceEnabled = 1;
    if (names_rom_path(value)) {
        g.baseFromRom = 1;
    } else {
        std::snprintf(g.base, sizeof g.base, "%s", value);
        g.haveBase = 1;
        msu_resolve_base_if_dir();
    }
    std::printf("[MSU-1] enabled: base='%s'\n", g.haveBase ? g.base : "(awaiting ROM path)");
    std::fflush(stdout);
}

void msu1_set_rom_path(const char *path)
{
    if (!g.deviceEnabled || !g.baseFromRom || g.haveBase || !path || !*path)
        return;
    size_t length = std::strlen(path);
    const char *separator = platform_last_path_separator(path);
    const char *dot = std::strrchr(path, '.');
    if (dot && (!separator || dot > separator))
        length = static_cast<size_t>(dot - path);
    if (length > kMsu1BaseSize - 1)
        length = kMsu1BaseSize - 1;
    std::memcpy(g.base, path, length);
    g.base[length] = 0;
    g.haveBase = 1;
}

bool msu1_enabled()
{
    return g.deviceEnabled && g.haveBase;
}

// --- Pack search ---------------------------------------------------------------------------------

// A track file name "<prefix>-<digits>.pcm" (extension in any case, prefix not empty); fills the
// prefix length and the digit run's position and length.
static bool parse_pack_entry(const std::string &name, size_t *prefix_length, size_t *digits_start,
                             size_t *digits_length)
{
    size_t length = name.size();
    if (length <= 6)
        return false;
    size_t dot = length - 4;
    if (name[dot] != '.' || !equals_ignoring_case(name.c_str() + dot + 1, "pcm"))
        return false;
    size_t start = dot;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1])))
        --start;
    if (start == dot || start < 2 || name[start - 1] != '-')
        return false;
    *prefix_length = start - 1;
    *digits_start = start;
    *digits_length = dot - start;
    return true;
}

// Notes how an entry spells its number when "<n>.pcm" would not find it.
static void note_pack_naming(Msu1PackPrefix *entry, const std::string &name, size_t digits_start,
                             size_t digits_length)
{
    Msu1PackNaming naming{};
    if (digits_length > 1 && name[digits_start] == '0') {
        if (digits_length > kMsu1MaxPaddedWidth)
            return;
        naming.width = static_cast<uint8_t>(digits_length);
    }
    std::memcpy(naming.extension, name.c_str() + name.size() - 4, 4);
    naming.extension[4] = 0;
    if (naming.width == 0 && std::strcmp(naming.extension, ".pcm") == 0)
        return;
    for (int i = 0; i < entry->namingCount; ++i) {
        if (entry->namings[i].width == naming.width &&
            std::strcmp(entry->namings[i].extension, naming.extension) == 0)
            return;
    }
    if (entry->namingCount < static_cast<int>(kMsu1MaxPackNamings))
        entry->namings[entry->namingCount++] = naming;
}

// The directory's entry names, sorted so that the tie between equally large prefixes does not
// depend on the file system's listing order.
static std::vector<std::string> list_directory(const std::string &directory)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void msu_resolve_base_if_dir()
{
    std::error_code error;
    if (!std::filesystem::is_directory(g.base, error))
        return;
    std::string directory = g.base;
    while (!directory.empty() && directory.back() == '/')
        directory.pop_back();
    std::string listed = directory.empty() ? std::string("/") : directory;

    std::vector<Msu1PackPrefix> prefixes;
    for (const std::string &name : list_directory(listed)) {
        size_t prefix_length, digits_start, digits_length;
        if (!parse_pack_entry(name, &prefix_length, &digits_start, &digits_length))
            continue;
        std::string prefix = name.substr(0, prefix_length);
        auto found = std::find_if(prefixes.begin(), prefixes.end(),
                                  [&](const Msu1PackPrefix &p) { return p.prefix == prefix; });
        if (found == prefixes.end()) {
            if (prefixes.size() >= kMsu1MaxPackPrefixes)
                continue;
            prefixes.push_back(Msu1PackPrefix{prefix, 0, {}, 0});
            found = prefixes.end() - 1;
        }
        found->count += 1;
        note_pack_naming(&*found, name, digits_start, digits_length);
    }
    if (prefixes.empty())
        return;

    const Msu1PackPrefix *best = &prefixes[0];
    for (const Msu1PackPrefix &p : prefixes) {
        if (p.count > best->count)
            best = &p;
    }
    std::snprintf(g.base, sizeof g.base, "%s/%s", directory.c_str(), best->prefix.c_str());
    s_pack_naming_count = best->namingCount;
    std::copy(best->namings, best->namings + best->namingCount, s_pack_namings);
    std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", g.base, best->count);
    std::fflush(stdout);
}

// --- Data file ------------------------------------------------------------------------------------

// The first access opens the data file; a file that cannot be opened is not tried again.
static FILE *data_file()
{
    if (!g.dataOpenTried) {
        g.dataOpenTried = 1;
        char path[kMsu1DataPathSize];
        std::snprintf(path, sizeof path, "%s.msu", g.base);
        g.dataFile = platform_fopen_regular(path);
    }
    return g.dataFile;
}

static uint8_t read_data_byte()
{
    FILE *file = data_file();
    if (!file)
        return 0;
    int c = std::fgetc(file);
    return c == EOF ? 0 : static_cast<uint8_t>(c);
}

static void seek_data()
{
    FILE *file = data_file();
    if (!file)
        return;
    uint32_t offset = static_cast<uint32_t>(g.seekBytes[0]) | static_cast<uint32_t>(g.seekBytes[1]) << 8 |
                      static_cast<uint32_t>(g.seekBytes[2]) << 16 |
                      static_cast<uint32_t>(g.seekBytes[3]) << 24;
    seek_file(file, offset);
}

// --- Tracks ---------------------------------------------------------------------------------------

static FILE *open_resolved_track(uint16_t number)
{
    char path[kMsu1ResolvedPathSize];
    std::memset(path, 0, sizeof path);
    if (!s_track_resolver(s_track_context, g.base, number, path, sizeof path))
        return nullptr;
    if (!std::memchr(path, 0, sizeof path) || path[0] == 0)
        return nullptr;
    return platform_fopen_regular(path);
}

// "<base>-<n>.pcm"; for a detected pack, also the spellings its files were detected by.
static FILE *open_named_track(uint16_t number)
{
    // Room for the longest base, a padded number and the extension: never a cut name.
    char path[kMsu1BaseSize + 300];
    std::snprintf(path, sizeof path, "%s-%u.pcm", g.base, static_cast<unsigned>(number));
    FILE *file = platform_fopen_regular(path);
    for (int i = 0; !file && i < s_pack_naming_count; ++i) {
        const Msu1PackNaming &naming = s_pack_namings[i];
        std::snprintf(path, sizeof path, "%s-%0*u%s", g.base, static_cast<int>(naming.width),
                      static_cast<unsigned>(number), naming.extension);
        file = platform_fopen_regular(path);
    }
    return file;
}

// Reads the optional "MSU1" + loop point header; a headerless file is rewound to its first byte.
static void read_track_header()
{
    uint8_t header[kMsu1HeaderBytes];
    size_t got = std::fread(header, 1, sizeof header, g.trackFile);
    if (got == sizeof header && std::memcmp(header, "MSU1", 4) == 0) {
        g.headerSize = kMsu1HeaderBytes;
        g.loopPoint = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
                      static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
        return;
    }
    g.headerSize = 0;
    g.loopPoint = 0;
    seek_file(g.trackFile, 0);
}

static void select_track(uint16_t number)
{
    close_file(&g.trackFile);
    g.playing = 0;
    g.trackMissing = 0;
    s_mix_phase = 0.0;
    s_mix_carry_count = 0;
    g.trackFile = s_track_resolver ? open_resolved_track(number) : open_named_track(number);
    if (!g.trackFile) {
        g.trackMissing = 1;
        return;
    }
    read_track_header();
}

static void write_control(uint8_t value)
{
    g.repeat = (value >> 1) & 1;
    if (value & 1)
        g.playing = (g.trackFile && !g.trackMissing) ? 1 : 0;
    else
        g.playing = 0;
}

// --- Registers ------------------------------------------------------------------------------------

uint8_t msu1_read(uint16_t address)
{
    if (!msu1_enabled())
        return 0;
    RtlApuLock();
    uint8_t value = 0;
    uint32_t reg = address & 7;
    if (reg == 0)
        value = static_cast<uint8_t>(1 | g.trackMissing << 3 | g.playing << 4 | g.repeat << 5);
    else if (reg == 1)
        value = read_data_byte();
    else
        value = static_cast<uint8_t>(kMsuId[reg - 2]);
    RtlApuUnlock();
    return value;
}

void msu1_write(uint16_t address, uint8_t value)
{
    if (!msu1_enabled())
        return;
    RtlApuLock();
    switch (address & 7) {
    case 0:
    case 1:
    case 2:
        g.seekBytes[address & 7] = value;
        break;
    case 3:
        g.seekBytes[3] = value;
        seek_data();
        break;
    case 4:
        g.track = value;
        break;
    case 5:
        select_track(static_cast<uint16_t>(value << 8 | (g.track & 0xFF)));
        break;
    case 6:
        g.volume = value;
        break;
    case 7:
        write_control(value);
        break;
    }
    RtlApuUnlock();
}

void msu1_set_track_resolver(Msu1TrackResolver resolver, void *context)
{
    RtlApuLock();
    s_track_resolver = resolver;
    s_track_context = context;
    RtlApuUnlock();
}

// --- Mixer ----------------------------------------------------------------------------------------

static bool grow_mix_buffer(size_t frames)
{
    if (frames <= s_mix_buf_cap)
        return true;
    void *grown = std::realloc(s_mix_buf, frames * kMsu1FrameBytes);
    if (!grown)
        return false;
    s_mix_buf = static_cast<int16_t *>(grown);
    s_mix_buf_cap = frames;
    return true;
}

// Whole frames read from the track; a trailing partial frame counts as the end of the file.
static size_t read_track_frames(int16_t *destination, size_t frames)
{
    size_t bytes = std::fread(destination, 1, frames * kMsu1FrameBytes, g.trackFile);
    return bytes / kMsu1FrameBytes;
}

static bool seek_loop_point()
{
    uint64_t offset = static_cast<uint64_t>(g.headerSize) + static_cast<uint64_t>(g.loopPoint) * kMsu1FrameBytes;
    return seek_file(g.trackFile, offset);
}

// Fills `need` source frames: the carry first, then the track, looping at the loop point while
// repeat is set. A pass after a loop seek that reads nothing (a loop point at or past the end)
// stops the track instead of looping forever.
static void fill_source(size_t need)
{
    size_t have = std::min(s_mix_carry_count, need);
    std::memcpy(s_mix_buf, s_mix_carry, have * kMsu1FrameBytes);
    s_mix_carry_count = 0;
    bool after_loop = false;
    while (have < need) {
        size_t got = read_track_frames(s_mix_buf + have * 2, need - have);
        have += got;
        if (have == need)
            break;
        bool empty_loop = after_loop && got == 0;
        if (!g.repeat || empty_loop || !seek_loop_point()) {
            g.playing = 0;
            std::memset(s_mix_buf + have * 2, 0, (need - have) * kMsu1FrameBytes);
            break;
        }
        after_loop = true;
    }
}

static int16_t saturate(int32_t value)
{
    return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767));
}

static void add_source(int16_t *buffer, int count, double step, size_t need)
{
    int32_t volume = g.volume;
    for (int i = 0; i < count; ++i) {
        double p = i * step + s_mix_phase;
        size_t j = static_cast<size_t>(p);
        double f = p - static_cast<double>(j);
        size_t ja = std::min(j, need - 1);
        size_t jb = std::min(j + 1, need - 1);
        for (int channel = 0; channel < 2; ++channel) {
            int32_t a = s_mix_buf[ja * 2 + channel];
            int32_t b = s_mix_buf[jb * 2 + channel];
            int32_t sample = static_cast<int32_t>(a + (b - a) * f);
            int16_t *out = &buffer[i * 2 + channel];
            *out = saturate(*out + sample * volume / 255);
        }
    }
}

void msu1_set_output_rate(double rate)
{
    RtlApuLock();
    s_output_rate = rate;
    RtlApuUnlock();
}

void msu1_mix(int16_t *buffer, int count)
{
    if (!g.deviceEnabled || !g.haveBase || !g.playing || !g.trackFile || count <= 0 || !buffer)
        return;
    double rate = s_output_rate;
    double step = rate < 1.0 ? 1.0 : static_cast<double>(kMsu1TrackRate) / rate;
    double need_frames = std::max(2.0, std::floor((count - 1) * step + s_mix_phase) + 2.0);
    if (need_frames > kMsu1MaxNeedFrames)
        return;
    size_t need = static_cast<size_t>(need_frames);
    if (!grow_mix_buffer(need))
        return;

    fill_source(need);
    if (g.volume != 0)
        add_source(buffer, count, step, need);

    double end = count * step + s_mix_phase;
    size_t consumed = std::min(static_cast<size_t>(end), need);
    size_t carry = std::min<size_t>(need - consumed, kMsu1MaxCarryFrames);
    std::memcpy(s_mix_carry, s_mix_buf + consumed * 2, carry * kMsu1FrameBytes);
    s_mix_carry_count = carry;
    s_mix_phase = end - static_cast<double>(consumed);
}
