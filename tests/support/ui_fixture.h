// Fixtures for the tests of the launcher UI:
// - HeadlessUi: an ImGui context of its own with no window (the font atlas lives in memory and its
//   textures are taken as uploaded), synthetic mouse and keys, a fixed clock, recording every item's id,
//   label and rectangle through ImGui's item hooks and every text looked up through launcher_i18n_text;
// - top_popup: the popup that holds the screen after a frame, and since when;
// - SpyBindStore: stands in for the binding layer under the launcher's captures and records each call;
// - FakeModsTable: a mod provider table whose answers a test sets, whose commit can wait on a latch, and
//   which records what was called on which thread; install_library() adds packages, versions, options,
//   features, resources and diagnostics kept in plain vectors a test fills (any member can be nulled after),
//   and a fetch by an index outside its list fails the test;
// - LauncherWindowRun: the real launcher window loop (launcher_backend_run) on a real window under Xvfb,
//   on a model built from a test descriptor of any console, driven by a ZAZ_SCRIPT;
// - WindowItems, ImGuiGlWindow, InTempWorkDir, without_dialog_service and LauncherViewWindow: what the
//   tests under Xvfb share (the items a window drew, a window of the test's own with ImGui's back ends and
//   the shipped fonts, a temporary working directory, no desktop dialog service, and all of these around
//   a launcher view the test draws).
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_capture.h"
#include "launcher_ui/ui_theme.h"
#include "platform/platform_gl_funcs.h"
#include "support/gl_window.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "third_party/imgui_item_hooks.h"

namespace testsupport {

// ---- headless ImGui ----

struct UiItem {
    ImGuiID id = 0;
    std::string label;
    ImVec2 min, max;
};

// Some vertex the last frame drew inside the item's rectangle has this colour.
inline bool drawn_in_colour(const UiItem &it, const float colour[4])
{
    const ImU32 want = ImGui::ColorConvertFloat4ToU32(ui_color(colour));
    for (const ImDrawList *list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawVert &v : list->VtxBuffer)
            if (v.col == want && v.pos.x >= it.min.x && v.pos.x <= it.max.x && v.pos.y >= it.min.y &&
                v.pos.y <= it.max.y)
                return true;
    return false;
}

class HeadlessUi {
public:
    explicit HeadlessUi(ImVec2 display = ImVec2(1280, 720))
    {
        ctx_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        ctx_->TestEngineHookItems = true;
        current() = this;
        ImGuiItemHooks hooks{on_item_add, on_item_info};
        imgui_item_hooks_install(&hooks);
        launcher_i18n_set_observer(on_text);
    }
    ~HeadlessUi()
    {
        launcher_i18n_set_observer(nullptr);
        imgui_item_hooks_install(nullptr);
        current() = nullptr;
        ImGui::DestroyContext(ctx_);
    }
    HeadlessUi(const HeadlessUi &) = delete;
    HeadlessUi &operator=(const HeadlessUi &) = delete;

    // One frame at 60 Hz: body runs inside a window that covers the display (no padding, no decoration).
    // Items and texts recorded are those of this frame.
    void frame(const std::function<void()> &body)
    {
        items_.clear();
        texts_.clear();
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
        ImGui::Begin("##test_root", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        body();
        ImGui::End();
        ImGui::Render();
        accept_textures();
    }

    void mouse_move(ImVec2 p) { ImGui::GetIO().AddMousePosEvent(p.x, p.y); }
    void mouse_button(int button, bool down) { ImGui::GetIO().AddMouseButtonEvent(button, down); }
    void key(ImGuiKey key, bool down) { ImGui::GetIO().AddKeyEvent(key, down); }

    // The item recorded with this label in the last frame (null when none).
    const UiItem *item(const std::string &label) const
    {
        for (const UiItem &it : items_)
            if (it.label == label)
                return &it;
        return nullptr;
    }
    const std::vector<UiItem> &items() const { return items_; }
    const std::vector<std::string> &texts() const { return texts_; }
    ImGuiContext *context() const { return ctx_; }

private:
    static HeadlessUi *&current()
    {
        static HeadlessUi *s = nullptr;
        return s;
    }
    static void on_item_add(ImGuiContext *ctx, ImGuiID id, ImVec2 min, ImVec2 max)
    {
        HeadlessUi *ui = current();
        if (!ui || ctx != ui->ctx_)
            return;
        for (UiItem &it : ui->items_)
            if (it.id == id) {
                it.min = min;
                it.max = max;
                return;
            }
        ui->items_.push_back({id, "", min, max});
    }
    static void on_item_info(ImGuiContext *ctx, ImGuiID id, const char *label, int)
    {
        HeadlessUi *ui = current();
        if (!ui || ctx != ui->ctx_)
            return;
        for (UiItem &it : ui->items_)
            if (it.id == id) {
                it.label = label ? label : "";
                return;
            }
        ui->items_.push_back({id, label ? label : "", ImVec2(), ImVec2()});
    }
    static void on_text(const char *text)
    {
        if (HeadlessUi *ui = current())
            ui->texts_.push_back(text);
    }
    // No renderer: every texture ImGui asks for counts as created or updated at once.
    static void accept_textures()
    {
        ImDrawData *data = ImGui::GetDrawData();
        if (!data || !data->Textures)
            return;
        for (ImTextureData *tex : *data->Textures) {
            if (tex->Status == ImTextureStatus_WantCreate || tex->Status == ImTextureStatus_WantUpdates) {
                tex->SetTexID((ImTextureID)(intptr_t)(tex->UniqueID + 1));
                tex->SetStatus(ImTextureStatus_OK);
            } else if (tex->Status == ImTextureStatus_WantDestroy) {
                tex->SetTexID(ImTextureID_Invalid);
                tex->SetStatus(ImTextureStatus_Destroyed);
            }
        }
    }

    ImGuiContext *ctx_ = nullptr;
    std::vector<UiItem> items_;
    std::vector<std::string> texts_;
};

// The popup open at the top level of the current context after a frame: its window's name ("" when none
// or not drawn yet) and the frame it was last (re)opened on. A popup that is opened anew every frame, or
// that another one keeps pushing aside, never keeps an earlier frame here.
struct ShownPopup {
    std::string name;
    int opened_frame = -1;
};
inline ShownPopup top_popup()
{
    const ImGuiContext &g = *ImGui::GetCurrentContext();
    ShownPopup out;
    if (g.OpenPopupStack.Size > 0) {
        const ImGuiPopupData &p = g.OpenPopupStack[0];
        out.name = p.Window ? p.Window->Name : "";
        out.opened_frame = p.OpenFrameCount;
    }
    return out;
}

// ---- spy binding store ----

class SpyBindStore {
public:
    SpyBindStore()
    {
        current() = this;
        LauncherUiBindOps ops{
            [](LauncherModel *, int32_t p, int32_t i, int32_t c) { current()->log("set_button", {p, i, c}); },
            [](LauncherModel *, int32_t p, int32_t i, int32_t s, int32_t c) {
                current()->log("set_button_slot", {p, i, s, c});
            },
            [](LauncherModel *, int32_t p, int32_t i, int32_t s, int32_t k, int32_t c) {
                current()->log("set_field", {p, i, s, k, c});
            },
            [](LauncherModel *, int32_t p, int32_t i, int32_t k, int32_t c, int32_t d) {
                current()->log("set_pad_button", {p, i, k, c, d});
            },
            [](LauncherModel *, int32_t row, int32_t sc) { current()->log("set_camera", {row, sc}); },
            [](LauncherModel *, int32_t row, uint32_t key, uint16_t mod) {
                current()->log("set_hotkey", {row, (int64_t)key, mod});
            },
        };
        ui_set_bind_ops(&ops);
    }
    ~SpyBindStore()
    {
        ui_set_bind_ops(nullptr);
        current() = nullptr;
    }
    SpyBindStore(const SpyBindStore &) = delete;
    SpyBindStore &operator=(const SpyBindStore &) = delete;

    // Each call as "name(a,b,...)", in order.
    const std::vector<std::string> &calls() const { return calls_; }
    void clear() { calls_.clear(); }

private:
    static SpyBindStore *&current()
    {
        static SpyBindStore *s = nullptr;
        return s;
    }
    void log(const char *name, std::initializer_list<int64_t> args)
    {
        std::string s = std::string(name) + "(";
        bool first = true;
        for (int64_t a : args) {
            s += (first ? "" : ",") + std::to_string(a);
            first = false;
        }
        calls_.push_back(s + ")");
    }
    std::vector<std::string> calls_;
};

// ---- fake mod provider ----

class FakeModsTable {
public:
    enum class Throw { None, Standard, Other };

    FakeModsTable()
    {
        table.user = this;
        table.commit = [](void *u, const char *rom) { return self(u)->do_commit(rom); };
        table.last_error = [](void *u) -> const char * {
            FakeModsTable *f = self(u);
            f->note_call();
            return f->last_error_null ? nullptr : f->last_error_text.c_str();
        };
        table.check = [](void *u, const char *rom) { return self(u)->do_check(rom); };
        table.revision = [](void *u) { return self(u)->do_revision(); };
        table.async_prepare = 1;
    }
    FakeModsTable(const FakeModsTable &) = delete;
    FakeModsTable &operator=(const FakeModsTable &) = delete;
    ~FakeModsTable() { release(); }

    TirvoLauncherCModCallbacks table{};

    // ---- the library: packages and features a test fills, served by the members install_library sets ----
    struct Package {
        TirvoLauncherCModPackage rec{};
        std::vector<TirvoLauncherCModOption> options;
        std::map<std::string, std::vector<TirvoLauncherCModChoice>> choices;  // by option key
        std::vector<TirvoLauncherCModVersion> versions;
    };
    struct Feature {
        TirvoLauncherCModFeature rec{};
        std::vector<TirvoLauncherCModOption> options;
        std::map<std::string, std::vector<TirvoLauncherCModChoice>> choices;
        std::vector<TirvoLauncherCModResource> resources;
        std::vector<TirvoLauncherCModDiagnostic> diagnostics;
    };
    std::vector<Package> packages;
    std::vector<Feature> features;
    std::vector<TirvoLauncherCModDiagnostic> failed;
    // Changing calls written "name(a,b,...)", in order; a call whose text is in refuse answers 0 (with
    // refusal_text[call], when set, as the last error). A successful change sets the last error to
    // after_success when that is not empty (to see who read it when).
    std::vector<std::string> calls;
    std::set<std::string> refuse;
    std::map<std::string, std::string> refusal_text;
    std::string after_success;

    // Sets every library member (the feature ones included) and the two texts to null (defaults).
    void install_library()
    {
        TirvoLauncherCModCallbacks &t = table;
        t.package_count = [](void *u) { return (int32_t)self(u)->packages.size(); };
        t.package_at = [](void *u, int32_t i, TirvoLauncherCModPackage *out) {
            return serve(self(u)->packages, i, out, [](const Package &p) { return &p.rec; });
        };
        t.option_at = [](void *u, const char *pkg, int32_t i, TirvoLauncherCModOption *out) {
            Package *p = self(u)->package(pkg);
            return p ? serve(p->options, i, out) : 0;
        };
        t.option_choice_at = [](void *u, const char *pkg, const char *key, int32_t i, TirvoLauncherCModChoice *out) {
            Package *p = self(u)->package(pkg);
            return p ? serve(p->choices[key], i, out) : 0;
        };
        t.version_count = [](void *u, const char *pkg) {
            Package *p = self(u)->package(pkg);
            return p ? (int32_t)p->versions.size() : 0;
        };
        t.version_at = [](void *u, const char *pkg, int32_t i, TirvoLauncherCModVersion *out) {
            Package *p = self(u)->package(pkg);
            return p ? serve(p->versions, i, out) : 0;
        };
        t.install_package = [](void *u, const char *path) { return self(u)->change("install_package", {path}); };
        t.remove_package = [](void *u, const char *pkg, const char *version) {
            FakeModsTable *f = self(u);
            if (!f->change("remove_package", {pkg, version}))
                return 0;
            for (size_t i = 0; i < f->packages.size(); i++)
                if (std::string(f->packages[i].rec.id) == pkg) {
                    f->packages.erase(f->packages.begin() + (long)i);
                    break;
                }
            return 1;
        };
        t.set_package_enabled = [](void *u, const char *pkg, int32_t on) {
            FakeModsTable *f = self(u);
            if (!f->change("set_package_enabled", {pkg, std::to_string(on)}))
                return 0;
            f->package(pkg)->rec.enabled = on;
            return 1;
        };
        t.select_version = [](void *u, const char *pkg, const char *version) {
            return self(u)->change("select_version", {pkg, version});
        };
        t.set_option = [](void *u, const char *pkg, const char *key, const char *value) {
            FakeModsTable *f = self(u);
            if (!f->change("set_option", {pkg, key, value}))
                return 0;
            for (TirvoLauncherCModOption &o : f->package(pkg)->options)
                if (std::string(o.key) == key)
                    std::snprintf(o.value, sizeof(o.value), "%s", value);
            return 1;
        };
        t.feature_count = [](void *u) { return (int32_t)self(u)->features.size(); };
        t.feature_at = [](void *u, int32_t i, TirvoLauncherCModFeature *out) {
            return serve(self(u)->features, i, out, [](const Feature &f) { return &f.rec; });
        };
        t.feature_option_at = [](void *u, const char *pkg, const char *id, int32_t i, TirvoLauncherCModOption *out) {
            Feature *f = self(u)->feature(pkg, id);
            return f ? serve(f->options, i, out) : 0;
        };
        t.feature_option_choice_at = [](void *u, const char *pkg, const char *id, const char *key, int32_t i,
                                        TirvoLauncherCModChoice *out) {
            Feature *f = self(u)->feature(pkg, id);
            return f ? serve(f->choices[key], i, out) : 0;
        };
        t.set_feature_enabled = [](void *u, const char *pkg, const char *id, int32_t on) {
            FakeModsTable *f = self(u);
            if (!f->change("set_feature_enabled", {pkg, id, std::to_string(on)}))
                return 0;
            f->feature(pkg, id)->rec.enabled = on;
            return 1;
        };
        t.set_feature_option = [](void *u, const char *pkg, const char *id, const char *key, const char *value) {
            FakeModsTable *f = self(u);
            if (!f->change("set_feature_option", {pkg, id, key, value}))
                return 0;
            for (TirvoLauncherCModOption &o : f->feature(pkg, id)->options)
                if (std::string(o.key) == key)
                    std::snprintf(o.value, sizeof(o.value), "%s", value);
            return 1;
        };
        t.validation_count = [](void *u, const char *pkg, const char *id) {
            Feature *f = self(u)->feature(pkg, id);
            return f ? (int32_t)f->diagnostics.size() : 0;
        };
        t.validation_at = [](void *u, const char *pkg, const char *id, int32_t i, TirvoLauncherCModDiagnostic *out) {
            Feature *f = self(u)->feature(pkg, id);
            return f ? serve(f->diagnostics, i, out) : 0;
        };
        t.resource_count = [](void *u, const char *pkg, const char *id) {
            Feature *f = self(u)->feature(pkg, id);
            return f ? (int32_t)f->resources.size() : 0;
        };
        t.resource_at = [](void *u, const char *pkg, const char *id, int32_t i, TirvoLauncherCModResource *out) {
            Feature *f = self(u)->feature(pkg, id);
            return f ? serve(f->resources, i, out) : 0;
        };
        t.set_resource = [](void *u, const char *pkg, const char *id, const char *res, const char *path) {
            FakeModsTable *f = self(u);
            if (!f->change("set_resource", {pkg, id, res, path}))
                return 0;
            for (TirvoLauncherCModResource &r : f->feature(pkg, id)->resources)
                if (std::string(r.id) == res)
                    std::snprintf(r.path, sizeof(r.path), "%s", path);
            return 1;
        };
        t.failed_package_count = [](void *u) { return (int32_t)self(u)->failed.size(); };
        t.failed_package_at = [](void *u, int32_t i, TirvoLauncherCModDiagnostic *out) {
            return serve(self(u)->failed, i, out);
        };
    }

    // Record builders.
    static TirvoLauncherCModPackage package_rec(const char *id, const char *name, const char *version = "1.0")
    {
        TirvoLauncherCModPackage p{};
        std::snprintf(p.id, sizeof(p.id), "%s", id);
        std::snprintf(p.name, sizeof(p.name), "%s", name);
        std::snprintf(p.version, sizeof(p.version), "%s", version);
        return p;
    }
    static TirvoLauncherCModFeature feature_rec(const char *package_id, const char *id, const char *name,
                                                const char *group = "")
    {
        TirvoLauncherCModFeature f{};
        std::snprintf(f.package_id, sizeof(f.package_id), "%s", package_id);
        std::snprintf(f.id, sizeof(f.id), "%s", id);
        std::snprintf(f.name, sizeof(f.name), "%s", name);
        std::snprintf(f.group, sizeof(f.group), "%s", group);
        return f;
    }
    static TirvoLauncherCModOption option_rec(const char *key, const char *label, int32_t kind, const char *value)
    {
        TirvoLauncherCModOption o{};
        std::snprintf(o.key, sizeof(o.key), "%s", key);
        std::snprintf(o.label, sizeof(o.label), "%s", label);
        std::snprintf(o.value, sizeof(o.value), "%s", value);
        o.kind = kind;
        return o;
    }
    static TirvoLauncherCModResource resource_rec(const char *id, const char *label, int32_t required,
                                                  const char *kind = "file")
    {
        TirvoLauncherCModResource r{};
        std::snprintf(r.id, sizeof(r.id), "%s", id);
        std::snprintf(r.label, sizeof(r.label), "%s", label);
        std::snprintf(r.kind, sizeof(r.kind), "%s", kind);
        r.required = required;
        return r;
    }
    Package *package(const char *id)
    {
        for (Package &p : packages)
            if (std::string(p.rec.id) == id)
                return &p;
        return nullptr;
    }
    Feature *feature(const char *package_id, const char *id)
    {
        for (Feature &f : features)
            if (std::string(f.rec.package_id) == package_id && std::string(f.rec.id) == id)
                return &f;
        return nullptr;
    }

    // Answers.
    int32_t commit_result = 1;
    int32_t check_result = 1;
    uint64_t revision_value = 1;
    std::string last_error_text;
    bool last_error_null = false;
    Throw commit_throws = Throw::None;
    Throw check_throws = Throw::None;
    Throw revision_throws = Throw::None;
    std::string throw_text = "provider exploded";
    bool commit_waits = false;  // commit blocks until release()

    // What happened.
    std::atomic<int> commits{0}, checks{0}, revisions{0};
    std::vector<std::string> checked_roms;
    std::string committed_rom;
    std::thread::id commit_thread;
    std::atomic<bool> commit_entered{false};
    // Calls made on the UI thread (the test's) while a commit was running.
    std::atomic<int> ui_calls_during_commit{0};

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // Waits (generously) until commit was entered.
    bool wait_commit_entered()
    {
        return testsupport::wait_until([&] { return commit_entered.load(); });
    }

private:
    static FakeModsTable *self(void *u) { return static_cast<FakeModsTable *>(u); }
    // A provider is only ever asked for an index below the count it gave: any other index is the
    // caller's fault, reported as a test failure.
    template <typename T, typename Rec, typename Pick>
    static int32_t serve(const std::vector<T> &v, int32_t i, Rec *out, Pick pick)
    {
        if (i < 0 || (size_t)i >= v.size()) {
            ADD_FAILURE() << "mod provider asked for index " << i << " of " << v.size();
            return 0;
        }
        *out = *pick(v[(size_t)i]);
        return 1;
    }
    template <typename T>
    static int32_t serve(const std::vector<T> &v, int32_t i, T *out)
    {
        return serve(v, i, out, [](const T &x) { return &x; });
    }
    int32_t change(const char *name, std::initializer_list<std::string> args)
    {
        std::string call = std::string(name) + "(";
        bool first = true;
        for (const std::string &a : args) {
            call += (first ? "" : ",") + a;
            first = false;
        }
        call += ")";
        calls.push_back(call);
        if (refuse.count(call)) {
            auto it = refusal_text.find(call);
            if (it != refusal_text.end())
                last_error_text = it->second;
            return 0;
        }
        if (!after_success.empty())
            last_error_text = after_success;
        return 1;
    }
    void raise(Throw how)
    {
        if (how == Throw::Standard)
            throw std::runtime_error(throw_text);
        if (how == Throw::Other)
            throw 42;
    }
    void note_call()
    {
        if (in_commit_ && std::this_thread::get_id() != commit_thread)
            ui_calls_during_commit++;
    }
    int32_t do_commit(const char *rom)
    {
        commit_thread = std::this_thread::get_id();
        in_commit_ = true;
        commit_entered = true;
        committed_rom = rom ? rom : "";
        commits++;
        if (commit_waits) {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return released_; });
        }
        in_commit_ = false;
        raise(commit_throws);
        return commit_result;
    }
    int32_t do_check(const char *rom)
    {
        note_call();
        checks++;
        checked_roms.push_back(rom ? rom : "");
        raise(check_throws);
        return check_result;
    }
    uint64_t do_revision()
    {
        note_call();
        revisions++;
        raise(revision_throws);
        return revision_value;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::atomic<bool> in_commit_{false};
};

// ---- the launcher window loop under Xvfb ----

// A test descriptor for a console by its system label ("SUPER NINTENDO", "PLAYSTATION", "NINTENDO 64",
// ...), with the rest left to the launcher's defaults.
inline TirvoLauncherCDescriptor test_descriptor(const char *system_label, const char *console_code)
{
    TirvoLauncherCDescriptor d{};
    d.title = "Test Game";
    d.system_label = system_label;
    d.console_code = console_code;
    return d;
}

class LauncherWindowRun {
public:
    // Opens a hidden launcher window on the Xvfb display; ok() says whether it worked (why() why not).
    explicit LauncherWindowRun(int w = 640, int h = 400)
    {
        if (!use_xvfb_display(&why_))
            return;
        env_.set("ZAZ_TEST_HIDDEN", "1");
        if (!std::getenv("ZAZ_SCRIPT"))
            env_.set("ZAZ_SCRIPT", "");
        for (const char *name : {"ZAZ_FORCE_USABLE_BOUNDS", "ZAZ_FORCE_SCALE", "ZAZ_SMOKE_FRAMES", "ZAZ_NAV_ALWAYS"})
            env_.set(name, nullptr);
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
        if (launcher_platform_open(&platform_, "launcher test", w, h) != 1) {
            why_ = "launcher_platform_open failed";
            return;
        }
        ok_ = true;
    }
    ~LauncherWindowRun()
    {
        launcher_platform_set_quit_sdl(1);
        launcher_platform_close(&platform_);
    }
    LauncherWindowRun(const LauncherWindowRun &) = delete;
    LauncherWindowRun &operator=(const LauncherWindowRun &) = delete;

    bool ok() const { return ok_; }
    const std::string &why() const { return why_; }
    LauncherPlatform &platform() { return platform_; }
    ScopedEnv &env() { return env_; }

    // Builds the model from the descriptor (and the default settings block).
    LauncherModel &model_for(const TirvoLauncherCDescriptor &descriptor)
    {
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        descriptor_ = descriptor;
        launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
        return *model_;
    }
    LauncherModel &model() { return *model_; }

    // Runs the loop with the script (set before the loop reads it) and the theme of the console code.
    int32_t run(const char *script, const char *console_code = "SNES")
    {
        env_.set("ZAZ_SCRIPT", script);
        theme_ = launcher_theme_by_name(nullptr, console_code);
        return launcher_backend_run(&platform_, model_.get(), &theme_);
    }

private:
    ScopedEnv env_;
    LauncherPlatform platform_{};
    std::unique_ptr<LauncherModel> model_;
    TirvoLauncherCDescriptor descriptor_{};
    LauncherTheme theme_{};
    bool ok_ = false;
    std::string why_;
};

// ---- shared by the tests under Xvfb ----

// The items (label and rectangle) of the frame being drawn on whichever ImGui context is current, through
// ImGui's item hooks: the test clears them at the start of each frame.
class WindowItems {
public:
    static std::vector<UiItem> &items()
    {
        static std::vector<UiItem> s;
        return s;
    }
    static void install()
    {
        ImGuiItemHooks hooks{on_item_add, on_item_info};
        imgui_item_hooks_install(&hooks);
    }
    static void uninstall() { imgui_item_hooks_install(nullptr); }
    static void clear() { items().clear(); }
    // For a loop that owns its ImGui context, as the observer of translated texts: the first text of each
    // frame switches the context's item recording on and clears the items of the frame before.
    static void record_frame(const char * = nullptr)
    {
        static int frame = -1;
        ImGuiContext *ctx = ImGui::GetCurrentContext();
        if (!ctx)
            return;
        ctx->TestEngineHookItems = true;
        if (ctx->FrameCount != frame) {
            frame = ctx->FrameCount;
            clear();
        }
    }
    // The first item whose label starts with the prefix (null when none).
    static const UiItem *starting_with(const std::string &prefix)
    {
        for (const UiItem &it : items())
            if (it.label.compare(0, prefix.size(), prefix) == 0)
                return &it;
        return nullptr;
    }
    // The first item with exactly this label (null when none).
    static const UiItem *labelled(const std::string &label)
    {
        for (const UiItem &it : items())
            if (it.label == label)
                return &it;
        return nullptr;
    }

private:
    static void on_item_add(ImGuiContext *, ImGuiID id, ImVec2 min, ImVec2 max)
    {
        for (UiItem &it : items())
            if (it.id == id) {
                it.min = min;
                it.max = max;
                return;
            }
        items().push_back({id, "", min, max});
    }
    static void on_item_info(ImGuiContext *, ImGuiID id, const char *label, int)
    {
        for (UiItem &it : items())
            if (it.id == id) {
                it.label = label ? label : "";
                return;
            }
        items().push_back({id, label ? label : "", ImVec2(), ImVec2()});
    }
};

// A left click at (x, y) of the window as SDL's own queue carries one: a move there, a press and a release
// (SDL_PushEvent may be called from any thread).
inline void push_left_click(SDL_WindowID id, float x, float y)
{
    SDL_Event e{};
    e.motion.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (bool down : {true, false}) {
        e = SDL_Event{};
        e.button.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = down;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

// Clicks on the items of the launcher loop's own frames (launcher_backend_run makes and frees its ImGui
// context inside each run): a text observer switches ImGui's item hooks on for the frame being drawn, and
// once an item whose label starts with the next queued prefix has been drawn in the same place for three
// frames in a row, real SDL mouse events (a move, a press, a release) go to the window near its left end.
// The loop takes them on its next passes. Every text the frames look up goes to `on_text` as well.
// One at a time; it takes the text observer and the item hooks while it lives.
class LoopClicker {
public:
    explicit LoopClicker(SDL_Window *window) : window_(window)
    {
        s_self = this;
        ImGuiItemHooks hooks{on_item_add, on_item_info};
        imgui_item_hooks_install(&hooks);
        launcher_i18n_set_observer(observe);
    }
    ~LoopClicker()
    {
        launcher_i18n_set_observer(nullptr);
        imgui_item_hooks_install(nullptr);
        s_self = nullptr;
    }
    LoopClicker(const LoopClicker &) = delete;
    LoopClicker &operator=(const LoopClicker &) = delete;

    // Queues a click on the first item whose label starts with prefix.
    void click(const std::string &prefix) { queue_.push_back(prefix); }
    // How many queued clicks were sent.
    int sent() const { return sent_; }
    // Whether an item whose label starts with prefix was drawn since the last forget() (or the start).
    bool drawn(const std::string &prefix) const
    {
        for (const Seen &it : seen_)
            if (it.label.compare(0, prefix.size(), prefix) == 0 && it.frame >= 0)
                return true;
        return false;
    }
    // Forgets every item seen: a new run draws its frames from frame 0 again.
    void forget()
    {
        seen_.clear();
        frame_ = -1;
    }

    std::function<void(const char *)> on_text;

private:
    struct Seen {
        ImGuiID id = 0;
        std::string label;
        ImVec2 min, max;
        int frame = -1;   // the frame that last drew it
        int stable = 0;   // frames in a row it was drawn in the same place
    };

    Seen &entry(ImGuiID id)
    {
        for (Seen &it : seen_)
            if (it.id == id)
                return it;
        seen_.push_back(Seen{});
        seen_.back().id = id;
        return seen_.back();
    }
    static void on_item_add(ImGuiContext *ctx, ImGuiID id, ImVec2 min, ImVec2 max)
    {
        Seen &it = s_self->entry(id);
        const bool same = it.frame == ctx->FrameCount - 1 && it.min.x == min.x && it.min.y == min.y &&
                          it.max.x == max.x && it.max.y == max.y;
        if (it.frame != ctx->FrameCount)
            it.stable = same ? it.stable + 1 : 1;
        it.min = min;
        it.max = max;
        it.frame = ctx->FrameCount;
    }
    static void on_item_info(ImGuiContext *, ImGuiID id, const char *label, int)
    {
        s_self->entry(id).label = label ? label : "";
    }
    static void observe(const char *text)
    {
        if (s_self->on_text)
            s_self->on_text(text);
        ImGuiContext *ctx = ImGui::GetCurrentContext();
        if (!ctx)
            return;
        ctx->TestEngineHookItems = true;
        if (ctx->FrameCount != s_self->frame_) {
            s_self->frame_ = ctx->FrameCount;
            s_self->step(ctx->FrameCount);
        }
    }
    // Once a frame: sends the next click when its item stood still through the last three frames drawn.
    void step(int frame)
    {
        if (queue_.empty())
            return;
        for (const Seen &it : seen_) {
            if (it.label.compare(0, queue_.front().size(), queue_.front()) != 0 || it.frame < frame - 1 ||
                it.stable < 3)
                continue;
            const float x = std::min(it.min.x + 12.0f, (it.min.x + it.max.x) * 0.5f);
            const float y = (it.min.y + it.max.y) * 0.5f;
            SDL_WarpMouseInWindow(window_, x, y);
            push_left_click(SDL_GetWindowID(window_), x, y);
            queue_.erase(queue_.begin());
            sent_++;
            return;
        }
    }

    static inline LoopClicker *s_self = nullptr;
    SDL_Window *window_;
    std::vector<std::string> queue_;
    std::vector<Seen> seen_;
    int frame_ = -1;
    int sent_ = 0;
};

// A window of the test's own on the Xvfb display (OpenGL 3.3, ImGui's SDL3 and OpenGL 3 back ends) with
// the theme of a console code and the shipped fonts, recording its items. Each frame draws the body the
// test gave at open() between ImGui's NewFrame and Render, on the theme's background, and can save its
// picture; click() is a left click by real SDL mouse events on an item the last frame drew.
class ImGuiGlWindow {
public:
    ImGuiGlWindow() = default;
    ImGuiGlWindow(const ImGuiGlWindow &) = delete;
    ImGuiGlWindow &operator=(const ImGuiGlWindow &) = delete;
    ~ImGuiGlWindow() { close(); }

    // Returns "" when the window is open, else what failed.
    std::string open(const char *title, int w, int h, const char *console_code, const std::string &fonts_dir,
                     std::function<void()> body)
    {
        width_ = w;
        height_ = h;
        body_ = std::move(body);
        opened_ = true;
        std::string why = open_gl33_window(title, w, h, &window_, &context_);
        if (!why.empty())
            return why;
        if (!launcher_gl_funcs_ready())
            return "launcher_gl_funcs_ready failed";
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        imgui_ = true;
        ImGui_ImplSDL3_InitForOpenGL(window_, context_);
        ImGui_ImplOpenGL3_Init("#version 330");
        theme_ = launcher_theme_by_name(nullptr, console_code);
        g_th = &theme_;
        std::string f[4] = {fonts_dir + "/LatoLatin-Regular.ttf", fonts_dir + "/NotoSansJP-Subset.ttf",
                            fonts_dir + "/NotoSansSymbols2-Regular.ttf", fonts_dir + "/OpenMoji-black-glyf.ttf"};
        apply_scale(theme_, 1.0f, f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str());
        ImGui::GetCurrentContext()->TestEngineHookItems = true;
        WindowItems::install();
        return "";
    }
    void close()
    {
        if (!opened_)
            return;
        opened_ = false;
        WindowItems::uninstall();
        g_th = nullptr;
        close_gl_window(window_, context_, imgui_);
        window_ = nullptr;
        context_ = nullptr;
        imgui_ = false;
    }

    SDL_Window *window() const { return window_; }
    LauncherTheme &theme() { return theme_; }

    // One frame: the events SDL has, the body, and the picture saved to `shot` when one is named.
    void frame(const char *shot = nullptr)
    {
        WindowItems::clear();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            ImGui_ImplSDL3_ProcessEvent(&event);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        body_();
        ImGui::Render();
        g_gl.glViewport(0, 0, width_, height_);
        g_gl.glClearColor(theme_.bg[0], theme_.bg[1], theme_.bg[2], theme_.bg[3]);
        g_gl.glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (shot) {
            EXPECT_EQ(launcher_capture_png(shot, width_, height_), 1);
        }
        SDL_GL_SwapWindow(window_);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++)
            frame();
    }
    // The first item of the last frame whose label starts with the prefix (null when none).
    const UiItem *find(const std::string &prefix) const { return WindowItems::starting_with(prefix); }

    // A real mouse event on the window: a move there (the pointer warped too) when button_state < 0, else
    // the left button down (1) or up (0) there.
    void mouse(float x, float y, int button_state)
    {
        SDL_WindowID id = SDL_GetWindowID(window_);
        SDL_Event e{};
        if (button_state < 0) {
            SDL_WarpMouseInWindow(window_, x, y);
            e.motion.type = SDL_EVENT_MOUSE_MOTION;
            e.motion.windowID = id;
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.type = button_state ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
            e.button.windowID = id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.down = button_state != 0;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
    // A left click near the left end of the item: the move and the press each get a frame, and the
    // release is followed by `frames_after` frames.
    void click(const std::string &prefix, int frames_after)
    {
        const UiItem *it = find(prefix);
        ASSERT_NE(it, nullptr) << "no item " << prefix;
        float x = std::min(it->min.x + 12.0f, (it->min.x + it->max.x) * 0.5f);
        float y = (it->min.y + it->max.y) * 0.5f;
        mouse(x, y, -1);
        frame();
        mouse(x, y, 1);
        frame();
        mouse(x, y, 0);
        frames(frames_after);
    }

private:
    SDL_Window *window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool imgui_ = false;
    bool opened_ = false;
    int width_ = 0;
    int height_ = 0;
    LauncherTheme theme_{};
    std::function<void()> body_;
};

// A test whose working directory is a fresh temporary directory (the launcher writes its files and the
// tests their pictures there); the one before comes back at the end.
class InTempWorkDir : public testing::Test {
protected:
    void SetUp() override
    {
        saved_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(saved_cwd_); }
    // A path for a picture in the directory.
    std::string shot(const char *name) const { return (dir_.path() / name).string(); }

    TempDir dir_;
    std::filesystem::path saved_cwd_;
};

// No desktop dialog service (no session bus, no helper program on PATH, HOME in `home`): the game card
// always offers the built-in browser, whatever the machine has installed.
inline void without_dialog_service(ScopedEnv &env, const std::filesystem::path &home)
{
    std::filesystem::create_directories(home / "empty-path");
    env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
    env.set("XDG_RUNTIME_DIR", nullptr);
    env.set("PATH", (home / "empty-path").string().c_str());
    env.set("HOME", home.string().c_str());
}

// A launcher view that the test draws itself on an ImGuiGlWindow with the SNES theme, in a temporary
// working directory that is also HOME, with no desktop dialog service, no disc or AppImage hint and the
// built-in browser closed. The model comes from descriptor_ (init_model).
class LauncherViewWindow : public InTempWorkDir {
protected:
    void TearDown() override
    {
        g_picker = BuiltinPickerState{};
        window_.close();
        InTempWorkDir::TearDown();
    }

    // Sets the environment and opens the window drawing `body` (from SetUp); "" when it is open.
    std::string open_window(const char *title, int w, int h, const std::string &fonts_dir, std::function<void()> body)
    {
        without_dialog_service(env_, dir_.path());
        env_.set("TIRVO_DISC_HINT", nullptr);
        env_.set("TIRVO_APPIMAGE_PATH", nullptr);
        std::string why = window_.open(title, w, h, "SNES", fonts_dir, std::move(body));
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
        return why;
    }
    // Builds model_ from descriptor_.
    LauncherModel &init_model()
    {
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
        return *model_;
    }

    void frame(const char *shot = nullptr) { window_.frame(shot); }
    void frames(int n) { window_.frames(n); }
    const UiItem *find(const std::string &prefix) { return window_.find(prefix); }
    // A left click near the left end of the item, as real mouse events on the window.
    void click(const std::string &prefix) { window_.click(prefix, 2); }

    ScopedEnv env_;
    ImGuiGlWindow window_;
    TirvoLauncherCDescriptor descriptor_{};
    std::unique_ptr<LauncherModel> model_;
};

}  // namespace testsupport
