// The mods view's shared rules and the Installed packages page.
#include "launcher_ui/ui_mods_view.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_url.h"

namespace {

// Forces the last byte of a fixed-size char array to NUL, so text filled by the provider can
// always be read as a C string even when it fills the whole array.
template <size_t N> void end_text(char (&text)[N])
{
    text[N - 1] = '\0';
}

// Terminates the name and url of all 8 link slots, whatever the count says, then clamps the count
// into 0..8 so readers never index past the array. For example, a reported count of 12 becomes 8
// and -3 becomes 0.
void end_links(TirvoLauncherCModAuthorLink *links, int32_t *count)
{
    for (int i = 0; i < 8; i++) {
        end_text(links[i].name);
        end_text(links[i].url);
    }
    *count = std::clamp(*count, 0, 8);
}

// Lower-cases a copy byte by byte. The cast to unsigned char keeps bytes above 127 from being
// passed to tolower as negative values.
std::string lower(const std::string &s)
{
    std::string out(s);
    for (char &c : out)
        c = (char)std::tolower((unsigned char)c);
    return out;
}

} // namespace

// Case-insensitive substring test. A null query matches everything, and an empty query matches
// too, because find of an empty string returns 0.
bool mod_text_has(const std::string &text, const char *query)
{
    if (!query)
        return true;
    return lower(text).find(lower(query)) != std::string::npos;
}

// Fetches feature i into f. The record is zeroed first, so a provider that leaves fields untouched
// yields empty strings, and it is terminated only on success. It returns false when there is no
// output, no callbacks, no feature_at, or the provider reports failure.
bool mod_fetch_feature(const TirvoLauncherCModCallbacks *t, int32_t i, TirvoLauncherCModFeature *f)
{
    if (!f)
        return false;
    std::memset(f, 0, sizeof(*f));
    if (!t || !t->feature_at || !t->feature_at(t->user, i, f))
        return false;
    mod_terminate(f);
    return true;
}

// ---- records ----

void mod_terminate(TirvoLauncherCModPackage *p)
{
    end_text(p->id), end_text(p->version), end_text(p->name), end_text(p->author), end_text(p->description);
    end_text(p->license), end_text(p->source_label), end_text(p->source_url), end_text(p->warning);
    end_links(p->author_links, &p->author_link_count);
}

void mod_terminate(TirvoLauncherCModFeature *f)
{
    end_text(f->id), end_text(f->package_id), end_text(f->package_version), end_text(f->package_name);
    end_text(f->name), end_text(f->author), end_text(f->description), end_text(f->source_label);
    end_text(f->source_url), end_text(f->group), end_text(f->warning);
    end_links(f->author_links, &f->author_link_count);
}

void mod_terminate(TirvoLauncherCModOption *o)
{
    end_text(o->key), end_text(o->label), end_text(o->description), end_text(o->group), end_text(o->value);
}

void mod_terminate(TirvoLauncherCModChoice *c)
{
    end_text(c->value), end_text(c->label);
}

void mod_terminate(TirvoLauncherCModVersion *v)
{
    end_text(v->version);
}

void mod_terminate(TirvoLauncherCModResource *r)
{
    end_text(r->id), end_text(r->label), end_text(r->description), end_text(r->path), end_text(r->status);
    end_text(r->patterns), end_text(r->filter_label), end_text(r->kind);
}

void mod_terminate(TirvoLauncherCModDiagnostic *d)
{
    end_text(d->subject), end_text(d->message), end_text(d->related_package), end_text(d->related_feature);
}

// ---- visibility ----

int launcher_mod_feature_concealed(const TirvoLauncherCModCallbacks *callbacks, const TirvoLauncherCModFeature *feature)
{
    // A feature is concealed only when it is marked hidden and the provider asks for hidden
    // features to be concealed. Null arguments count as not concealed.
    return feature && feature->hidden && callbacks && callbacks->conceal_hidden ? 1 : 0;
}

// Listing rule: a visible feature is always listed and a concealed one never is. A hidden feature
// that is not concealed is listed only while it is enabled, so it can still be seen and turned
// off.
int launcher_mod_feature_listed(const TirvoLauncherCModCallbacks *callbacks, const TirvoLauncherCModFeature *feature)
{
    if (!feature)
        return 0;
    if (!feature->hidden)
        return 1;
    if (launcher_mod_feature_concealed(callbacks, feature))
        return 0;
    return feature->enabled ? 1 : 0;
}

// Without the callbacks needed to inspect features, or without concealment, every package is
// listed.
int launcher_mod_package_listed(const TirvoLauncherCModCallbacks *callbacks, const char *package_id)
{
    if (!callbacks || !callbacks->feature_count || !callbacks->feature_at || !package_id || !callbacks->conceal_hidden)
        return 1;
    const int32_t n = callbacks->feature_count(callbacks->user);
    bool found = false;
    TirvoLauncherCModFeature f;
    // Walks every feature. The package is hidden only if it has at least one feature and all of
    // its fetched features are hidden. One visible feature lists it at once, and a package with no
    // features stays listed.
    for (int32_t i = 0; i < n; i++) {
        if (!mod_fetch_feature(callbacks, i, &f) || std::strcmp(f.package_id, package_id) != 0)
            continue;
        if (!f.hidden)
            return 1;
        found = true;
    }
    return found ? 0 : 1;
}

// Counts features passing launcher_mod_feature_listed, fetching each in turn. Features the
// provider fails to return are not counted.
int launcher_mod_listed_feature_count(const TirvoLauncherCModCallbacks *callbacks)
{
    if (!callbacks || !callbacks->feature_count || !callbacks->feature_at)
        return 0;
    const int32_t n = callbacks->feature_count(callbacks->user);
    int count = 0;
    TirvoLauncherCModFeature f;
    for (int32_t i = 0; i < n; i++)
        if (mod_fetch_feature(callbacks, i, &f) && launcher_mod_feature_listed(callbacks, &f))
            count++;
    return count;
}

// Feature mode needs all five feature callbacks. With any one missing, the view falls back to
// enabling whole packages and editing package options.
bool launcher_mod_feature_mode(const TirvoLauncherCModCallbacks *t)
{
    return t && t->feature_count && t->feature_at && t->feature_option_at && t->set_feature_enabled &&
           t->set_feature_option;
}

// Prefers the provider's last error message. A null or empty message falls back to a generic
// translated sentence.
std::string launcher_mod_failure_text(const TirvoLauncherCModCallbacks *callbacks)
{
    if (callbacks && callbacks->last_error) {
        const char *text = callbacks->last_error(callbacks->user);
        if (text && *text)
            return text;
    }
    return tr("The mod operation failed.");
}

void launcher_mod_set_status(LauncherModel *model, const std::string &text)
{
    if (!model)
        return;
    // The status shares model->mod_error with errors and is cut to that buffer's size.
    lm_copy_text(model->mod_error, sizeof(model->mod_error), text.c_str());
}

// ---- links and the author line ----

void mod_open_link(LauncherModel *model, const char *url)
{
    // Addresses come from the provider's records: only web links go to the desktop's handler, so that a
    // record cannot start a program or open a local file through a custom scheme.
    auto starts = [url](const char *scheme) {
        // Compares url case-insensitively against the lower-case scheme prefix. A url shorter than
        // the prefix reaches its NUL, which never equals a scheme letter, so the loop returns
        // false before reading past the string.
        for (size_t i = 0; scheme[i]; i++)
            if (std::tolower((unsigned char)url[i]) != scheme[i])
                return false; // also stops at the end of url
        return true;
    };
    const bool web = url && (starts("http://") || starts("https://"));
    if (!web) {
        // The refusal names the rejected address. snprintf cuts the message to 255 bytes, so a
        // long url is shortened in the status line.
        char text[256];
        std::snprintf(text, sizeof(text), tr("Link not opened: only http:// and https:// links are opened (%s)."),
                      url ? url : "");
        launcher_mod_set_status(model, text);
        return;
    }
    std::string error;
    // The platform opener may leave error empty on failure, so a generic message is substituted.
    if (!platform_open_url(url, &error)) {
        char text[256];
        std::snprintf(text, sizeof(text), tr("Could not open link: %s"),
                      error.empty() ? tr("The system link opener failed.") : error.c_str());
        launcher_mod_set_status(model, text);
    }
}

void draw_mod_link(LauncherModel *model, const char *label, const char *url)
{
    // The url is pushed as the ID so two links with the same label but different targets are
    // separate widgets.
    ImGui::PushID(url);
    if (ImGui::TextLink(label))
        mod_open_link(model, url);
    ImGui::PopID();
}

void draw_linkified_mod_author(LauncherModel *model, const char *author, const TirvoLauncherCModAuthorLink *links,
                               int32_t link_count, const LauncherTheme &theme)
{
    if (!author || !*author)
        return;
    const ImVec4 dim = ui_color(theme.text_dim);
    ImGui::TextColored(dim, "%s", tr("by: "));
    ImGui::SameLine(0, 0);
    // A null link array counts as no links, and the count is clamped to the 8 slots a record
    // holds.
    const int32_t count = links ? std::clamp(link_count, 0, 8) : 0;
    if (count < 1) {
        ImGui::TextColored(dim, "%s", author);
        return;
    }
    // Scans the author text from p, each time drawing the earliest occurrence of any link name as
    // a link and the text before it dimmed. For "Ann and Bob" with links Bob and Ann, it draws Ann
    // as a link (p moves to 3), then " and " dimmed, then Bob as a link (p reaches 11, the end).
    const std::string text(author);
    size_t p = 0;
    int drawn = 0;
    while (p < text.size()) {
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; i < count; i++) {
            const TirvoLauncherCModAuthorLink &l = links[i];
            // Links with an empty name or url are skipped. An empty name would match at every
            // position and never move p forward.
            if (!l.name[0] || !l.url[0])
                continue;
            const size_t at = text.find(std::string(l.name, strnlen(l.name, sizeof(l.name))), p);
            // The strict < means that when two names start at the same place, the link listed
            // first wins.
            if (at != std::string::npos && (best == std::string::npos || at < best)) {
                best = at;
                which = i;
            }
        }
        // Every piece after the first is joined to the previous one on the same line, with no
        // spacing.
        if (drawn++)
            ImGui::SameLine(0, 0);
        if (which < 0) {
            // No further name occurs, so the rest of the text is drawn plainly and the scan ends.
            ImGui::TextColored(dim, "%s", text.c_str() + p);
            break;
        }
        if (best > p) {
            ImGui::TextColored(dim, "%s", text.substr(p, best - p).c_str());
            ImGui::SameLine(0, 0);
        }
        const std::string name(links[which].name, strnlen(links[which].name, sizeof(links[which].name)));
        const std::string url(links[which].url, strnlen(links[which].url, sizeof(links[which].url)));
        // The running piece number is pushed so the same link appearing twice in one author line
        // gets distinct IDs.
        ImGui::PushID(drawn);
        draw_mod_link(model, name.c_str(), url.c_str());
        ImGui::PopID();
        // The scan resumes just past the matched name, so the same occurrence cannot match again.
        p = best + name.size();
    }
}

// An empty or null query matches every package. Otherwise the query is searched, ignoring case,
// across name, id, author and description joined with spaces.
bool mod_text_matches(const char *query, const TirvoLauncherCModPackage &package)
{
    if (!query || !*query)
        return true;
    const std::string text =
        std::string(package.name) + " " + package.id + " " + package.author + " " + package.description;
    return mod_text_has(text, query);
}

// ---- option editors ----

namespace {

// All text option fields share one edit buffer. s_text_owner is the ID of the field currently
// being typed in, whose buffer must not be refilled from the option's stored value until it is
// left.
ImGuiID s_text_owner = 0;
int s_text_owner_frame = 0; // the last frame that drew the owner's field
char s_text_edit[128];

// The state each integer field keeps between frames. value is what the widget edits, and text is
// the option value that value was last derived from or written as. seen marks an entry created by
// the map lookup that has not been filled yet.
struct IntegerEdit {
    int64_t value = 0;
    std::string text;
    bool seen = false;
};
// Keyed by widget ID, which already includes the package id and option key pushed by the caller.
// Entries stay in the map once created.
std::map<ImGuiID, IntegerEdit> s_integer_edits;

constexpr float kEditorX = 260.0f;
constexpr float kEditorWidth = 230.0f;

// Lays out one option row: the label aligned with frame text, then the editor starting at a fixed
// x with a fixed width, so editors line up in a column.
void label_then_editor(const char *label)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kEditorX);
    ImGui::SetNextItemWidth(kEditorWidth);
}

// The option's value as the editors see it: its first 127 bytes.
std::string editor_value(const TirvoLauncherCModOption &option)
{
    // Reads at most 127 bytes, matching the 128-byte edit buffers and output values, so an
    // unterminated or longer value field is cut rather than overrun.
    return std::string(option.value, strnlen(option.value, 127));
}

} // namespace

bool draw_mod_text_option(const TirvoLauncherCModOption &option, char *value_out)
{
    // Every text field uses the same local label "##text". They stay distinct because the caller
    // pushes the package id and option key onto the ID stack.
    label_then_editor(option.label);
    const ImGuiID id = ImGui::GetID("##text");
    const int frame = ImGui::GetFrameCount();
    // A field that went a frame without being drawn (its entry left the pane mid-edit) was never seen
    // to be left: it gives up the buffer, which other fields have refilled since.
    if (s_text_owner && s_text_owner_frame < frame - 1)
        s_text_owner = 0;
    // The owner keeps its typed text and renews its frame stamp. Every other field reloads the
    // shared buffer with its own stored value just before drawing, so what it shows is always its
    // current value.
    if (s_text_owner == id)
        s_text_owner_frame = frame;
    else
        lm_copy_text(s_text_edit, sizeof(s_text_edit), editor_value(option).c_str());
    ImGui::InputText("##text", s_text_edit, sizeof(s_text_edit));
    // Taking focus makes this field the owner. Its buffer already holds its own value, loaded
    // above this same frame.
    if (ImGui::IsItemActivated()) {
        s_text_owner = id;
        s_text_owner_frame = frame;
    }
    bool committed = false;
    // Only a finished edit, when the field is left after its text changed, is handed back. Typing
    // alone reports nothing, so the provider is not asked to store half-typed text.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        lm_copy_text(value_out, 128, s_text_edit);
        committed = true;
    }
    // Leaving the field, edited or not, releases the buffer for the other fields.
    if (ImGui::IsItemDeactivated() && s_text_owner == id)
        s_text_owner = 0;
    return committed;
}

bool draw_mod_integer_option(const TirvoLauncherCModOption &option, char *value_out)
{
    label_then_editor(option.label);
    // Parses the stored value in base 10. An empty value parses as 0, while trailing junk or a
    // value outside the range of long long falls back to option.min. For example, with min 1,
    // "12x" reads as 1 and "" as 0, which the clamp below then raises to 1.
    const std::string value = editor_value(option);
    int64_t parsed = 0;
    if (!value.empty()) {
        errno = 0;
        char *end = nullptr;
        const long long v = std::strtoll(value.c_str(), &end, 10);
        parsed = (errno == ERANGE || *end != '\0') ? option.min : (int64_t)v;
    }
    const ImGuiID id = ImGui::GetID("##integer");
    IntegerEdit &entry = s_integer_edits[id];
    // The entry is reloaded only when it is new or the stored value changed behind it, such as
    // after a rejected write or another writer. Otherwise the number being edited survives across
    // frames.
    if (!entry.seen || entry.text != value) {
        entry.value = std::max(std::min(parsed, option.max), option.min);
        entry.text = value;
        entry.seen = true;
    }
    // A step below 1 is treated as 1, so the step buttons and the snapping below never divide by
    // zero.
    const int64_t step = option.step < 1 ? 1 : option.step;
    const int64_t before = entry.value;
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &entry.value, &step, &step);
    const bool left = ImGui::IsItemDeactivatedAfterEdit();
    // A change while the field is not active is taken as a step-button press and committed at
    // once. Typed text commits only when the field is left after editing.
    const bool stepped = entry.value != before && !ImGui::IsItemActive();
    if (!left && !stepped)
        return false;
    // Clamps into [min, max], then snaps down to the step grid anchored at min. With min 0 and
    // step 5, 23 becomes 20. With min 3 and step 5, 23 stays 23, because its offset of 20 is a
    // multiple of 5.
    int64_t v = std::max(std::min(entry.value, option.max), option.min);
    // v is at least min here, but their distance may not fit a signed 64-bit number (min near the lowest
    // value, v near the highest): take it in unsigned arithmetic. What is taken off is below the step, so
    // v stays at or above min.
    const uint64_t offset = (uint64_t)v - (uint64_t)option.min;
    v -= (int64_t)(offset % (uint64_t)step);
    entry.value = v;
    std::snprintf(value_out, 128, "%" PRId64, v);
    // entry.text is set to the value written out. If the provider stores it, the next frame's
    // value equals entry.text and the entry is kept; if not, the stored value differs and the
    // entry reloads from it.
    entry.text = value_out;
    return true;
}

bool draw_mod_option_editor(const TirvoLauncherCModOption &option, bool read_only,
                            const std::function<bool(int32_t, TirvoLauncherCModChoice *)> &choice_at, char *value_out)
{
    ImGui::BeginDisabled(read_only);
    bool changed = false;
    const std::string value = editor_value(option);
    // Kind 0 is a checkbox, kind 1 a list of choices, and kind 3 a text field. Every other kind is
    // edited as an integer.
    switch (option.kind) {
    case 0: {
        // Only the exact string "true" shows as checked. The checkbox writes back "true" or
        // "false".
        bool on = value == "true";
        if (ImGui::Checkbox(option.label, &on)) {
            lm_copy_text(value_out, 128, on ? "true" : "false");
            changed = true;
        }
        break;
    }
    case 1: {
        label_then_editor(option.label);
        // The combo preview shows the label of the choice whose value equals the stored one, or
        // the value itself when that label is empty. With no match, the raw stored value is shown.
        std::string preview = value;
        TirvoLauncherCModChoice c;
        for (int32_t k = 0; k < option.choice_count; k++) {
            std::memset(&c, 0, sizeof(c));
            // Choices the callback cannot supply are skipped in both the preview and the list, so
            // a failed index leaves a gap rather than a blank entry.
            if (!choice_at || !choice_at(k, &c))
                continue;
            mod_terminate(&c);
            if (value == c.value) {
                preview = c.label[0] ? c.label : c.value;
                break;
            }
        }
        if (ImGui::BeginCombo("##choice", preview.c_str())) {
            for (int32_t k = 0; k < option.choice_count; k++) {
                std::memset(&c, 0, sizeof(c));
                if (!choice_at || !choice_at(k, &c))
                    continue;
                mod_terminate(&c);
                const bool selected = value == c.value;
                ImGui::PushID(k);
                // Picking an entry writes its value, not its label. A pick is reported even when
                // it is the entry already selected.
                if (ImGui::Selectable(c.label, selected)) {
                    lm_copy_text(value_out, 128, c.value);
                    changed = true;
                }
                if (selected)
                    ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case 3:
        changed = draw_mod_text_option(option, value_out);
        break;
    default:
        changed = draw_mod_integer_option(option, value_out);
        break;
    }
    ImGui::EndDisabled();
    // The tooltip follows whatever item the editor drew last. AllowWhenDisabled keeps the
    // description readable on read-only options.
    if (option.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420.0f);
        ImGui::TextUnformatted(option.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    // A read-only editor never reports a change, even if a widget fired while disabled.
    return changed && !read_only;
}

// ---- install ----

void draw_mod_install_button(LauncherModel *model)
{
    if (!model || !model->mods)
        return;
    const TirvoLauncherCModCallbacks *t = model->mods;
    // With no extension or label from the provider, built-in defaults are used. The file filter is
    // "*" followed by the extension, for example "*.brevix".
    const char *ext = t->install_extension && *t->install_extension ? t->install_extension : ".brevix";
    const char *label = t->install_label && *t->install_label ? t->install_label : tr("Osprix mod package (.brevix)");
    char button[96];
    std::snprintf(button, sizeof(button), "%s %s", tr("Install"), ext);
    if (!ImGui::Button(button))
        return;
    char pattern[64];
    std::snprintf(pattern, sizeof(pattern), "*%s", ext);
    // The pick may finish on a later frame, so the callback re-reads model->mods at that time
    // instead of keeping this frame's pointer. A null path leaves the status unchanged.
    ui_pick_file(model, tr("Install Mod Package"), {pattern}, label, [model](const char *path) {
        if (!path)
            return;
        const TirvoLauncherCModCallbacks *mods = model->mods;
        if (mods && mods->install_package && mods->install_package(mods->user, path))
            launcher_mod_set_status(model, tr("Package installed. Changes apply when you press PLAY."));
        else
            launcher_mod_set_status(model, launcher_mod_failure_text(mods));
    });
}

// ---- Installed packages page ----

namespace {

// Unlike mod_fetch_feature, this does not check t or package_at. Callers reach it only through
// draw_mod_packages, which has already checked both.
bool fetch_package(const TirvoLauncherCModCallbacks *t, int32_t i, TirvoLauncherCModPackage *p)
{
    std::memset(p, 0, sizeof(*p));
    if (!t->package_at(t->user, i, p))
        return false;
    mod_terminate(p);
    return true;
}

// Lists packages from index 0 up to count as selectable two-line entries. The row shows the
// enabled state only outside feature mode, where packages are switched on and off directly.
void draw_package_list(LauncherModel *model, const LauncherTheme &theme, bool feature_mode, int32_t count)
{
    const TirvoLauncherCModCallbacks *t = model->mods;
    const ImVec4 dim = ui_color(theme.text_dim);
    if (count < 1) {
        ImGui::TextColored(dim, "%s", tr("No matching packages."));
        return;
    }
    int32_t first_listed = -1;
    bool selected_listed = false;
    int drawn = 0;
    TirvoLauncherCModPackage p;
    for (int32_t j = 0; j < count; j++) {
        // Unlisted packages, meaning provider failures or packages whose features are all
        // concealed, are skipped before the search filter runs. The selection is repaired against
        // listed packages only.
        if (!fetch_package(t, j, &p) || !launcher_mod_package_listed(t, p.id))
            continue;
        if (first_listed < 0)
            first_listed = j;
        // Whether the selection is listed is checked before searching, so a search that merely
        // hides the selected package keeps it selected.
        if (j == model->mod_package_selected)
            selected_listed = true;
        if (!mod_text_matches(model->mod_search, p))
            continue;
        // Name, version and state are cut to 195 bytes by snprintf. The 52-pixel row height fits
        // the two lines.
        char text[196];
        if (feature_mode)
            std::snprintf(text, sizeof(text), "%s\n%s", p.name, p.version);
        else
            std::snprintf(text, sizeof(text), "%s\n%s  %s", p.name, p.version,
                          p.enabled ? tr("[enabled]") : tr("[disabled]"));
        ImGui::PushID(j);
        if (ImGui::Selectable(text, j == model->mod_package_selected, 0, ImVec2(0, 52)))
            model->mod_package_selected = j;
        ImGui::PopID();
        if (p.has_warning)
            ImGui::TextColored(ui_color(theme.warn), "%s", p.warning);
        drawn++;
    }
    if (!drawn)
        ImGui::TextColored(dim, "%s", tr("No matching packages."));
    // A selection that points at no listed package moves to the first listed one. With none
    // listed, it is left as it is and the detail pane rejects it.
    if (first_listed >= 0 && !selected_listed)
        model->mod_package_selected = first_listed;
}

void draw_package_options(LauncherModel *model, const LauncherTheme &theme, const TirvoLauncherCModPackage &p)
{
    const TirvoLauncherCModCallbacks *t = model->mods;
    std::string group;
    TirvoLauncherCModOption o;
    // The editors live under the package's id: another package's option with the same key is another
    // widget, so an edit left unfinished when the selection moves never lands on it.
    ImGui::PushID(p.id);
    for (int32_t j = 0; j < p.option_count; j++) {
        std::memset(&o, 0, sizeof(o));
        // Options the provider cannot return are skipped. A provider without option_at shows no
        // options at all.
        if (!t->option_at || !t->option_at(t->user, p.id, j, &o))
            continue;
        mod_terminate(&o);
        if (model->mod_search[0]) {
            // Reuses the package matcher on a copy whose name holds the option's label and whose
            // description holds its description and group. The package's id and author are still
            // searched, so a query matching them shows every option.
            TirvoLauncherCModPackage probe = p;
            lm_copy_text(probe.name, sizeof(probe.name), o.label);
            std::string desc = std::string(o.description) + " " + o.group;
            lm_copy_text(probe.description, sizeof(probe.description), desc.c_str());
            if (!mod_text_matches(model->mod_search, probe))
                continue;
        }
        // A heading is drawn each time the group differs from the option drawn before it. Options
        // must therefore come in group order to share one heading, and leading options with an
        // empty group get no "General" heading.
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            ImGui::TextColored(ui_color(theme.accent), "%s", o.group[0] ? o.group : tr("General"));
            ImGui::Separator();
        }
        ImGui::PushID(o.key);
        char value[128] = {};
        const std::string key(o.key);
        const std::string id(p.id);
        // The lambda captures local copies of the package id and option key and is only used while
        // this row's editor is drawn.
        auto choices = [t, &id, &key](int32_t k, TirvoLauncherCModChoice *c) {
            return t->option_choice_at && t->option_choice_at(t->user, id.c_str(), key.c_str(), k, c) != 0;
        };
        // A reported change goes straight to set_option. A missing setter or a refusal shows the
        // provider's error, and the editor reloads from the stored value on a later frame.
        if (draw_mod_option_editor(o, false, choices, value)) {
            if (!t->set_option || !t->set_option(t->user, id.c_str(), key.c_str(), value))
                launcher_mod_set_status(model, launcher_mod_failure_text(t));
        }
        ImGui::PopID();
    }
    ImGui::PopID();
}

void draw_package_detail(LauncherModel *model, const LauncherTheme &theme, bool feature_mode, int32_t count)
{
    const TirvoLauncherCModCallbacks *t = model->mods;
    const ImVec4 dim = ui_color(theme.text_dim);
    // The detail pane reads the package at the selected index with the same count as the list. It
    // shows links, license, enable, version and remove controls, then the options.
    TirvoLauncherCModPackage p;
    // The selection is only a position: with no package listed (none installed, or every one concealed)
    // the list cannot repair it, and the provider is never asked for a package it does not have.
    const int32_t selected = model->mod_package_selected;
    // The checks run in order: the range check comes before fetch_package, so an out-of-range
    // index never reaches package_at.
    if (selected < 0 || selected >= count || !fetch_package(t, selected, &p) || !launcher_mod_package_listed(t, p.id)) {
        ImGui::TextColored(dim, "%s", tr("Install or select a package to configure it."));
        return;
    }
    ImGui::TextColored(ui_color(theme.link), "%s", p.name);
    ImGui::SameLine();
    ImGui::TextColored(dim, "%s", p.version);
    if (p.author[0])
        draw_linkified_mod_author(model, p.author, p.author_links, p.author_link_count, theme);
    if (p.description[0])
        ImGui::TextWrapped("%s", p.description);
    if (p.source_url[0]) {
        ImGui::TextColored(dim, "%s", tr("Source: "));
        ImGui::SameLine(0, 0);
        draw_mod_link(model, p.source_label[0] ? p.source_label : tr("Project page"), p.source_url);
    }
    if (p.license[0])
        ImGui::TextColored(dim, tr("License: %s"), p.license);
    ImGui::Spacing();
    // first_on_line lets the enable checkbox, version combo and remove button share one row
    // without a leading SameLine.
    bool first_on_line = true;
    if (!feature_mode) {
        bool enabled = p.enabled != 0;
        if (ImGui::Checkbox(tr("Enabled"), &enabled)) {
            // The checkbox shows p.enabled as read this frame. A refused change shows the error,
            // and the box returns to the stored state on the next frame.
            if (!t->set_package_enabled || !t->set_package_enabled(t->user, p.id, enabled ? 1 : 0))
                launcher_mod_set_status(model, launcher_mod_failure_text(t));
        }
        first_on_line = false;
    }
    if (t->version_count && t->version_at && t->select_version) {
        const int32_t n = t->version_count(t->user, p.id);
        // The version chooser appears only when the provider reports more than one installed
        // version.
        if (n > 1) {
            if (!first_on_line)
                ImGui::SameLine();
            first_on_line = false;
            ImGui::SetNextItemWidth(170);
            if (ImGui::BeginCombo("##mod_version", p.version)) {
                TirvoLauncherCModVersion v;
                for (int32_t j = 0; j < n; j++) {
                    std::memset(&v, 0, sizeof(v));
                    if (!t->version_at(t->user, p.id, j, &v))
                        continue;
                    mod_terminate(&v);
                    ImGui::PushID(j);
                    // The entry marked current is drawn as selected. Picking any entry, including
                    // the current one, calls select_version with that version string.
                    if (ImGui::Selectable(v.version, v.current != 0)) {
                        if (!t->select_version(t->user, p.id, v.version))
                            launcher_mod_set_status(model, launcher_mod_failure_text(t));
                    }
                    if (v.current)
                        ImGui::SetItemDefaultFocus();
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", tr("Select an installed version (rollback)"));
        }
    }
    if (p.removable) {
        if (!first_on_line)
            ImGui::SameLine();
        if (ImGui::Button(tr("Remove")))
            ImGui::OpenPopup("Remove mod package?");
        if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::PushTextWrapPos(420.0f);
            ImGui::Text(tr("Remove %s %s from this installation?"), p.name, p.version);
            ImGui::PopTextWrapPos();
            if (ImGui::Button(tr("Cancel"), ImVec2(110, 0)))
                ImGui::CloseCurrentPopup();
            ImGui::SameLine();
            if (ImGui::Button(tr("Remove"), ImVec2(110, 0))) {
                // After a successful removal the selection moves back one place. At index 0 it
                // stays, and the list repairs it next frame if nothing is left there.
                if (t->remove_package && t->remove_package(t->user, p.id, p.version)) {
                    if (model->mod_package_selected > 0)
                        model->mod_package_selected--;
                } else {
                    launcher_mod_set_status(model, launcher_mod_failure_text(t));
                }
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    ImGui::Separator();
    // Package options are edited here only outside feature mode.
    if (!feature_mode && p.option_count > 0)
        draw_package_options(model, theme, p);
}

} // namespace

// Draws the page only when the provider can count and return packages. The install button, search
// field and status line come first, then the list pane and detail pane side by side.
void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme)
{
    if (!model || !model->mods || !model->mods->package_count || !model->mods->package_at)
        return;
    const TirvoLauncherCModCallbacks *t = model->mods;
    const bool feature_mode = launcher_mod_feature_mode(t);
    draw_mod_install_button(model);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), model->mod_search,
                             sizeof(model->mod_search));
    if (model->mod_error[0]) {
        ImGui::SameLine();
        ImGui::TextColored(ui_color(theme.warn), "%s", model->mod_error);
    }
    ImGui::Spacing();
    // One count for the list and the detail (the install above may have changed it).
    const int32_t count = t->package_count(t->user);
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), ImGuiChildFlags_Borders);
    draw_package_list(model, theme, feature_mode, count);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0, 0), ImGuiChildFlags_Borders);
    draw_package_detail(model, theme, feature_mode, count);
    ImGui::EndChild();
}

// ---- the view's mods part ----

void draw_mods_part(LauncherModel *model, const LauncherTheme &theme)
{
    // Draws the load-failure notice, if any, then chooses which page to show.
    const TirvoLauncherCModCallbacks *t = model ? model->mods : nullptr;
    if (!t)
        return;
    // Packages that failed to load get a header opened by default, listing each diagnostic's
    // message in the warning colour and its subject below it.
    if (t->failed_package_count && t->failed_package_at) {
        const int32_t n = t->failed_package_count(t->user);
        if (n > 0) {
            char title[128];
            // The singular text is used only when exactly one package failed.
            std::snprintf(title, sizeof(title),
                          n == 1 ? tr("%d mod package could not be loaded") : tr("%d mod packages could not be loaded"),
                          (int)n);
            if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
                ImGui::TextColored(ui_color(theme.text_dim), "%s",
                                   tr("These are not installed. Fix the manifest and restart, or run: brevix "
                                      "validate <path>"));
                TirvoLauncherCModDiagnostic d;
                for (int32_t i = 0; i < n; i++) {
                    std::memset(&d, 0, sizeof(d));
                    if (!t->failed_package_at(t->user, i, &d))
                        continue;
                    mod_terminate(&d);
                    ImGui::TextColored(ui_color(theme.warn), "%s", d.message);
                    if (d.subject[0])
                        ImGui::TextWrapped("%s", d.subject);
                }
                ImGui::Spacing();
            }
            ImGui::Separator();
            ImGui::Spacing();
        }
    }
    // In feature mode the radio buttons switch between the features page and the packages page,
    // using mods_show_packages as a 0/1 flag.
    if (launcher_mod_feature_mode(t)) {
        if (ImGui::RadioButton(tr("Features"), model->mods_show_packages == 0))
            model->mods_show_packages = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(tr("Installed packages"), model->mods_show_packages != 0))
            model->mods_show_packages = 1;
        ImGui::Spacing();
        if (model->mods_show_packages)
            draw_mod_packages(model, theme);
        else
            draw_mod_features(model, theme);
    } else {
        // Without feature mode there is no features page, so the flag is forced to packages.
        model->mods_show_packages = 1;
        draw_mod_packages(model, theme);
    }
}
