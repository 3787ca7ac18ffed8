// The shader row. The preset list is rescanned every frame the row is drawn (and again while its popup
// is open), so presets added to or removed from the folder show up at once; only the folder's resolved
// path is kept between frames.
#include "launcher_ui/ui_shader_row.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "platform/platform_files.h"

namespace fs = std::filesystem;

// Cleared and refilled by each refresh_shader_presets call, sorted by label; draw_shader_row reads
// it to fill the preset combo.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

// Byte-wise and locale-free: only 'A'–'Z' change, so UTF-8 bytes in names pass through untouched.
char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Turns a path below the presets folder into a menu label: the last extension is dropped, '-', '_'
// and '/' become spaces, and the first letter and each letter after whitespace are uppercased,
// e.g. "crt/easy_mode.glslp" gives "Crt Easy Mode".
std::string readable_label(const fs::path &relative)
{
    fs::path stem = relative;
    stem.replace_extension();
    std::string label = stem.generic_string();
    for (char &c : label)
        if (c == '-' || c == '_' || c == '/')
            c = ' ';
    for (size_t i = 0; i < label.size(); ++i)
        if (i == 0 || ascii_space(label[i - 1]))
            label[i] = ascii_upper(label[i]);
    return label;
}

// Resolved once on first use and kept for the program's life; later calls return the same path.
const fs::path &presets_root()
{
    static const fs::path root = asset("assets/shaders");
    return root;
}

// The path stored for a chosen preset: below the program's folder for the SNES build (the form the
// game's preset loader looks for), else relative to the working directory; the full path when neither
// can be computed.
std::string stored_form(const LauncherModel *m, const std::string &preset)
{
    std::error_code ec;
    fs::path rel;
    // The label is compared exactly and case-sensitively; any other console takes the
    // working-directory branch.
    if (m->system_label && std::string(m->system_label) == "SUPER NINTENDO") {
        rel = fs::relative(fs::path(preset), fs::path(asset("assets/shaders")), ec);
        if (!ec && !rel.empty())
            rel = fs::path("assets/shaders") / rel;
    } else {
        rel = fs::relative(fs::path(preset), fs::current_path(ec), ec);
    }
    // Any failure or empty result falls back to the full path, so a stored value is never empty
    // when the preset path is not.
    if (ec || rel.empty())
        return preset;
    return rel.generic_string();
}

}  // namespace

void refresh_shader_presets()
{
    g_shader_presets.clear();
    const fs::path &root = presets_root();
    std::error_code ec;
    if (!fs::exists(root, ec) || ec)
        return;
    // The walk stops at the first error, keeping the presets collected so far.
    fs::recursive_directory_iterator it(root, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry &entry = *it;
        std::error_code fec;
        if (!entry.is_regular_file(fec) || fec)
            continue;
        std::string ext = entry.path().extension().string();
        // Lowercased so ".GLSLP" or ".Glsl" files are listed too.
        std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
        if (ext != ".glsl" && ext != ".glslp")
            continue;
        std::error_code rec;
        fs::path rel = fs::relative(entry.path(), root, rec);
        if (rec || rel.empty())
            continue;
        // A leading '_' or '.' on any component hides the file, whether on a folder
        // ("_lib/common.glsl") or on the file name itself (".test.glsl").
        bool hidden = false;
        for (const fs::path &part : rel) {
            std::string s = part.string();
            if (!s.empty() && (s[0] == '_' || s[0] == '.'))
                hidden = true;
        }
        if (hidden)
            continue;
        g_shader_presets.push_back({readable_label(rel), entry.path().generic_string()});
    }
    // Byte-wise label order; entries with equal labels are all kept.
    std::sort(g_shader_presets.begin(), g_shader_presets.end(),
              [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.label < b.label; });
}

// Null or empty stored paths never match, and equivalent fails unless both files exist. The second
// check resolves the stored value through asset(), so both the working-directory form and the
// "assets/shaders/..." form written by stored_form are recognised.
bool shader_path_matches(const std::string &preset_path, const char *stored)
{
    if (!stored || !*stored)
        return false;
    std::error_code ec;
    if (fs::equivalent(fs::path(preset_path), fs::path(stored), ec) && !ec)
        return true;
    ec.clear();
    return fs::equivalent(fs::path(preset_path), fs::path(asset(stored)), ec) && !ec;
}

void draw_shader_row(LauncherModel *m, const LauncherTheme *theme)
{
    if (!m || !m->shader_offered)
        return;
    const char *stored = m->settings.shader_path;
    const bool has_stored = stored[0] != '\0';
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(theme->text_dim), "%s", tr("Shader"));
    ImGui::SameLine(0, theme->pad);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Rescanned before the preview is chosen, so a preset removed from disk turns the preview into
    // "Custom".
    refresh_shader_presets();

    std::string preview = has_stored ? tr("Custom") : tr("None");
    bool matched = false;
    for (const ShaderPresetEntry &e : g_shader_presets)
        if (shader_path_matches(e.path, stored)) {
            preview = e.label;
            matched = true;
            break;
        }

    // Leaves room on the same line for the three buttons (78 + 72 + 64) and their three gaps,
    // never narrower than 120; with avail 500 and gap 8 the combo is 500 − 214 − 24 = 262 wide.
    ImGui::SetNextItemWidth(std::max(120.0f, avail - 78 - 72 - 64 - 3 * theme->gap));
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        refresh_shader_presets();
        if (ImGui::Selectable(tr("None"), !has_stored))
            launcher_model_clear_shader_path(m);
        int32_t n = 0;
        for (const ShaderPresetEntry &e : g_shader_presets) {
            ImGui::PushID(n++);
            // Reads the setting again rather than `stored`, because choosing "None" above may
            // already have cleared it this frame.
            if (ImGui::Selectable(e.label.c_str(), shader_path_matches(e.path, m->settings.shader_path))) {
                std::string path = stored_form(m, e.path);
                launcher_model_set_shader_path(m, path.c_str());
            }
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
                ImGui::SetTooltip("%s", e.path.c_str());
            ImGui::PopID();
        }
        // `matched` was computed before the popup opened; the disabled entry only shows that the
        // current path is outside the list.
        if (m->settings.shader_path[0] && !matched) {
            ImGui::BeginDisabled();
            ImGui::Selectable(tr("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    // IsItemHovered here refers to the combo, so its tooltip shows the full stored path.
    if (m->settings.shader_path[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        ImGui::SetTooltip("%s", m->settings.shader_path);

    ImGui::SameLine(0, theme->gap);
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
        ui_pick_file(m, tr("Select GLSL shader"), {"*.glsl", "*.glslp"}, tr("GLSL shader (.glsl .glslp)"),
                     [m](const char *path) {
                         // A null path means the dialog was cancelled and the setting stays as it
                         // was.
                         if (path)
                             launcher_model_set_shader_path(m, path);
                     });
    ImGui::SameLine(0, theme->gap);
    if (ImGui::Button(tr("Folder"), ImVec2(72, 30))) {
        // A folder at a time through the platform (one already there is fine), so that a launcher run as
        // root leaves both folders to the player who owns the program's folder.
        platform_make_folder(asset("assets").c_str(), 0777);
        std::string folder = asset("assets/shaders");
        platform_make_folder(folder.c_str(), 0777);
        ImGuiPlatformIO &pio = ImGui::GetPlatformIO();
        if (pio.Platform_OpenInShellFn)
            pio.Platform_OpenInShellFn(ImGui::GetCurrentContext(), folder.c_str());
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        ImGui::SetTooltip("%s", tr("Open assets/shaders to add presets."));
    ImGui::SameLine(0, theme->gap);
    // Clear is only enabled while a path is stored.
    ImGui::BeginDisabled(!m->settings.shader_path[0]);
    if (ImGui::Button(tr("Clear"), ImVec2(64, 30)))
        launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
    // Shows the model's note for the shader entry under the row, if it has one.
    warn_note(launcher_model_entry_note(m, kEntryShader), *theme);
}
