// Program entry of Voltaris: the game descriptor and the hand-over to the desktop host.
// Threading: main thread only, once per process.
#include "game/voltaris_main.h"

#include <cstring>

#include "game/demo_rom_digest.h"
#include "diagnostics/post_mortem.h"
#include "host/descriptor.h"
#include "host/host_main.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge.h"

void voltaris_fill_descriptor(DesktopGameDescriptor *desc)
{
    std::memset(desc, 0, sizeof *desc);
    desc->display_name = "Voltaris";
    desc->window_title = "Voltaris (Tirvoed)";
    desc->region = "USA";
    desc->rom_filename = "Voltaris (USA).sfc";
    // The same image the translated module was made from (its expected_rom_sha256).
    desc->rom_sha256 = kDemoRomSha256Hex;
    desc->rom_crc32 = kDemoRomCrc32Hex;
    desc->build_tag = "dev";
    desc->player_count = 1;
    desc->frame_width = 256;
    desc->frame_height = 224;
    // The driver keeps one record for the whole run; the host may fill its remaining hooks.
    desc->game_info = const_cast<RtlGameInfo *>(snes_generic_frame_driver_game_info("voltaris"));
}

// Work RAM the post-mortem report shows: the demo's state byte, frame count, pad words, ball position
// and the copies of its two battery counters.
static const PostMortemProbe kVoltarisProbes[] = {
    {"state", 0x0010, 1},   {"frame_count", 0x0014, 2}, {"pad_now_new", 0x0016, 4},
    {"ball_xy", 0x001A, 2}, {"counters", 0x0020, 4},
};

int voltaris_main(int argc, char **argv)
{
    tirvo_post_mortem_set_probes(kVoltarisProbes, sizeof(kVoltarisProbes) / sizeof(kVoltarisProbes[0]));
    // The game's code relies on PEA #$C2AE clearing Y in the interpreter, whichever image runs.
    interp_bridge_set_pea_c2ae_clears_y(1);
    DesktopGameDescriptor desc;
    voltaris_fill_descriptor(&desc);
    return corvane_desktop_main(&desc, argc, argv);
}
