// Linked into every GoogleTest program: the layer tables a running program has, installed before any test
// runs, so a test of one layer sees the layers above it as the program does (chip boards get the chips'
// entries and the SA-1 its processor core, the machine reports to the diagnostics, the runtime asks the
// overlays, the bus reaches the runtime even before a test calls SnesInit). A test about an empty table
// empties it itself and puts this set back afterwards with testsupport::install_layer_tables().
#include "support/test_support.h"

#include "bindings/bindings_install.h"
#include "chips/chip_support.h"
#include "diagnostics/trace_install.h"
#include "launcher/launcher_upward.h"
#include "launcher_ui/launcher_ui_install.h"
#include "netplay/netplay_install.h"
#include "overlays/overlay_install.h"
#include "runtime/common_rtl.h"

void testsupport::install_layer_tables()
{
    chips_install_cart_funcs();
    diagnostics_install_trace_hooks();
    overlays_install_runtime_funcs();
    rtl_install_console_funcs();
    rtl_install_chip_core_funcs();
    // The layers above the launcher fill their own slots of its upward table.
    launcher_install_upward_funcs(nullptr);
    bindings_install_launcher_funcs();
    launcher_ui_install_launcher_funcs();
    netplay_install_launcher_ui_funcs();
}

namespace {
struct TestLayerTables {
    TestLayerTables() { testsupport::install_layer_tables(); }
} s_test_layer_tables;
}  // namespace
