// corvane_test_host: the desktop host with a descriptor of its own for the end-to-end tests. It runs any
// cartridge through the generic frame driver; its expected digests are those of an empty image, so every
// real cartridge gets the "Wrong ROM" warning and then runs.
#include "host/descriptor.h"
#include "host/host_main.h"
#include "runtime/generic_frame_driver.h"

int main(int argc, char **argv)
{
    static DesktopGameDescriptor desc = {};
    desc.display_name = "Voltaris";
    desc.region = "test";
    desc.build_tag = "test-host";
    desc.env_prefix = "TESTHOST";
    // SHA-256 and CRC-32 of zero bytes: no cartridge matches them.
    desc.rom_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    desc.rom_crc32 = "00000000";
    desc.game_info = const_cast<RtlGameInfo *>(snes_generic_frame_driver_game_info("testhost"));
    return corvane_desktop_main(&desc, argc, argv);
}
