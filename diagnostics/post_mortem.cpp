// Post-mortem report, stand-in form: nothing is installed. Main thread only.
#include "diagnostics/post_mortem.h"

void post_mortem_install_crash_capture() {}
