// corvane_test_host: the desktop host with a descriptor of its own for the end-to-end tests. It runs any
// cartridge through the generic frame driver; its expected digests are those of an empty image, so every
// real cartridge gets the "Wrong ROM" warning and then runs. With --report-layer-tables (taken out before
// the host sees the command line) it prints, once the host returns, how many slots of each layer table
// the host's start-up filled; with --widescreen-320 its descriptor switches widescreen on with a frame
// 320 columns wide. --ingame-launcher offers the in-game launcher; --fake-launcher STEPS puts a scripted
// window loop in the launcher's loop slot once the host has installed its own: at every launcher run it
// takes the comma-separated steps in order through the model's operations ("volume<delta>", "vsync"
// cycles the vsync mode, "p2pad" puts player 2 on a gamepad, "renderer<index>", "key<row>:<scancode>" binds
// player 1's key of a controller-page row through the binding stores, "play"), prints what the
// model then holds and returns its action. "/" separates the steps of successive runs (the start-up
// launcher, then each in-game visit); a run past the last group takes the last. --window-title TEXT names
// the game window TEXT; --any-rom gives the descriptor no expected digests, so no cartridge gets the
// warning (a real, modal box on a real display).
#include "bindings/launcher_binds.h"
#include "console/cart.h"
#include "console/trace_hooks.h"
#include "host/descriptor.h"
#include "host/host_main.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher/launcher_upward.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/overlay_funcs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

typedef void (*AnySlot)();

// Filled slots of a table made only of function pointers (the chip table's groups included).
template <typename Table> int filled_slots(const Table &table, int *total)
{
    static_assert(sizeof(Table) % sizeof(AnySlot) == 0, "a table of function pointers only");
    constexpr int count = (int)(sizeof(Table) / sizeof(AnySlot));
    AnySlot slots[count];
    std::memcpy(slots, &table, sizeof(Table));
    int filled = 0;
    for (AnySlot slot : slots)
        filled += slot != nullptr;
    *total = count;
    return filled;
}

void report_layer_tables()
{
    int chips_total, hooks_total, overlays_total, launcher_total;
    int chips = filled_slots(g_cart_chip_funcs, &chips_total);
    int hooks = filled_slots(g_trace_hooks, &hooks_total);
    int overlays = filled_slots(g_rtl_overlay_funcs, &overlays_total);
    int launcher = filled_slots(g_launcher_upward_funcs, &launcher_total);
    std::printf("layer tables: chips %d/%d, trace hooks %d/%d, overlays %d/%d, launcher %d/%d\n", chips,
                chips_total, hooks, hooks_total, overlays, overlays_total, launcher, launcher_total);
}

// Removes `flag` from the command line; true when it was there.
bool take_flag(int *argc, char **argv, const char *flag)
{
    for (int i = 1; i < *argc; i++) {
        if (std::strcmp(argv[i], flag) != 0)
            continue;
        for (int j = i; j < *argc; j++)
            argv[j] = argv[j + 1];
        *argc -= 1;
        return true;
    }
    return false;
}

// Removes `flag` and the value after it from the command line; the value, or null when the flag is absent.
const char *take_value(int *argc, char **argv, const char *flag)
{
    for (int i = 1; i + 1 < *argc; i++) {
        if (std::strcmp(argv[i], flag) != 0)
            continue;
        const char *value = argv[i + 1];
        for (int j = i; j + 1 < *argc; j++)
            argv[j] = argv[j + 2];
        *argc -= 2;
        return value;
    }
    return nullptr;
}

const char *s_fake_steps;

void run_fake_step(LauncherModel *model, const std::string &step)
{
    if (step.rfind("volume", 0) == 0)
        launcher_model_volume_delta(model, std::atoi(step.c_str() + 6));
    else if (step == "vsync")
        launcher_model_cycle_vsync(model);
    else if (step == "p2pad")
        launcher_model_set_source(model, 1, 2, 0, nullptr, nullptr);
    else if (step.rfind("renderer", 0) == 0)
        launcher_model_set_renderer(model, std::atoi(step.c_str() + 8));
    else if (step.rfind("key", 0) == 0 && step.find(':') != std::string::npos)
        launcher_binds_set_button(model, 1, std::atoi(step.c_str() + 3), std::atoi(step.c_str() + step.find(':') + 1));
    else if (step == "play")
        model->action = 1;
    else
        std::fprintf(stderr, "[fake launcher] unknown step '%s'\n", step.c_str());
}

int32_t fake_launcher_run(LauncherPlatform *, LauncherModel *model, const LauncherTheme *)
{
    // This run's group of steps.
    static int s_run = 0;
    std::string all = s_fake_steps;
    std::string steps = all;
    for (int group = 0, begin = 0;; group++) {
        size_t slash = all.find('/', (size_t)begin);
        steps = all.substr((size_t)begin, slash == std::string::npos ? std::string::npos : slash - (size_t)begin);
        if (group == s_run || slash == std::string::npos)
            break;
        begin = (int)slash + 1;
    }
    s_run++;
    for (size_t begin = 0; begin <= steps.size();) {
        size_t end = steps.find(',', begin);
        if (end == std::string::npos)
            end = steps.size();
        if (end > begin)
            run_fake_step(model, steps.substr(begin, end - begin));
        begin = end + 1;
    }
    const LauncherSettings &s = model->settings;
    std::fprintf(stderr, "[fake launcher] volume=%d vsync=%d source_p2=%d renderer=%d action=%d\n", (int)s.volume,
                 (int)s.vsync, (int)s.player_source[1], (int)s.renderer_index, (int)model->action);
    return model->action ? model->action : 2;
}

// After the host's layer tables, before the first launcher run.
void install_fake_launcher()
{
    LauncherUpwardFuncs funcs = g_launcher_upward_funcs;
    funcs.backend_run = fake_launcher_run;
    launcher_install_upward_funcs(&funcs);
}

}  // namespace

int main(int argc, char **argv)
{
    bool report_tables = take_flag(&argc, argv, "--report-layer-tables");
    // Widescreen on with a 320-column frame: 32 extra columns on each side.
    bool widescreen = take_flag(&argc, argv, "--widescreen-320");
    bool ingame_launcher = take_flag(&argc, argv, "--ingame-launcher");
    s_fake_steps = take_value(&argc, argv, "--fake-launcher");
    const char *window_title = take_value(&argc, argv, "--window-title");
    bool any_rom = take_flag(&argc, argv, "--any-rom");
    static DesktopGameDescriptor desc = {};
    desc.display_name = "Voltaris";
    desc.region = "test";
    desc.build_tag = "test-host";
    desc.env_prefix = "TESTHOST";
    // SHA-256 and CRC-32 of zero bytes: no cartridge matches them.
    desc.rom_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    desc.rom_crc32 = "00000000";
    if (any_rom) {
        desc.rom_sha256 = nullptr;
        desc.rom_crc32 = nullptr;
    }
    desc.window_title = window_title;
    desc.game_info = const_cast<RtlGameInfo *>(snes_generic_frame_driver_game_info("testhost"));
    desc.ingame_launcher = ingame_launcher ? 1 : 0;
    if (s_fake_steps)
        desc.on_config_loaded = install_fake_launcher;
    if (widescreen) {
        desc.widescreen = 1;
        desc.frame_width = 320;
        desc.frame_height = 224;
    }
    int status = corvane_desktop_main(&desc, argc, argv);
    if (report_tables) {
        std::fflush(stderr);
        report_layer_tables();
    }
    return status;
}
