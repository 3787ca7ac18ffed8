// The player's files looked at as a run starts, before anything is played: a battery save or a state slot
// that is there but cannot be read (the run starts on empty progress and leaves the file as it is; a load
// of the slot says why), and a file the run will write that truly cannot be replaced (a saves/ folder left
// to root by a run with sudo, a folder only its owner may write): whose it is and what helps. Said where an
// unreadable config file is said: a line on stderr, a short line in the game window as it opens, and the
// launcher dashboard's headline and note. The sentence that says a file cannot be read is the one the
// config file's check uses too.
// Threading: main thread only.
#pragma once

#include <string>

// Looks at the battery save and the state slots of the running image (RtlSramFilePath, RtlSaveSlotPath)
// and at what would refuse a write of config_path (null: "config.ini"), of the battery save and of the
// slots. A write is not looked at where nothing is kept anyway (another copy holds the files folder, or no
// folder can be written: that is said on its own), where its file cannot be read (said already), or where
// the player marked the file read-only (a refusal the player asked for, said when a change is refused).
// Each finding goes to stderr once per process, so a second look once the cartridge is known (its own
// folder for a foreign image) adds only what is new; the toast, headline and note are the last look's.
void corvane_check_player_files(const char *config_path);

// After a look that found something: a line for the game window (within 30 characters), and the headline
// and sentences for the launcher's dashboard (each file, why, what the run does and what helps); else null.
const char *corvane_player_files_toast();
const char *corvane_player_files_headline();
const char *corvane_player_files_note();

// Back to no look made (tests, and a second run of the host in one process); stderr may say things again.
void corvane_forget_player_files();

// The sentence for a file that cannot be read, shared by every such message: "The file <where> is there but
// cannot be read (<why>)." where the name itself stands in the way, "The file <where> cannot be reached
// (<why>)." where a folder on its way does.
std::string corvane_unreadable_file_sentence(const std::string &where, const std::string &why, bool there);
