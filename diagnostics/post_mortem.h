// Post-mortem report and crash capture: the abort-signal handler, the exception filter, the error mode
// and the exit handler that writes last_run_report.json.
// Stand-in until the post-mortem report is built: installing crash capture does nothing, so a crash ends
// the process the operating system's usual way.
// Threading: main thread, once at start-up.
#pragma once

void post_mortem_install_crash_capture();
