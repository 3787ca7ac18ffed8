// Helpers of the benchmarks that run the whole host on the demo cartridge: where the demo image is, a
// config.ini that runs unpaced, and a free loopback port for a debug server.
#pragma once

#include "host/qrv_config.h"
#include "platform/platform_paths.h"
#include "platform/platform_switches.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace benchdemo {

// The build's cartridges/demo.sfc beside bench/, or the file CORVANE_BENCH_ROM names; "" when unknown.
inline std::string demo_rom_path()
{
    if (const char *env = g_switches.bench_rom)
        return env;
    char exe[1024];
    size_t n = platform_module_file_name(exe, sizeof(exe));
    if (n == 0 || n >= sizeof(exe))
        return "";
    return (std::filesystem::path(exe).parent_path().parent_path() / "cartridges" / "demo.sfc").string();
}

// Writes the default config.ini into path, unpaced (DisableFrameDelay = 1) unless paced is set.
inline void write_config(const std::filesystem::path &path, bool paced = false)
{
    char *text = ConfigDefaultText(nullptr, false);
    std::string body = text;
    std::free(text);
    size_t at = body.find("DisableFrameDelay = 0");
    if (!paced && at != std::string::npos)
        body.replace(at, 21, "DisableFrameDelay = 1");
    if (FILE *f = std::fopen(path.c_str(), "w")) {
        std::fputs(body.c_str(), f);
        std::fclose(f);
    }
}

// A loopback port that was free a moment ago (0 when none could be had).
inline uint16_t free_loopback_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint16_t port = 0;
    socklen_t length = sizeof(addr);
    if (fd >= 0 && bind(fd, (const sockaddr *)&addr, sizeof(addr)) == 0 &&
        getsockname(fd, (sockaddr *)&addr, &length) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

}  // namespace benchdemo
