// corvane_test_host: the desktop host with a descriptor of its own for the end-to-end tests. It runs any
// cartridge through the generic frame driver; its expected digests are those of an empty image, so every
// real cartridge gets the "Wrong ROM" warning and then runs. With --report-layer-tables (taken out before
// the host sees the command line) it prints, once the host returns, how many slots of each layer table
// the host's start-up filled; with --widescreen-320 its descriptor switches widescreen on with a frame
// 320 columns wide.
#include "console/cart.h"
#include "console/trace_hooks.h"
#include "host/descriptor.h"
#include "host/host_main.h"
#include "launcher/launcher_upward.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/overlay_funcs.h"

#include <cstdio>
#include <cstring>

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

}  // namespace

int main(int argc, char **argv)
{
    bool report_tables = take_flag(&argc, argv, "--report-layer-tables");
    // Widescreen on with a 320-column frame: 32 extra columns on each side.
    bool widescreen = take_flag(&argc, argv, "--widescreen-320");
    static DesktopGameDescriptor desc = {};
    desc.display_name = "Voltaris";
    desc.region = "test";
    desc.build_tag = "test-host";
    desc.env_prefix = "TESTHOST";
    // SHA-256 and CRC-32 of zero bytes: no cartridge matches them.
    desc.rom_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    desc.rom_crc32 = "00000000";
    desc.game_info = const_cast<RtlGameInfo *>(snes_generic_frame_driver_game_info("testhost"));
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
