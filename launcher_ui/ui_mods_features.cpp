// The mods view's Features page: Disable all, the grouped feature list, the detail pane with its files,
// validation findings and options, the missing-resource prompt and the folder URLs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_mods_view.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_url.h"

namespace {

const char *const kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks "
    "wrong.";
const char *const kDeveloperNote =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you "
    "are seeing it because this is a local build.";

// Zeroes the record before asking, so a refused or partly filled fetch leaves no stale text from
// an earlier resource; a record the callback did fill goes through mod_terminate before anyone
// reads it, and false means the callback refused index i.
bool fetch_resource(const TirvoLauncherCModCallbacks *t, const char *package_id, const char *feature_id, int32_t i,
                    TirvoLauncherCModResource *r)
{
    std::memset(r, 0, sizeof(*r));
    if (!t->resource_at(t->user, package_id, feature_id, i, r))
        return false;
    mod_terminate(r);
    return true;
}

// A resource of kind "directory" or "folder" gets the folder picker and an Open folder button;
// every other kind is picked as a file.
bool is_folder(const TirvoLauncherCModResource &r)
{
    return std::strcmp(r.kind, "directory") == 0 || std::strcmp(r.kind, "folder") == 0;
}

// The Files section and the missing-file prompt use all three callbacks, so a host that lacks any
// one of them gets neither.
bool has_resource_members(const TirvoLauncherCModCallbacks *t)
{
    return t && t->resource_count && t->resource_at && t->set_resource;
}

// The format takes exactly one %s; the text is cut to 255 bytes by snprintf before it becomes the
// status line.
void status_fmt(LauncherModel *model, const char *format, const char *arg)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, arg);
    launcher_mod_set_status(model, text);
}

} // namespace

// ---- search and order ----

bool mod_feature_text_matches(const char *query, const TirvoLauncherCModFeature &f)
{
    // A null or empty query keeps every feature, so an empty search box lists all of them.
    if (!query || !*query)
        return true;
    // One space-joined haystack of every shown field, so a query can match a name, a package or
    // the warning alike; the stage word is appended so a search for the badge's word finds those
    // features too.
    std::string text = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                       f.package_name + " " + f.package_id + " " + f.warning;
    if (f.stage == 1)
        text += " EXPERIMENTAL";
    else if (f.stage == 2)
        text += " DEVELOPER";
    return mod_text_has(text, query);
}

// Orders by group, then name, package id and feature id, bytewise; an empty group compares below
// any other, so ungrouped features sort first, and draw_feature_list relies on equal groups ending
// up adjacent.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b)
{
    int c = std::strcmp(a.feature.group, b.feature.group);
    if (!c)
        c = std::strcmp(a.feature.name, b.feature.name);
    if (!c)
        c = std::strcmp(a.feature.package_id, b.feature.package_id);
    if (!c)
        c = std::strcmp(a.feature.id, b.feature.id);
    return c < 0;
}

// ---- folder URLs ----

std::string launcher_directory_path_url(const std::filesystem::path &path)
{
    // The share test reads the unnormalised text, and a normalised path that lost its leading pair
    // of slashes gets them back below.
    const std::u8string n8 = path.lexically_normal().u8string(), o8 = path.u8string();
    std::string n(n8.begin(), n8.end());
    const std::string o(o8.begin(), o8.end());
    const bool share = o.size() >= 2 && (o[0] == '/' || o[0] == '\\') && (o[1] == '/' || o[1] == '\\');
    std::replace(n.begin(), n.end(), '\\', '/');
    if (share) {
        if (n.empty())
            n = "//";
        else if (n.compare(0, 2, "//") != 0)
            n = (n[0] == '/' ? "/" : "//") + n;
    }
    std::string url;
    if (n.compare(0, 2, "//") == 0)
        url = "file:";
    else if (!n.empty() && n[0] == '/')
        url = "file://";
    else
        url = "file:///";
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n.size(); i++) {
        const unsigned char c = (unsigned char)n[i];
        // The c < 0x80 check keeps isalnum to ASCII whatever the locale, so each byte of a UTF-8
        // character is percent-encoded on its own.
        if (std::isalnum(c) && c < 0x80)
            url += (char)c;
        else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            url += (char)c;
        else if (c == ':' && i == 1 && n.size() > 2 && n[2] == '/')
            url += ':';
        else {
            // Two uppercase hex digits per byte: a space (0x20) becomes "%20", the byte 0xC3
            // becomes "%C3".
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// Both out pointers are required; on any false return url_out is empty, and error_out holds the
// reason, except when an out pointer is null.
bool launcher_directory_url(const char *path, std::string *url_out, std::string *error_out)
{
    if (!url_out || !error_out)
        return false;
    url_out->clear();
    error_out->clear();
    if (!path || !*path) {
        *error_out = tr("No folder selected.");
        return false;
    }
    try {
        // The argument is taken as UTF-8 through char8_t, so non-ASCII folder names are read the
        // same way on every platform; a conversion that throws lands in the catch below.
        const std::filesystem::path native =
            std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(path)));
        std::error_code ec;
        // A relative path is resolved against the current working directory; the error_code
        // overloads turn filesystem failures into messages instead of exceptions.
        const std::filesystem::path absolute = std::filesystem::absolute(native, ec);
        if (ec) {
            *error_out = ec.message();
            return false;
        }
        const std::filesystem::file_status st = std::filesystem::status(absolute, ec);
        if (ec) {
            *error_out = ec.message();
            return false;
        }
        // Only an existing directory gives a URL; a regular file or a path that is not there gets
        // the same "does not exist" message.
        if (st.type() == std::filesystem::file_type::directory) {
            *url_out = launcher_directory_path_url(absolute);
            return true;
        }
        *error_out = tr("The selected folder does not exist.");
        return false;
    } catch (const std::exception &e) {
        url_out->clear();
        *error_out = std::string(tr("Invalid folder path: ")) + e.what();
        return false;
    }
}

namespace {

void open_resource_folder(LauncherModel *model, const TirvoLauncherCModResource &r)
{
    std::string url, error;
    if (launcher_directory_url(r.path, &url, &error)) {
        std::string why;
        // The opener may fail without saying why, so an empty reason is replaced by a generic one
        // in the status line.
        if (platform_open_url(url.c_str(), &why))
            status_fmt(model, tr("%s opened."), r.label);
        else
            status_fmt(model, tr("Could not open folder: %s"),
                       why.empty() ? tr("The system folder opener failed.") : why.c_str());
    } else if (!error.empty()) {
        status_fmt(model, tr("Could not open folder: %s"), error.c_str());
    }
}

} // namespace

// ---- resources ----

void pick_mod_feature_resource(LauncherModel *model, const char *package_id, const char *feature_id,
                               const TirvoLauncherCModResource &resource,
                               std::function<void(const char *, bool)> on_done)
{
    const TirvoLauncherCModCallbacks *t = model ? model->mods : nullptr;
    if (!t || !t->set_resource || !package_id || !feature_id)
        return;
    std::vector<std::string> patterns;
    // Splits the comma list and drops empty pieces: "*.bin,,*.rom" gives {"*.bin", "*.rom"}, and a
    // trailing comma ends the loop once start passes the end.
    const std::string all(resource.patterns);
    size_t start = 0;
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos)
            comma = all.size();
        if (comma > start)
            patterns.push_back(all.substr(start, comma - start));
        start = comma + 1;
    }
    // The ids and label are copied into the lambda so the answer depends on none of the caller's
    // buffers; on_done is moved in and called once per answer.
    auto result = [model, package = std::string(package_id), feature = std::string(feature_id),
                   id = std::string(resource.id), label = std::string(resource.label),
                   on_done = std::move(on_done)](const char *path) {
        // A null path is a cancel: nothing is stored and on_done hears (nullptr, false).
        if (!path) {
            if (on_done)
                on_done(nullptr, false);
            return;
        }
        // The callback table is read again when the answer comes, not taken from the one checked
        // above.
        const TirvoLauncherCModCallbacks *mods = model->mods;
        const bool stored = mods && mods->set_resource &&
                            mods->set_resource(mods->user, package.c_str(), feature.c_str(), id.c_str(), path) != 0;
        if (stored)
            status_fmt(model, tr("%s verified. Changes apply on PLAY."), label.c_str());
        else
            launcher_mod_set_status(model, launcher_mod_failure_text(mods));
        if (on_done)
            on_done(path, stored);
    };
    // An empty filter label goes to the file picker as null.
    if (is_folder(resource))
        ui_pick_folder(model, resource.label, result);
    else
        ui_pick_file(model, resource.label, patterns, resource.filter_label[0] ? resource.filter_label : nullptr,
                     result);
}

// Prompts for one missing required file at a time: the first required resource from index start
// with no path gets a picker, and only a stored choice continues the walk at i + 1. Example:
// resources 0 set, 1 and 2 empty gives a picker for 1, then for 2, then nothing.
void prompt_missing_mod_resources(LauncherModel *model, const std::string &package_id, const std::string &feature_id,
                                  int32_t start)
{
    const TirvoLauncherCModCallbacks *t = model ? model->mods : nullptr;
    if (!has_resource_members(t))
        return;
    const int32_t n = t->resource_count(t->user, package_id.c_str(), feature_id.c_str());
    TirvoLauncherCModResource r;
    // A negative start is treated as 0.
    for (int32_t i = std::max(start, 0); i < n; i++) {
        if (!fetch_resource(t, package_id.c_str(), feature_id.c_str(), i, &r) || !r.required || r.path[0])
            continue;
        const std::string label(r.label);
        pick_mod_feature_resource(model, package_id.c_str(), feature_id.c_str(), r,
                                  [model, package_id, feature_id, i, label](const char *path, bool stored) {
                                      // A cancel ends the chain with a reminder; a failed store
                                      // ends it with the failure status that the picker's callback
                                      // already set.
                                      if (!path)
                                          status_fmt(model, tr("%s not selected. Select it under Files before PLAY."),
                                                     label.c_str());
                                      else if (stored)
                                          prompt_missing_mod_resources(model, package_id, feature_id, i + 1);
                                  });
        return;
    }
}

// ---- Disable all ----

void mod_disable_all_features(LauncherModel *model)
{
    const TirvoLauncherCModCallbacks *t = model ? model->mods : nullptr;
    if (!t || !t->feature_count || !t->feature_at || !t->set_feature_enabled)
        return;
    const int32_t n = t->feature_count(t->user);
    // With no features there is nothing to refuse, so the same success text is shown.
    if (n <= 0) {
        launcher_mod_set_status(model, tr("All mod features disabled. Changes apply on PLAY."));
        return;
    }
    // Every feature is fetched before any is changed, so a fetch failure aborts with nothing
    // disabled and the enabling calls below cannot shift the indices being read.
    std::vector<TirvoLauncherCModFeature> snapshot((size_t)n);
    for (int32_t i = 0; i < n; i++) {
        if (!mod_fetch_feature(t, i, &snapshot[(size_t)i])) {
            launcher_mod_set_status(model, launcher_mod_failure_text(t));
            return;
        }
    }
    std::vector<const TirvoLauncherCModFeature *> done;
    for (const TirvoLauncherCModFeature &f : snapshot) {
        // Concealed features and those already off are left alone.
        if (launcher_mod_feature_concealed(t, &f) || !f.enabled)
            continue;
        // done points into snapshot, which is never resized, so the pointers stay valid for the
        // roll-back.
        if (t->set_feature_enabled(t->user, f.package_id, f.id, 0)) {
            done.push_back(&f);
            continue;
        }
        // The refusal's own text, kept before the roll-back calls can change it.
        std::string kept;
        if (t->last_error) {
            const char *text = t->last_error(t->user);
            if (text && *text)
                kept.assign(text, strnlen(text, 255));
        }
        // Re-enables what this call turned off, newest first, so one refusal leaves every feature
        // as it was; the roll-back's own results are not checked.
        for (auto it = done.rbegin(); it != done.rend(); ++it)
            t->set_feature_enabled(t->user, (*it)->package_id, (*it)->id, 1);
        launcher_mod_set_status(model, kept.empty() ? launcher_mod_failure_text(t) : kept);
        return;
    }
    launcher_mod_set_status(model, tr("All mod features disabled. Changes apply on PLAY."));
}

// ---- the page ----

namespace {

// Only called for stage 1 or 2; any stage other than 1 gets the developer text.
void stage_tooltip(int32_t stage)
{
    if (!ImGui::IsItemHovered())
        return;
    if (stage == 1)
        ImGui::SetTooltip("%s\n%s", tr("EXPERIMENTAL"), tr(kExperimentalNote));
    else
        ImGui::SetTooltip("%s\n%s", tr("DEVELOPER"), tr(kDeveloperNote));
}

void draw_feature_row(LauncherModel *model, const LauncherTheme &theme, const ModFeatureListItem &row)
{
    const TirvoLauncherCModCallbacks *t = model->mods;
    const TirvoLauncherCModFeature &f = row.feature;
    // Widget ids are scoped by package and then feature id, so equal feature ids in two packages
    // are separate checkboxes.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    // on is read from the fetched feature each frame, so a refused toggle shows the host's state
    // again on the next frame; turning a feature on starts the missing-file prompt from the first
    // resource.
    if (ImGui::Checkbox("##enabled", &on)) {
        if (!t->set_feature_enabled(t->user, f.package_id, f.id, on ? 1 : 0))
            launcher_mod_set_status(model, launcher_mod_failure_text(t));
        else if (on)
            prompt_missing_mod_resources(model, f.package_id, f.id, 0);
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s", on ? tr("Disable") : tr("Enable"), f.name);
    if (f.has_warning) {
        ImGui::SameLine();
        ImGui::TextColored(ui_color(theme.warn), "!");
        if (f.warning[0] && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", f.warning);
    }
    if (f.stage == 1 || f.stage == 2) {
        ImGui::SameLine();
        ImGui::TextColored(ui_color(f.stage == 1 ? theme.warn : theme.link), "%s", f.stage == 1 ? "EXP" : "DEV");
        stage_tooltip(f.stage);
    }
    ImGui::SameLine();
    char text[320];
    // Two lines: the name, then the package name (or id when the name is empty) with its version
    // two spaces on; the text is cut at 319 bytes.
    std::snprintf(text, sizeof(text), "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? "  " : "", f.package_version);
    // Selection is stored as the feature's index, not its place in the sorted list, so it survives
    // a new search or sort; 44 pixels fit the two lines.
    if (ImGui::Selectable(text, row.index == model->mod_feature_selected, 0, ImVec2(0, 44)))
        model->mod_feature_selected = row.index;
    ImGui::PopID();
    ImGui::PopID();
}

void draw_feature_list(LauncherModel *model, const LauncherTheme &theme, const std::vector<ModFeatureListItem> &rows,
                       int listed)
{
    if (rows.empty()) {
        ImGui::TextColored(ui_color(theme.text_dim), "%s",
                           listed ? tr("No matching features.") : tr("No mod features installed."));
        return;
    }
    size_t i = 0;
    // Each run of rows with equal group gets one header, which depends on rows being sorted by
    // group first.
    while (i < rows.size()) {
        size_t end = i;
        while (end < rows.size() && std::strcmp(rows[end].feature.group, rows[i].feature.group) == 0)
            end++;
        const char *group = rows[i].feature.group;
        // While a search is typed every header is forced open, so no match hides in a closed
        // group.
        if (model->mod_search[0])
            ImGui::SetNextItemOpen(true);
        char header[256];
        // The text after "###" is the header's id: an ungrouped run shows the translated "General"
        // but keeps the id "##general", so its open state does not follow the language.
        std::snprintf(header, sizeof(header), "%s###%s", group[0] ? group : tr("General"),
                      group[0] ? group : "##general");
        if (ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t k = i; k < end; k++)
                draw_feature_row(model, theme, rows[k]);
        i = end;
    }
}

void draw_feature_files(LauncherModel *model, const LauncherTheme &theme, const TirvoLauncherCModFeature &f)
{
    const TirvoLauncherCModCallbacks *t = model->mods;
    if (!has_resource_members(t))
        return;
    const int32_t n = t->resource_count(t->user, f.package_id, f.id);
    if (n <= 0)
        return;
    const ImVec4 dim = ui_color(theme.text_dim);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(ui_color(theme.accent), "%s", tr("Files"));
    TirvoLauncherCModResource r;
    for (int32_t i = 0; i < n; i++) {
        if (!fetch_resource(t, f.package_id, f.id, i, &r))
            continue;
        ImGui::PushID(r.id);
        if (r.required)
            ImGui::TextUnformatted(r.label);
        else
            ImGui::Text("%s %s", r.label, tr("(optional)"));
        if (r.description[0])
            ImGui::TextWrapped("%s", r.description);
        const bool has_path = r.path[0] != '\0';
        // Ready files show in the link colour; a required file, or any chosen one, that is not
        // ready shows in the warning colour; an optional unchosen one is dim.
        const ImVec4 status_colour = r.ready                    ? ui_color(theme.link)
                                     : (r.required || has_path) ? ui_color(theme.warn)
                                                                : dim;
        ImGui::TextColored(status_colour, "%s", r.status[0] ? r.status : tr("Not selected"));
        if (has_path) {
            // Shows the part after the last separator of either kind: std::max on two pointers
            // into the same string picks the later one, so "C:\\m/x\\y.bin" shows "y.bin", and a
            // path with neither shows whole.
            const char *slash = std::strrchr(r.path, '/');
            const char *back = std::strrchr(r.path, '\\');
            const char *name = std::max(slash ? slash + 1 : r.path, back ? back + 1 : r.path);
            ImGui::TextColored(dim, "%s", name);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", r.path);
        }
        const bool folder = is_folder(r);
        const char *button = folder ? (has_path ? tr("Change folder") : tr("Select folder"))
                                    : (has_path ? tr("Change file") : tr("Select file"));
        if (ImGui::Button(button))
            pick_mod_feature_resource(model, f.package_id, f.id, r, nullptr);
        // Only an optional resource with a path can be cleared; clearing stores an empty path.
        if (!r.required && has_path) {
            ImGui::SameLine();
            if (ImGui::Button(tr("Clear selection"))) {
                if (t->set_resource(t->user, f.package_id, f.id, r.id, ""))
                    status_fmt(model, tr("%s selection cleared. Changes apply on PLAY."), r.label);
                else
                    launcher_mod_set_status(model, launcher_mod_failure_text(t));
            }
        }
        if (folder && has_path) {
            ImGui::SameLine();
            if (ImGui::Button(tr("Open folder")))
                open_resource_folder(model, r);
        }
        ImGui::Spacing();
        ImGui::PopID();
    }
}

void draw_feature_validation(const LauncherModel *model, const LauncherTheme &theme, const TirvoLauncherCModFeature &f)
{
    const TirvoLauncherCModCallbacks *t = model->mods;
    // Validation callbacks are optional; without either one the section is skipped.
    if (!t->validation_count || !t->validation_at)
        return;
    const int32_t n = t->validation_count(t->user, f.package_id, f.id);
    if (n <= 0)
        return;
    const ImVec4 dim = ui_color(theme.text_dim);
    ImGui::Spacing();
    ImGui::TextColored(ui_color(theme.accent), "%s", tr("Validation"));
    ImGui::Separator();
    TirvoLauncherCModDiagnostic d;
    for (int32_t v = 0; v < n; v++) {
        std::memset(&d, 0, sizeof(d));
        if (!t->validation_at(t->user, f.package_id, f.id, v, &d))
            continue;
        mod_terminate(&d);
        ImGui::PushID(v);
        // Severity 2 is drawn in the warning colour, every other severity dim.
        ImGui::TextColored(d.severity == 2 ? ui_color(theme.warn) : dim, "%s", d.message);
        if (d.subject[0])
            ImGui::TextColored(dim, tr("Resource: %s"), d.subject);
        if (d.related_feature[0])
            ImGui::TextColored(dim, tr("Also involved: %s%s%s"), d.related_package, d.related_package[0] ? " / " : "",
                               d.related_feature);
        ImGui::PopID();
    }
}

void draw_feature_options(LauncherModel *model, const LauncherTheme &theme, const TirvoLauncherCModFeature &f)
{
    const TirvoLauncherCModCallbacks *t = model->mods;
    ImGui::Spacing();
    ImGui::Separator();
    // A heading is drawn only when an option's group differs from the one before: options with no
    // group before any named group get no heading, and an unnamed run after a named group is
    // headed "Configuration".
    std::string group;
    TirvoLauncherCModOption o;
    const std::string package(f.package_id), feature(f.id);
    // The editors live under the feature's package and id, as its list row does: another feature's
    // option with the same key is another widget, so an edit left unfinished when the selection moves
    // never lands on it.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    for (int32_t j = 0; j < f.option_count; j++) {
        std::memset(&o, 0, sizeof(o));
        if (!t->feature_option_at(t->user, f.package_id, f.id, j, &o))
            continue;
        mod_terminate(&o);
        if (group != o.group) {
            const bool had_named = !group.empty();
            group = o.group;
            ImGui::Spacing();
            ImGui::TextColored(ui_color(theme.accent), "%s",
                               o.group[0] ? o.group : (had_named ? tr("Configuration") : tr("General")));
            ImGui::Separator();
        }
        ImGui::PushID(o.key);
        const std::string key(o.key);
        // Returns false when the host has no choice callback; it holds references to the locals
        // above, so it is only good during this iteration's editor call.
        auto choices = [t, &package, &feature, &key](int32_t k, TirvoLauncherCModChoice *c) {
            return t->feature_option_choice_at &&
                   t->feature_option_choice_at(t->user, package.c_str(), feature.c_str(), key.c_str(), k, c) != 0;
        };
        // Zeroed for each option; the editor writes the new value here and returns true only when
        // the user changed it, which is when it is sent to the host.
        char value[128] = {};
        if (draw_mod_option_editor(o, o.read_only != 0, choices, value)) {
            if (!t->set_feature_option(t->user, package.c_str(), feature.c_str(), key.c_str(), value))
                launcher_mod_set_status(model, launcher_mod_failure_text(t));
        }
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::PopID();
}

void draw_feature_detail(LauncherModel *model, const LauncherTheme &theme, int listed)
{
    const TirvoLauncherCModCallbacks *t = model->mods;
    const ImVec4 dim = ui_color(theme.text_dim);
    TirvoLauncherCModFeature f;
    // The hint shows when nothing is listed, the selected index cannot be fetched, or the selected
    // feature is one the list hides.
    if (!listed || !mod_fetch_feature(t, model->mod_feature_selected, &f) || !launcher_mod_feature_listed(t, &f)) {
        ImGui::TextColored(dim, "%s", tr("Install or select a feature to configure it."));
        return;
    }
    ImGui::TextColored(ui_color(theme.link), "%s", f.name);
    if (f.stage == 1) {
        ImGui::SameLine();
        ImGui::TextColored(ui_color(theme.warn), "%s", tr("EXPERIMENTAL"));
    } else if (f.stage == 2) {
        ImGui::SameLine();
        ImGui::TextColored(ui_color(theme.link), "%s", tr("DEVELOPER"));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        ImGui::TextColored(dim, "%s", f.group);
    }
    ImGui::TextColored(dim, "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                       f.package_version[0] ? " " : "", f.package_version);
    if (f.author[0])
        draw_linkified_mod_author(model, f.author, f.author_links, f.author_link_count, theme);
    if (f.source_url[0]) {
        ImGui::TextColored(dim, "%s", tr("Source: "));
        ImGui::SameLine(0, 0);
        draw_mod_link(model, f.source_label[0] ? f.source_label : tr("Project page"), f.source_url);
    }
    if (f.stage == 1 || f.stage == 2) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(f.stage == 1 ? theme.warn : theme.link));
        ImGui::TextWrapped("%s", tr(f.stage == 1 ? kExperimentalNote : kDeveloperNote));
        ImGui::PopStyleColor();
        ImGui::Spacing();
    }
    if (f.description[0])
        ImGui::TextWrapped("%s", f.description);
    ImGui::Spacing();
    if (f.camera_controls) {
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextColored(ui_color(theme.accent), "%s", tr("3D camera controls"));
        // Only an enabled feature's camera bindings exist on the Controller page, so the review
        // button is offered only then.
        if (f.enabled) {
            ImGui::TextWrapped("%s", tr("This mod adds live camera input. Review the current right-stick and "
                                        "keyboard bindings before playing."));
            if (ImGui::Button(tr("Review Camera Bindings")))
                launcher_model_open_config(model, 0);
        } else {
            ImGui::TextWrapped("%s", tr("Enable this feature to expose its camera bindings on the Controller page."));
        }
        ImGui::Spacing();
    }
    draw_feature_files(model, theme, f);
    if (f.warning[0]) {
        ImGui::Spacing();
        ImGui::TextColored(f.has_warning ? ui_color(theme.warn) : dim, "%s", f.warning);
    }
    draw_feature_validation(model, theme, f);
    if (f.option_count > 0)
        draw_feature_options(model, theme, f);
}

} // namespace

void draw_mod_features(LauncherModel *model, const LauncherTheme &theme)
{
    // Draws nothing unless the mods host is in feature mode.
    if (!model || !launcher_mod_feature_mode(model->mods))
        return;
    const TirvoLauncherCModCallbacks *t = model->mods;
    const int32_t count = t->feature_count(t->user);
    draw_mod_install_button(model);
    ImGui::SameLine();
    if (ImGui::Button(tr("Disable all")))
        mod_disable_all_features(model);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), model->mod_search,
                             sizeof(model->mod_search));
    if (model->mod_error[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(ui_color(theme.warn), "%s", model->mod_error);
        ImGui::PopTextWrapPos();
    }

    std::vector<ModFeatureListItem> rows;
    int listed = 0;
    // With no features the selection resets to 0, so the detail pane shows its hint instead of a
    // stale index.
    if (count < 1) {
        model->mod_feature_selected = 0;
    } else {
        // A selection past the end is pulled back to the last feature: count 3 and selection 5
        // give 2.
        if (model->mod_feature_selected >= count)
            model->mod_feature_selected = count - 1;
        int32_t first_listed = -1;
        bool selected_listed = false;
        ModFeatureListItem row;
        // listed counts every feature the list may show, whatever the search; rows holds only
        // those matching it, each with its feature index.
        for (int32_t i = 0; i < count; i++) {
            row.index = i;
            if (!mod_fetch_feature(t, i, &row.feature) || !launcher_mod_feature_listed(t, &row.feature))
                continue;
            listed++;
            if (first_listed < 0)
                first_listed = i;
            if (i == model->mod_feature_selected)
                selected_listed = true;
            if (mod_feature_text_matches(model->mod_search, row.feature))
                rows.push_back(row);
        }
        // stable_sort keeps fetch order among rows whose four keys are all equal.
        std::stable_sort(rows.begin(), rows.end(), mod_feature_less);
        // When the selected feature is not listed, the first row after sorting is selected, or the
        // first listed feature when the search matches none; a listed selection hidden by the
        // search stays selected.
        if (listed > 0 && !selected_listed)
            model->mod_feature_selected = rows.empty() ? first_listed : rows.front().index;
    }

    ImGui::Spacing();
    // The list is 330 pixels wide and the detail pane takes the rest of the row.
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), ImGuiChildFlags_Borders);
    draw_feature_list(model, theme, rows, listed);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), ImGuiChildFlags_Borders);
    draw_feature_detail(model, theme, listed);
    ImGui::EndChild();
}
