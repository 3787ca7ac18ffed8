// Voltaris's launcher end to end under the Xvfb fixture, as a player meets it on a first start: the game's
// executable and the demo image alone in a temporary folder (no config.ini, no rom.cfg), no desktop dialog
// service, the usable screen and the display scale pinned. The launcher window is found on the X server by
// its title and its pixels read back while the automation script waits; the script then clicks, at the
// positions a headless run of the same launcher frame (same model, same window size) recorded, the
// built-in browser's button, the demo's row, "Use selected file" and PLAY, and the game runs the demo. A
// second start ticks "Skip launcher on boot", confirms it and ends the script: config.ini keeps the choice.
// Without a script, real X clicks and key presses drive the built-in browser: one Escape closes it, and
// Return uses the row the mouse chose.
// Played as a new player plays it, with no gamepad: after PLAY (and in a plain start with the ROM named
// after a launcher run that changed nothing) a real X key press of Right moves the ball, read back through
// the debug server, and Ctrl+Up grows the window without pressing Up on the pad. A player's own config.ini
// and config.local.ini come out of a launcher run and a game that changed no setting as they went in.
// Held as a player holds it, with X's key repeat on, the pause key pauses the game once.
// The launcher window's title reaches the window manager as written (its dash in UTF-8, once), in a WM_NAME
// typed as text that ICCCM readers know. A game file
// deleted while the launcher is open: a real click on PLAY keeps the player in the launcher, and nothing is
// reported as a crash.
#include <gtest/gtest.h>

#include "game/voltaris_main.h"
#include "host/descriptor.h"
#include "host/launcher.h"
#include "host_child.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_settings_bridge.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_commit.h"
#include "launcher_ui/ui_frame.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "support/debug_client.h"
#include "support/test_support.h"
#include "support/ui_fixture.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x11_find.h"  // after the UI headers: Xlib defines names they use

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#ifdef CORVANE_VOLTARIS_EXE
namespace {

namespace fs = std::filesystem;

// The launcher window's size on a first start (no launcher-window.ini yet), at display scale 1.
constexpr int kWidth = 1100;
constexpr int kHeight = 880;
constexpr int kRunFrames = 20;

struct Point {
    float x = -1.0f, y = -1.0f;
    bool found() const { return x >= 0.0f && y >= 0.0f; }
    std::string script() const
    {
        char text[48];
        std::snprintf(text, sizeof text, "%.1f,%.1f", x, y);
        return text;
    }
};

// The launcher frame of Voltaris drawn headlessly: the model built as the host builds it on a first start
// (the game's descriptor, no ROM named, no config), the SNES theme, the fonts from the same (missing)
// asset folder the copied executable looks in, no desktop dialog service. Clicks act on this model, so each
// later position is the one the real window shows after the same clicks.
class Recorder {
public:
    // folder: where the headless run lives (its working directory while it runs); it holds what the real
    // run's folder holds for the browser (the demo image), and the recorder may write its own files there.
    // assets_base: the folder the real executable lies in.
    Recorder(const fs::path &folder, const fs::path &assets_base) : ui_(ImVec2((float)kWidth, (float)kHeight))
    {
        saved_cwd_ = fs::current_path();
        fs::current_path(folder);
        env_.set("HOME", folder.string().c_str());
        dialogs_.service = false;
        static DesktopGameDescriptor game;
        voltaris_fill_descriptor(&game);
        corvane_descriptor_apply(&game);
        // The game's digests, against which the launcher verifies a chosen file (the card's layout shows it).
        corvane_descriptor_decode_identity(&game);
        BuildLauncherModel(&settings_, &descriptor_, "config.ini", 0);
        launcher_settings_load(&settings_, &descriptor_);
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), &settings_, &descriptor_, nullptr);
        model_->settings_bridge = launcher_settings_supported(&descriptor_) ? 1 : 0;
        theme_ = launcher_theme_by_name(nullptr, descriptor_.console_code);
        g_th = &theme_;
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
        s_launch_commit = nullptr;
        std::string fonts[4];
        const char *files[4] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                "assets/fonts/NotoSansSymbols2-Regular.ttf", "assets/fonts/OpenMoji-black-glyf.ttf"};
        for (int i = 0; i < 4; i++)
            fonts[i] = asset_join(assets_base.string().c_str(), files[i]);
        apply_scale(theme_, 1.0f, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(), fonts[3].c_str());
        frames(4);
    }
    ~Recorder()
    {
        g_picker = BuiltinPickerState{};
        g_native_picker_failed = false;
        g_th = nullptr;
        fs::current_path(saved_cwd_);
    }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Where a click on the item (first of the last frame whose label holds part) lands: near its left end,
    // since a row's label may reach past its window's edge. Not found: x and y below 0.
    Point locate(const std::string &part) const
    {
        for (const testsupport::UiItem &it : ui_.items())
            if (it.label.find(part) != std::string::npos && it.max.x > it.min.x)
                return {std::floor(std::min(it.min.x + 12.0f, (it.min.x + it.max.x) * 0.5f)),
                        std::floor((it.min.y + it.max.y) * 0.5f)};
        return {};
    }
    // Clicks the item there and lets what the click changed settle; returns where it clicked.
    Point click(const std::string &part)
    {
        Point p = locate(part);
        if (!p.found())
            return p;
        ui_.mouse_move(ImVec2(p.x, p.y));
        frames(1);
        ui_.mouse_button(0, true);
        frames(1);
        ui_.mouse_button(0, false);
        frames(6);
        return p;
    }
    std::vector<std::string> labels() const
    {
        std::vector<std::string> out;
        for (const testsupport::UiItem &it : ui_.items())
            out.push_back(it.label);
        return out;
    }

private:
    void frames(int n)
    {
        for (int i = 0; i < n; i++)
            ui_.frame([this] {
                // The fixture's root window covers the display: it gives up its hit area so the mouse
                // reaches the launcher's windows.
                ImGui::GetCurrentWindow()->OuterRectClipped = ImRect(-2, -2, -1, -1);
                draw_ui(model_.get(), &theme_, (float)kWidth);
            });
    }

    testsupport::HeadlessUi ui_;
    testsupport::ScopedEnv env_;
    testsupport::ScriptedDialogs dialogs_;
    fs::path saved_cwd_;
    LauncherSettings settings_{};
    TirvoLauncherCDescriptor descriptor_{};
    std::unique_ptr<LauncherModel> model_;
    LauncherTheme theme_{};
};

std::string joined(const std::vector<std::string> &labels)
{
    std::string out;
    for (const std::string &l : labels)
        out += "  [" + l + "]\n";
    return out;
}

// ---- the window on the X server ----


int ignore_x_errors(Display *, XErrorEvent *)
{
    return 0;
}

// The window's pixel at x, y as 0xRRGGBB; 0xFFFFFFFF when it cannot be read (not mapped yet, gone).
uint32_t pixel(Display *display, Window window, int x, int y)
{
    XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0xFFFFFFFFu;
    uint32_t rgb = (uint32_t)XGetPixel(image, 0, 0) & 0xFFFFFFu;
    XDestroyImage(image);
    return rgb;
}

// Whether each channel of rgb lies between the two theme colours' channels (one step of rounding either
// way): a point of the backdrop's gradient from one to the other.
bool between_colours(uint32_t rgb, const float a[4], const float b[4])
{
    for (int c = 0; c < 3; c++) {
        int v = (int)((rgb >> (16 - 8 * c)) & 0xFF);
        int x = (int)(a[c] * 255.0f + 0.5f), y = (int)(b[c] * 255.0f + 0.5f);
        if (v < std::min(x, y) - 1 || v > std::max(x, y) + 1)
            return false;
    }
    return true;
}

// ---- the launcher window driven by real X clicks and key presses ----

// A left click at the point of the window (its own coordinates) through XTest.
void x_click(Display *display, Window window, const Point &p)
{
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), (int)p.x, (int)p.y, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// The pixel at the point once it holds still and satisfies `wanted`; 0xFFFFFFFF when that did not happen
// within 90 s. Holding still means unchanged for longer than the launcher goes on drawing after input (a
// second), so that a frame caught halfway through a fade (the browser's dimming of the window behind it
// comes and goes over a few frames, which a busy machine may draw far apart) is not taken for the end.
uint32_t settled_pixel(Display *display, Window window, const Point &p, const std::function<bool(uint32_t)> &wanted)
{
    constexpr auto kHeld = std::chrono::milliseconds(1500);
    uint32_t last = 0xFFFFFFFFu, settled = 0xFFFFFFFFu;
    auto since = std::chrono::steady_clock::now();
    testsupport::wait_until(
        [&] {
            const uint32_t now = pixel(display, window, (int)p.x, (int)p.y);
            const auto at = std::chrono::steady_clock::now();
            if (now != last) {
                last = now;
                since = at;
                return false;
            }
            if (now == 0xFFFFFFFFu || !wanted(now) || at - since < kHeld)
                return false;
            settled = now;
            return true;
        },
        90.0, std::chrono::milliseconds(100));
    return settled;
}

// ---- playing the game under X: real key presses, the ball read through the debug server ----

constexpr uint16_t kSprX = 0x1A, kSprY = 0x1B, kState = 0x10, kFrameCount = 0x14;
constexpr int kStatePlay = 2;

// One byte (or a little-endian word) of work RAM through the debug server; -1 when no reply came.
int ram(testsupport::DebugClient &client, uint16_t address, int length = 1)
{
    char command[32];
    std::snprintf(command, sizeof command, "read_ram %x %d", (unsigned)address, length);
    nlohmann::json reply = client.request(command);
    if (!reply.is_object() || !reply.contains("hex") || !reply["hex"].is_string())
        return -1;
    unsigned lo = 0, hi = 0;
    int got = std::sscanf(reply["hex"].get<std::string>().c_str(), "%x %x", &lo, &hi);
    if (got < 1)
        return -1;
    return length == 2 && got == 2 ? (int)(lo | (hi << 8)) : (int)lo;
}

// Polls the game through the debug server until the condition holds: a request every 50 ms, for at most
// 90 s (a busy machine runs the paced game slowly).
bool poll_until(const std::function<bool()> &condition)
{
    return testsupport::wait_until(condition, 90.0, std::chrono::milliseconds(50));
}

class KeyPlayer {
public:
    // The server's auto-repeat is switched off for the keys the test holds while it plays: a release sent
    // through XTest in the same moment as a repeated press can be taken for part of the repeat, and the
    // key then stays held for the program.
    explicit KeyPlayer(Display *display) : display_(display) { auto_repeat(AutoRepeatModeOff); }
    ~KeyPlayer() { auto_repeat(AutoRepeatModeDefault); }
    KeyPlayer(const KeyPlayer &) = delete;
    KeyPlayer &operator=(const KeyPlayer &) = delete;
    // Gives the window the keyboard focus, as a click on it would.
    void focus(Window window)
    {
        XRaiseWindow(display_, window);
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    void key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
        XFlush(display_);
    }

private:
    void auto_repeat(int mode)
    {
        for (KeySym sym : {XK_Right, XK_Up, XK_Control_L}) {
            XKeyboardControl control = {};
            control.key = XKeysymToKeycode(display_, sym);
            control.auto_repeat_mode = mode;
            XChangeKeyboardControl(display_, KBKey | KBAutoRepeatMode, &control);
        }
        XFlush(display_);
    }
    Display *display_;
};

// The game's window of the child once its loop runs; 0 when none appeared within 120 s.
Window await_game_window(Display *display, const hostchild::Running &child)
{
    Window window = 0;
    poll_until([&] {
        if (hostchild::ended(child))
            return true;
        if (!hostchild::contains(hostchild::read_text(child.err_path), "] first frame simulated"))
            return false;
        window = x11find::find_window_of(display, DefaultRootWindow(display), "Voltaris (", child.pid);
        return window != 0;
    });
    return window;
}

// Plays the running child: waits for its window, the debug server and the demo's play state, then hands
// them to play (whose result it returns). false when one of them did not come, which *log then says.
bool play_the_demo(const hostchild::Running &child, uint16_t port, std::string *log,
                   const std::function<bool(Display *, Window, testsupport::DebugClient &)> &play)
{
    Display *display = XOpenDisplay(std::getenv("DISPLAY"));
    if (!display)
        return false;
    XErrorHandler previous = XSetErrorHandler(ignore_x_errors);
    Window window = await_game_window(display, child);
    testsupport::DebugClient client;
    bool result = false;
    if (window && client.connect_to(port, 60000) && poll_until([&] { return ram(client, kState) == kStatePlay; }))
        result = play(display, window, client);
    else
        *log += window ? "no debug server reply or no play state\n" : "no game window\n";
    client.disconnect();
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return result;
}

// Plays the running child: holds Right until the ball has moved right (true), and holds Ctrl+Up until the
// game has run 30 more frames, the ball's height then unchanged (*up_kept_out). The readings go to *log.
bool right_moves_the_ball(const hostchild::Running &child, uint16_t port, bool *up_kept_out, std::string *log)
{
    *up_kept_out = false;
    return play_the_demo(child, port, log, [&](Display *display, Window window, testsupport::DebugClient &client) {
        KeyPlayer keys(display);
        keys.focus(window);
        const int x0 = ram(client, kSprX);
        keys.key(XK_Right, true);
        // The focus is given again while waiting: a window the game resizes can lose it for a moment (SDL
        // takes the held keys over when the focus returns).
        const bool moved = poll_until([&] { return keys.focus(window), ram(client, kSprX) > x0 + 4; });
        keys.key(XK_Right, false);
        *log += "ball x from " + std::to_string(x0) + " to " + std::to_string(ram(client, kSprX)) + "\n";

        // Ctrl+Up is the window-bigger hotkey: the pad's Up must not go with it.
        const int y0 = ram(client, kSprY);
        const int frames0 = ram(client, kFrameCount, 2);
        keys.key(XK_Control_L, true);
        keys.key(XK_Up, true);
        bool ran = poll_until([&] { return ((ram(client, kFrameCount, 2) - frames0) & 0xFFFF) >= 30; });
        const int y1 = ram(client, kSprY);
        keys.key(XK_Control_L, false);
        keys.key(XK_Up, false);
        // SDL takes a release and a press of one key that reach it within 2 ms for the server's own key
        // repeat (the key stays held): the game runs a few frames before Up is pressed again.
        const int frames1 = ram(client, kFrameCount, 2);
        poll_until([&] { return ((ram(client, kFrameCount, 2) - frames1) & 0xFFFF) >= 3; });
        *up_kept_out = ran && y0 >= 0 && y1 == y0;
        *log += "ball y " + std::to_string(y0) + " -> " + std::to_string(y1) + " while Ctrl+Up was held\n";
        // Up alone still moves it: the key was the pad's again once released.
        keys.focus(window);
        keys.key(XK_Up, true);
        bool up_moves = poll_until([&] { return keys.focus(window), ram(client, kSprY) < y0 - 4; });
        keys.key(XK_Up, false);
        *log += "ball y " + std::to_string(ram(client, kSprY)) + " after Up alone\n";
        *up_kept_out = *up_kept_out && up_moves;
        return moved;
    });
}

// The server's key repeat on for one key while it lives (as a player's desktop has it), put back after.
class KeyRepeatOn {
public:
    KeyRepeatOn(Display *display, KeySym sym) : display_(display), code_(XKeysymToKeycode(display, sym))
    {
        XKeyboardState state{};
        XGetKeyboardControl(display_, &state);
        global_was_on_ = state.global_auto_repeat == AutoRepeatModeOn;
        if (!global_was_on_)
            XAutoRepeatOn(display_);
        mode(AutoRepeatModeOn);
    }
    ~KeyRepeatOn()
    {
        mode(AutoRepeatModeDefault);
        if (!global_was_on_)
            XAutoRepeatOff(display_);
        XFlush(display_);
    }
    KeyRepeatOn(const KeyRepeatOn &) = delete;
    KeyRepeatOn &operator=(const KeyRepeatOn &) = delete;

private:
    void mode(int value)
    {
        XKeyboardControl control = {};
        control.key = code_;
        control.auto_repeat_mode = value;
        XChangeKeyboardControl(display_, KBKey | KBAutoRepeatMode, &control);
        XFlush(display_);
    }
    Display *display_;
    KeyCode code_;
    bool global_was_on_ = true;
};

// Whether the guest's frame count holds still while the game's loop goes round: every reading is answered
// at the loop's safe point (between frames), so between two readings the loop has turned, and the readings
// go on until at least 300 ms of real time lie between the first and the last. A running game plays the
// frames that are due on each turn (its clock is real time: 18 in 300 ms), however slowly the machine lets
// it turn; a paused one plays none. *frame: the count.
bool holds_still(testsupport::DebugClient &client, int *frame)
{
    const auto start = std::chrono::steady_clock::now();
    const int before = ram(client, kFrameCount, 2);
    *frame = before;
    for (int readings = 0; before >= 0 && *frame == before; readings++) {
        if (readings >= 3 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(300))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        *frame = ram(client, kFrameCount, 2);
    }
    return false;
}

// Counts the presses of one key that the server delivers to a window, its own repeats included: the test's
// connection selects key presses on the window too (any number of clients may), so it sees each press the
// game is sent.
class PressCounter {
public:
    PressCounter(Display *display, Window window, KeySym sym)
        : display_(display), window_(window), code_(XKeysymToKeycode(display, sym))
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window_, &attributes);
        old_mask_ = attributes.your_event_mask;
        XSelectInput(display_, window_, old_mask_ | KeyPressMask);
        XSync(display_, False);
    }
    ~PressCounter()
    {
        XSelectInput(display_, window_, old_mask_);
        XSync(display_, False);
    }
    PressCounter(const PressCounter &) = delete;
    PressCounter &operator=(const PressCounter &) = delete;
    // The presses delivered so far (reads what the server has sent).
    int count()
    {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress && event.xkey.window == window_ && event.xkey.keycode == code_)
                presses_++;
        }
        return presses_;
    }

private:
    Display *display_;
    Window window_;
    KeyCode code_;
    long old_mask_ = 0;
    int presses_ = 0;
};

// Plays the running child: holds P (Pause (dimmed)) with the server's key repeat on, as a player holds a
// key: waits until the game stands paused, holds on until the server has repeated the key 20 more times
// (about a second at X's default rate), and releases it. Two readings of the game after the 20th press
// was seen make sure the game has taken every press in: its loop reads all that waits for it on each turn,
// and the second reading is answered a turn after the first. True when the game stayed paused through the
// repeats and after the release. The readings go to *log.
bool held_pause_key_pauses_once(const hostchild::Running &child, uint16_t port, std::string *log)
{
    return play_the_demo(child, port, log, [&](Display *display, Window window, testsupport::DebugClient &client) {
        KeyPlayer keys(display);
        KeyRepeatOn repeat(display, XK_p);
        PressCounter presses(display, window, XK_p);
        keys.focus(window);
        keys.key(XK_p, true);
        int paused_at = -1;
        const bool paused = poll_until([&] { return holds_still(client, &paused_at); });
        const int seen = presses.count();
        const bool repeated = poll_until([&] { return presses.count() >= seen + 20; });
        ram(client, kFrameCount, 2);
        const int held_to = ram(client, kFrameCount, 2);
        keys.key(XK_p, false);
        int after = -1;
        const bool still = holds_still(client, &after);
        *log += "frame count " + std::to_string(paused_at) + " once paused, " + std::to_string(held_to) +
                " at the release (" + std::to_string(presses.count()) + " presses of P), " + std::to_string(after) +
                " after it\n";
        return paused && repeated && held_to == paused_at && still && after == paused_at;
    });
}

class LauncherPlay : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
        fs::create_directories(run_dir() / "game");
        fs::create_directories(run_dir() / "recorder");
        fs::create_directories(run_dir() / "empty-path");
        fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", game() / "demo.sfc");
        fs::copy_file(testsupport::cartridge_dir() / "demo.sfc", run_dir() / "recorder" / "demo.sfc");
        exe_ = hostchild::install(CORVANE_VOLTARIS_EXE, game(), "voltaris");
    }
    fs::path run_dir() const { return fs::canonical(dir_.path()); }
    fs::path game() const { return run_dir() / "game"; }

    // The environment of a desktop with no dialog service, for a run with the given launcher script (empty:
    // none).
    std::map<std::string, std::string> desktop_env(const std::string &script)
    {
        return hostchild::x11_environment({
            {"HOME", game().string()},
            {"PATH", (run_dir() / "empty-path").string()},
            {"DBUS_SESSION_BUS_ADDRESS", ""},
            {"XDG_RUNTIME_DIR", ""},
            {"ZAZ_TEST_HIDDEN", ""},
            {"ZAZ_FORCE_USABLE_BOUNDS", "1920x1080"},
            {"ZAZ_FORCE_SCALE", "1"},
            {"ZAZ_SMOKE_FRAMES", ""},
            {"ZAZ_NAV_ALWAYS", ""},
            {"TIRVO_NETPLAY_LAUNCH", ""},
            {"ZAZ_SCRIPT", script},
        });
    }

    // Starts the game with the script, stopping after a fixed number of frames.
    hostchild::Running start(const std::string &script)
    {
        EXPECT_FALSE(fs::exists(game() / "config.ini"));
        EXPECT_FALSE(fs::exists(game() / "rom.cfg"));
        std::map<std::string, std::string> env = desktop_env(script);
        env["CORVANE_RUN_FRAMES"] = std::to_string(kRunFrames);
        return hostchild::start(exe_, {}, game(), env);
    }

    // Starts the game as a player does (no script limits, no frame limit), with the debug server on a port
    // of the test's and the given arguments and launcher script (empty: none).
    hostchild::Running start_playing(const std::vector<std::string> &args, const std::string &script, uint16_t port)
    {
        std::map<std::string, std::string> env = desktop_env(script);
        env["CORVANE_DEBUG_PORT"] = std::to_string(port);
        return hostchild::start(exe_, args, game(), env);
    }

    // Waits for the child's own launcher window (found by its pid as well as its title) and for the
    // dashboard's backdrop at the probe points; the reads go through the X server, not the launcher's own
    // capture.
    void expect_backdrop(hostchild::Running &child)
    {
        Display *display = XOpenDisplay(std::getenv("DISPLAY"));
        ASSERT_NE(display, nullptr);
        XErrorHandler previous = XSetErrorHandler(ignore_x_errors);
        const LauncherTheme snes = launcher_theme_of_palette(kLauncherPaletteSnes);
        // The dashboard leaves the backdrop bare at the window's centre and just below it.
        const int probes[][2] = {{kWidth / 2, kHeight / 2}, {kWidth / 2, kHeight / 2 + 40}};
        Window window = 0;
        uint32_t seen[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        bool ok = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!ok && std::chrono::steady_clock::now() < deadline && waitpid(child.pid, nullptr, WNOHANG) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!window)
                window = x11find::find_window_of(display, DefaultRootWindow(display), "Launcher", child.pid);
            if (!window)
                continue;
            ok = true;
            for (int i = 0; i < 2; i++) {
                seen[i] = pixel(display, window, probes[i][0], probes[i][1]);
                ok = ok && between_colours(seen[i], snes.bg, snes.bg_alt);
            }
        }
        XSetErrorHandler(previous);
        XCloseDisplay(display);
        EXPECT_NE(window, 0u) << "no launcher window on the X server";
        EXPECT_TRUE(ok) << std::hex << seen[0] << " " << seen[1] << "\n" << hostchild::read_text(child.err_path);
    }

    // The launcher script of a player who browses to the demo with the built-in browser (no dialog service
    // here: the game panel adds its own button), uses it and presses PLAY; the first and last waits in frames.
    std::string browse_demo_and_play_script(int first_wait, int last_wait)
    {
        Recorder ui(run_dir() / "recorder", game());
        std::vector<std::string> start_labels = ui.labels();
        Point browse = ui.click(" (built-in)");
        Point row = ui.click("demo.sfc##");
        Point use = ui.click("Use selected file");
        Point play = ui.locate("##play");
        EXPECT_TRUE(browse.found()) << joined(start_labels);
        EXPECT_TRUE(row.found() && use.found() && play.found()) << joined(ui.labels());
        if (!browse.found() || !row.found() || !use.found() || !play.found())
            return "";
        return "wait:" + std::to_string(first_wait) + ";click:" + browse.script() + ";wait:30;click:" +
               row.script() + ";wait:30;click:" + use.script() + ";wait:30;click:" + play.script() +
               ";wait:" + std::to_string(last_wait);
    }

    testsupport::TempDir dir_;
    fs::path exe_;
};

TEST_F(LauncherPlay, TheFirstStartOpensTheLauncherAndPlayingTheBrowsedDemoRunsIt)
{
    // A long first wait: the test reads the window meanwhile.
    const std::string script = browse_demo_and_play_script(600, 600);
    ASSERT_FALSE(script.empty());
    hostchild::Running child = start(script);
    expect_backdrop(child);
    hostchild::Result r = hostchild::finish(child, 300);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string rom = (game() / "demo.sfc").string();
    EXPECT_TRUE(hostchild::contains_in_order(r.err, {"launcher: opening GUI", "launcher: action=0 rom=" + rom + "\n",
                                                     "rom resolved: " + rom + "\n",
                                                     "exit: RUN_FRAMES reached after " +
                                                         std::to_string(kRunFrames) + " frames"}))
        << script << "\n"
        << r.err;
}

TEST_F(LauncherPlay, TickingSkipLauncherOnBootAndConfirmingKeepsItInConfig)
{
    std::string script;
    {
        Recorder ui(run_dir() / "recorder", game());
        Point tick = ui.click("Skip launcher on boot");
        ASSERT_TRUE(tick.found()) << joined(ui.labels());
        Point confirm = ui.click("Skip on Boot");
        ASSERT_TRUE(confirm.found()) << joined(ui.labels());
        script = "wait:60;click:" + tick.script() + ";wait:30;click:" + confirm.script() + ";wait:30";
    }
    hostchild::Running child = start(script);
    hostchild::Result r = hostchild::finish(child, 300);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains_in_order(
        r.err, {"launcher: opening GUI", "launcher: action=1 rom=(none)", "exit: player quit from the launcher"}))
        << script << "\n"
        << r.err;
    std::string config = testsupport::read_text(game() / "config.ini");
    EXPECT_TRUE(hostchild::contains(config, "SkipLauncher = 1\n")) << config;
}

// A new player in a fresh folder with no gamepad: the launcher's script picks the demo in the built-in
// browser and presses PLAY; the keyboard then plays player 1 (Right moves the ball), and the player card
// never claimed a pad. Ctrl+Up grows the window without pressing Up.
TEST_F(LauncherPlay, AfterPlayTheKeyboardMovesTheBall)
{
    const std::string script = browse_demo_and_play_script(60, 600);
    ASSERT_FALSE(script.empty());
    uint16_t port = testsupport::free_loopback_port();
    ASSERT_NE(port, 0);
    hostchild::Running child = start_playing({}, script, port);
    std::string log;
    bool up_kept_out = false;
    bool moved = right_moves_the_ball(child, port, &up_kept_out, &log);
    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child, 120);
    EXPECT_TRUE(moved) << log << r.err;
    EXPECT_TRUE(up_kept_out) << log << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "launcher: action=0 rom=")) << r.err;
    std::string config = testsupport::read_text(game() / "config.ini");
    EXPECT_FALSE(hostchild::contains(config, "SourceP1 = 2")) << config;
}

// A launcher run that changes nothing (the script only waits, then the window closes) leaves the settings
// as they were: a later plain start with the ROM named, as "make run" does, plays with the keyboard.
TEST_F(LauncherPlay, APlainStartAfterALauncherRunThatChangedNothingPlays)
{
    uint16_t port = testsupport::free_loopback_port();
    ASSERT_NE(port, 0);
    {
        hostchild::Running child = start_playing({}, "wait:30", port);
        hostchild::Result r = hostchild::finish(child, 300);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(hostchild::contains(r.err, "launcher: action=1 rom=(none)")) << r.err;
    }
    hostchild::Running child = start_playing({(game() / "demo.sfc").string()}, "", port);
    std::string log;
    bool up_kept_out = false;
    bool moved = right_moves_the_ball(child, port, &up_kept_out, &log);
    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child, 120);
    EXPECT_TRUE(moved) << log << testsupport::read_text(game() / "config.ini") << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
}

// A key held down repeats: X's key repeat sends it again about 25 times a second after a short delay. The
// pause key held for well over a second pauses the game once and leaves it paused, rather than toggling
// with every repeat.
TEST_F(LauncherPlay, AHeldPauseKeyPausesOnce)
{
    uint16_t port = testsupport::free_loopback_port();
    ASSERT_NE(port, 0);
    hostchild::Running child = start_playing({(game() / "demo.sfc").string()}, "", port);
    std::string log;
    const bool once = held_pause_key_pauses_once(child, port, &log);
    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child, 120);
    EXPECT_TRUE(once) << log << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(LauncherPlay, TheLauncherWindowIsTitledAsWritten)
{
    hostchild::Running child = hostchild::start(exe_, {}, game(), desktop_env(""));
    expect_backdrop(child);
    Display *display = XOpenDisplay(std::getenv("DISPLAY"));
    ASSERT_NE(display, nullptr);
    XErrorHandler previous = XSetErrorHandler(ignore_x_errors);
    Window window = x11find::find_window_of(display, DefaultRootWindow(display), "Launcher", child.pid);
    x11find::WindowNames names = window ? x11find::window_names(display, window) : x11find::WindowNames{};
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child, 120);
    ASSERT_NE(window, 0u) << r.err;
    EXPECT_EQ(names.net_wm_name, "Voltaris \xE2\x80\x94 Launcher");
    EXPECT_TRUE(x11find::icccm_text_type(names.wm_name_type)) << "WM_NAME typed " << names.wm_name_type;
    EXPECT_EQ(names.wm_name, "Voltaris \xE2\x80\x94 Launcher");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(LauncherPlay, PlayOnAGameFileDeletedWhileTheLauncherIsOpenStaysInTheLauncher)
{
    Point play;
    {
        Recorder ui(run_dir() / "recorder", game());
        play = ui.locate("##play");
        ASSERT_TRUE(play.found()) << joined(ui.labels());
    }
    // The launcher opens on the remembered file, which is there: the card says the ROM is verified.
    const fs::path doomed = game() / "doomed.sfc";
    fs::copy_file(game() / "demo.sfc", doomed);
    testsupport::write_text(game() / "rom.cfg", doomed.string() + "\n");
    // The usable screen is the fixture's own, so the whole window, PLAY included, lies on the screen: with a
    // larger one the window is centred partly past the screen's right edge, where PLAY is, and a click
    // there lands clamped to the edge, beside PLAY or on its border.
    std::map<std::string, std::string> env = desktop_env("");
    env["ZAZ_FORCE_USABLE_BOUNDS"] = "1280x1024";
    hostchild::Running child = hostchild::start(exe_, {}, game(), env);
    expect_backdrop(child);
    fs::remove(doomed);

    Display *display = XOpenDisplay(std::getenv("DISPLAY"));
    ASSERT_NE(display, nullptr);
    XErrorHandler previous = XSetErrorHandler(ignore_x_errors);
    Window window = x11find::find_window_of(display, DefaultRootWindow(display), "Launcher", child.pid);
    // One real click on PLAY, on a launcher at rest: its pixels have held still for longer than it draws
    // after input, so it sleeps in its wait for events. That one click must be answered; a launcher that
    // lost it (the click taken while the loop sleeps and left unanswered until some later input) fails here.
    bool stayed = false;
    if (window) {
        settled_pixel(display, window, play, [](uint32_t) { return true; });
        x_click(display, window, play);
        stayed = testsupport::wait_until(
            [&] {
                return hostchild::contains(hostchild::read_text(child.err_path), "is gone; PLAY waits for another");
            },
            90.0, std::chrono::milliseconds(50));
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    const bool still_open = !hostchild::ended(child);
    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child, 120);
    ASSERT_NE(window, 0u) << r.err;
    EXPECT_TRUE(stayed) << r.err;
    EXPECT_TRUE(still_open) << "the player is back in the launcher, not out of the program\n" << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "launcher: action=0")) << r.err;
    EXPECT_FALSE(hostchild::contains(r.err, "FATAL")) << r.err;
    for (const fs::directory_entry &e : fs::directory_iterator(game()))
        EXPECT_NE(e.path().filename().string().rfind("crash_report_", 0), 0u) << e.path();
}

// The key lines of a settings text, in order.
std::vector<std::string> key_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line.find('=') != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// A player with settings of their own (an out-of-range Fullscreen and AudioFreq among them) and a
// config.local.ini over them opens the launcher, presses PLAY without changing a setting, and ends the game:
// every key line of config.ini is as the player wrote it and config.local.ini is byte for byte the same.
TEST_F(LauncherPlay, PlayingWithoutChangingASettingLeavesBothSettingsFilesAsTheyWere)
{
    const std::string config = "# mine\n[Graphics]\nWindowScale = 4\nFullscreen = 7\n\n[Sound]\nVolume = 80\n"
                               "AudioFreq = 1\n";
    const std::string local = "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 30\n";
    testsupport::write_text(game() / "config.ini", config);
    testsupport::write_text(game() / "config.local.ini", local);
    const std::string script = browse_demo_and_play_script(60, 600);
    ASSERT_FALSE(script.empty());
    uint16_t port = testsupport::free_loopback_port();
    ASSERT_NE(port, 0);
    hostchild::Running child = start_playing({}, script, port);
    Display *display = XOpenDisplay(std::getenv("DISPLAY"));
    ASSERT_NE(display, nullptr);
    XErrorHandler previous = XSetErrorHandler(ignore_x_errors);
    Window window = await_game_window(display, child);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    kill(child.pid, SIGTERM);
    hostchild::Result r = hostchild::finish(child, 120);
    EXPECT_NE(window, 0u) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains(r.err, "launcher: action=0 rom=")) << r.err;
    const std::string config_after = testsupport::read_text(game() / "config.ini");
    EXPECT_EQ(key_lines(config_after), key_lines(config)) << config_after;
    EXPECT_EQ(testsupport::read_text(game() / "config.local.ini"), local);
}

// The built-in browser as a player drives it, with no script: real X clicks on the game card's built-in
// browse button and on the demo's row, real key presses. A row chosen with the mouse is used by Return (the
// browser closes, PLAY lights up); one Escape closes the browser (PLAY shows again as it was, undimmed);
// PLAY then runs the demo.
TEST_F(LauncherPlay, TheBuiltInBrowserClosesOnEscapeAndReturnUsesTheClickedRow)
{
    Point browse, row, browse_again, play;
    {
        Recorder ui(run_dir() / "recorder", game());
        browse = ui.click(" (built-in)");
        row = ui.click("demo.sfc##");
        ui.click("Use selected file");
        // The game card holds the chosen game now, verified: its browse button stands lower.
        browse_again = ui.locate(" (built-in)");
        play = ui.locate("##play");
        ASSERT_TRUE(browse.found() && row.found() && browse_again.found() && play.found()) << joined(ui.labels());
    }
    // The usable screen is the fixture's own: the whole window lies on the screen, where X can click it and
    // read it back.
    std::map<std::string, std::string> env = desktop_env("");
    env["ZAZ_FORCE_USABLE_BOUNDS"] = "1280x1024";
    env["CORVANE_RUN_FRAMES"] = std::to_string(kRunFrames);
    hostchild::Running child = hostchild::start(exe_, {}, game(), env);
    expect_backdrop(child);
    Display *display = XOpenDisplay(std::getenv("DISPLAY"));
    ASSERT_NE(display, nullptr);
    XErrorHandler previous = XSetErrorHandler(ignore_x_errors);
    const Window window = x11find::find_window_of(display, DefaultRootWindow(display), "Launcher", child.pid);
    std::string log;
    bool escape_closed = false, return_used = false;
    if (window) {
        KeyPlayer keys(display);
        keys.focus(window);
        auto any = [](uint32_t) { return true; };
        const uint32_t play_shown = settled_pixel(display, window, play, any);
        // Opens the browser with the button at `at`; PLAY's pixel once its modal dims the window behind it
        // (PLAY showing `shown`).
        auto open_browser = [&](const Point &at, uint32_t shown) {
            x_click(display, window, at);
            return settled_pixel(display, window, play, [&](uint32_t v) { return v != shown; });
        };
        auto press = [&](KeySym key) {
            keys.focus(window);
            keys.key(key, true);
            keys.key(key, false);
        };
        // Return after a click on the demo's row: the browser closes with the demo chosen, PLAY lights up:
        // its face, a gradient from the theme's accent down to its deep accent, shows where it was plain.
        const uint32_t play_dimmed = open_browser(browse, play_shown);
        x_click(display, window, row);
        press(XK_Return);
        const LauncherTheme snes = launcher_theme_of_palette(kLauncherPaletteSnes);
        const uint32_t lit = settled_pixel(
            display, window, play, [&](uint32_t v) { return between_colours(v, snes.accent, snes.accent_deep); });
        return_used = play_dimmed != 0xFFFFFFFFu && lit != 0xFFFFFFFFu;
        log += "PLAY's pixel " + std::to_string(play_shown) + ", dimmed " + std::to_string(play_dimmed) +
               ", after Return " + std::to_string(lit) + "\n";
        // One Escape: the browser (opened again when Return closed it) closes, PLAY shows as before.
        const uint32_t before = return_used ? lit : play_shown;
        const uint32_t reopened = return_used ? open_browser(browse_again, lit) : play_dimmed;
        log += "dimmed again " + std::to_string(reopened) + "\n";
        press(XK_Escape);
        escape_closed = reopened != 0xFFFFFFFFu &&
                        settled_pixel(display, window, play, [&](uint32_t v) { return v == before; }) == before;
        if (return_used && escape_closed)
            x_click(display, window, play);
    } else {
        log += "no launcher window\n";
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    if (!return_used || !escape_closed)
        kill(child.pid, SIGKILL);
    hostchild::Result r = hostchild::finish(child, 300);
    EXPECT_TRUE(return_used) << "Return did not use the row chosen with the mouse\n" << log << r.err;
    ASSERT_TRUE(escape_closed) << "one Escape did not close the browser\n" << log << r.err;
    ASSERT_TRUE(return_used);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hostchild::contains_in_order(
        r.err, {"launcher: action=0 rom=" + (game() / "demo.sfc").string() + "\n",
                "exit: RUN_FRAMES reached after " + std::to_string(kRunFrames) + " frames"}))
        << r.err;
}

}  // namespace
#endif
