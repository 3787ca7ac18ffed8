// Shared by the tests of the launcher's pickers and panels: a headless ImGui frame (support/ui_fixture.h)
// that hosts the built-in browser in a modal popup as the launcher frame will, clicks on recorded items,
// typing, the text a frame rendered (ImGui's log), a scripted desktop dialog service that records what it
// was asked, a URL opener that records what it was asked to open, and the reset of the pickers' global
// state between tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_url.h"
#include "support/ui_fixture.h"

namespace testsupport {

// A desktop dialog service that answers as a test says and records each question.
class ScriptedDialogs {
public:
    struct Question {
        std::string dialog;  // "open", "save" or "folder"
        std::string title;
        std::string filter_name;     // "" when no filter was passed
        std::string filter_pattern;  // "" when no filter was passed
        int filter_count = 0;
    };

    bool service = true;   // what platform_dialogs_available answers
    int answer = 0;        // 1 chosen (with `chosen`), 0 cancelled, -1 no dialog could run
    std::string chosen;
    std::vector<Question> asked;

    ScriptedDialogs()
    {
        PlatformDialogScript script{};
        script.context = this;
        script.open_file = [](void *c, const char *t, const PlatformFileFilter *f, int n, char *out, size_t size) {
            return self(c)->file("open", t, f, n, out, size);
        };
        script.save_file = [](void *c, const char *t, const PlatformFileFilter *f, int n, char *out, size_t size) {
            return self(c)->file("save", t, f, n, out, size);
        };
        script.open_folder = [](void *c, const char *t, char *out, size_t size) {
            return self(c)->file("folder", t, nullptr, 0, out, size);
        };
        script.available = [](void *c) { return self(c)->service ? 1 : 0; };
        platform_dialogs_set_script(&script);
    }
    ~ScriptedDialogs() { platform_dialogs_set_script(nullptr); }
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

private:
    static ScriptedDialogs *self(void *c) { return static_cast<ScriptedDialogs *>(c); }
    int file(const char *dialog, const char *title, const PlatformFileFilter *f, int n, char *out, size_t size)
    {
        Question q;
        q.dialog = dialog;
        q.title = title ? title : "(null)";
        q.filter_count = n;
        if (f && n > 0) {
            q.filter_name = f[0].name ? f[0].name : "";
            q.filter_pattern = f[0].pattern ? f[0].pattern : "";
        }
        asked.push_back(q);
        if (answer == 1) {
            if (chosen.size() + 1 > size)
                return 0;
            std::memcpy(out, chosen.c_str(), chosen.size() + 1);
        }
        return answer;
    }
};

// Stands in for the desktop's URL handler and records what it was asked to open.
class RecordingOpener {
public:
    RecordingOpener() { platform_url_set_opener(&RecordingOpener::open, this); }
    ~RecordingOpener() { platform_url_set_opener(nullptr, nullptr); }
    RecordingOpener(const RecordingOpener &) = delete;
    RecordingOpener &operator=(const RecordingOpener &) = delete;
    std::vector<std::string> opened;
    bool succeed = true;
    std::string why;

private:
    static int open(void *c, const char *url, std::string *error)
    {
        auto *self = static_cast<RecordingOpener *>(c);
        self->opened.push_back(url);
        if (!self->succeed)
            *error = self->why;
        return self->succeed ? 1 : 0;
    }
};

// A headless launcher frame: the body, then the built-in browser in its modal popup while it is open.
class PanelUi {
public:
    PanelUi() : ui_(ImVec2(1280, 900))
    {
        theme_ = launcher_theme_of_palette(kLauncherPaletteSnes);
        g_th = &theme_;
        reset_pickers();
    }
    ~PanelUi()
    {
        reset_pickers();
        g_th = nullptr;
    }

    static void reset_pickers()
    {
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
    }

    const LauncherTheme &theme() const { return theme_; }
    HeadlessUi &ui() { return ui_; }

    void set_body(std::function<void()> body) { body_ = std::move(body); }

    // One frame; returns the text it rendered.
    std::string frame()
    {
        std::string text;
        ui_.frame([&] {
            ImGui::LogToBuffer();
            if (body_)
                body_();
            host_browser();
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        last_text_ = text;
        return text;
    }
    const std::string &last_text() const { return last_text_; }

    // The first item of the last frame whose label starts with prefix (null when none).
    const UiItem *find(const std::string &prefix) const
    {
        for (const UiItem &it : ui_.items())
            if (it.label.compare(0, prefix.size(), prefix) == 0)
                return &it;
        return nullptr;
    }
    // The labels of the last frame's items that start with prefix, in drawing order.
    std::vector<std::string> labels(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const UiItem &it : ui_.items())
            if (it.label.compare(0, prefix.size(), prefix) == 0)
                out.push_back(it.label);
        return out;
    }

    // Clicks the item (found by label prefix in the last frame) and runs the frames a click takes.
    bool click(const std::string &prefix)
    {
        const UiItem *it = find(prefix);
        if (!it) {
            ADD_FAILURE() << "no item " << prefix;
            return false;
        }
        // Near the left end: a row with a long label reaches past its window's edge.
        click_at(ImVec2(std::min(it->min.x + 12.0f, (it->min.x + it->max.x) * 0.5f), (it->min.y + it->max.y) * 0.5f));
        return true;
    }
    // A left click at the point, with the frames a click takes.
    void click_at(ImVec2 at)
    {
        ui_.mouse_move(at);
        frame();
        ui_.mouse_button(0, true);
        frame();
        ui_.mouse_button(0, false);
        frame();
        frame();  // what the click changed shows in this frame
    }

    // Types into the text field (found by label prefix): clicks it, selects all, then types the text.
    void type(const std::string &prefix, const std::string &text)
    {
        click(prefix);
        ImGuiIO &io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        frame();
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        frame();
        io.AddInputCharactersUTF8(text.c_str());
        frame();
    }

    void frames(int n)
    {
        for (int i = 0; i < n; i++)
            frame();
    }

private:
    void host_browser()
    {
        if (!g_picker.open || g_picker.embedded)
            return;
        ImGui::OpenPopup("##builtin_picker_modal");
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(720, 0));
        if (ImGui::BeginPopupModal("##builtin_picker_modal", nullptr,
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
            draw_builtin_rom_picker_contents(nullptr, theme_, true);
            ImGui::EndPopup();
        }
    }

    HeadlessUi ui_;
    LauncherTheme theme_{};
    std::function<void()> body_;
    std::string last_text_;
};

}  // namespace testsupport
