// The desktop host's entry. Placeholder until start-up, the main loop and shutdown are built: it says
// plainly that the host cannot run yet and fails.
#include "host/host_main.h"

#include <sys/stat.h>

int corvane_desktop_main(const DesktopGameDescriptor *desc, int argc, char **argv)
{
    (void)desc;
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "corvane: the desktop host is not built yet.\n");
    return 1;
}

int32_t corvane_desktop_frame_width() { return 256; }
int32_t corvane_desktop_frame_height() { return 224; }
void corvane_desktop_request_clock_reset() { g_reset_clock = true; }
void corvane_desktop_set_widescreen(int flag) { (void)flag; }
int MkDir(const char *path) { return mkdir(path, 0755); }
void corvane_host_state_changed() { g_reset_clock = true; }
