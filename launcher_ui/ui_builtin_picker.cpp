// The built-in file browser over std::filesystem. The listing is read, classified, filtered and sorted
// again on every frame: nothing of it is kept between frames. Paths are never cut to fit the browser's
// fields: a row, a typed text or a start folder longer than a field is refused with a status line (a path
// cut short would name another file or folder).
#include "launcher_ui/ui_builtin_picker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_switches.h"

namespace fs = std::filesystem;

BuiltinPickerState g_picker;

namespace {

const char kUnableToOpen[] = "Unable to open this folder.";
const char kTooLong[] = "That path is too long for this browser (more than 1023 bytes); it was not taken.";

struct PickerEntry {
    fs::path path;
    bool is_dir;
};

std::string utf8(const fs::path &path)
{
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path from_utf8(const char *text)
{
    std::u8string u(reinterpret_cast<const char8_t *>(text));
    return fs::path(u);
}

std::string fold(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return text;
}

std::string folded_name(const fs::path &path)
{
    return fold(utf8(path.filename()));
}

// Copies text into a field whole; false (the field unchanged) when it does not fit.
bool put_field(char *field, size_t size, const std::string &text)
{
    if (text.size() >= size || text.find('\0') != std::string::npos)
        return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

template <size_t N> bool put(char (&field)[N], const std::string &text)
{
    return put_field(field, N, text);
}

template <size_t N> void set_text(char (&field)[N], const char *text)
{
    std::snprintf(field, N, "%s", text);
}

// Cuts a heading to fit without splitting a UTF-8 sequence.
template <size_t N> void set_title(char (&field)[N], const std::string &text)
{
    size_t n = text.size();
    if (n >= N) {
        n = N - 1;
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

bool is_folder(const fs::path &path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool is_file(const fs::path &path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::string working_dir()
{
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : utf8(cwd);
}

const char *default_title(int kind)
{
    if (kind == kPickFolder)
        return "Select folder";
    return kind == kPickSaveFile ? "Save file" : "Select file";
}

// The first start candidate that applies: the request's start path, the model's game file, the folder
// of the application image, HOME, the working directory.
std::string start_candidate(const LauncherModel *model, const std::string &start_path)
{
    fs::path start = from_utf8(start_path.c_str());
    if (is_file(start) || is_folder(start))
        return start_path;
    if (model && model->game_path[0] && is_file(from_utf8(model->game_path)))
        return model->game_path;
    if (const char *image = g_switches.tirvo_appimage_path) {
        fs::path parent = from_utf8(image).parent_path();
        std::error_code ec;
        if (!parent.empty() && fs::exists(parent, ec))
            return utf8(parent);
    }
    if (g_switches.home)
        return g_switches.home;
    return working_dir();
}

void place_start(const LauncherModel *model, const std::string &start_path)
{
    std::string candidate = start_candidate(model, start_path);
    fs::path path = from_utf8(candidate.c_str());
    if (is_file(path)) {
        if (g_picker.kind != kPickFolder && !put(g_picker.selection, candidate))
            set_text(g_picker.status, kTooLong);
        path = path.parent_path();
        candidate = utf8(path);
    }
    if (!(is_folder(path) && put(g_picker.folder, candidate)) && !put(g_picker.folder, working_dir()))
        g_picker.folder[0] = '\0';
}

// The folder's rows: folders, and the files the patterns accept (folders only for a folder request).
// A folder that may not be read lists nothing; one that cannot be opened says so once.
std::vector<PickerEntry> list_folder()
{
    std::vector<PickerEntry> rows;
    std::error_code ec;
    fs::directory_iterator it(from_utf8(g_picker.folder), fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        if (!g_picker.status[0])
            set_text(g_picker.status, kUnableToOpen);
        return rows;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry &entry = *it;
        std::error_code type_ec;
        fs::file_status own = entry.symlink_status(type_ec);
        bool is_dir;
        if (!type_ec && fs::status_known(own) && own.type() != fs::file_type::symlink &&
            own.type() != fs::file_type::not_found) {
            is_dir = own.type() == fs::file_type::directory;
        } else {
            std::error_code follow_ec;
            fs::file_status target = fs::status(entry.path(), follow_ec);
            if (follow_ec || !fs::exists(target))
                continue;
            is_dir = fs::is_directory(target);
        }
        if (g_picker.kind == kPickFolder ? !is_dir : !is_dir && !builtin_picker_matches(utf8(entry.path()).c_str()))
            continue;
        rows.push_back({entry.path(), is_dir});
    }
    std::sort(rows.begin(), rows.end(), [](const PickerEntry &a, const PickerEntry &b) {
        if (a.is_dir != b.is_dir)
            return a.is_dir;
        return folded_name(a.path) < folded_name(b.path);
    });
    return rows;
}

int grow_string(ImGuiInputTextCallbackData *data)
{
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        std::string *text = static_cast<std::string *>(data->UserData);
        text->resize((size_t)data->BufTextLen);
        data->Buf = text->data();
    }
    return 0;
}

// A text field over a fixed buffer, edited through a copy that may grow: a text that would not fit the
// buffer is refused whole (status line) instead of being cut. Returns the field's result (with
// EnterReturnsTrue: Enter was pressed); *edited tells whether the buffer changed.
template <size_t N> bool path_field(const char *id, char (&field)[N], ImGuiInputTextFlags flags, bool *edited)
{
    std::string text(field);
    bool result = ImGui::InputText(id, text.data(), text.capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize,
                                   grow_string, &text);
    const char *now = text.c_str();
    *edited = false;
    if (std::strcmp(now, field) != 0) {
        if (put(field, now))
            *edited = true;
        else
            set_text(g_picker.status, kTooLong);
    }
    return result;
}

void enter_folder(const std::string &path)
{
    if (!put(g_picker.folder, path)) {
        set_text(g_picker.status, kTooLong);
        return;
    }
    g_picker.selection[0] = '\0';
    g_picker.status[0] = '\0';
}

void draw_folder_row(const LauncherTheme &)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500.0f);
    bool edited = false;
    if (path_field("##builtin_picker_directory", g_picker.folder, ImGuiInputTextFlags_EnterReturnsTrue, &edited)) {
        if (is_folder(from_utf8(g_picker.folder)))
            g_picker.status[0] = '\0';
        else
            set_text(g_picker.status, "That folder does not exist or cannot be opened.");
    }
    if (ImGui::Button("Up", ImVec2(82, 30))) {
        fs::path parent = from_utf8(g_picker.folder).parent_path();
        if (!parent.empty())
            enter_folder(utf8(parent));
    }
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30)) && g_switches.home)
        enter_folder(g_switches.home);
}

// How a row was pressed.
enum class RowPress { Click, DoubleClick, Keys };

RowPress row_press()
{
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    if (g.NavActivatePressedId != 0 && g.NavActivatePressedId == ImGui::GetItemID())
        return RowPress::Keys;
    return ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) ? RowPress::DoubleClick : RowPress::Click;
}

// Acts on a pressed row: a click enters a folder or selects a file; a double click or Return (a
// keyboard or pad activation) enters a folder or uses the file. A double click is two clicks on one row of
// this browser: its second press is dropped when the first entered a folder (it lands on the new listing),
// and is a single click when the first was not on this row (it opened the browser, or hit another row).
// True when the file is to be used.
bool press_row(const PickerEntry &row, const std::string &path, RowPress how)
{
    if (how == RowPress::DoubleClick) {
        const std::string first = g_picker.clicked_row;
        g_picker.clicked_row.clear();
        if (!first.empty() && first == g_picker.folder)
            return false;  // the first click of this double click entered the folder already
        if (first != path)
            how = RowPress::Click;
    } else {
        g_picker.clicked_row.clear();
    }
    if (row.is_dir) {
        enter_folder(path);
        if (how == RowPress::Click)
            g_picker.clicked_row = g_picker.folder;
        return false;
    }
    if (!put(g_picker.selection, path)) {
        set_text(g_picker.status, kTooLong);
        return false;
    }
    g_picker.status[0] = '\0';
    if (how == RowPress::Click)
        g_picker.clicked_row = path;
    return how != RowPress::Click;
}

// The listing; true when a row asked for its file to be used (the primary button's check follows).
bool draw_listing()
{
    bool use = false;
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), ImGuiChildFlags_Borders);
    for (const PickerEntry &row : list_folder()) {
        std::string path = utf8(row.path);
        std::string name = utf8(row.path.filename());
        std::string label = (row.is_dir ? "[Folder] " + name : name) + "##" + path;
        bool selected = !row.is_dir && path == g_picker.selection;
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick) && !use)
            use = press_row(row, path, row_press());
    }
    ImGui::EndChild();
    return use;
}

// The File / Save as row; true when Return was pressed in its field.
bool draw_name_row()
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(g_picker.kind == kPickSaveFile ? "Save as" : "File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (g_picker.focus_name_field) {
        ImGui::SetKeyboardFocusHere();
        g_picker.focus_name_field = false;
    }
    bool edited = false;
    bool enter = path_field("##builtin_picker_selected", g_picker.selection, ImGuiInputTextFlags_EnterReturnsTrue,
                            &edited);
    if (edited)
        g_picker.overwrite_armed = false;
    return enter;
}

const char *primary_label()
{
    if (g_picker.kind == kPickFolder)
        return "Use this folder";
    if (g_picker.kind == kPickSaveFile)
        return g_picker.overwrite_armed ? "Overwrite" : "Save here";
    return "Use selected file";
}

// The save check: the target (a bare or relative name inside the folder, an absolute one as given) must
// lie in an existing folder; an existing target is taken only on the second press.
bool check_save(std::string *target_out)
{
    fs::path name = from_utf8(g_picker.selection);
    if (!g_picker.selection[0] || !name.has_filename()) {
        set_text(g_picker.status, "Type a file name to save as.");
        return false;
    }
    fs::path target = (name.has_root_name() && name.has_root_directory()) ? name : from_utf8(g_picker.folder) / name;
    fs::path parent = target.has_parent_path() ? target.parent_path() : from_utf8(g_picker.folder);
    if (!is_folder(parent)) {
        set_text(g_picker.status, "That folder does not exist.");
        return false;
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)) && !g_picker.overwrite_armed) {
        g_picker.overwrite_armed = true;
        set_text(g_picker.status, "That file already exists. Press Overwrite to replace it.");
        return false;
    }
    *target_out = utf8(target);
    return true;
}

// The check of the primary button: true with the answer when the browser may finish.
bool check_primary(std::string *answer)
{
    if (g_picker.kind == kPickFolder) {
        if (is_folder(from_utf8(g_picker.folder))) {
            *answer = g_picker.folder;
            return true;
        }
        set_text(g_picker.status, "Open an existing folder first.");
        return false;
    }
    if (g_picker.kind == kPickSaveFile)
        return check_save(answer);
    // A relative text is looked up in the working directory, as typed.
    if (is_file(from_utf8(g_picker.selection)) && builtin_picker_matches(g_picker.selection)) {
        *answer = g_picker.selection;
        return true;
    }
    if (!g_picker.filter_label.empty())
        std::snprintf(g_picker.status, sizeof(g_picker.status), "Select an existing file matching: %s",
                      g_picker.filter_label.c_str());
    else
        set_text(g_picker.status, "Select an existing file of the right type.");
    return false;
}

void finish_from_draw(const char *path, bool in_popup)
{
    if (in_popup)
        ImGui::CloseCurrentPopup();
    builtin_picker_finish(path);
}

// The browser's own keys, read once its items are drawn: Escape cancels; Return presses the primary button
// when neither a field (it was being edited as the frame began) nor a navigated item took it.
enum class BrowserKey { None, Cancel, Primary };

BrowserKey browser_key(bool field_had_keys)
{
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows))
        return BrowserKey::None;
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false))
        return BrowserKey::Cancel;
    const bool enter = ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
    if (!enter || field_had_keys || ImGui::GetCurrentContext()->NavActivatePressedId != 0)
        return BrowserKey::None;
    return BrowserKey::Primary;
}

}  // namespace

void open_builtin_picker(LauncherModel *model, PickRequest request)
{
    g_picker = BuiltinPickerState{};
    g_picker.open = true;
    g_picker.kind = request.kind;
    g_picker.embedded = request.embed_in_wizard;
    g_picker.patterns = std::move(request.patterns);
    g_picker.filter_label = std::move(request.filter_label);
    g_picker.on_result = std::move(request.on_result);
    set_title(g_picker.title, request.title.empty() ? std::string(default_title(request.kind)) : request.title);
    place_start(model, request.start_path);
    g_picker.focus_name_field = true;
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme &theme, bool in_popup)
{
    const bool field_had_keys = ImGui::GetActiveID() != 0;
    ImGui::TextColored(ui_color(theme.accent), "%s", g_picker.title);
    ImGui::TextColored(ui_color(theme.text_dim), "%s", "Built-in browser (no desktop file-picker service required)");
    if (!g_picker.filter_label.empty())
        ImGui::TextColored(ui_color(theme.text_dim), "Showing: %s", g_picker.filter_label.c_str());
    ImGui::Dummy(ImVec2(0, 6));
    draw_folder_row(theme);
    bool use = draw_listing();
    if (g_picker.kind != kPickFolder && draw_name_row())
        use = true;
    if (g_picker.status[0])
        ImGui::TextColored(ui_color(theme.warn), "%s", g_picker.status);
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button(primary_label(), ImVec2(180, 34)))
        use = true;
    const BrowserKey key = browser_key(field_had_keys);
    if (key == BrowserKey::Cancel) {
        finish_from_draw(nullptr, in_popup);
        return;
    }
    if (key == BrowserKey::Primary)
        use = true;
    if (use) {
        std::string answer;
        if (check_primary(&answer)) {
            finish_from_draw(answer.c_str(), in_popup);
            return;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34)))
        finish_from_draw(nullptr, in_popup);
}

bool builtin_picker_matches(const char *path)
{
    if (g_picker.patterns.empty())
        return true;
    std::string name = folded_name(from_utf8(path ? path : ""));
    for (const std::string &raw : g_picker.patterns) {
        std::string pattern = fold(raw);
        if (pattern.empty() || pattern == "*" || pattern == "*.*" || pattern == name)
            return true;
        if (pattern[0] == '*') {
            std::string_view rest(pattern.c_str() + 1);
            if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
                return true;
        }
    }
    return false;
}

void builtin_picker_finish(const char *path)
{
    // The answer may point into the browser's own fields, which the reset below clears.
    std::string answer = path ? path : "";
    std::function<void(const char *)> callback = std::move(g_picker.on_result);
    g_picker = BuiltinPickerState{};
    if (callback)
        callback(path ? answer.c_str() : nullptr);
}

void builtin_picker_drop()
{
    g_picker = BuiltinPickerState{};
}
