// Coverage capture: the setting and its sources, the capture identity, the export paths, the discovery,
// work-RAM routine and instruction-cost tables, the journal and the manifest. The tables are fixed-size
// open-addressed arrays allocated on first use, so that recording costs one hash and a short probe on the
// interpreter's path; files are written only for first sightings, once a second (journal flush) and every
// 5 seconds (manifest).
// Threading: emulation thread only.
#include "runtime/tier2_capture.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/snes.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"
#include "runtime/common_rtl.h"
#include "runtime/sha256.h"

// Each mask is a slot count minus one. Indices wrap correctly only while kTier2LookupSlots and
// kTier2CostSlots are powers of two.
enum : uint32_t {
    kLookupMask = kTier2LookupSlots - 1,
    kCostMask = kTier2CostSlots - 1,
    kFirstRowCapacity = 256,
    kRehashAlways = 64,       // a work-RAM routine is re-hashed at each of its first hits ...
    kRehashPeriodMask = 0xFF, // ... and then at every 256th
    kJournalBufferSize = 64 * 1024,
    // The text maxima do not count the terminating NUL, so each buffer is declared one byte
    // longer.
    kCaptureIdMax = 159,
    kTitleFileMax = 79,
    kTitleTextMax = 127,
    kRomTextMax = 64,
    kModuleTextMax = 127,
    kDigestTextMax = 64,
    kMapperTextMax = 31,
    kBooleanTextMax = 7,
    kManifestIntervalSeconds = 5,
};

constexpr uint64_t kExecutableMaxBytes = 256ull * 1024 * 1024;
// kSlotMultiplier spreads the target address over the slot bits in both hash tables. The two FNV
// constants seed and step fnv1a32, which fingerprints work-RAM routine bytes.
constexpr uint32_t kSlotMultiplier = 0x9E3779B1u;
constexpr uint32_t kFnv32Start = 0x811C9DC5u;
constexpr uint32_t kFnv32Prime = 0x01000193u;

// This is the switch every recording entry point reads. It is changed only in apply_setting.
int g_tier2_capture_active = 0;
// Each slot holds a row index plus one, and 0 marks an empty slot. The table is calloc'ed at the
// first discovery and freed by Tier2CoverageReset.
uint32_t *g_tier2_lookup = nullptr;
Tier2CovRow *g_tier2_cov = nullptr;
uint32_t g_tier2_cov_count = 0;
uint32_t g_tier2_cov_capacity = 0;
// Counts discoveries that got no row, either because the lookup table could not be allocated or
// because the rows could not grow.
uint64_t g_tier2_cov_overflow = 0;
uint64_t g_tier2_journal_failures = 0;
uint64_t g_tier2_tier_hits = 0;
Tier2RamRoutine g_ram_routines[kTier2RamRoutineMax];
uint32_t g_ram_routine_count = 0;
// Counts work-RAM routines seen after the fixed table was full. They are counted but not stored.
uint64_t g_ram_routine_overflow = 0;

struct Tier2Capture {
    // The setting and where it came from.
    bool initialized = false;
    // launch and config hold -1 for not given, 0 for off and 1 for on, as normalised by given().
    // exposed only reports whether the setting was offered.
    int launch = -1, config = -1;
    int exposed = 0, selection = 0, default_enabled = 0;
    // Names the layer that decided the current setting. It is reported in the setup message and
    // through tier2_capture_setting_source.
    const char *source = "default";
    Tier2CheckpointHook checkpoint_hook = nullptr;
    Tier2EntryProbe entry_probe = nullptr;

    // Identity texts, sanitised for JSON.
    char rom[kRomTextMax + 1] = "";
    char module[kModuleTextMax + 1] = "main";
    char program[kDigestTextMax + 1] = "";
    char build[kDigestTextMax + 1] = "";
    char executable_digest[kDigestTextMax + 1] = "";
    char mapper[kMapperTextMax + 1] = "unknown";

    // Export paths and the journal.
    char capture_id[kCaptureIdMax + 1] = "";
    char manifest[kTier2PathMax + 1] = "";
    char journal_path[kTier2PathMax + 1] = "";
    bool paths_ready = false;
    bool paths_disabled = false;     // set up while capture was off: no folders were made
    bool preserve_explicit = false;  // the explicit manifest could not be archived: name the next one apart
    FILE *journal = nullptr;
    bool journal_failed = false;
    bool close_registered = false;
    // Counts path setups, so that capture ids made for the same title within one second by one
    // process still differ.
    uint32_t setup_count = 0;
    // A shared counter stamped on rows, journal lines and manifest headers.
    // tier2_capture_next_sequence increments it before returning, so the first value handed out is
    // 1.
    uint64_t sequence = 0;

    // Instruction costs.
    Tier2CostEntry *costs = nullptr;
    uint64_t dropped_costs = 0;

    // Periodic work.
    int64_t last_flush_second = 0;
    int64_t checkpoint_second = 0;
    bool checkpoint_started = false;
    // When set, it replaces time() in now_seconds. It is set through tier2_capture_set_clock.
    int64_t (*clock)() = nullptr;
};
static Tier2Capture s;
// The journal stream's buffer. It is static so that it outlives the stream until close_journal or
// the exit handler closes it.
static char s_journal_buffer[kJournalBufferSize];

// ---------------------------------------------------------------------------------------------------
// Texts

// Characters that would break a JSON string (controls, '"', '\') become '_'; at most max characters.
static void copy_json_text(char *out, size_t max, const char *text)
{
    // Stops at max characters, so out must hold max + 1 bytes. A null text gives an empty string.
    size_t n = 0;
    for (; text && text[n] && n < max; n++) {
        unsigned char c = (unsigned char)text[n];
        out[n] = (c < 0x20 || c == '"' || c == '\\') ? '_' : (char)c;
    }
    out[n] = 0;
}

// Letters, digits and '-' stay in a file name; every other character becomes '_'.
static void copy_file_title(char *out, size_t max, const char *title)
{
    // A missing or empty title is written as "unknown", so the capture id and folder never start
    // empty.
    if (!title || !title[0])
        title = "unknown";
    size_t n = 0;
    for (; title[n] && n < max; n++) {
        unsigned char c = (unsigned char)title[n];
        out[n] = (std::isalnum(c) || c == '-') ? (char)c : '_';
    }
    out[n] = 0;
}

static const char *site_kind_name(uint8_t kind)
{
    switch (kind) {
    case kTier2IndirectGoto:
        return "indirect_goto";
    case kTier2BankMiss:
        return "bank_miss";
    case kTier2CallGap:
        return "call_gap";
    case kTier2GotoGap:
        return "goto_gap";
    default:
        // Any kind value not named above is reported as an indirect dispatch.
        return "indirect_dispatch";
    }
}

static const char *entry_mx_name(uint8_t mx)
{
    static const char *const names[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
    // Only the two low bits pick the name. Bit 2 is written separately as "emulation", so mx = 5
    // gives "M0X1" with emulation 1.
    return names[mx & 3];
}

static int64_t now_seconds()
{
    return s.clock ? s.clock() : (int64_t)std::time(nullptr);
}

void tier2_capture_set_clock(int64_t (*now)())
{
    s.clock = now;
}

// ---------------------------------------------------------------------------------------------------
// The setting

// The environment's word on capture: 1 on, 0 off, -1 none (unset, too long to be a boolean, or not one).
static int environment_value()
{
    // The tier2_capture switch takes precedence over tier2 whenever both are set.
    const char *value = g_switches.tier2_capture ? g_switches.tier2_capture : g_switches.tier2;
    // Text longer than 7 characters is refused before being copied, so lower cannot overflow. Such
    // text, for example "disabled", is ignored without the warning below.
    if (!value || std::strlen(value) > kBooleanTextMax)
        return -1;
    char lower[kBooleanTextMax + 1];
    size_t n = 0;
    for (; value[n]; n++)
        lower[n] = (char)std::tolower((unsigned char)value[n]);
    lower[n] = 0;
    for (const char *on : {"1", "true", "on", "yes"})
        if (std::strcmp(lower, on) == 0)
            return 1;
    for (const char *off : {"0", "false", "off", "no"})
        if (std::strcmp(lower, off) == 0)
            return 0;
    // Only short text that is neither a recognised "on" word nor an "off" word reaches this
    // warning.
    std::fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
    return -1;
}

static bool journal_variable_set()
{
    const char *journal = g_switches.tier2_journal;
    // A value of "0" counts as unset. Any other text both names the journal file and, in
    // resolve_setting, turns capture on.
    return journal && std::strcmp(journal, "0") != 0;
}

static void apply_setting(bool on, const char *source)
{
    // Only a change of state does work here. Applying the same state again just records the new
    // source.
    bool was_on = g_tier2_capture_active != 0;
    s.source = source;
    if (was_on && !on) {
        // The last manifest is written while capture still counts as on.
        if (s.checkpoint_hook)
            s.checkpoint_hook();
        tier2_capture_flush();
        g_tier2_capture_active = 0;
    } else if (!was_on && on) {
        g_tier2_capture_active = 1;
        // Paths set up while capture was off made no folders: set them up again.
        if (s.paths_ready && s.paths_disabled) {
            s.paths_disabled = false;
            s.paths_ready = false;
        }
    }
}

// Precedence, from lowest to highest: config (or else mod selection / default), then the
// environment boolean (or else a set journal variable, which can only turn capture on), then
// launch. For example, with config 0, environment "yes" and launch -1, capture is on and the
// source is "environment".
static void resolve_setting()
{
    s.initialized = true;
    bool on;
    const char *source;
    if (s.config >= 0) {
        on = s.config != 0;
        source = "config";
    } else {
        on = s.selection || s.default_enabled;
        source = s.selection ? "mod" : "default";
    }
    int environment = environment_value();
    if (environment >= 0) {
        on = environment != 0;
        source = "environment";
    } else if (journal_variable_set()) {
        on = true;
        source = "journal environment";
    }
    if (s.launch >= 0) {
        on = s.launch != 0;
        source = "launch";
    }
    apply_setting(on, source);
}

static int given(int value)
{
    // Any negative value means not given. Any other nonzero value means on.
    return value < 0 ? -1 : (value != 0 ? 1 : 0);
}

int tier2_capture_configure(int exposed, int config_value, int launch_value)
{
    s.exposed = exposed > 0 ? 1 : 0;
    s.config = given(config_value);
    s.launch = given(launch_value);
    resolve_setting();
    // Returns the setting as resolved after the new config and launch values have been taken in.
    return g_tier2_capture_active;
}

void tier2_capture_set_default_enabled(bool enabled)
{
    s.default_enabled = enabled ? 1 : 0;
    resolve_setting();
}

void tier2_capture_set_selection(bool selected)
{
    s.selection = selected ? 1 : 0;
    resolve_setting();
}

void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook)
{
    s.checkpoint_hook = hook;
}

void tier2_capture_set_entry_probe(Tier2EntryProbe probe)
{
    s.entry_probe = probe;
}

bool tier2_capture_enabled()
{
    // The setting is resolved lazily on the first query if nothing has configured it yet.
    if (!s.initialized)
        resolve_setting();
    return g_tier2_capture_active != 0;
}

bool tier2_capture_exposed() { return s.exposed != 0; }
const char *tier2_capture_setting_source() { return s.source; }
bool tier2_capture_has_identity() { return s.rom[0] != 0; }
bool tier2_capture_journal_failed() { return s.journal_failed; }
uint64_t tier2_capture_dropped_costs() { return s.dropped_costs; }
uint64_t tier2_capture_next_sequence() { return ++s.sequence; }

// ---------------------------------------------------------------------------------------------------
// Paths

// The running executable's SHA-256, when its file can be read and is of a sensible size.
static void hash_executable()
{
    char name[kTier2PathMax + 1];
    // A length that fills the buffer is treated as a truncated name, and the digest is left empty.
    size_t length = platform_module_file_name(name, sizeof name);
    if (length == 0 || length >= sizeof name)
        return;
    FILE *file = std::fopen(name, "rb");
    if (!file)
        return;
    struct stat info;
    // Empty files and files larger than 256 MiB are not hashed.
    if (fstat(fileno(file), &info) != 0 || info.st_size < 1 || (uint64_t)info.st_size > kExecutableMaxBytes) {
        std::fclose(file);
        return;
    }
    Sha256Stream stream;
    sha256_stream_begin(&stream);
    // The static buffer keeps 64 KiB off the stack. It is used only on the emulation thread.
    static uint8_t buffer[64 * 1024];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        sha256_stream_add(&stream, buffer, got);
    // The digest is kept only when every byte counted by fstat was read without error. A file that
    // changes size while being read leaves the digest empty.
    bool complete = !std::ferror(file) && stream.total_length == (uint64_t)info.st_size;
    std::fclose(file);
    if (!complete)
        return;
    uint8_t digest[32];
    sha256_stream_end(&stream, digest);
    // Each snprintf with size 3 writes two hex digits and a NUL, which the next call overwrites.
    // The 64 digits plus the NUL fill the 65-byte field exactly.
    for (int k = 0; k < 32; k++)
        std::snprintf(s.executable_digest + 2 * k, 3, "%02x", digest[k]);
}

// True when the formatted text fitted a path of at most kTier2PathMax characters.
static bool fits(int length)
{
    // snprintf returns the length it wanted to write, so a result above kTier2PathMax means the
    // buffer holds a truncated path.
    return length >= 0 && length <= (int)kTier2PathMax;
}

// Through the platform, so that a run as root leaves a new folder to the owner of the folder it lies in.
static bool make_folder(const char *path)
{
    // Because of short-circuit evaluation, errno is read only after a failure. An existing folder
    // counts as success.
    return platform_make_folder(path, 0777) || errno == EEXIST;
}

static bool form_manifest_path(const char *file_title)
{
    // An explicitly named manifest is used as given, and no folders are made for it.
    if (const char *explicit_path = g_switches.tier2_manifest) {
        int length;
        if (s.preserve_explicit) {
            // The earlier manifest there could not be archived: this one must not overwrite it.
            length = std::snprintf(s.manifest, sizeof s.manifest, "%s.%s.json", explicit_path, s.capture_id);
            s.preserve_explicit = false;
        } else {
            length = std::snprintf(s.manifest, sizeof s.manifest, "%s", explicit_path);
        }
        return fits(length);
    }
    char folder[kTier2PathMax + 1];
    int length;
    if (g_switches.coverage_dir)
        length = std::snprintf(folder, sizeof folder, "%s", g_switches.coverage_dir);
    else
        length = std::snprintf(folder, sizeof folder, "%s/corvane-coverage",
                               g_switches.localappdata ? g_switches.localappdata : ".");
    if (!fits(length))
        return false;
    char title_folder[kTier2PathMax + 1];
    if (!fits(std::snprintf(title_folder, sizeof title_folder, "%s/%s", folder, file_title)))
        return false;
    if (!fits(std::snprintf(s.manifest, sizeof s.manifest, "%s/%s.json", title_folder, s.capture_id)))
        return false;
    // While capture is off the paths are formed but no folders are made. paths_disabled lets
    // apply_setting force a new setup when capture turns on.
    if (!g_tier2_capture_active)
        return true;
    // The outer folder is made first because the title folder lies inside it.
    return make_folder(folder) && make_folder(title_folder);
}

static bool form_journal_path()
{
    if (journal_variable_set())
        return fits(std::snprintf(s.journal_path, sizeof s.journal_path, "%s", g_switches.tier2_journal));
    // A trailing ".json" is swapped for ".jsonl". For example, "t/Game_X.json" becomes
    // "t/Game_X.jsonl", while an explicit manifest named "out" gives "out.jsonl".
    size_t length = std::strlen(s.manifest);
    if (length >= 5 && std::strcmp(s.manifest + length - 5, ".json") == 0)
        length -= 5;
    return fits(std::snprintf(s.journal_path, sizeof s.journal_path, "%.*s.jsonl", (int)length, s.manifest));
}

static void set_up_paths(const char *title)
{
    if (!s.initialized)
        resolve_setting();
    // Records whether this setup ran with capture off, so that turning capture on later redoes it
    // with folders.
    s.paths_disabled = !g_tier2_capture_active;
    if (g_tier2_capture_active && !s.executable_digest[0])
        hash_executable();
    // A new setup gives the journal a fresh chance, even if the previous paths' journal had
    // failed.
    s.journal_failed = false;
    s.paths_ready = true;
    char file_title[kTitleFileMax + 1];
    copy_file_title(file_title, kTitleFileMax, title);
    s.setup_count++;
    // The id is the file title, the current seconds, the process id and the setup count, for
    // example "Game_<seconds>_p<pid>_s1".
    std::snprintf(s.capture_id, sizeof s.capture_id, "%s_%lld_p%ld_s%u", file_title, (long long)std::time(nullptr),
                  (long)getpid(), s.setup_count);
    // On failure both paths are emptied and the journal is marked failed. paths_ready stays true,
    // so no retry happens until a new identity or a capture switch-on resets it.
    if (!form_manifest_path(file_title) || !form_journal_path()) {
        s.manifest[0] = 0;
        s.journal_path[0] = 0;
        s.journal_failed = true;
        std::fprintf(stderr, "[coverage] cannot create capture directory/path\n");
        return;
    }
    std::fprintf(stderr, "[coverage] %s (%s); export: %s\n", g_tier2_capture_active ? "enabled" : "disabled",
                 s.source, s.manifest);
}

const char *tier2_capture_manifest_path(const char *title)
{
    // The title counts only at the first setup. Later calls return the stored path whatever title
    // they pass.
    if (!s.paths_ready)
        set_up_paths(title);
    return s.manifest;
}

const char *tier2_capture_journal_path(const char *title)
{
    if (!s.paths_ready)
        set_up_paths(title);
    return s.journal_path;
}

// ---------------------------------------------------------------------------------------------------
// Identity

static void close_journal()
{
    if (!s.journal)
        return;
    // The pointer is cleared before fclose, so a failed close never leaves a dangling stream
    // behind.
    FILE *journal = s.journal;
    s.journal = nullptr;
    if (std::fclose(journal) != 0) {
        std::fprintf(stderr, "[coverage] journal close failed\n");
        s.journal_failed = true;
    }
}

// An explicitly named manifest of the earlier identity is kept beside it before the new one takes the name.
static void archive_explicit_manifest()
{
    struct stat info;
    // There is nothing to archive when no manifest exists under the explicit name.
    if (stat(s.manifest, &info) != 0)
        return;
    char archived[kTier2PathMax + 1];
    // Uses the old capture id, because the paths have not been reset yet when this runs.
    bool named = fits(std::snprintf(archived, sizeof archived, "%s.%s.previous.json", s.manifest, s.capture_id));
    if (!named || std::rename(s.manifest, archived) != 0) {
        std::fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", s.manifest);
        // With preserve_explicit set, the next form_manifest_path adds the new capture id to the
        // name instead of overwriting the old file.
        s.preserve_explicit = true;
    }
}

void tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id, const char *program_digest,
                                const char *mapper_name)
{
    // The journal is closed before the identity changes, so the old identity's lines stay in the
    // old file.
    close_journal();
    // Archiving happens only when an earlier identity already had an explicit manifest path set
    // up.
    if (tier2_capture_has_identity() && s.paths_ready && g_switches.tier2_manifest && s.manifest[0])
        archive_explicit_manifest();
    s.manifest[0] = 0;
    s.journal_path[0] = 0;
    // The paths are formed again, with a new capture id, at their next use.
    s.paths_ready = false;
    // Cost samples belong to the identity: the table is freed here and allocated afresh at the
    // next instruction. Coverage rows and routines are cleared only by Tier2CoverageReset.
    std::free(s.costs);
    s.costs = nullptr;
    s.dropped_costs = 0;
    copy_json_text(s.rom, kRomTextMax, rom_sha256_hex);
    copy_json_text(s.module, kModuleTextMax, module_id && module_id[0] ? module_id : "main");
    copy_json_text(s.program, kDigestTextMax, program_digest);
    copy_json_text(s.mapper, kMapperTextMax, mapper_name);
}

void tier2_capture_set_build_digest(const char *digest)
{
    copy_json_text(s.build, kDigestTextMax, digest);
}

// ---------------------------------------------------------------------------------------------------
// Discoveries and outcomes

const char *tier2_capture_entry_reason(uint32_t target, uint8_t mx)
{
    // Without a probe, or when the probe returns null, the reason is "exact_entry_unavailable".
    const char *reason = s.entry_probe ? s.entry_probe(target, mx) : nullptr;
    return reason ? reason : "exact_entry_unavailable";
}

static bool grow_rows()
{
    // Capacity doubles from 256 (256, 512, 1024, ...) and stops growing at kTier2MaxRows.
    if (g_tier2_cov_capacity >= kTier2MaxRows)
        return false;
    uint32_t capacity = g_tier2_cov_capacity ? g_tier2_cov_capacity * 2 : kFirstRowCapacity;
    // A failed realloc leaves the old array and capacity untouched, so existing row indices stay
    // valid.
    void *grown = std::realloc(g_tier2_cov, (size_t)capacity * sizeof(Tier2CovRow));
    if (!grown)
        return false;
    g_tier2_cov = static_cast<Tier2CovRow *>(grown);
    g_tier2_cov_capacity = capacity;
    return true;
}

static int32_t find_or_add_row(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind)
{
    if (!g_tier2_lookup) {
        // calloc zeroes the table, which marks every slot empty.
        g_tier2_lookup = static_cast<uint32_t *>(std::calloc(kTier2LookupSlots, sizeof(uint32_t)));
        if (!g_tier2_lookup) {
            g_tier2_cov_overflow++;
            return -1;
        }
    }
    // The table holds at most half as many rows as slots, so the probe always meets an empty slot.
    uint32_t slot = (site ^ kind ^ ((uint32_t)mx << 8) ^ (target * kSlotMultiplier)) & kLookupMask;
    for (; g_tier2_lookup[slot]; slot = (slot + 1) & kLookupMask) {
        // Slots store the index plus one.
        const Tier2CovRow &row = g_tier2_cov[g_tier2_lookup[slot] - 1];
        if (row.site_pc24 == site && row.target_pc24 == target && row.mx == mx && row.site_kind == kind)
            return (int32_t)(g_tier2_lookup[slot] - 1);
    }
    if (g_tier2_cov_count == g_tier2_cov_capacity && !grow_rows()) {
        g_tier2_cov_overflow++;
        return -1;
    }
    uint32_t index = g_tier2_cov_count++;
    Tier2CovRow &row = g_tier2_cov[index];
    // Clearing the row zeroes every hit count and the journal flags before the key is set.
    std::memset(&row, 0, sizeof row);
    row.site_pc24 = site;
    row.target_pc24 = target;
    row.mx = mx;
    row.site_kind = kind;
    // The fallback reason is asked for once, at the row's creation, and never refreshed.
    row.fallback_reason = tier2_capture_entry_reason(target, mx);
    row.first_frame = snes_frame_counter;
    row.last_frame = snes_frame_counter;
    // The slot is filled only after the row is complete. The plus one keeps 0 free to mean an
    // empty slot.
    g_tier2_lookup[slot] = index + 1;
    return (int32_t)index;
}

// Journals the row once per flag bit.
static void journal_once(Tier2CovRow &row, uint32_t bit)
{
    if (row.journal_flags & bit)
        return;
    row.journal_flags |= bit;
    tier2_journal_row(&row);
}

int32_t tier2_discover(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int32_t mode)
{
    // When capture is off this returns -1, the same as an overflow, so callers cannot tell the two
    // apart.
    if (!g_tier2_capture_active)
        return -1;
    int32_t index = find_or_add_row(site, target, mx, kind);
    // Any mode other than -1 only finds or creates the row. tier2_record passes 0 and does its own
    // counting.
    if (index < 0 || mode != -1)
        return index;
    Tier2CovRow &row = g_tier2_cov[index];
    // Mode -1 counts an entry whose outcome is still open; a later tier2_record outcome other than
    // "observed" takes it back off. Flag bit 1u journals the row's first such discovery.
    row.pending_hits++;
    row.sequence = tier2_capture_next_sequence();
    journal_once(row, 1u);
    return index;
}

int32_t tier2_record(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int32_t outcome)
{
    int32_t index = tier2_discover(site, target, mx, kind, 0);
    if (index < 0)
        return -1;
    Tier2CovRow &row = g_tier2_cov[index];
    // An observed hit does not settle a pending entry.
    if (outcome == kTier2Observed) {
        row.observed_hits++;
    } else {
        // The count is decremented only when positive, so outcomes that had no pending discovery
        // cannot make it wrap.
        if (row.pending_hits)
            row.pending_hits--;
        if (outcome == kTier2Yielded)
            row.yielded_hits++;
        else if (outcome == kTier2Completed)
            row.completed_hits++;
        else if (outcome == kTier2Bail)
            row.bail_hits++;
    }
    row.sequence = tier2_capture_next_sequence();
    row.last_frame = snes_frame_counter;
    ram_routine_note(target, site, mx);
    // Each outcome from kTier2Bail to kTier2Yielded gets flag bit outcome + 1. A row therefore
    // writes one journal line per outcome kind, apart from the discovery's bit 1u as long as
    // kTier2Bail is at least 0.
    if (outcome >= kTier2Bail && outcome <= kTier2Yielded)
        journal_once(row, 1u << (outcome + 1));
    return index;
}

// ---------------------------------------------------------------------------------------------------
// Work-RAM routines

// The bytes at the entry, wrapping within the bank. Read from work RAM itself rather than through the
// guest bus, whose reads would change the open-bus byte and the cartridge's view of the bus.
static void read_routine(uint32_t entry, uint8_t *bytes)
{
    // Bit 16 of the entry selects the first or second 64 KiB of g_ram, and the offset wraps inside
    // that bank. For example, entry 0x7FFFFE with k = 3 reads g_ram[0x10001].
    uint32_t base = ((entry >> 16) & 1u) << 16;
    for (uint32_t k = 0; k < kTier2RamRoutineBytes; k++)
        bytes[k] = g_ram[base + ((entry + k) & 0xFFFF)];
}

static uint32_t fnv1a32(const uint8_t *bytes, size_t length)
{
    uint32_t hash = kFnv32Start;
    for (size_t k = 0; k < length; k++) {
        hash ^= bytes[k];
        hash *= kFnv32Prime;
    }
    return hash;
}

void ram_routine_note(uint32_t target, uint32_t site, uint8_t mx)
{
    uint32_t bank = (target >> 16) & 0xFF;
    // Only targets in banks 7E and 7F, the work-RAM banks, are tracked.
    if (!g_tier2_capture_active || (bank != 0x7E && bank != 0x7F))
        return;
    target &= 0xFFFFFF;
    // A routine is keyed by its entry address and mx, so the same entry reached at other register
    // widths is a separate routine. The search is linear.
    for (uint32_t k = 0; k < g_ram_routine_count; k++) {
        Tier2RamRoutine &routine = g_ram_routines[k];
        if (routine.entry_pc24 != target || routine.mx != mx)
            continue;
        // hits counts the calls before this one. Calls with hits 0 to 63 re-hash, after that only
        // calls where hits is a multiple of 256 do. Once any hash differs, the routine stays
        // nondeterministic and is not hashed again.
        if (!routine.nondeterministic && (routine.hits < kRehashAlways || (routine.hits & kRehashPeriodMask) == 0)) {
            uint8_t bytes[kTier2RamRoutineBytes];
            read_routine(target, bytes);
            if (fnv1a32(bytes, sizeof bytes) != routine.hash)
                routine.nondeterministic = 1;
        }
        routine.hits++;
        return;
    }
    if (g_ram_routine_count >= kTier2RamRoutineMax) {
        g_ram_routine_overflow++;
        return;
    }
    Tier2RamRoutine &routine = g_ram_routines[g_ram_routine_count++];
    std::memset(&routine, 0, sizeof routine);
    routine.entry_pc24 = target;
    routine.first_caller_pc24 = site;
    routine.mx = mx;
    routine.first_frame = snes_frame_counter;
    // The bytes and hash from the first sighting are the baseline that later re-hashes compare
    // against.
    read_routine(target, routine.bytes);
    routine.hash = fnv1a32(routine.bytes, sizeof routine.bytes);
    routine.hits = 1;
}

// ---------------------------------------------------------------------------------------------------
// Instruction costs

void tier2_capture_cpu_instruction(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles)
{
    if (!g_tier2_capture_active)
        return;
    // The table is allocated at the first instruction sample. When that fails, every sample is
    // dropped and counted.
    if (!s.costs) {
        s.costs = static_cast<Tier2CostEntry *>(std::calloc(kTier2CostSlots, sizeof(Tier2CostEntry)));
        if (!s.costs) {
            s.dropped_costs++;
            return;
        }
    }
    uint32_t slot = (processor * 97u + e + pc24 * kSlotMultiplier + mx * 17u) & kCostMask;
    // At most kTier2CostProbes slots are tried and the table never grows, so a crowded
    // neighbourhood drops the sample and counts it. No entry is ever removed, so a key's entry
    // always lies before the first empty slot of its probe run.
    for (uint32_t probe = 0; probe < kTier2CostProbes; probe++, slot = (slot + 1) & kCostMask) {
        Tier2CostEntry &entry = s.costs[slot];
        if (!entry.used) {
            entry.used = 1;
            entry.pc24 = pc24;
            entry.mx = mx;
            entry.e = e;
            entry.processor = processor;
        } else if (entry.pc24 != pc24 || entry.mx != mx || entry.e != e || entry.processor != processor) {
            continue;
        }
        entry.instructions++;
        entry.guest_cycles += cycles;
        return;
    }
    s.dropped_costs++;
}

void tier2_capture_instruction(uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles)
{
    // Processor 0 is written as "snes_cpu" in the cost records; any other value is written as
    // "sa1".
    tier2_capture_cpu_instruction(0, pc24, mx, e, cycles);
}

// ---------------------------------------------------------------------------------------------------
// Records

void tier2_capture_write_header(FILE *file, const char *title, bool discovery)
{
    char rom_title[kTitleTextMax + 1];
    copy_json_text(rom_title, kTitleTextMax, title ? title : "unknown");
    // The header ends in a comma with the object still open. Callers must append their own fields
    // and the closing brace.
    std::fprintf(file,
                 "{\"schema\":\"corvane tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
                 "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\","
                 "\"build_digest\":\"%s\",\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
                 discovery ? "discovery" : "coverage", s.capture_id, rom_title, (unsigned long long)s.sequence, s.rom,
                 s.module, s.program, s.executable_digest, s.build, s.mapper);
}

static void write_row(FILE *file, const Tier2CovRow &row)
{
    char reason[kTitleTextMax + 1];
    copy_json_text(reason, kTitleTextMax, row.fallback_reason);
    std::fprintf(file,
                 "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
                 "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
                 "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,"
                 "\"first_frame\":%d,\"last_frame\":%d}",
                 row.site_pc24, row.target_pc24, entry_mx_name(row.mx), (row.mx >> 2) & 1u,
                 site_kind_name(row.site_kind), reason, (unsigned long long)row.observed_hits,
                 (unsigned long long)row.completed_hits, (unsigned long long)row.yielded_hits,
                 (unsigned long long)row.pending_hits, (unsigned long long)row.bail_hits,
                 (unsigned long long)row.sequence, row.first_frame, row.last_frame);
}

static void write_routine(FILE *file, const Tier2RamRoutine &routine)
{
    static const char digits[] = "0123456789ABCDEF";
    char hex[2 * kTier2RamRoutineBytes + 1];
    for (uint32_t k = 0; k < kTier2RamRoutineBytes; k++) {
        hex[2 * k] = digits[routine.bytes[k] >> 4];
        hex[2 * k + 1] = digits[routine.bytes[k] & 15];
    }
    hex[2 * kTier2RamRoutineBytes] = 0;
    // Without a searched end the whole captured window counts as the routine.
    unsigned likely = routine.likely_length ? routine.likely_length : (unsigned)kTier2RamRoutineBytes;
    std::fprintf(file,
                 "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
                 "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
                 "\"nondeterministic\":%s,\"bytes\":\"%s\"}",
                 routine.entry_pc24, likely, routine.likely_length ? "true" : "false", routine.hash,
                 (unsigned long long)routine.hits, routine.first_frame, routine.first_caller_pc24,
                 entry_mx_name(routine.mx), (routine.mx >> 2) & 1u, routine.nondeterministic ? "true" : "false", hex);
}

void tier2_capture_write_costs(FILE *file)
{
    std::fprintf(file, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)s.dropped_costs);
    bool first = true;
    // Without a cost table the array is written empty.
    for (uint32_t k = 0; s.costs && k < kTier2CostSlots; k++) {
        const Tier2CostEntry &entry = s.costs[k];
        if (!entry.used)
            continue;
        std::fprintf(file,
                     "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":"
                     "\"0x%06X\",\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,"
                     "\"guest_cycles\":%llu}",
                     first ? "" : ",", entry.processor ? "sa1" : "snes_cpu", entry.pc24, (entry.mx >> 1) & 1u,
                     entry.mx & 1u, entry.e & 1u, (unsigned long long)entry.instructions,
                     (unsigned long long)entry.guest_cycles);
        first = false;
    }
    std::fputc(']', file);
}

static uint64_t journal_failure_count()
{
    // A journal marked failed adds one to the count of individual write failures.
    return g_tier2_journal_failures + (s.journal_failed ? 1 : 0);
}

static void write_manifest_body(FILE *file)
{
    std::fprintf(file, "\"total_tier_hits\":%llu,\"distinct_sites\":%u,\"overflowed_tuples\":%llu,"
                       "\"journal_write_failures\":%llu,\"discoveries\":[",
                 (unsigned long long)g_tier2_tier_hits, g_tier2_cov_count, (unsigned long long)g_tier2_cov_overflow,
                 (unsigned long long)journal_failure_count());
    for (uint32_t k = 0; k < g_tier2_cov_count; k++) {
        // Rows go one per line inside the array, so a text diff of two manifests shows the rows
        // that changed.
        std::fputs(k ? ",\n  " : "\n  ", file);
        write_row(file, g_tier2_cov[k]);
    }
    std::fprintf(file, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[",
                 (unsigned long long)g_ram_routine_overflow);
    for (uint32_t k = 0; k < g_ram_routine_count; k++) {
        std::fputs(k ? ",\n  " : "\n  ", file);
        write_routine(file, g_ram_routines[k]);
    }
    std::fputs("],", file);
    tier2_capture_write_costs(file);
    // This field is written last, so its presence shows that the manifest was written to the end.
    std::fputs(",\"checkpoint_complete\":true}\n", file);
}

// ---------------------------------------------------------------------------------------------------
// Files

void tier2_capture_close()
{
    close_journal();
}

// The journal the player named (CORVANE_TIER2_JOURNAL) is opened as it is, wherever it leads, and a new
// one made as root is left to the owner of its folder. The one beside the manifest is a name of the
// program's own: it is opened only when it is this user's own file and no link, and made new when missing.
static FILE *open_journal()
{
    if (journal_variable_set()) {
        struct stat before;
        // made_here is true only when lstat reports the name missing, so an existing file is never
        // handed to another owner.
        const bool made_here = lstat(s.journal_path, &before) != 0 && errno == ENOENT;
        FILE *journal = std::fopen(s.journal_path, "a");
        if (journal && made_here)
            platform_adopt_new_file(s.journal_path);
        return journal;
    }
    const int fd = platform_open_own_file_for_append(s.journal_path, 0666);
    FILE *journal = fd >= 0 ? fdopen(fd, "a") : nullptr;
    // When fdopen fails, the descriptor is closed here, because no stream owns it yet.
    if (!journal && fd >= 0)
        close(fd);
    return journal;
}

FILE *tier2_capture_journal(const char *title)
{
    // With capture off, no paths are set up and no file is opened.
    if (!g_tier2_capture_active)
        return nullptr;
    if (!s.paths_ready)
        set_up_paths(title);
    // A failed journal stays failed until a later setup clears the flag.
    if (s.journal_failed)
        return nullptr;
    if (s.journal)
        return s.journal;
    FILE *journal = open_journal();
    if (!journal) {
        std::fprintf(stderr, "[coverage] cannot open journal: %s\n", s.journal_path);
        s.journal_failed = true;
        return nullptr;
    }
    // Full buffering in the 64 KiB static buffer. Lines reach the file when the buffer fills, or
    // at tier2_capture_flush, which Tier2CoverageTick calls once per second.
    std::setvbuf(journal, s_journal_buffer, _IOFBF, sizeof s_journal_buffer);
    s.journal = journal;
    if (!s.close_registered) {
        s.close_registered = true;
        // The exit handler is registered only once, so it closes whichever journal is open when
        // the process exits.
        std::atexit(tier2_capture_close);
    }
    return journal;
}

int tier2_journal_row(const Tier2CovRow *row)
{
    const char *title = rtl_game_title();
    // A null row counts as a failure without opening the journal.
    FILE *journal = row ? tier2_capture_journal(title) : nullptr;
    if (!journal) {
        g_tier2_journal_failures++;
        return 0;
    }
    // Each line is a complete JSON object: the open header, then "row", then the closing brace.
    tier2_capture_write_header(journal, title, true);
    std::fputs("\"row\":", journal);
    write_row(journal, *row);
    std::fputs("}\n", journal);
    // ferror is sticky, so once a write has failed, every later row on this stream also counts as
    // a failure.
    if (std::ferror(journal)) {
        g_tier2_journal_failures++;
        return 0;
    }
    return 1;
}

// The stream's error mark is read as well: a write that failed during a flush made elsewhere (a full
// buffer, or fflush(nullptr) by other code) drops the buffered lines, and the next fflush then succeeds.
// A journal already marked failed takes no more lines and is not reported again.
void tier2_capture_flush()
{
    if (!s.journal || s.journal_failed)
        return;
    bool flushed = std::fflush(s.journal) == 0;
    if (!flushed || std::ferror(s.journal)) {
        std::fprintf(stderr, "[coverage] journal flush failed\n");
        s.journal_failed = true;
    }
}

// Stages a whole new export beside path (a file of this process's own, made new) with a stream over it;
// null (with the message) when that cannot be done.
static FILE *open_export(const char *path, PlatformStagedFile *staged)
{
    FILE *file = nullptr;
    if (platform_stage_file(path, staged)) {
        // The stream writes through a descriptor of its own; the staged one stays open for the publishing.
        const int fd = fcntl(staged->fd, F_DUPFD_CLOEXEC, 0);
        file = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!file) {
            if (fd >= 0)
                close(fd);
            platform_discard_staged_file(staged);
        }
    }
    if (!file)
        std::fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", path);
    return file;
}

// Closes the export's stream and puts the staged file in place as path; a failed export is removed and
// path stays as it was.
static bool finish_export(FILE *file, PlatformStagedFile *staged, const char *path)
{
    // The error mark is read before fclose, whose final flush may fail on its own.
    bool written = !std::ferror(file);
    if (std::fclose(file) != 0)
        written = false;
    if (!written) {
        platform_discard_staged_file(staged);
        return false;
    }
    return platform_publish_staged_file(staged, path);
}

bool Tier2CoverageWriteManifestTo(FILE *file, const char *title)
{
    // The sequence is advanced so that each manifest header carries a number of its own.
    tier2_capture_next_sequence();
    tier2_capture_write_header(file, title, false);
    write_manifest_body(file);
    return !std::ferror(file);
}

bool Tier2CoverageWriteManifest(const char *path, const char *title)
{
    if (!g_tier2_capture_active || !path || !path[0])
        return false;
    PlatformStagedFile staged;
    FILE *file = open_export(path, &staged);
    if (!file)
        return false;
    // The result is not needed here: finish_export reads the same error mark before publishing.
    Tier2CoverageWriteManifestTo(file, title);
    bool written = finish_export(file, &staged, path);
    if (!written)
        std::fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
    // The journal is flushed with every manifest, whether or not the export succeeded.
    tier2_capture_flush();
    return written;
}

void Tier2CoverageWriteDefaultManifest(const char *title)
{
    if (!g_tier2_capture_active || !tier2_capture_has_identity())
        return;
    const char *path = tier2_capture_manifest_path(title);
    // An empty path means the path setup failed, and nothing is written.
    if (!path[0])
        return;
    Tier2CoverageWriteManifest(path, title);
    if (g_switches.tier2_verbose)
        std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

bool tier2_capture_write_cost_checkpoint(const char *title)
{
    // With capture off there is nothing to write, which counts as success.
    if (!g_tier2_capture_active)
        return true;
    const char *path = tier2_capture_manifest_path(title);
    PlatformStagedFile staged;
    FILE *file = path[0] ? open_export(path, &staged) : nullptr;
    bool written = false;
    if (file) {
        tier2_capture_next_sequence();
        tier2_capture_write_header(file, title, false);
        tier2_capture_write_costs(file);
        // This closes the header's object with an empty discoveries list, so readers of full
        // manifests still find the key.
        std::fputs(",\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],\"checkpoint_complete\":true}\n",
                   file);
        written = finish_export(file, &staged, path);
    }
    // A failed cost checkpoint is counted among the journal write failures.
    if (!written)
        g_tier2_journal_failures++;
    return written;
}

bool tier2_capture_append_discovery(const char *title, uint32_t site, uint32_t target, const char *entry_mx,
                                    const char *site_kind, int state, int32_t frame)
{
    if (!g_tier2_capture_active)
        return true;
    // The sequence is advanced before the header, so this line's number differs from the previous
    // line's.
    tier2_capture_next_sequence();
    FILE *journal = tier2_capture_journal(title);
    if (!journal) {
        g_tier2_journal_failures++;
        return false;
    }
    char mx_text[kTitleTextMax + 1], kind_text[kTitleTextMax + 1];
    copy_json_text(mx_text, kTitleTextMax, entry_mx);
    copy_json_text(kind_text, kTitleTextMax, site_kind);
    tier2_capture_write_header(journal, title, true);
    std::fprintf(journal,
                 "\"row\":{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"site_kind\":\"%s\","
                 "\"observed_hits\":%d,\"bail_hits\":%d,\"pending_hits\":%d,\"first_frame\":%d,\"last_frame\":%d}}\n",
                 site, target, mx_text, kind_text, state > 0 ? 1 : 0, state == 0 ? 1 : 0, state < 0 ? 1 : 0, frame,
                 frame);
    if (std::ferror(journal)) {
        g_tier2_journal_failures++;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Lifecycle and statistics

void Tier2CoverageReset()
{
    // The final manifest is written before the rows it reports are freed.
    if (tier2_capture_has_identity() && g_tier2_capture_active)
        Tier2CoverageWriteDefaultManifest(rtl_game_title());
    // The lookup table is freed together with the rows, because its slots hold row indices. The
    // cost table, identity and paths stay.
    std::free(g_tier2_cov);
    g_tier2_cov = nullptr;
    std::free(g_tier2_lookup);
    g_tier2_lookup = nullptr;
    g_tier2_cov_count = 0;
    g_tier2_cov_capacity = 0;
    g_tier2_cov_overflow = 0;
    g_tier2_journal_failures = 0;
    std::memset(g_ram_routines, 0, sizeof g_ram_routines);
    g_ram_routine_count = 0;
    g_ram_routine_overflow = 0;
    g_tier2_tier_hits = 0;
}

void Tier2CoverageTick()
{
    if (!g_tier2_capture_active)
        return;
    // The journal is flushed once whenever the current second differs from the one last seen.
    int64_t now = now_seconds();
    if (now != s.last_flush_second) {
        tier2_capture_flush();
        s.last_flush_second = now;
    }
    // The first tick only starts the interval and writes nothing.
    if (!s.checkpoint_started) {
        s.checkpoint_started = true;
        s.checkpoint_second = now;
        return;
    }
    // With a checkpoint at second 100, ticks at 101 to 104 return here, and the tick at 105 writes
    // the manifest.
    if (now - s.checkpoint_second < kManifestIntervalSeconds)
        return;
    Tier2CoverageWriteDefaultManifest(rtl_game_title());
    s.checkpoint_second = now;
}

uint64_t interp_tier_hit_count()
{
    return g_tier2_tier_hits;
}

// A null output pointer skips that output, while the sums are still computed.
void interp_tier2_stats(uint32_t *distinct_sites, uint64_t *completed_total, uint64_t *bail_total)
{
    uint64_t completed = 0, bail = 0;
    for (uint32_t k = 0; k < g_tier2_cov_count; k++) {
        completed += g_tier2_cov[k].completed_hits;
        bail += g_tier2_cov[k].bail_hits;
    }
    if (distinct_sites)
        *distinct_sites = g_tier2_cov_count;
    if (completed_total)
        *completed_total = completed;
    if (bail_total)
        *bail_total = bail;
}

void Tier2CoverageDumpJson(FILE *file)
{
    // Writes an indented member of a larger JSON object, closed with a trailing comma for the
    // caller's next member.
    std::fprintf(file,
                 "  \"tier2_coverage\": {\n    \"total_tier_hits\": %llu,\n    \"distinct_sites\": %u,\n"
                 "    \"overflowed_tuples\": %llu,\n    \"journal_write_failures\": %llu,\n    \"discoveries\": [",
                 (unsigned long long)g_tier2_tier_hits, g_tier2_cov_count, (unsigned long long)g_tier2_cov_overflow,
                 (unsigned long long)journal_failure_count());
    for (uint32_t k = 0; k < g_tier2_cov_count; k++) {
        std::fputs(k ? ",\n      " : "\n      ", file);
        write_row(file, g_tier2_cov[k]);
    }
    std::fputs("\n    ]\n  },\n", file);
}
