// The demo cartridge under a paused program whose debug server a test drives: shared by the end-to-end
// debug server tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "host_child.h"
#include "support/debug_client.h"

namespace hostchild {

// `exe` copied into dir as "voltaris" and started there with --paused on the demo cartridge, its debug server
// on a free loopback port (returned in *port; 0 and no child when none could be had) and CORVANE_RUN_FRAMES
// set to run_frames, so that a client can drive it frame by frame. `extra` adds environment switches.
inline Running start_paused_demo(const std::string &exe, const std::filesystem::path &dir, int run_frames,
                                 uint16_t *port, const std::map<std::string, std::string> &extra = {})
{
    std::filesystem::path installed = install(exe, dir, "voltaris");
    std::string rom = (testsupport::cartridge_dir() / "demo.sfc").string();
    *port = testsupport::free_loopback_port();
    if (*port == 0)
        return Running{};
    std::map<std::string, std::string> env = extra;
    env["CORVANE_DEBUG_PORT"] = std::to_string(*port);
    env["CORVANE_RUN_FRAMES"] = std::to_string(run_frames);
    return start(installed, {"--paused", rom}, dir, env);
}

}  // namespace hostchild
