// Lobby error codes into texts for the player: the provider reports a failure that happens later (a
// rejected name, a refused start, a lost peer) as a short code through its last_error slot, and the
// netplay views turn the code into a sentence where the view concerned shows it.
// Threading: the launcher's main thread only.
#pragma once

#include "launcher/launcher_model.h"

// Turns the table's current error code into its text and tells the provider (clear_error) that it was
// shown. "name_rejected" empties the saved name and opens the Player Name modal again with its error line;
// "lobby_name_rejected" reopens the Host Lobby modal with its error line; every other code goes into
// netplay_status ("Lobby error: <code>" for a code without a text of its own). Nothing happens without a
// model, a table, its last_error slot or a code. The views call it once per frame right after pump.
void np_ingest_last_error(LauncherModel *model, const TirvoLauncherCNetplayCallbacks *table);
