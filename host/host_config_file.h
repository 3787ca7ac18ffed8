// The configuration file a run reads, looked at once before it is read: made with the default text where
// no file of that name exists, and left exactly as it is where something of that name exists but cannot be
// read (no read permission, a link that leads nowhere, a folder). Such a run plays on the defaults and says
// why: a line on stderr, the launcher's dashboard and the game window at start (the headline and note
// below). Nothing rebuilds that file from defaults: the writers of settings change a file only through
// its reading (config_ini_set), which fails for a file it cannot read.
// Threading: main thread only.
#pragma once

enum HostConfigFileState : int {
    kConfigFileReadable = 0,    // there, and read whole
    kConfigFileMissing = 1,     // no file of that name, and none was made
    kConfigFileGenerated = 2,   // there was none: made now with the default text
    kConfigFileUnreadable = 3,  // something of that name is there but cannot be read: left as it is
};

// Looks at path (null: "config.ini" in the working directory). With default_text, a name under which
// nothing at all exists (lstat: not even a link) gets a new file holding that text, made exclusively and
// never through a link; "[config.ini] Generated <name> in <folder>" on stdout, or a warning on stderr when
// it cannot be made. Without default_text nothing is made (a --config file, a run that keeps nothing).
// A name that exists but does not read is reported on stderr once, and kept for the headline and note.
HostConfigFileState corvane_check_config_file(const char *path, const char *default_text);

// While the last check found the file unreadable: a short line for the game window (within 30 characters),
// the headline and the sentence for the launcher's dashboard (the file, why it cannot be read, what the
// run does and what the player can do); else null.
const char *corvane_config_file_toast();
const char *corvane_config_file_headline();
const char *corvane_config_file_note();

// Back to no check made (tests, and a second run of the host in one process).
void corvane_forget_config_file();
