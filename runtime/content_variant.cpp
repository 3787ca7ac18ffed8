// Content variants: the registry of built-in and declared variants, the game-info bindings, the switch to
// a variant and the remembered selection. Ids and save ids name directories, and declared ones come from
// packages, so both are held to letters, digits, '-' and '_' at registration; paths are formed in full
// and refused, never cut. Threading: see content_variant.h.
#include "runtime/content_variant.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform_files.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"
#include "runtime/program_module.h"

namespace {

constexpr const char *kNoModSupport = "this build has no mod support";
constexpr const char *kNotYetChecked = "not yet checked";

// Each binding pairs a module id with a game-info table. The id is cut to 63 characters, and the
// table may be null; a binding with a null table is passed over on lookup.
struct GameInfoBinding {
    char module_id[kVariantTextSize];
    const RtlGameInfo *info;
};

// One registry holds the whole state. The field `active` is an index into `variants`, so anything
// that moves records (snes_variant_clear_declared) must move it too. The field `base_root` keeps
// every later switch under the first switch's save root rather than nesting inside the previous
// variant's directory: with base "saves", a second switch still yields "saves/variants/<id>/p<n>".
struct VariantRegistry {
    SnesVariant variants[kVariantMax];
    uint32_t count;
    int active;          // index into variants, -1 for none
    int active_profile;  // 1 to 3
    char base_root[kSaveRootMax + 1];
    bool base_root_set;  // fixed by the first switch
    GameInfoBinding bound[kVariantBindingMax];
    uint32_t bound_count;
};

// These starting values (no active variant, profile 1) are the same ones snes_variant_reset
// restores.
VariantRegistry s_reg = {{}, 0, -1, 1, "", false, {}, 0};

// ---- texts --------------------------------------------------------------------------------------------

// Length of a text within a field of size bytes, or size when it is not terminated there.
size_t field_length(const char *text, size_t size)
{
    // The search is bounded by size, so a package field of 64 bytes with no terminator is never
    // read past its end.
    const void *end = memchr(text, 0, size);
    return end ? static_cast<size_t>(static_cast<const char *>(end) - text) : size;
}

// Copies text (null or empty: fallback) into a 64-byte field, cut to 63 characters.
void set_text(char *field, const char *text, const char *fallback)
{
    // A null or empty text takes the fallback, and snprintf cuts it to 63 characters plus the
    // terminator. A 70-character display name keeps its first 63.
    const char *value = text && text[0] ? text : fallback;
    snprintf(field, kVariantTextSize, "%s", value);
}

void copy_text(char *dest, size_t size, const char *text)
{
    // A null destination or zero size writes nothing, so callers may pass an absent error buffer.
    if (dest && size)
        snprintf(dest, size, "%s", text);
}

// An id or save id becomes a directory name: 1-63 characters of A-Z, a-z, 0-9, '-' and '_', so that it can
// never be ".", "..", hold a separator or form an absolute path.
bool id_is_valid(const char *id, size_t field_size)
{
    // The length is bounded by field_size. A 64-byte field with no terminator gives 64, which is
    // over 63, so it is refused along with empty ids.
    size_t n = field_length(id, field_size);
    if (n == 0 || n > kVariantIdMaxLength)
        return false;
    for (size_t i = 0; i < n; i++) {
        char c = id[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The id as it may be shown in a message: at most 63 characters of a field that may lack its terminator.
void print_refused(const char *what, const char *id, size_t field_size)
{
    // The printed length is capped at 63 because field_length may return the full field size for
    // an unterminated field.
    int n = static_cast<int>(field_length(id, field_size) > 63 ? 63 : field_length(id, field_size));
    fprintf(stderr, "[variant] %s '%.*s' refused (1-63 letters, digits, '-' or '_')\n", what, n, id);
}

// This is a linear strcmp search. It relies on every stored id being terminated, which the
// validation at registration ensures.
int find_index(const char *id)
{
    if (!id)
        return -1;
    for (uint32_t i = 0; i < s_reg.count; i++) {
        if (strcmp(s_reg.variants[i].id, id) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The record is zeroed so that fields a built-in registration never sets (declaration_data,
// boot_policy, status, module) read as zero. The id is used only for the message.
SnesVariant *append_zeroed(const char *id)
{
    if (s_reg.count >= kVariantMax) {
        fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kVariantMax, id);
        return nullptr;
    }
    SnesVariant *v = &s_reg.variants[s_reg.count++];
    memset(v, 0, sizeof(*v));
    return v;
}

// The profile is clamped into 1 to kVariantProfileMax, for example 0 becomes 1 and 5 becomes 3.
int clamp_profile(int profile)
{
    const int highest = static_cast<int>(kVariantProfileMax);
    return profile < 1 ? 1 : profile > highest ? highest : profile;
}

// ---- the selection file -------------------------------------------------------------------------------

// "<base>/variants" and the file in it; false when either does not fit its buffer.
bool selection_paths(const char *base, char *folder, char *file, size_t size)
{
    // Only the file path's length is checked, since it is the folder path plus a suffix: if the
    // file fits, the folder fits. With a null base this gives "saves/variants" and
    // "saves/variants/last-selection.txt".
    const char *root = base && base[0] ? base : "saves";
    int n = snprintf(folder, size, "%s/variants", root);
    int m = snprintf(file, size, "%s/variants/last-selection.txt", root);
    return n > 0 && m > 0 && static_cast<size_t>(m) < size;
}

// The first line of the file, without its line break, and the line after it; false when the file is
// missing or its first line is empty or longer than kVariantSelectionLineMax.
bool read_selection(const char *path, char *id, char *profile_line, size_t line_size)
{
    FILE *f = platform_fopen_regular(path);
    if (!f)
        return false;
    // The buffer is kVariantSelectionLineMax + 2 bytes, room for 127 characters, '\n' and the
    // terminator. When fgets stops without a newline and before end of file, the line was longer
    // than the buffer, and it is refused rather than cut.
    bool whole = fgets(id, static_cast<int>(line_size), f) != nullptr;
    size_t n = whole ? strlen(id) : 0;
    bool ended = n > 0 && id[n - 1] == '\n';
    if (whole && !ended && !feof(f))
        whole = false;  // longer than the buffer holds
    // A missing second line leaves profile_line empty, which parse_profile turns into 1.
    profile_line[0] = 0;
    if (whole && !fgets(profile_line, static_cast<int>(line_size), f))
        profile_line[0] = 0;
    fclose(f);
    if (!whole)
        return false;
    // Both '\n' and '\r' are stripped, so a file with CRLF line ends gives the same id. A last
    // line of 128 characters with no newline survives the read and is refused by the length test.
    while (n > 0 && (id[n - 1] == '\n' || id[n - 1] == '\r'))
        id[--n] = 0;
    return n > 0 && n <= kVariantSelectionLineMax;
}

int parse_profile(const char *line)
{
    char *end = nullptr;
    // strtol accepts "2\n" as 2. An empty line (end == line) or an out-of-range value such as "7"
    // gives 1.
    long value = strtol(line, &end, 10);
    return end != line && value >= 1 && value <= static_cast<long>(kVariantProfileMax) ? static_cast<int>(value)
                                                                                       : 1;
}

// ---- switching ----------------------------------------------------------------------------------------

bool refuse(char *error, size_t error_size, const char *text)
{
    // refuse always returns false, so a caller can write the error and fail in one return.
    copy_text(error, error_size, text);
    return false;
}

// The directory a switch would make the save root; false when it does not fit the save root.
bool variant_directory(const SnesVariant *v, int profile, const char *base, char *dir)
{
    // snes_variant_save_root returns the untruncated length, so a result over kSaveRootMax means
    // the directory name was cut and is refused.
    int n = snes_variant_save_root(v, profile, base, dir, kSaveRootMax + 1);
    return n > 0 && n <= static_cast<int>(kSaveRootMax);
}

// The boot policy is cleared before the generic driver is reset, so a previous variant's policy
// does not carry into this one. The game table may be null; RtlRegisterGame accepts that, and the
// reset hook is then skipped.
void switch_game(SnesVariant *v)
{
    v->available = 1;
    snes_program_module_select(v->module);
    snes_generic_frame_driver_set_boot_policy(nullptr);
    snes_generic_frame_driver_reset();
    const RtlGameInfo *info = snes_variant_game_info_for(v);
    RtlRegisterGame(info);
    if (info && info->reset)
        info->reset();
}

void switch_save_root(const char *dir)
{
    // mkdir_p's result is ignored; the directory usually exists already.
    mkdir_p(dir);
    RtlSetSaveRoot(dir);
    RtlEnsureSaveDir();
}

}  // namespace

// ---- registration -------------------------------------------------------------------------------------

SnesVariant *snes_variant_register_builtin(const char *id, const char *display_name, const char *module_id,
                                           const char *group, int32_t order, int32_t value0, int32_t value1,
                                           int32_t value2)
{
    if (!id)
        return nullptr;
    // The field size passed is strlen + 1, so the whole caller string is checked and a long id
    // fails the 63-character limit rather than being cut.
    if (!id_is_valid(id, strlen(id) + 1)) {
        print_refused("id", id, strlen(id) + 1);
        return nullptr;
    }
    // A module id over 63 characters would be cut by set_text and could then match another module,
    // so it is refused.
    if (module_id && strlen(module_id) > kVariantIdMaxLength) {
        fprintf(stderr, "[variant] module id of '%s' is longer than %u characters; refused\n", id,
                kVariantIdMaxLength);
        return nullptr;
    }
    // A second built-in variant with the same id is refused, whereas a declared duplicate replaces
    // the earlier one.
    if (find_index(id) >= 0) {
        fprintf(stderr, "[variant] duplicate builtin id '%s'\n", id);
        return nullptr;
    }
    SnesVariant *v = append_zeroed(id);
    if (!v)
        return nullptr;
    set_text(v->id, id, "");
    set_text(v->display_name, display_name, id);
    set_text(v->module_id, module_id, "main");
    // A built-in variant's save id is always its id.
    set_text(v->save_id, id, "");
    set_text(v->group, group, "default");
    v->order = order;
    v->values[0] = value0;
    v->values[1] = value1;
    v->values[2] = value2;
    v->builtin = 1;
    v->available = 1;
    // The first built-in variant registered while none is active becomes the active one.
    if (s_reg.active < 0)
        s_reg.active = static_cast<int>(v - s_reg.variants);
    return v;
}

SnesVariant *snes_variant_register_declared(const SnesVariantDeclaration *declaration)
{
    if (!declaration)
        return nullptr;
    const char *id = declaration->id;
    if (!id_is_valid(id, kVariantTextSize)) {
        print_refused("package variant id", id, kVariantTextSize);
        return nullptr;
    }
    // An empty save id is allowed here; it is filled from the id below.
    if (declaration->save_id[0] && !id_is_valid(declaration->save_id, kVariantTextSize)) {
        print_refused("save id", declaration->save_id, kVariantTextSize);
        return nullptr;
    }
    if (field_length(declaration->module_id, kVariantTextSize) > kVariantIdMaxLength) {
        fprintf(stderr, "[variant] module id of package variant '%s' is not terminated; refused\n", id);
        return nullptr;
    }
    SnesVariant *v = nullptr;
    int existing = find_index(id);
    // The record is replaced at the same index, so s_reg.active stays valid if it pointed here.
    // The memset also clears the old status and module.
    if (existing >= 0) {
        v = &s_reg.variants[existing];
        if (v->builtin) {
            fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", id);
            return nullptr;
        }
        memset(v, 0, sizeof(*v));
    } else {
        v = append_zeroed(id);
        if (!v)
            return nullptr;
    }
    // Only the declaration part of the record is copied; builtin, available, status and module are
    // set below.
    static_cast<SnesVariantDeclaration &>(*v) = *declaration;
    // A package's texts need not be terminated where the checks above did not look.
    v->display_name[kVariantTextSize - 1] = 0;
    v->group[kVariantTextSize - 1] = 0;
    if (!v->display_name[0])
        set_text(v->display_name, v->id, "");
    if (!v->save_id[0])
        set_text(v->save_id, v->id, "");
    if (!v->group[0])
        set_text(v->group, "default", "");
    // The poke count is clamped so the boot policy never claims more pokes than the driver holds.
    if (v->boot_policy.poke_count > kFrameDriverMaxPokes)
        v->boot_policy.poke_count = kFrameDriverMaxPokes;
    v->builtin = 0;
    // A declared variant stays unavailable until snes_variant_refresh or snes_variant_prepare
    // looks at it.
    v->available = 0;
    v->module = nullptr;
    copy_text(v->status, sizeof(v->status), kNotYetChecked);
    return v;
}

void snes_variant_clear_declared()
{
    // Built-in records are compacted in order. For example, with [B0, D1, B2] and B2 active, B2
    // moves to index 1 and active becomes 1. If D1 was active, active becomes 0, or -1 when
    // nothing remains. Vacated slots are zeroed.
    bool active_was_declared = s_reg.active >= 0 && !s_reg.variants[s_reg.active].builtin;
    int active = -1;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_reg.count; i++) {
        if (!s_reg.variants[i].builtin)
            continue;
        if (static_cast<int>(i) == s_reg.active)
            active = static_cast<int>(kept);
        if (kept != i)
            s_reg.variants[kept] = s_reg.variants[i];
        kept++;
    }
    for (uint32_t i = kept; i < s_reg.count; i++)
        memset(&s_reg.variants[i], 0, sizeof(s_reg.variants[i]));
    s_reg.count = kept;
    if (active_was_declared)
        active = kept > 0 ? 0 : -1;
    s_reg.active = active;
}

uint32_t snes_variant_count()
{
    return s_reg.count;
}

SnesVariant *snes_variant_at(uint32_t index)
{
    return index < s_reg.count ? &s_reg.variants[index] : nullptr;
}

SnesVariant *snes_variant_find(const char *id)
{
    int index = find_index(id);
    return index >= 0 ? &s_reg.variants[index] : nullptr;
}

SnesVariant *snes_variant_active()
{
    return s_reg.active >= 0 ? &s_reg.variants[s_reg.active] : nullptr;
}

int snes_variant_active_profile()
{
    return s_reg.active_profile;
}

// ---- game info ----------------------------------------------------------------------------------------

void snes_variant_bind_game_info(const char *module_id, const RtlGameInfo *info)
{
    if (!module_id || !module_id[0])
        return;
    if (strlen(module_id) > kVariantIdMaxLength) {
        fprintf(stderr, "[variant] module id longer than %u characters; game info not bound\n", kVariantIdMaxLength);
        return;
    }
    // Bindings are only appended, never deduplicated; snes_variant_game_info_for takes the first
    // one of a module id that has a table.
    if (s_reg.bound_count >= kVariantBindingMax) {
        fprintf(stderr, "[variant] game-info bindings full (%u); module '%s' not bound\n", kVariantBindingMax,
                module_id);
        return;
    }
    GameInfoBinding *b = &s_reg.bound[s_reg.bound_count++];
    set_text(b->module_id, module_id, "");
    b->info = info;
}

const RtlGameInfo *snes_variant_game_info_for(const SnesVariant *variant)
{
    if (!variant)
        return nullptr;
    for (uint32_t i = 0; i < s_reg.bound_count; i++) {
        if (s_reg.bound[i].info && strcmp(s_reg.bound[i].module_id, variant->module_id) == 0)
            return s_reg.bound[i].info;
    }
    // With no usable binding, the table comes from the generic frame driver, titled with the
    // variant's id.
    return snes_generic_frame_driver_game_info(variant->id);
}

void snes_variant_refresh()
{
    for (uint32_t i = 0; i < s_reg.count; i++) {
        SnesVariant *v = &s_reg.variants[i];
        // The module is looked up again for every record, built-in or declared. In this build a
        // declared variant always ends up unavailable.
        v->module = snes_program_module_find(v->module_id);
        if (v->builtin) {
            v->available = 1;
            v->status[0] = 0;
        } else {
            v->available = 0;
            copy_text(v->status, sizeof(v->status), kNoModSupport);
        }
    }
}

// ---- save directories and the remembered selection ----------------------------------------------------

int snes_variant_save_root(const SnesVariant *variant, int profile, const char *base, char *buffer, size_t size)
{
    const char *root = base && base[0] ? base : "saves";
    // No variant, or a built-in variant's profile 1 or lower, uses the base itself, so that
    // profile shares the base directory. Otherwise, a declared "x" with profile 0 and an empty
    // base gives "saves/variants/x/p1".
    if (!variant || (variant->builtin && profile <= 1))
        return snprintf(buffer, size, "%s", root);
    return snprintf(buffer, size, "%s/variants/%s/p%d", root, variant->save_id, clamp_profile(profile));
}

bool snes_variant_load_last_selection(const char *base, char *id_buffer, size_t size, int *profile)
{
    char folder[kVariantPathMax + 1], file[kVariantPathMax + 1];
    // The id buffer is emptied first, so every false return below leaves it empty.
    if (id_buffer && size)
        id_buffer[0] = 0;
    if (!selection_paths(base, folder, file, sizeof(folder)))
        return false;
    char id[kVariantSelectionLineMax + 2], profile_line[kVariantSelectionLineMax + 2];
    if (!read_selection(file, id, profile_line, sizeof(id)))
        return false;
    // *profile is set whenever the file reads, even when no id buffer was given or the id is
    // unknown.
    int p = parse_profile(profile_line);
    if (profile)
        *profile = p;
    if (!id_buffer)
        return false;
    // An id that does not fit is refused rather than cut.
    if (strlen(id) >= size)
        return false;  // a cut id could name another variant
    copy_text(id_buffer, size, id);
    return find_index(id) >= 0;
}

bool snes_variant_store_last_selection(const char *base, const SnesVariant *variant, int profile)
{
    char folder[kVariantPathMax + 1], file[kVariantPathMax + 1];
    if (!selection_paths(base, folder, file, sizeof(folder)))
        return false;
    mkdir_p(folder);
    char text[kVariantTextSize + 16];
    // A null variant writes an empty first line, which a later load treats as no selection. The
    // profile is written as given.
    int n = snprintf(text, sizeof(text), "%s\n%d\n", variant ? variant->id : "", profile);
    return n > 0 && platform_replace_file(file, text, static_cast<size_t>(n));
}

// ---- switching ----------------------------------------------------------------------------------------

bool snes_variant_prepare(const char *id, int profile, const uint8_t *rom, size_t rom_size,
                          const uint8_t **out_data, size_t *out_size, int *out_flag, char *error,
                          size_t error_size)
{
    if (error && error_size)
        error[0] = 0;
    if (!id || !out_data || !out_size || !out_flag)
        return refuse(error, error_size, "invalid variant request");
    SnesVariant *v = snes_variant_find(id);
    if (!v)
        return refuse(error, error_size, "unknown variant");
    // The module is looked up before the built-in check, so even a refused declared variant gets
    // its module refreshed.
    v->module = snes_program_module_find(v->module_id);
    if (!v->builtin) {
        v->available = 0;
        copy_text(v->status, sizeof(v->status), kNoModSupport);
        return refuse(error, error_size, v->status);
    }
    if (!rom || rom_size == 0)
        return refuse(error, error_size, "no launched ROM");

    // Everything that can fail is checked before the module and the game change.
    char base[kSaveRootMax + 1];
    // The base is copied because RtlSaveRoot changes once switch_save_root runs. The first switch
    // takes the current save root; later switches use the fixed one.
    copy_text(base, sizeof(base), s_reg.base_root_set ? s_reg.base_root : RtlSaveRoot());
    int p = clamp_profile(profile);
    char dir[kSaveRootMax + 1];
    if (!variant_directory(v, p, base, dir))
        return refuse(error, error_size, "variant save directory too long");

    // From here on nothing is refused. The game is switched before the save root, then the variant
    // is made active and the selection stored under the fixed base.
    switch_game(v);
    if (!s_reg.base_root_set) {
        copy_text(s_reg.base_root, sizeof(s_reg.base_root), base);
        s_reg.base_root_set = true;
    }
    switch_save_root(dir);
    s_reg.active = static_cast<int>(v - s_reg.variants);
    s_reg.active_profile = p;
    // A failed store is only reported; the switch still succeeds.
    if (!snes_variant_store_last_selection(s_reg.base_root, v, p))
        fprintf(stderr, "[variant] could not store the selection under %s\n", s_reg.base_root);
    fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n", v->id,
            v->module && v->module->id ? v->module->id : "default", p, dir);
    *out_data = rom;
    *out_size = rom_size;
    *out_flag = 0;
    return true;
}

// ---- directories --------------------------------------------------------------------------------------

// Through the platform, so that a folder made by a run as root is the player's like the folder above it.
static int make_one_dir(const char *path)
{
    return platform_make_folder(path, 0777) ? 0 : -1;
}

int mkdir_p(const char *path)
{
    if (!path)
        return -1;
    // The copy lets each separator be turned into a terminator in turn and then restored.
    size_t n = strlen(path);
    if (n > kVariantPathMax) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char copy[kVariantPathMax + 1];
    memcpy(copy, path, n + 1);
    // The scan starts at index 1, so the leading '/' of an absolute path never yields an empty
    // name. For "a/b/c" it creates "a", then "a/b", then "a/b/c", and only that last result is
    // returned.
    for (size_t i = 1; i < n; i++) {
        if (copy[i] != '/' && copy[i] != '\\')
            continue;
        char separator = copy[i];
        copy[i] = 0;
        make_one_dir(copy);
        copy[i] = separator;
    }
    return make_one_dir(copy);
}

void snes_variant_reset()
{
    // The memset zeroes everything, then the two nonzero defaults of s_reg's initialiser are put
    // back.
    memset(&s_reg, 0, sizeof(s_reg));
    s_reg.active = -1;
    s_reg.active_profile = 1;
}
