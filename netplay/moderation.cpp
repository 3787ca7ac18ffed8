// The moderation list and moderation.ini; np_push_blocks hands its blocked ids to the netplay provider.
#include "netplay/moderation.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/launcher_model.h"
#include "platform/platform_files.h"

namespace {

struct ModerationEntry {
    char id[kModerationIdSize];
    char label[kModerationLabelSize];
    int32_t level;  // kModerationIgnored or kModerationBlocked
};

struct ModerationState {
    ModerationEntry entries[kModerationMaxEntries];
    int32_t count;
    char path[1024];
    bool loaded;
    bool unreadable;  // the file was there at load but could not be read: it is never rewritten
    char last_error[256];
};

ModerationState g;

// The largest moderation.ini read: far above 512 entries of full-length lines.
constexpr size_t kMaxFileBytes = 4u << 20;
// Lines are taken in pieces of at most this many bytes, each piece as a line of its own.
constexpr size_t kLinePiece = 511;

constexpr char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
static_assert(sizeof(kHeader) - 1 == 561);

bool is_control(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Cuts text into out (size bytes with the terminator).
void copy_cut(char *out, size_t size, std::string_view text)
{
    if (!out || size == 0)
        return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n > 0)
        std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Whether moderation.ini (a "key = label" line under its section) and the ';'-joined blocked list carry
// the id unchanged: a line break would start new entries, '=' would move the split, ';' would split the
// list, a leading '[' or '#' would read as a section or a comment, and blanks at either end are trimmed.
bool id_storable(std::string_view id)
{
    if (id.empty() || id.front() == '[' || id.front() == '#' || is_blank(id.front()) || is_blank(id.back()))
        return false;
    for (char c : id)
        if (is_control(static_cast<unsigned char>(c)) || c == '=' || c == ';')
            return false;
    return true;
}

// The label as stored: cut to 63 bytes, control characters turned into spaces, so that a player's name
// can never add lines (and with them entries) to moderation.ini, and without blanks at either end, which
// the reader trims.
void store_label(char *out, std::string_view label)
{
    char text[kModerationLabelSize];
    copy_cut(text, sizeof text, label);
    for (char *p = text; *p; p++)
        if (is_control(static_cast<unsigned char>(*p)))
            *p = ' ';
    std::string_view kept = text;
    while (!kept.empty() && kept.front() == ' ')
        kept.remove_prefix(1);
    while (!kept.empty() && kept.back() == ' ')
        kept.remove_suffix(1);
    copy_cut(out, kModerationLabelSize, kept);
}

ModerationEntry *find(std::string_view id)
{
    for (int32_t i = 0; i < g.count; i++)
        if (id == g.entries[i].id)
            return &g.entries[i];
    return nullptr;
}

void set_error(const char *text)
{
    copy_cut(g.last_error, sizeof g.last_error, text ? text : "");
}

// ---- reading ----

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (is_blank(s.back()) || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

struct ReadState {
    int32_t level = 0;  // the section's level; entries outside a [ignored] or [blocked] section are skipped
    bool full = false;
};

void read_entry(ReadState *rs, std::string_view line)
{
    const size_t eq = line.find('=');
    const std::string_view key = trimmed(line.substr(0, eq));
    const std::string_view label = eq == std::string_view::npos ? std::string_view() : trimmed(line.substr(eq + 1));
    if (g.count >= kModerationMaxEntries) {
        rs->full = true;
        return;
    }
    if (key.empty() || key.size() >= kModerationIdSize)
        return;
    if (!id_storable(key)) {
        std::fprintf(stderr, "[moderation] %s: an entry whose account id holds a control character or ';' is "
                             "skipped\n", g.path);
        return;
    }
    // An account listed twice (in [ignored] and in [blocked], or twice in one section) is one entry, at
    // the stronger level: a block is never weakened by a second line, and removing the account removes it.
    if (ModerationEntry *known = find(key)) {
        if (rs->level > known->level) {
            known->level = rs->level;
            if (!label.empty())
                store_label(known->label, label);
        } else if (!known->label[0]) {
            store_label(known->label, label);
        }
        return;
    }
    ModerationEntry *e = &g.entries[g.count++];
    std::memset(e, 0, sizeof *e);
    copy_cut(e->id, sizeof e->id, key);
    store_label(e->label, label);
    e->level = rs->level;
}

void read_line(ReadState *rs, std::string_view piece)
{
    const std::string_view line = trimmed(piece);
    if (line.empty() || line.front() == '#' || line.front() == ';')
        return;
    if (line.front() == '[') {
        rs->level = line == "[ignored]" ? kModerationIgnored : line == "[blocked]" ? kModerationBlocked : 0;
        return;
    }
    if (rs->level != 0)
        read_entry(rs, line);
}

void read_text(std::string_view text)
{
    ReadState rs;
    while (!text.empty() && !rs.full) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A text reader stops at a NUL byte.
        line = line.substr(0, line.find('\0'));
        do {
            read_line(&rs, line.substr(0, kLinePiece));
            line.remove_prefix(line.size() < kLinePiece ? line.size() : kLinePiece);
        } while (!line.empty() && !rs.full);
    }
}

// ---- writing ----

std::string file_text()
{
    std::string text = kHeader;
    for (int32_t level : {static_cast<int32_t>(kModerationIgnored), static_cast<int32_t>(kModerationBlocked)}) {
        bool any = false;
        for (int32_t i = 0; i < g.count; i++) {
            const ModerationEntry &e = g.entries[i];
            if (e.level != level)
                continue;
            if (!any)
                text += level == kModerationIgnored ? "\n[ignored]\n" : "\n[blocked]\n";
            any = true;
            text += std::string(e.id) + " = " + e.label + "\n";
        }
    }
    return text;
}

}  // namespace

int32_t tirvo_moderation_load(const char *folder)
{
    g.count = 0;
    g.loaded = true;
    g.unreadable = false;
    set_error("");
    if (!folder || !folder[0])
        folder = ".";
    const int n = std::snprintf(g.path, sizeof g.path, "%s/moderation.ini", folder);
    if (n < 0 || static_cast<size_t>(n) >= sizeof g.path) {
        // A cut path would name another file; the list then stays in memory.
        g.path[0] = '\0';
        std::fprintf(stderr, "[moderation] the folder's name is too long for moderation.ini; the list is not "
                             "kept on disk\n");
        return 0;
    }
    uint8_t *data = nullptr;
    size_t length = 0;
    const int status = platform_read_whole_file(g.path, kMaxFileBytes, &data, &length);
    if (status == kPlatformReadMissing)
        return 0;
    if (status != kPlatformReadOk) {
        g.unreadable = true;
        std::fprintf(stderr, "[moderation] %s cannot be read (%s); it is left as it is and not rewritten\n", g.path,
                     std::strerror(errno));
        return 0;
    }
    read_text(std::string_view(reinterpret_cast<const char *>(data), length));
    std::free(data);
    return 1;
}

int32_t tirvo_moderation_save()
{
    char line[1200];
    if (!g.loaded || !g.path[0]) {
        set_error("The moderation list was not loaded, so it is not saved.");
        std::fprintf(stderr, "[moderation] not saved: the list was not loaded from a file\n");
        return -1;
    }
    if (g.unreadable) {
        std::snprintf(line, sizeof line, "%s could not be read, so it is not rewritten.", g.path);
        set_error(line);
        std::fprintf(stderr, "[moderation] not saved: %s could not be read at start and is not rewritten\n", g.path);
        return -1;
    }
    const std::string text = file_text();
    if (!platform_replace_file(g.path, text.data(), text.size())) {
        const char *why = std::strerror(errno);
        std::snprintf(line, sizeof line, "Could not save %s: %s", g.path, why);
        set_error(line);
        std::fprintf(stderr, "[moderation] could not write %s: %s\n", g.path, why);
        return -1;
    }
    set_error("");
    return 0;
}

const char *tirvo_moderation_last_error()
{
    return g.last_error;
}

int32_t tirvo_moderation_level(const char *account_id)
{
    if (!account_id || !account_id[0])
        return 0;
    const ModerationEntry *e = find(account_id);
    return e ? e->level : 0;
}

int32_t tirvo_moderation_is_ignored(const char *account_id)
{
    return tirvo_moderation_level(account_id) != 0 ? 1 : 0;
}

int32_t tirvo_moderation_is_blocked(const char *account_id)
{
    return tirvo_moderation_level(account_id) == kModerationBlocked ? 1 : 0;
}

int32_t tirvo_moderation_set(const char *account_id, const char *label, int32_t level)
{
    if (!account_id || !account_id[0] || level < 0 || level > kModerationBlocked)
        return 0;
    // A longer id cut short would name another account, and this one would stay unlisted.
    if (std::strlen(account_id) >= kModerationIdSize) {
        set_error("That account id is too long to be kept in the moderation list.");
        std::fprintf(stderr, "[moderation] refused an account id of %zu bytes (at most %d)\n", std::strlen(account_id),
                     kModerationIdSize - 1);
        return -1;
    }
    char id[kModerationIdSize];
    copy_cut(id, sizeof id, account_id);
    if (!id_storable(id)) {
        set_error("That account id cannot be kept in the moderation list.");
        std::fprintf(stderr, "[moderation] refused an account id with a control character, '=', ';', a leading "
                             "'[' or '#', or blanks at an end\n");
        return -1;
    }
    ModerationEntry *e = find(id);
    if (e && level == 0) {
        *e = g.entries[--g.count];
        return tirvo_moderation_save();
    }
    if (e) {
        e->level = level;
        if (label && label[0])
            store_label(e->label, label);
        return tirvo_moderation_save();
    }
    if (level == 0)
        return 0;
    if (g.count >= kModerationMaxEntries) {
        set_error("The moderation list is full.");
        return -1;
    }
    e = &g.entries[g.count++];
    std::memset(e, 0, sizeof *e);
    copy_cut(e->id, sizeof e->id, id);
    if (label && label[0])
        store_label(e->label, label);
    e->level = level;
    return tirvo_moderation_save();
}

int32_t tirvo_moderation_count()
{
    return g.count;
}

int32_t tirvo_moderation_get(int32_t index, char *id, size_t id_size, char *label, size_t label_size,
                             int32_t *level)
{
    if (index < 0 || index >= g.count)
        return 0;
    const ModerationEntry &e = g.entries[index];
    copy_cut(id, id_size, e.id);
    copy_cut(label, label_size, e.label);
    if (level)
        *level = e.level;
    return 1;
}

int32_t tirvo_moderation_blocked_list(char *buffer, size_t size)
{
    const bool write = buffer && size > 0;
    if (write)
        buffer[0] = '\0';
    size_t total = 0;    // the whole list's length
    size_t written = 0;  // what the buffer holds
    bool cut = false;
    for (int32_t i = 0; i < g.count; i++) {
        const ModerationEntry &e = g.entries[i];
        if (e.level != kModerationBlocked)
            continue;
        const size_t len = std::strlen(e.id);
        const size_t sep = total > 0 ? 1 : 0;
        // Once an id is left out, so is every later one: the text never skips a gap.
        if (write && !cut && written + sep + len + 1 <= size) {
            if (sep)
                buffer[written++] = ';';
            std::memcpy(buffer + written, e.id, len);
            written += len;
            buffer[written] = '\0';
        } else {
            cut = true;
        }
        total += sep + len;
    }
    return static_cast<int32_t>(total);
}

// ---- the provider's copy of the blocked list ----

namespace {
constexpr size_t kPushBytes = 10496;
bool s_was_connected = false;  // the current connection has received a list
char s_last[kPushBytes];       // the list last sent
}  // namespace

void np_push_blocks(LauncherModel *model)
{
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    if (!np || !np->set_blocked_accounts)
        return;
    char list[kPushBytes];
    tirvo_moderation_blocked_list(list, sizeof list);
    if (!np->is_connected || !np->is_connected(np->user)) {
        s_was_connected = false;
        return;
    }
    if (s_was_connected && std::strcmp(list, s_last) == 0)
        return;
    std::memcpy(s_last, list, sizeof s_last);
    s_was_connected = true;
    np->set_blocked_accounts(np->user, list);
}
