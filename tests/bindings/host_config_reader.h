// The host's configuration reader with its key and gamepad maps, emptied while a test that reads back what
// the launcher wrote holds it, and emptied again afterwards.
#pragma once

#include "host/keymap.h"
#include "host/qrv_config.h"

namespace bindtest {

struct HostConfigReader {
    HostConfigReader()
    {
        ConfigReset();
        KeyMapClear();
        GamepadMapClear();
        keymap_install_config_sink();
    }
    ~HostConfigReader()
    {
        ConfigSetBindingSink(nullptr);
        ConfigReset();
        KeyMapClear();
        GamepadMapClear();
    }
    HostConfigReader(const HostConfigReader &) = delete;
    HostConfigReader &operator=(const HostConfigReader &) = delete;
};

}  // namespace bindtest
