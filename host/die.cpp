// Die: the fatal exit of the host. Any thread; it never returns.
#include "host/die.h"

#include "diagnostics/host_report.h"
#include "host/descriptor.h"
#include "platform/platform_dialogs.h"

#include <cstdio>
#include <cstdlib>

void Die(const char *message)
{
    const char *text = message ? message : "";
    // The run report keeps the reason even when nobody sees the box (no display, a test run).
    host_report_fatal(text);
    // The error box comes first: once the process is gone nobody sees why.
    platform_message_box(kPlatformMessageBoxError, g_window_title, text);
    fprintf(stderr, "Error: %s\n", text);
    fflush(stdout);
    fflush(stderr);
    exit(1);
}
