// Launcher model: choosing the game file and proving what it is. A cartridge image is read whole, loses
// a copier or iNES header and is hashed (CRC-32, SHA-256, SHA-1) against the digests the descriptor
// expects; a disc image is matched to the disc set, paired with its SBI file and inspected; the other
// discs of a set are found from the name of one of them. Main thread only.
#include "launcher/launcher_model.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "launcher/launcher_hash.h"

namespace {

// The longest path text that fits a kLauncherPathSize buffer with its terminating zero;
// sibling_name refuses any result longer than this.
constexpr int32_t kGamePathMax = kLauncherPathSize - 1;
const char *const kNoDiscForSbi = "Select a supported disc first, then select its matching SBI file.";
// The serial a disc image gets when nothing can inspect it.
const char *const kDefaultDiscSerial = "UNVERIFIED";

// True only for a non-null model and an index below both disc_count and the fixed capacity
// kLauncherMaxDiscs, so indexing disc_paths, disc_labels or disc_set stays inside the arrays even
// if disc_count were larger; every public disc accessor checks it first.
bool in_set(const LauncherModel *m, int32_t index)
{
    return m && index >= 0 && index < m->disc_count && index < kLauncherMaxDiscs;
}

// The last four characters are "." and "sbi" in any case.
bool is_sbi_path(const char *path)
{
    if (!path)
        return false;
    // A bare ".sbi" (n = 4) also counts; "a.SBI" has n = 5, path[1] is '.' and "SBI" is compared
    // against "sbi".
    const size_t n = std::strlen(path);
    return n >= 4 && path[n - 4] == '.' && lps_streq_ci(path + n - 3, "sbi");
}

// The path the user set wins, then the descriptor's default_path, else an empty string, so callers
// can read [0] and strcmp without a null check; index must already be in the set.
const char *effective_disc_path(const LauncherModel *m, int32_t index)
{
    if (m->disc_paths[index][0])
        return m->disc_paths[index];
    const char *fallback = m->disc_set ? m->disc_set[index].default_path : nullptr;
    return fallback ? fallback : "";
}

int32_t disc_number_of(const LauncherModel *m, int32_t index)
{
    // The descriptor's number when it is 1 or more, else the position plus one: index 2 with no
    // number gives disc 3.
    const int32_t n = m->disc_set ? m->disc_set[index].disc_number : 0;
    return n >= 1 ? n : index + 1;
}

// Bytes of header before the image proper: 16 for an iNES file (never for one of 16 bytes or less), 512
// for a copier header (size 512 more than a multiple of 1024), else none.
size_t header_bytes(const uint8_t *data, size_t n)
{
    // A 524,800-byte file (512 KiB + 512) is a copier size; it skips 16 if it starts with "NES"
    // 0x1A, else 512. A 16-byte iNES file is neither copier-sized nor over 16 bytes, so it skips
    // 0. The n >= 4 test keeps memcmp inside the data.
    const bool copier = n % 1024 == 512;
    static const uint8_t kInes[4] = {'N', 'E', 'S', 0x1A};
    if ((copier || n > 16) && n >= 4 && std::memcmp(data, kInes, 4) == 0)
        return 16;
    return copier ? 512 : 0;
}

bool sha1_expected(const LauncherModel *m, const char *computed)
{
    // Null entries and entries not exactly 40 characters long are skipped; the comparison ignores
    // case, so upper-case hex expectations match.
    for (uint64_t i = 0; i < m->sha1_count; i++) {
        const char *want = m->expected_sha1[i];
        if (want && std::strlen(want) == 40 && lps_streq_ci(want, computed))
            return true;
    }
    return false;
}

// Hashes the image proper against the expectations; a file that cannot be read whole gets no digests.
void identify_cartridge(LauncherModel *m)
{
    uint8_t *data = nullptr;
    size_t size = 0;
    if (!lm_read_whole_file(m->game_path, &data, &size))
        return;
    const size_t skip = header_bytes(data, size);
    const uint8_t *image = data + skip;
    const size_t length = size - skip;
    // A match needs the crc32_expected flag as well as equal values.
    m->crc32_match = m->crc32_expected && tirvoui_crc32_compute(image, length) == m->expected_crc32 ? 1 : 0;
    uint8_t sha256[32];
    tirvoui_sha256_compute(image, length, sha256);
    // Stops at the first equal digest; it relies on choose_file having cleared sha256_match before
    // this call.
    for (uint64_t i = 0; m->expected_sha256 && i < m->sha256_count && !m->sha256_match; i++)
        m->sha256_match = std::memcmp(sha256, m->expected_sha256[i], 32) == 0 ? 1 : 0;
    // game_sha1 is filled only when SHA-1 expectations exist, and launcher_model_prepare_rom_patch
    // refuses to patch while game_sha1 is empty.
    if (m->sha1_count != 0 && m->expected_sha1) {
        uint8_t sha1[20];
        tirvoui_sha1_compute(image, length, sha1);
        tirvoui_sha1_hex(sha1, m->game_sha1);
        m->sha1_match = sha1_expected(m, m->game_sha1) ? 1 : 0;
    }
    std::free(data);
}

void describe_size(LauncherModel *m)
{
    struct stat st;
    // Any failure leaves game_size_label empty, which choose_file reads as "do not hash" and then
    // shows "--".
    if (::stat(m->game_path, &st) != 0 || !S_ISREG(st.st_mode) || !lm_file_readable(m->game_path))
        return;
    // Sizes beyond a signed 32-bit file position are not described, as the reader refuses them too.
    if (st.st_size <= 0 || st.st_size > INT32_MAX)
        return;
    const long size = static_cast<long>(st.st_size);
    // size >> 17 is bytes × 8 / 2^20, the size in megabits: 1,048,576 bytes gives "1.00 MB (8
    // Mbit)".
    std::snprintf(m->game_size_label, sizeof m->game_size_label, "%.2f MB (%ld Mbit)", size / 1048576.0, size >> 17);
}

// The chosen file is one of the set's discs (by path or by name stem) or becomes the selected disc's path.
void match_disc_set(LauncherModel *m)
{
    // With no disc set the selection becomes -1 and the disc number below 0.
    if (m->disc_count < 1) {
        m->selected_disc = -1;
        return;
    }
    // An out-of-range selection falls back to the first disc before matching.
    if (m->selected_disc < 0 || m->selected_disc >= m->disc_count)
        m->selected_disc = 0;
    if (m->game_path[0] && m->disc_set) {
        char game_stem[128];
        lm_path_stem(m->game_path, game_stem);
        int32_t match = -1;
        for (int32_t i = 0; i < m->disc_count && match < 0; i++) {
            const char *path = effective_disc_path(m, i);
            char stem[128];
            lm_path_stem(path, stem);
            // An empty stem is never compared, so two files whose names lack a stem do not match
            // each other.
            if (path[0] && (std::strcmp(path, m->game_path) == 0 || (stem[0] && std::strcmp(stem, game_stem) == 0)))
                match = i;
        }
        // Without a match, the chosen file takes over the selected disc's slot, but only when a
        // file is actually chosen.
        if (match >= 0)
            m->selected_disc = match;
        else if (m->has_game_file)
            lm_copy_text(m->disc_paths[m->selected_disc], kLauncherPathSize, m->game_path);
    }
    m->settings.disc_number = m->disc_set ? disc_number_of(m, m->selected_disc) : 0;
}

void inspect_disc(LauncherModel *m)
{
    // Cleared first so a failed hook or probe leaves nothing from the previous disc.
    std::memset(&m->disc_check, 0, sizeof m->disc_check);
    DiscCheck &out = m->disc_check;
    if (m->disc_inspect_hook && m->has_game_file) {
        TirvoLauncherCDiscCheck check = {};
        if (m->disc_inspect_hook(m->game_path, &check)) {
            lm_copy_text(out.serial, sizeof out.serial, check.serial);
            lm_copy_text(out.region, sizeof out.region, check.region);
            out.iso_header_ok = check.iso_header_ok ? 1 : 0;
            out.verdict = check.verdict;
            out.track_count = check.track_count;
            out.tracks_ok = check.tracks_ok;
            lm_copy_text(out.netplay_id, sizeof out.netplay_id, check.netplay_id);
            lm_copy_text(out.tracks_note, sizeof out.tracks_note, check.tracks_note);
            out.sbi_state = check.sbi_state;
            return;
        }
    }
    // The profile probe writes into disc_check itself, and runs even when no game file is chosen.
    if (m->profile && m->profile->disc_probe && m->profile->disc_probe(m, &m->disc_check))
        return;
    if (!m->has_game_file)
        return;
    // The last resort: "UNVERIFIED" with verdict 1, but netplay_id stays empty, so
    // launcher_model_netplay_disc_ok still refuses such a disc.
    lm_copy_text(out.serial, sizeof out.serial, kDefaultDiscSerial);
    lm_copy_text(out.region, sizeof out.region, m->subtitle && m->subtitle[0] ? m->subtitle : "NTSC-U");
    out.iso_header_ok = 1;
    out.verdict = 1;
}

// A path the model cannot hold whole is refused, with the reason in the status line: cut short, it would
// name another file.
bool path_too_long(LauncherModel *m, const char *path)
{
    // A null path counts as length 0 and is accepted; a length of kLauncherPathSize - 1 fits, one
    // more is refused.
    const size_t length = path ? std::strlen(path) : 0;
    if (length < kLauncherPathSize)
        return false;
    std::snprintf(m->status_text, sizeof m->status_text,
                  "That file's path is too long (%zu characters; at most %d). Move or rename the file.", length,
                  static_cast<int>(kLauncherPathSize) - 1);
    std::fprintf(stderr, "[launcher] a game path of %zu characters is refused\n", length);
    return true;
}

// Chooses path as the game file (no SBI handling): every result of an earlier choice is derived afresh.
void choose_file(LauncherModel *m, const char *path)
{
    char chosen[kLauncherPathSize];
    lm_copy_text(chosen, sizeof chosen, path);  // path may point into the model itself
    m->status_text[0] = 0;
    m->has_game_file = chosen[0] ? 1 : 0;
    lm_copy_text(m->game_path, sizeof m->game_path, chosen);
    struct stat st;
    // Only "no such file" and "not a directory" mark the file missing; a stat failure for another
    // reason, such as permissions, does not.
    m->game_missing = m->has_game_file && ::stat(m->game_path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    // Every derived result is cleared before recomputing, so a file that cannot be hashed never
    // keeps a match from the file chosen before it.
    m->game_sha1[0] = 0;
    m->patched_rom_path[0] = 0;
    m->patched_sha1[0] = 0;
    m->game_size_label[0] = 0;
    m->crc32_match = 0;
    m->sha256_match = 0;
    m->sha1_match = 0;
    lm_copy_text(m->game_file_name, sizeof m->game_file_name,
                 m->has_game_file ? lm_final_component(m->game_path) : "(none)");
    const bool disc_media = m->profile && m->profile->disc_media;
    if (m->has_game_file) {
        describe_size(m);
        // Disc images are never hashed; cartridges only when describe_size accepted them (regular,
        // readable, 1 to INT32_MAX bytes).
        if (m->game_size_label[0] && !disc_media)
            identify_cartridge(m);
    }
    if (!m->game_size_label[0])
        lm_copy_text(m->game_size_label, sizeof m->game_size_label, "--");
    match_disc_set(m);
    if (disc_media)
        inspect_disc(m);
    // Must follow identify_cartridge, since the MSU-1 offer needs the crc32_match just computed.
    lm_update_msu1_offer(m);
    if (m->uses_bios && m->bios_check_hook)
        launcher_model_refresh_bios_status(m);
}

// Asks the descriptor to pair an SBI file with a disc; true with the disc to use from now on in out.
bool pair_sbi(LauncherModel *m, const char *disc, const char *sbi, char (&out)[kLauncherPathSize])
{
    // An SBI file can only be paired with a disc already chosen, and only when the descriptor
    // supplies a pairing hook.
    if (!disc || !disc[0] || !m->sbi_pair_hook) {
        lm_copy_text(m->status_text, sizeof m->status_text, kNoDiscForSbi);
        return false;
    }
    // Cleared so the hook can write its own reason, and so an accepted pairing leaves no old
    // message.
    m->status_text[0] = 0;
    std::memset(out, 0, sizeof out);
    const int32_t accepted = m->sbi_pair_hook(disc, sbi, out, kLauncherPathSize, m->status_text,
                                              static_cast<int32_t>(sizeof m->status_text));
    // Forced terminators keep both buffers usable as text even if the hook fills them to the end.
    out[kLauncherPathSize - 1] = 0;
    m->status_text[sizeof m->status_text - 1] = 0;
    return accepted != 0;
}

void store_disc_path(LauncherModel *m, int32_t index, const char *path)
{
    lm_copy_text(m->disc_paths[index], kLauncherPathSize, path);
    // Only the selected disc's slot re-chooses the game file, through launcher_model_set_rom so
    // the length and SBI checks apply again.
    if (index == m->selected_disc)
        launcher_model_set_rom(m, effective_disc_path(m, index));
}

// Writes source into out with every "<word><sep><ds>" not followed by a digit turned into
// "<word><sep><dt>" (the word's letters in any case, kept as written). Returns the number of
// replacements, or -1 when the result would pass kGamePathMax characters.
int32_t sibling_name(const char *source, const char *word, const char *sep, int32_t ds, int32_t dt,
                     char (&out)[kLauncherPathSize])
{
    char token_number[16];
    char replacement[16];
    // Trace: source "Game (Disc 1).cue", word "disc", sep " ", ds 1, dt 2 gives "Game (Disc
    // 2).cue" and returns 1. With "Disc 10" the character after "1" is a digit, so nothing is
    // replaced.
    std::snprintf(token_number, sizeof token_number, "%d", ds);
    std::snprintf(replacement, sizeof replacement, "%d", dt);
    const size_t word_length = std::strlen(word);
    const size_t sep_length = std::strlen(sep);
    const size_t number_length = std::strlen(token_number);
    const size_t replacement_length = std::strlen(replacement);
    size_t written = 0;
    int32_t replaced = 0;
    auto put = [&](const char *text, size_t length) {
        // The limit leaves room for the zero written at out[written] after the loop.
        if (written + length > static_cast<size_t>(kGamePathMax))
            return false;
        std::memcpy(out + written, text, length);
        written += length;
        return true;
    };
    for (const char *p = source; *p;) {
        bool token = true;
        // Only the source is folded, so word must be given in lower case; the source's terminating
        // zero never equals a word letter, which stops the scan at the end.
        for (size_t i = 0; i < word_length && token; i++) {
            const char c = p[i];
            const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            token = folded == word[i];
        }
        // An empty sep has length 0 and always compares equal.
        token = token && std::strncmp(p + word_length, sep, sep_length) == 0 &&
                std::strncmp(p + word_length + sep_length, token_number, number_length) == 0;
        const char after = token ? p[word_length + sep_length + number_length] : 0;
        if (token && !(after >= '0' && after <= '9')) {
            if (!put(p, word_length + sep_length) || !put(replacement, replacement_length))
                return -1;
            p += word_length + sep_length + number_length;
            replaced++;
            continue;
        }
        if (!put(p, 1))
            return -1;
        p++;
    }
    out[written] = 0;
    return replaced;
}

}  // namespace

bool launcher_model_confirm_game_file(LauncherModel *model)
{
    if (!model || !model->has_game_file)
        return true;
    struct stat st;
    // Anything but a confirmed absence (found, or stat failing for another reason) counts as
    // present.
    if (::stat(model->game_path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR))
        return true;
    char chosen[kLauncherPathSize];
    lm_copy_text(chosen, sizeof chosen, model->game_path);
    // Re-choosing the same path refreshes game_missing and clears the digests and patch results,
    // so PLAY cannot proceed on stale verification.
    choose_file(model, chosen);
    std::fprintf(stderr, "[launcher] the game file %s is gone; PLAY waits for another\n", chosen);
    std::fflush(stderr);
    return false;
}

void launcher_model_set_rom(LauncherModel *model, const char *path)
{
    if (!model)
        return;
    if (path_too_long(model, path))
        return;
    // An SBI file is paired with the current game file; if pairing is refused, the current game
    // file stays chosen and status_text holds the reason.
    if (is_sbi_path(path)) {
        char disc[kLauncherPathSize];
        lm_copy_text(disc, sizeof disc, model->has_game_file ? model->game_path : "");
        char paired[kLauncherPathSize];
        if (pair_sbi(model, disc, path, paired))
            choose_file(model, paired);
        return;
    }
    choose_file(model, path);
}

void launcher_model_select_disc(LauncherModel *model, int32_t index)
{
    if (!in_set(model, index) || index == model->selected_disc)
        return;
    // The selection is set before choosing, so match_disc_set keeps it even when the disc's path
    // is empty and no file matches.
    model->selected_disc = index;
    launcher_model_set_rom(model, effective_disc_path(model, index));
}

void launcher_model_set_disc_path(LauncherModel *model, int32_t index, const char *path)
{
    if (!in_set(model, index) || path_too_long(model, path))
        return;
    // Here the SBI file is paired with that disc's own current path, not with the game file.
    if (is_sbi_path(path)) {
        char disc[kLauncherPathSize];
        lm_copy_text(disc, sizeof disc, effective_disc_path(model, index));
        char paired[kLauncherPathSize];
        if (pair_sbi(model, disc, path, paired))
            store_disc_path(model, index, paired);
        return;
    }
    char chosen[kLauncherPathSize];
    // A copy, since path may point into the model's own buffers that store_disc_path overwrites.
    lm_copy_text(chosen, sizeof chosen, path);
    store_disc_path(model, index, chosen);
}

int32_t launcher_model_autofill_sibling_discs(LauncherModel *model)
{
    if (!model || model->disc_count <= 1)
        return 0;
    // The first readable disc is the source that the other discs' names are derived from.
    int32_t source = -1;
    for (int32_t i = 0; i < model->disc_count && source < 0; i++) {
        if (lm_file_readable(effective_disc_path(model, i)))
            source = i;
    }
    if (source < 0)
        return 0;
    char source_path[kLauncherPathSize];
    lm_copy_text(source_path, sizeof source_path, effective_disc_path(model, source));
    const int32_t ds = disc_number_of(model, source);
    static const char *const kWords[] = {"disc", "cd"};
    static const char *const kSeparators[] = {" ", ""};
    int32_t filled = 0;
    for (int32_t t = 0; t < model->disc_count; t++) {
        const int32_t dt = disc_number_of(model, t);
        // Only unreadable discs with a different number are filled; the names tried are "disc 1",
        // "disc1", "cd 1" and "cd1" forms, in that order, until a readable candidate is found.
        if (t == source || lm_file_readable(effective_disc_path(model, t)) || dt == ds)
            continue;
        bool found = false;
        for (const char *word : kWords) {
            for (const char *sep : kSeparators) {
                if (found)
                    break;
                char candidate[kLauncherPathSize];
                if (sibling_name(source_path, word, sep, ds, dt, candidate) > 0 && lm_file_readable(candidate)) {
                    launcher_model_set_disc_path(model, t, candidate);
                    found = true;
                }
            }
        }
        filled += found ? 1 : 0;
    }
    // The count of discs given a path; filling the selected disc also re-chooses the game file.
    return filled;
}

int32_t launcher_model_disc_count(const LauncherModel *model)
{
    return model ? model->disc_count : 0;
}

int32_t launcher_model_disc_selected(const LauncherModel *model)
{
    if (!model || model->disc_count <= 0)
        return -1;
    const int32_t s = model->selected_disc;
    // Clamped into range; -1 only when there are no discs.
    return s < 0 ? 0 : (s >= model->disc_count ? model->disc_count - 1 : s);
}

int32_t launcher_model_disc_number(const LauncherModel *model, int32_t index)
{
    if (!in_set(model, index) || !model->disc_set)
        return 0;
    return disc_number_of(model, index);
}

const char *launcher_model_disc_label(LauncherModel *model, int32_t index)
{
    if (!in_set(model, index))
        return "";
    const char *label = model->disc_set ? model->disc_set[index].label : nullptr;
    if (label && label[0])
        return label;
    // The generated "Disc N" text lives in the model's per-disc buffer and is rewritten on each
    // call for that index.
    std::snprintf(model->disc_labels[index], sizeof model->disc_labels[index], "Disc %d", disc_number_of(model, index));
    return model->disc_labels[index];
}

const char *launcher_model_disc_path(const LauncherModel *model, int32_t index)
{
    return in_set(model, index) ? effective_disc_path(model, index) : "";
}

const char *launcher_model_disc_suggested_name(const LauncherModel *model, int32_t index)
{
    if (!in_set(model, index) || !model->disc_set || !model->disc_set[index].default_path)
        return "";
    return lm_final_component(model->disc_set[index].default_path);
}

int32_t launcher_model_disc_ready(const LauncherModel *model, int32_t index)
{
    return in_set(model, index) && lm_file_readable(effective_disc_path(model, index)) ? 1 : 0;
}

bool launcher_model_netplay_disc_ok(const LauncherModel *model)
{
    if (!model || !model->netplay_on)
        return false;
    if (!model->profile || !model->profile->disc_media)
        return true;
    const DiscCheck &c = model->disc_check;
    // For disc profiles a disc passes only with verdict 1, good tracks and a non-empty netplay
    // identifier; cartridge profiles always pass while netplay is on.
    return model->has_game_file && c.verdict == 1 && c.tracks_ok && c.netplay_id[0];
}
