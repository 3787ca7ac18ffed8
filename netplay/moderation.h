// The moderation list of lobby accounts (moderation.ini beside the program). Least form until the netplay
// lobby is built: nothing is loaded and the list stays empty.
// Threading: the launcher's main thread.
#pragma once

#include <cstdint>

// Loads moderation.ini from the folder; nonzero when a list was loaded (never, in this form).
int32_t tirvo_moderation_load(const char *folder);
