// The network settings file, "saves/netplay/network settings" under the working directory: the lobby
// server's address and the player's preferred host address and port, kept between runs as three
// "key=value" lines. Every reader and writer of the file goes through these two functions.
// Threading: the launcher's main thread only.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"

// The file's path, relative to the working directory.
extern const char kNetworkSettingsPath[];

// Reads the file into the model: lobby_url=, preferred_ip= (into both host_address and preferred_address)
// and preferred_port= (into host_port, only as a port 1..65535). Keys are matched exactly (no blanks
// around '='); an empty value, an unknown key and a line without '=' change nothing. 1 when the file was
// read, 0 when there is none, -1 when it exists but cannot be read (said on standard error).
int32_t np_read_network_settings(LauncherModel *model);

// Writes lobby_url, preferred_address (host_address when no address was preferred) and host_port (empty
// unless it is a port 1..65535), each without control characters, creating the folders as needed. The
// file is replaced whole; a file that exists but could not be read is not replaced. 0 on success; on a
// failure -1, the old file as it was, a line on standard error and the reason in netplay_status.
int32_t np_write_network_settings(LauncherModel *model);
