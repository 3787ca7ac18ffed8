// Launcher entry: the window's size file, the settings bridge around the model's life, the UI loop through
// the upward table, and the netplay hand-off that answers for the window when a front end has already
// negotiated a match. Main thread only.
#include "launcher/launcher.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_ini.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_settings_bridge.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_upward.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"

namespace {

constexpr const char *kWindowFileName = "launcher-window.ini";
// A config folder longer than this leaves the window size unremembered.
constexpr size_t kWindowDirMax = 1004;
constexpr size_t kWindowFileMax = 64u << 10;
constexpr size_t kWindowLineMax = 255;
constexpr int32_t kDefaultWidth = 1100;
constexpr int32_t kDefaultHeight = 880;
constexpr int32_t kDimensionMin = 200;
constexpr int32_t kDimensionMax = 16384;

constexpr size_t kLaunchRecordPathMax = 1023;
constexpr size_t kStatusPathSize = 1100;
constexpr long long kLaunchRecordMaxBytes = 4194304;
constexpr int32_t kRefusalSize = 512;

// The program the last run asked the host to start in place of the game; cleared at every entry.
char g_last_relaunch_exe[512];
// The last run opened its window and ran the launcher UI's loop in it.
bool s_showed_window;

bool in_dimension_range(int32_t value)
{
    return value >= kDimensionMin && value <= kDimensionMax;
}

// ---- launcher-window.ini --------------------------------------------------------------------------------

// The window file beside the config file the run uses: without a config path that is config.ini in the
// working directory, so the file is too. False when there is none (no descriptor, or a folder too long).
bool window_file_path(const TirvoLauncherCDescriptor *descriptor, std::string *out)
{
    if (!descriptor)
        return false;
    const char *config = descriptor->config_path && descriptor->config_path[0] ? descriptor->config_path : "config.ini";
    const char *separator = platform_last_path_separator(config);
    size_t dir_length = separator ? static_cast<size_t>(separator - config) + 1 : 0;
    if (dir_length > kWindowDirMax)
        return false;
    *out = std::string(config, dir_length) + kWindowFileName;
    return true;
}

// The remembered size, or 1100 x 880 when the file is missing or either side is missing or invalid.
void read_window_size(const std::string &path, int32_t *width, int32_t *height)
{
    *width = kDefaultWidth;
    *height = kDefaultHeight;
    uint8_t *data = nullptr;
    size_t length = 0;
    if (launcher_ini_read_file(path.c_str(), kWindowFileMax, &data, &length) != kPlatformReadOk)
        return;
    int32_t w = 0, h = 0;
    const char *text = reinterpret_cast<const char *>(data);
    size_t pos = 0;
    while (pos < length) {
        const char *nl = static_cast<const char *>(std::memchr(text + pos, '\n', length - pos));
        size_t end = nl ? static_cast<size_t>(nl - text) : length;
        std::string line(text + pos, end - pos);
        pos = end + 1;
        if (line.size() > kWindowLineMax)
            continue;
        if (line.rfind("logical_width=", 0) == 0)
            w = launcher_window_dimension(line.c_str() + 14);
        else if (line.rfind("logical_height=", 0) == 0)
            h = launcher_window_dimension(line.c_str() + 15);
    }
    std::free(data);
    if (w && h) {
        *width = w;
        *height = h;
    }
}

void write_window_size(const std::string &path, const LauncherPlatform &platform)
{
    if (!in_dimension_range(platform.logical_width) || !in_dimension_range(platform.logical_height))
        return;
    char text[128];
    int n = std::snprintf(text, sizeof(text),
                          "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                          (int)platform.logical_width, (int)platform.logical_height);
    if (platform_replace_file(path.c_str(), text, static_cast<size_t>(n)))
        return;
    char file[4096], why[8192];
    launcher_save_failure_words(path.c_str(), errno, file, sizeof file, why, sizeof why);
    std::fprintf(stderr, "[launcher] could not write %s: %s\n", file, why);
}

// ---- netplay hand-off -------------------------------------------------------------------------------------

// The reason as a JSON string body: control characters become spaces, quotes and backslashes are escaped.
std::string json_reason(const std::string &reason)
{
    std::string out;
    for (char c : reason) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += ' ';
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// "<record>.status" with one JSON line. A name that does not fit is not cut (it could name another file);
// like a failed write it is reported and nothing else happens.
void write_status(const char *record_path, bool ok, const std::string &reason)
{
    char status_path[kStatusPathSize];
    int n = std::snprintf(status_path, sizeof(status_path), "%s.status", record_path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(status_path)) {
        std::fprintf(stderr, "[launcher] netplay status not written: the name of %s.status is too long\n",
                     record_path);
        return;
    }
    std::string line = ok ? std::string("{\"ok\":true}\n") : "{\"ok\":false,\"why\":\"" + json_reason(reason) + "\"}\n";
    if (!platform_replace_file(status_path, line.data(), line.size()))
        std::fprintf(stderr, "[launcher] netplay status not written to %s: %s\n", status_path, std::strerror(errno));
}

std::string format(const char *pattern, const char *a, const char *b = "")
{
    int n = std::snprintf(nullptr, 0, pattern, a, b);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, a, b);
    return out;
}

// Reads the launch record whole; false with the reason.
bool read_launch_record(const char *path, std::string *text, std::string *why)
{
    FILE *file = platform_fopen_regular(path);
    if (!file) {
        *why = format("cannot read the launch record %s", path);
        return false;
    }
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        *why = format("cannot read the launch record %s", path);
        return false;
    }
    if (info.st_size < 1 || info.st_size > kLaunchRecordMaxBytes) {
        std::fclose(file);
        *why = format("the launch record %s is empty or too large", path);
        return false;
    }
    text->assign(static_cast<size_t>(info.st_size), '\0');
    size_t got = std::fread(text->data(), 1, text->size(), file);
    std::fclose(file);
    if (got != text->size()) {
        *why = format("cannot read the launch record %s", path);
        return false;
    }
    return true;
}

// Runs the provider's side of the hand-off; false with the reason.
bool take_match(const char *record_path, LauncherSettings *settings, const TirvoLauncherCDescriptor *descriptor,
                const char *rom, char *rom_out, int32_t rom_out_size, NetplaySession *session, std::string *why)
{
    const TirvoLauncherCNetplayCallbacks *netplay = descriptor ? descriptor->netplay : nullptr;
    if (!netplay || !netplay->accept_launch_record || !netplay->fetch_session) {
        *why = "this build of the game cannot start a match it did not negotiate itself; update the game";
        return false;
    }
    std::string record;
    if (!read_launch_record(record_path, &record, why))
        return false;
    char refusal[kRefusalSize] = "";
    if (netplay->accept_launch_record(netplay->user, record.c_str(), refusal, kRefusalSize) != 0) {
        refusal[kRefusalSize - 1] = 0;
        *why = refusal[0] ? refusal : "the game refused the launch record";
        return false;
    }
    std::memset(session, 0, sizeof(*session));
    if (netplay->fetch_session(netplay->user, session) == 0 || session->valid == 0) {
        const char *error = netplay->last_error ? netplay->last_error(netplay->user) : nullptr;
        bool has_error = error && error[0];
        *why = format("the game could not settle the match%s%s", has_error ? ": " : "", has_error ? error : "");
        return false;
    }
    const TirvoLauncherCModCallbacks *mods = descriptor->mods;
    if (mods && mods->prepare_match && mods->prepare_match(mods->user, rom ? rom : "") == 0) {
        *why = "the game's mods could not be cleared for the match";
        return false;
    }
    if (netplay->commit_launch)
        netplay->commit_launch(netplay->user);
    if (settings)
        settings->netplay_match = *session;
    if (rom_out && rom_out_size > 0)
        std::snprintf(rom_out, static_cast<size_t>(rom_out_size), "%s", rom ? rom : "");
    return true;
}

int32_t netplay_handoff(const char *value, LauncherSettings *settings, const TirvoLauncherCDescriptor *descriptor,
                        const char *rom, char *rom_out, int32_t rom_out_size)
{
    // Taken once: a program started from this one (a relaunch) must not repeat the hand-off.
    const std::string record = value;
    switches_unset_exact("TIRVO_NETPLAY_LAUNCH");
    const char *record_path = record.c_str();

    NetplaySession session;
    std::string why;
    bool taken = false;
    // A path too long to keep is refused whole: cut, it would name another file.
    if (record.size() > kLaunchRecordPathMax)
        why = format("cannot read the launch record %s", record_path);
    else
        taken = take_match(record_path, settings, descriptor, rom, rom_out, rom_out_size, &session, &why);
    if (!taken) {
        std::fprintf(stderr, "netplay handoff: %s\n", why.c_str());
        write_status(record_path, false, why);
        return kLauncherActionQuit;
    }
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path,
                 (unsigned)session.session_number, (int)session.local_slot);
    write_status(record_path, true, std::string());
    return kLauncherActionPlay;
}

// ---- the window's run ----------------------------------------------------------------------------------

void copy_rom_out(const LauncherModel *model, const char *rom, char *rom_out, int32_t rom_out_size)
{
    if (!rom_out || rom_out_size <= 0)
        return;
    const char *effective = launcher_model_effective_rom_path(model);
    const char *chosen = effective && effective[0] ? effective : (rom ? rom : "");
    std::snprintf(rom_out, static_cast<size_t>(rom_out_size), "%s", chosen);
}

// What the loop's action tells the host.
int32_t finish(int32_t action, const LauncherModel *model, LauncherSettings *settings, const char *rom,
               char *rom_out, int32_t rom_out_size)
{
    if (action == 1 || action == 3)
        copy_rom_out(model, rom, rom_out, rom_out_size);
    if (action == 1)
        return kLauncherActionPlay;
    if (action == 3) {
        if (model->relaunch_exe[0])
            std::snprintf(g_last_relaunch_exe, sizeof(g_last_relaunch_exe), "%s", model->relaunch_exe);
        return kLauncherActionRelaunch;
    }
    if (settings)
        std::memset(&settings->netplay_match, 0, sizeof(settings->netplay_match));
    return kLauncherActionQuit;
}

}  // namespace

int32_t launcher_window_dimension(const char *text)
{
    if (!text)
        return 0;
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < kDimensionMin || value > kDimensionMax)
        return 0;
    for (; *end; end++)
        if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
            return 0;
    return static_cast<int32_t>(value);
}

int32_t tirvo_launcher_run_window(const char *title, LauncherSettings *settings,
                                  TirvoLauncherCDescriptor *descriptor, const char *, const char *rom,
                                  char *rom_out, int32_t rom_out_size)
{
    g_last_relaunch_exe[0] = 0;
    s_showed_window = false;
    if (launcher_file_picker_selftest())
        return kLauncherActionClosed;
    if (const char *record = g_switches.tirvo_netplay_launch; record && record[0])
        return netplay_handoff(record, settings, descriptor, rom, rom_out, rom_out_size);
    launcher_boot_timing_mark("tvu:run_window:enter");

    std::string window_file;
    bool has_window_file = window_file_path(descriptor, &window_file);
    int32_t width = kDefaultWidth, height = kDefaultHeight;
    if (has_window_file)
        read_window_size(window_file, &width, &height);

    LauncherPlatform platform;
    if (!launcher_platform_open(&platform, title, width, height))
        return kLauncherActionClosed;

    // The model is large (every label table); it lives for this call only.
    std::unique_ptr<LauncherModel> model(new LauncherModel);
    if (descriptor) {
        launcher_platform_set_icon(&platform, descriptor->icon_path);
        if (!descriptor->game_running)
            launcher_settings_load(settings, descriptor);
        launcher_model_init(model.get(), settings, descriptor, rom);
        launcher_up_binds_load(model.get(), descriptor->config_path, descriptor->keybinds_path);
    } else {
        launcher_model_init(model.get(), settings, nullptr, rom);
        launcher_up_binds_load(model.get(), nullptr, nullptr);
    }
    launcher_model_begin_settings_bridge(model.get(), descriptor);
    launcher_boot_timing_mark("tvu:model+binds_ready");

    LauncherTheme theme;
    launcher_theme_by_name(&theme, descriptor ? descriptor->console_code : nullptr);
    s_showed_window = g_launcher_upward_funcs.backend_run != nullptr;
    int32_t action = launcher_up_backend_run(&platform, model.get(), &theme);

    if (has_window_file)
        write_window_size(window_file, platform);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("tvu:platform_closed");
    launcher_model_commit(model.get(), settings);
    // The window's loop saves the settings while it can still say what went wrong; a loop that did not
    // (or a change made as it ended) is saved here.
    launcher_model_save_settings(model.get());
    return finish(action, model.get(), settings, rom, rom_out, rom_out_size);
}

void tirvo_launcher_set_preserve_sdl(int flag)
{
    launcher_platform_set_quit_sdl(flag ? 0 : 1);
}

int32_t tirvo_launcher_relaunch_exe(char *buffer, int32_t size)
{
    if (!buffer || size <= 0 || !g_last_relaunch_exe[0])
        return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", g_last_relaunch_exe);
    return 1;
}

int32_t tirvo_launcher_has_window()
{
    return s_showed_window ? 1 : 0;
}
