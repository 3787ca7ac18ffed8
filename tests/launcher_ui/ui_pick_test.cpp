// Pick requests and the built-in file browser: ui_pick over a scripted desktop dialog service (what each
// kind asks, cancels, a path too long for the answer buffer, the hand-over to the browser), and the browser
// in a headless frame over small temporary trees (patterns, listing order, Up, Home, the Folder field,
// the save, open and folder checks, Escape and Return, double clicks, request replacement and callbacks
// that open another request).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_pick.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

namespace fs = std::filesystem;
using testsupport::PanelUi;
using testsupport::ScopedEnv;
using testsupport::ScriptedDialogs;
using testsupport::TempDir;

namespace {

// What a callback received: nothing yet, null, or a text.
struct Answer {
    int calls = 0;
    bool null = false;
    std::string path;
    std::function<void(const char *)> callback()
    {
        return [this](const char *p) {
            calls++;
            null = p == nullptr;
            path = p ? p : "";
        };
    }
};

PickRequest request(int kind, const char *title, Answer *answer)
{
    PickRequest r;
    r.kind = kind;
    r.title = title;
    if (answer)
        r.on_result = answer->callback();
    return r;
}

void touch(const fs::path &path)
{
    testsupport::write_text(path, "x");
}

// ---- ui_pick over scripted desktop dialogs ----

class UiPick : public testing::Test {
protected:
    void SetUp() override { PanelUi::reset_pickers(); }
    void TearDown() override { PanelUi::reset_pickers(); }
    ScriptedDialogs dialogs_;
};

TEST_F(UiPick, ACancelDeliversNullAndAChoiceItsPath)
{
    for (int kind : {kPickOpenFile, kPickSaveFile, kPickFolder}) {
        SCOPED_TRACE(kind);
        Answer a;
        dialogs_.answer = 0;
        ui_pick(nullptr, request(kind, "t", &a));
        EXPECT_EQ(a.calls, 1);
        EXPECT_TRUE(a.null) << "a cancel is null, never \"\"";
        Answer b;
        dialogs_.answer = 1;
        dialogs_.chosen = "/games/x.sfc";
        ui_pick(nullptr, request(kind, "t", &b));
        EXPECT_EQ(b.calls, 1);
        EXPECT_EQ(b.path, "/games/x.sfc");
        // A dialog that claims a choice but leaves the path empty is a cancel too.
        Answer c;
        dialogs_.chosen = "";
        ui_pick(nullptr, request(kind, "t", &c));
        EXPECT_TRUE(c.null);
        EXPECT_FALSE(g_picker.open);
    }
    ui_pick(nullptr, request(kPickOpenFile, "no callback", nullptr));  // the answer is dropped
}

TEST_F(UiPick, EachKindAsksItsDialogWithItsDefaultTitleAndFilter)
{
    struct Case {
        int kind;
        const char *title;
        const char *dialog;
        const char *expected_title;
    } cases[] = {
        {kPickOpenFile, "", "open", "Select file"},
        {kPickSaveFile, "", "save", "Save file"},
        {kPickFolder, "", "folder", "Select folder"},
        {kPickOpenFile, "Pick one", "open", "Pick one"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected_title);
        dialogs_.asked.clear();
        PickRequest r = request(c.kind, c.title, nullptr);
        r.patterns = {"*.sfc", "*.smc"};
        r.filter_label = "SNES ROM";
        r.start_path = "/somewhere";
        r.embed_in_wizard = true;
        ui_pick(nullptr, std::move(r));
        ASSERT_EQ(dialogs_.asked.size(), 1u);
        const ScriptedDialogs::Question &q = dialogs_.asked[0];
        EXPECT_EQ(q.dialog, c.dialog);
        EXPECT_EQ(q.title, c.expected_title);
        if (c.kind == kPickFolder) {
            EXPECT_EQ(q.filter_count, 0) << "a folder request passes neither patterns nor label";
        } else {
            EXPECT_EQ(q.filter_name, "SNES ROM");
            EXPECT_EQ(q.filter_pattern, "*.sfc;*.smc");
        }
        EXPECT_FALSE(g_picker.open) << "an embedded request is still answered by the desktop";
    }
    dialogs_.asked.clear();
    ui_pick_file(nullptr, nullptr, {}, nullptr, nullptr);
    ASSERT_EQ(dialogs_.asked.size(), 1u);
    EXPECT_EQ(dialogs_.asked[0].filter_count, 0) << "no patterns: every file";
}

TEST_F(UiPick, AnAnswerLongerThanTheBufferIsACancelNotACutPath)
{
    dialogs_.answer = 1;
    for (size_t length : {511u, 512u, 600u}) {
        SCOPED_TRACE(length);
        dialogs_.chosen = "/" + std::string(length - 1, 'a');
        Answer a;
        testing::internal::CaptureStderr();
        ui_pick_file(nullptr, "t", {}, nullptr, a.callback());
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(a.calls, 1);
        if (length <= 511) {
            EXPECT_EQ(a.path, dialogs_.chosen);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(a.null) << "got " << a.path.size() << " bytes";
            EXPECT_NE(err.find("[launcher]"), std::string::npos) << err;
        }
    }
}

TEST_F(UiPick, WithoutAServiceTheRequestReachesTheBrowserUnchanged)
{
    TempDir dir;
    touch(dir / "start.sfc");
    dialogs_.service = false;
    Answer a;
    PickRequest r = request(kPickOpenFile, "Find it", &a);
    r.patterns = {"*.sfc"};
    r.filter_label = "SNES ROM";
    r.start_path = (dir / "start.sfc").string();
    ui_pick(nullptr, std::move(r));
    EXPECT_TRUE(dialogs_.asked.empty());
    EXPECT_EQ(a.calls, 0) << "the browser answers later";
    EXPECT_TRUE(g_picker.open);
    EXPECT_FALSE(g_picker.embedded);
    EXPECT_EQ(g_picker.kind, kPickOpenFile);
    EXPECT_STREQ(g_picker.title, "Find it");
    EXPECT_EQ(g_picker.patterns, std::vector<std::string>{"*.sfc"});
    EXPECT_EQ(g_picker.filter_label, "SNES ROM");
    EXPECT_EQ(g_picker.folder, dir.path().string());
    EXPECT_EQ(g_picker.selection, (dir / "start.sfc").string());
    EXPECT_FALSE(g_native_picker_failed) << "no service is not a failed dialog";
    builtin_picker_finish("/x");
    EXPECT_EQ(a.path, "/x");

    // A dialog that then cannot run marks the failure and falls through the same way.
    dialogs_.service = true;
    dialogs_.answer = -1;
    Answer b;
    ui_pick_folder(nullptr, "Folder please", b.callback());
    EXPECT_TRUE(g_native_picker_failed);
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.kind, kPickFolder);
    EXPECT_EQ(b.calls, 0);
}

// ---- the built-in browser ----

// Frames (at 60 a second) between two clicks that must not make a double click.
constexpr int kApart = 30;

class Browser : public testing::Test {
protected:
    void SetUp() override
    {
        env_.set("HOME", dir_.path().string().c_str());
        env_.set("TIRVO_APPIMAGE_PATH", nullptr);
    }
    // Opens a request at `start` and draws until the popup has settled.
    void open(PickRequest r, const fs::path &start)
    {
        r.start_path = start.string();
        open_builtin_picker(nullptr, std::move(r));
        ui_.frames(2);
    }
    // The listing's rows, as drawn (labels without their hidden ids).
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (const testsupport::UiItem &it : ui_.ui().items()) {
            size_t hash = it.label.find("##");
            if (hash == std::string::npos || hash == 0 || it.label.compare(hash, 3, "##/") != 0)
                continue;
            out.push_back(it.label.substr(0, hash));
        }
        return out;
    }
    // A key pressed and released, with the frames that follow.
    void press(ImGuiKey key)
    {
        ui_.ui().key(key, true);
        ui_.frame();
        ui_.ui().key(key, false);
        ui_.frames(2);
    }
    PanelUi ui_;
    TempDir dir_;
    ScopedEnv env_;
};

TEST(BrowserPatterns, NamesAreMatchedWithoutCaseByTheirEnd)
{
    struct Case {
        std::vector<std::string> patterns;
        const char *path;
        bool passes;
    } cases[] = {
        {{}, "/d/anything", true},
        {{"*.*"}, "/d/README", true},
        {{"*.*"}, "/d/a.b", true},
        {{"x"}, "/d/x", true},
        {{"x"}, "/d/X", true},
        {{"x"}, "/d/xx", false},
        {{"x"}, "/d/y", false},
        {{"*.sfc"}, "/d/Game.SFC", true},
        {{"*.SFC"}, "/d/game.sfc", true},
        {{"*.sfc"}, "/d/game.sfc.bak", false},
        {{"*.sfc"}, "/d/sfc", false},
        {{"*.sfc"}, "/d/", false},
        {{"*.tar.gz"}, "/d/a.TAR.gz", true},
        {{"*.tar.gz"}, "/d/a.gz", false},
        {{"*a*"}, "/d/xa*", true},
        {{"*a*"}, "/d/xab", false},
        {{"*.smc", ""}, "/d/z.txt", true},
        {{"*.smc", "*.sfc"}, "/d/z.sfc", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " patterns " + std::to_string(c.patterns.size()));
        g_picker.patterns = c.patterns;
        EXPECT_EQ(builtin_picker_matches(c.path), c.passes);
    }
    g_picker = BuiltinPickerState{};
}

TEST_F(Browser, ListsFoldersFirstThenMatchingFilesInFoldedOrder)
{
    fs::path tree = dir_ / "tree";
    for (const char *d : {"beta", "Alpha"})
        fs::create_directories(tree / d);
    for (const char *f : {"b.SFC", "a.sfc", "Zed.sfc", "c.txt", "_x.sfc"})
        touch(tree / f);
    fs::create_directory_symlink(tree / "Alpha", tree / "link");
    fs::create_symlink(tree / "gone", tree / "broken.sfc");
    PickRequest r;
    r.patterns = {"*.sfc"};
    open(std::move(r), tree);
    EXPECT_EQ(rows(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] beta", "[Folder] link", "_x.sfc",
                                                 "a.sfc", "b.SFC", "Zed.sfc"}));

    PickRequest folders;
    folders.kind = kPickFolder;
    open(std::move(folders), tree);
    EXPECT_EQ(rows(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] beta", "[Folder] link"}));
    EXPECT_EQ(ui_.find("##builtin_picker_selected"), nullptr) << "a folder request has no name field";
}

TEST_F(Browser, RowsEnterFoldersAndSelectFiles)
{
    fs::create_directories(dir_ / "sub");
    touch(dir_ / "sub" / "game.sfc");
    open(PickRequest{}, dir_.path());
    std::snprintf(g_picker.status, sizeof(g_picker.status), "old message");
    ui_.click("[Folder] sub##");
    EXPECT_EQ(std::string(g_picker.folder), (dir_ / "sub").string());
    EXPECT_STREQ(g_picker.status, "");
    // The file's row lies where the folder's did: a click at once would be the second of a double click.
    ui_.frames(kApart);
    ui_.click("game.sfc##");
    EXPECT_EQ(std::string(g_picker.selection), (dir_ / "sub" / "game.sfc").string());
}

// A double click, and Return on a row or in the File field: a folder is entered, exactly the one acted
// on; a file is used.
TEST_F(Browser, DoubleClickAndReturnEnterFoldersAndUseFiles)
{
    // In "outer", its own first row ("inner") lies where "outer" lay in the listing above it.
    fs::create_directories(dir_ / "tree" / "outer" / "inner");
    touch(dir_ / "tree" / "game.sfc");
    touch(dir_ / "tree" / "outer" / "inner" / "deep.sfc");
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    auto double_click = [&](const std::string &prefix) {
        const testsupport::UiItem *it = ui_.find(prefix);
        ASSERT_NE(it, nullptr) << prefix;
        const ImVec2 at(it->min.x + 12.0f, (it->min.y + it->max.y) * 0.5f);
        ui_.ui().mouse_move(at);
        ui_.frames(kApart);
        for (int click = 0; click < 2; click++) {
            ui_.ui().mouse_button(0, true);
            ui_.frame();
            ui_.ui().mouse_button(0, false);
            ui_.frame();
        }
        ui_.frames(2);
    };
    auto press = [&](ImGuiKey key) {
        ui_.ui().key(key, true);
        ui_.frame();
        ui_.ui().key(key, false);
        ui_.frames(2);
    };

    Answer a;
    open(request(kPickOpenFile, "", &a), dir_ / "tree");
    double_click("[Folder] outer##");
    EXPECT_EQ(std::string(g_picker.folder), (dir_ / "tree" / "outer").string()) << "the second click went on";
    EXPECT_TRUE(g_picker.open);
    double_click("[Folder] inner##");
    EXPECT_EQ(std::string(g_picker.folder), (dir_ / "tree" / "outer" / "inner").string());
    double_click("deep.sfc##");
    EXPECT_FALSE(g_picker.open) << "a double click on a file uses it";
    EXPECT_EQ(a.path, (dir_ / "tree" / "outer" / "inner" / "deep.sfc").string());

    // Return on a row: the click gives the row the keyboard focus, an arrow key moves it.
    Answer b;
    open(request(kPickOpenFile, "", &b), dir_ / "tree");
    ui_.click("game.sfc##");
    EXPECT_TRUE(g_picker.open) << "a single click only selects";
    press(ImGuiKey_UpArrow);
    press(ImGuiKey_Enter);
    EXPECT_EQ(std::string(g_picker.folder), (dir_ / "tree" / "outer").string()) << "Return on a folder row";
    EXPECT_EQ(b.calls, 0);
    Answer c;
    open(request(kPickOpenFile, "", &c), dir_ / "tree");
    ui_.click("game.sfc##");
    press(ImGuiKey_Enter);
    EXPECT_FALSE(g_picker.open) << "Return on a file row uses it";
    EXPECT_EQ(c.path, (dir_ / "tree" / "game.sfc").string());

    // Return in the File field: the same check as the button.
    Answer d;
    PickRequest r = request(kPickOpenFile, "", &d);
    r.patterns = {"*.sfc"};
    r.filter_label = "SNES ROM";
    open(std::move(r), dir_ / "tree");
    ui_.type("##builtin_picker_selected", (dir_ / "tree" / "nothing.sfc").string());
    press(ImGuiKey_Enter);
    EXPECT_STREQ(g_picker.status, "Select an existing file matching: SNES ROM");
    ui_.type("##builtin_picker_selected", (dir_ / "tree" / "game.sfc").string());
    press(ImGuiKey_Enter);
    EXPECT_FALSE(g_picker.open);
    EXPECT_EQ(d.path, (dir_ / "tree" / "game.sfc").string());
    ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
}

TEST_F(Browser, UpAndHome)
{
    open(PickRequest{}, dir_.path());
    auto preset = [] {
        std::snprintf(g_picker.selection, sizeof(g_picker.selection), "keep");
        std::snprintf(g_picker.status, sizeof(g_picker.status), "keep");
    };
    // At the root the folder stays, but the selection and the message go.
    std::snprintf(g_picker.folder, sizeof(g_picker.folder), "/");
    preset();
    ui_.click("Up");
    EXPECT_STREQ(g_picker.folder, "/");
    EXPECT_STREQ(g_picker.selection, "");
    EXPECT_STREQ(g_picker.status, "");
    // A single relative name has no parent: nothing changes.
    std::snprintf(g_picker.folder, sizeof(g_picker.folder), "name");
    preset();
    ui_.click("Up");
    EXPECT_STREQ(g_picker.folder, "name");
    EXPECT_STREQ(g_picker.selection, "keep");
    EXPECT_STREQ(g_picker.status, "keep");
    // Home with HOME unset does nothing; with HOME set it goes there.
    env_.set("HOME", nullptr);
    ui_.click("Home");
    EXPECT_STREQ(g_picker.folder, "name");
    EXPECT_STREQ(g_picker.selection, "keep");
    env_.set("HOME", (dir_ / "home").string().c_str());
    ui_.click("Home");
    EXPECT_EQ(std::string(g_picker.folder), (dir_ / "home").string());
    EXPECT_STREQ(g_picker.selection, "");
}

TEST_F(Browser, FolderFieldMessages)
{
    open(PickRequest{}, dir_.path());
    g_picker.folder[0] = '\0';
    ui_.frame();
    EXPECT_STREQ(g_picker.status, "Unable to open this folder.");
    EXPECT_TRUE(ui_.labels("[Folder]").empty());
    // Enter on a text that is no folder says so; on a folder it clears the message.
    ui_.type("##builtin_picker_directory", (dir_ / "nope").string());
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    ui_.frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    ui_.frame();
    EXPECT_STREQ(g_picker.status, "That folder does not exist or cannot be opened.");
    ui_.type("##builtin_picker_directory", dir_.path().string());
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    ui_.frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    ui_.frame();
    EXPECT_STREQ(g_picker.status, "");
    EXPECT_EQ(std::string(g_picker.folder), dir_.path().string());
}

TEST_F(Browser, PathsLongerThanTheFieldsAreRefusedNotCut)
{
    // A folder whose rows' paths pass 1023 bytes: the deep row cannot be entered.
    fs::path deep = dir_.path();
    while (deep.string().size() < 900)
        deep /= std::string(100, 'd');
    fs::create_directories(deep / std::string(200, 'e'));
    open(PickRequest{}, deep);
    ASSERT_EQ(std::string(g_picker.folder), deep.string());
    ui_.click("[Folder] eee");
    EXPECT_EQ(std::string(g_picker.folder), deep.string()) << "the folder is unchanged";
    EXPECT_NE(std::string(g_picker.status).find("too long"), std::string::npos) << g_picker.status;
    // A typed text longer than the field is refused whole.
    std::string before = g_picker.selection;
    ui_.type("##builtin_picker_selected", std::string(1100, 'n'));
    EXPECT_EQ(std::string(g_picker.selection), before);
    EXPECT_NE(std::string(g_picker.status).find("too long"), std::string::npos);
}

TEST_F(Browser, SaveJoinsBareNamesAndAsksBeforeOverwriting)
{
    touch(dir_ / "old.mcd");
    fs::create_directories(dir_ / "elsewhere");
    Answer a;
    open(request(kPickSaveFile, "", &a), dir_.path());
    EXPECT_STREQ(g_picker.title, "Save file");
    ui_.type("##builtin_picker_selected", "");
    ui_.click("Save here");
    EXPECT_STREQ(g_picker.status, "Type a file name to save as.");
    ui_.type("##builtin_picker_selected", "nosuch/x.mcd");
    ui_.click("Save here");
    EXPECT_STREQ(g_picker.status, "That folder does not exist.");

    ui_.type("##builtin_picker_selected", "old.mcd");
    ui_.click("Save here");
    EXPECT_STREQ(g_picker.status, "That file already exists. Press Overwrite to replace it.");
    EXPECT_TRUE(g_picker.open);
    ASSERT_NE(ui_.find("Overwrite"), nullptr);
    // An edit disarms; asking again arms again; the second press finishes.
    ui_.type("##builtin_picker_selected", "old.mcdx");
    EXPECT_FALSE(g_picker.overwrite_armed);
    EXPECT_NE(ui_.find("Save here"), nullptr);
    ui_.type("##builtin_picker_selected", "old.mcd");
    ui_.click("Save here");
    ui_.click("Overwrite");
    EXPECT_FALSE(g_picker.open);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.path, (dir_ / "old.mcd").string());

    Answer b;
    open(request(kPickSaveFile, "", &b), dir_.path());
    ui_.type("##builtin_picker_selected", "new.mcd");
    ui_.click("Save here");
    EXPECT_EQ(b.path, (dir_ / "new.mcd").string());

    Answer c;
    open(request(kPickSaveFile, "", &c), dir_.path());
    std::string absolute = (dir_ / "elsewhere" / "abs.mcd").string();
    ui_.type("##builtin_picker_selected", absolute);
    ui_.click("Save here");
    EXPECT_EQ(c.path, absolute);
}

TEST_F(Browser, OpenTakesTheTypedTextAsAPathFromTheWorkingDirectory)
{
    fs::path saved = fs::current_path();
    fs::create_directories(dir_ / "cwd");
    fs::create_directories(dir_ / "listed");
    touch(dir_ / "cwd" / "game.sfc");
    touch(dir_ / "cwd" / "notes.txt");
    fs::current_path(dir_ / "cwd");
    Answer a;
    PickRequest r = request(kPickOpenFile, "", &a);
    r.patterns = {"*.sfc"};
    r.filter_label = "SNES ROM";
    open(std::move(r), dir_ / "listed");
    ui_.type("##builtin_picker_selected", "notes.txt");
    ui_.click("Use selected file");
    EXPECT_STREQ(g_picker.status, "Select an existing file matching: SNES ROM");
    ui_.type("##builtin_picker_selected", "game.sfc");
    ui_.click("Use selected file");
    EXPECT_EQ(a.path, "game.sfc");

    Answer b;
    open(request(kPickOpenFile, "", &b), dir_ / "listed");
    ui_.type("##builtin_picker_selected", "missing.sfc");
    ui_.click("Use selected file");
    EXPECT_STREQ(g_picker.status, "Select an existing file of the right type.");
    ui_.click("Cancel");
    EXPECT_TRUE(b.null);
    EXPECT_FALSE(g_picker.open);
    fs::current_path(saved);
}

TEST_F(Browser, FolderRequestsFinishWithTheListedFolder)
{
    Answer a;
    open(request(kPickFolder, "", &a), dir_.path());
    EXPECT_STREQ(g_picker.title, "Select folder");
    std::snprintf(g_picker.folder, sizeof(g_picker.folder), "%s", (dir_ / "gone").string().c_str());
    ui_.click("Use this folder");
    EXPECT_STREQ(g_picker.status, "Open an existing folder first.");
    std::snprintf(g_picker.folder, sizeof(g_picker.folder), "%s", dir_.path().string().c_str());
    ui_.click("Use this folder");
    EXPECT_EQ(a.path, dir_.path().string());
}

TEST_F(Browser, ASecondRequestDropsTheFirstAndACallbackMayOpenAnother)
{
    Answer first, second;
    open(request(kPickOpenFile, "first", &first), dir_.path());
    open(request(kPickOpenFile, "second", &second), dir_.path());
    builtin_picker_finish(nullptr);
    EXPECT_EQ(first.calls, 0) << "the replaced request's callback is never called";
    EXPECT_EQ(second.calls, 1);

    Answer chained;
    PickRequest r = request(kPickFolder, "outer", nullptr);
    bool was_open = true;
    r.on_result = [&](const char *) {
        was_open = g_picker.open;
        open_builtin_picker(nullptr, request(kPickOpenFile, "inner", &chained));
    };
    open(std::move(r), dir_.path());
    ui_.click("Use this folder");
    EXPECT_FALSE(was_open) << "the browser closes before the callback runs";
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "inner");
}

TEST_F(Browser, StartsAtTheGameFileThenTheImageFolderThenHome)
{
    touch(dir_ / "game.sfc");
    fs::create_directories(dir_ / "app");
    LauncherModel *model = new LauncherModel{};
    std::snprintf(model->game_path, sizeof(model->game_path), "%s", (dir_ / "game.sfc").string().c_str());
    open_builtin_picker(model, PickRequest{});
    EXPECT_EQ(std::string(g_picker.selection), (dir_ / "game.sfc").string());
    EXPECT_EQ(std::string(g_picker.folder), dir_.path().string());
    model->game_path[0] = '\0';
    env_.set("TIRVO_APPIMAGE_PATH", (dir_ / "app" / "Game.AppImage").string().c_str());
    open_builtin_picker(model, PickRequest{});
    EXPECT_EQ(std::string(g_picker.folder), (dir_ / "app").string());
    env_.set("TIRVO_APPIMAGE_PATH", nullptr);
    open_builtin_picker(model, PickRequest{});
    EXPECT_EQ(std::string(g_picker.folder), dir_.path().string());
    EXPECT_STREQ(g_picker.selection, "");
    env_.set("HOME", nullptr);
    open_builtin_picker(model, PickRequest{});
    EXPECT_EQ(std::string(g_picker.folder), fs::current_path().string());
    delete model;
}

// The browser's keys in a launcher's frame (keyboard navigation on, nothing pressed before): Escape cancels
// whatever holds the keys; Return presses the primary button when no field or navigated row takes it, so a
// row chosen with the mouse is acted on as Return on it would be.
TEST_F(Browser, EscapeCancelsWhateverHasTheKeys)
{
    fs::create_directories(dir_ / "tree" / "outer");
    touch(dir_ / "tree" / "game.sfc");
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    struct Case {
        const char *what;
        int kind;
        const char *click;  // "" for none
    } cases[] = {
        {"the File field, which takes the keys as the browser opens", kPickOpenFile, ""},
        {"a file row clicked", kPickOpenFile, "game.sfc##"},
        {"the Folder field being edited", kPickSaveFile, "##builtin_picker_directory"},
        {"a folder request, which has no File field", kPickFolder, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Answer a;
        open(request(c.kind, "", &a), dir_ / "tree");
        ui_.frames(2);
        if (c.click[0])
            ui_.click(c.click);
        ASSERT_TRUE(g_picker.open);
        press(ImGuiKey_Escape);
        EXPECT_FALSE(g_picker.open) << "one Escape closes the browser";
        EXPECT_EQ(a.calls, 1);
        EXPECT_TRUE(a.null) << "a cancel delivers null";
        ui_.frames(kApart);
    }
}

TEST_F(Browser, ReturnActsOnTheRowChosenWithTheMouse)
{
    fs::create_directories(dir_ / "tree" / "outer");
    touch(dir_ / "tree" / "game.sfc");
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    struct Case {
        int kind;
        const char *row;
        const char *answer;  // what Return finishes with; "" when it only asks again
        const char *status;
    } cases[] = {
        {kPickOpenFile, "game.sfc##", "game.sfc", ""},
        {kPickFolder, "[Folder] outer##", "outer", ""},
        {kPickSaveFile, "game.sfc##", "", "That file already exists. Press Overwrite to replace it."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " kind " + std::to_string(c.kind));
        Answer a;
        open(request(c.kind, "", &a), dir_ / "tree");
        ui_.click(c.row);
        ASSERT_TRUE(g_picker.open) << "a single click does not finish";
        press(ImGuiKey_Enter);
        if (c.answer[0]) {
            EXPECT_FALSE(g_picker.open);
            EXPECT_EQ(a.path, (dir_ / "tree" / c.answer).string());
        } else {
            EXPECT_TRUE(g_picker.open);
            EXPECT_EQ(a.calls, 0);
            EXPECT_STREQ(g_picker.status, c.status);
            press(ImGuiKey_Enter);
            EXPECT_EQ(a.path, (dir_ / "tree" / "game.sfc").string()) << "Return again overwrites";
        }
        builtin_picker_drop();
        ui_.frames(kApart);
    }
}

// A launcher run that ended after a click entered a folder leaves nothing behind: in the next run, a double
// click whose first press opened the browser (a button under the pointer) lands its second press on a file
// row in that folder, and it counts as one click on that row: the file is selected, not used, not dropped.
TEST_F(Browser, EachRunStartsWithoutAnEarlierRunsClick)
{
    fs::create_directories(dir_ / "sub");
    touch(dir_ / "sub" / "game.sfc");
    open(PickRequest{}, dir_.path());
    ui_.click("[Folder] sub##");
    ui_.frames(kApart);
    const testsupport::UiItem *row = ui_.find("game.sfc##");
    ASSERT_NE(row, nullptr);
    const ImVec2 at(row->min.x + 12.0f, (row->min.y + row->max.y) * 0.5f);
    builtin_picker_drop();  // the launcher's next run starts here
    ui_.frames(kApart);

    Answer a;
    ui_.set_body([&] {
        ImGui::SetCursorScreenPos(ImVec2(0, 0));
        if (!ImGui::Button("open the browser", ImGui::GetIO().DisplaySize))
            return;
        PickRequest r = request(kPickOpenFile, "", &a);
        r.start_path = (dir_ / "sub").string();
        open_builtin_picker(nullptr, std::move(r));
    });
    ui_.ui().mouse_move(at);
    ui_.frame();
    ui_.ui().mouse_button(0, true);
    ui_.frame();
    ui_.ui().mouse_button(0, false);
    ui_.frames(3);  // the button opened the browser, which shows from its second frame
    ASSERT_TRUE(g_picker.open);
    ui_.ui().mouse_button(0, true);
    ui_.frame();
    ui_.ui().mouse_button(0, false);
    ui_.frames(2);
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(a.calls, 0) << "half a double click does not use the file";
    EXPECT_EQ(std::string(g_picker.selection), (dir_ / "sub" / "game.sfc").string());
    ui_.set_body(nullptr);
}

}  // namespace
