// Relaunch: starting this executable again with an argument list (the in-game launcher's restart), and
// the quoted command line that describes it. The quoting follows the Windows command-line convention so
// the line reads back as the same arguments; on this platform the new process gets the argument vector
// itself (no shell ever parses the line), and the line serves the length limit and the failure message.
// Threading: main thread only.
#pragma once

#include <cstddef>

enum : size_t {
    kRelaunchCommandLineMax = 8191,  // characters; the buffer holds one more for the terminator
};

// The restart the in-game launcher asked for; read by shutdown.
struct HostRelaunchRequest {
    bool requested;
    bool resume_state;
    char rom_path[1024];
    char resume_path[1024];
};
extern HostRelaunchRequest g_relaunch_request;

// Appends text as one quoted token to line (*length characters so far; the buffer holds
// kRelaunchCommandLineMax + 1). Returns 1, or 0 when a character would land at position 8191 or beyond
// (the line then holds a partial token and must not be used).
int AppendQuoted(char *line, size_t *length, const char *text);

// Builds the quoted command line of this executable and the arguments into line (kRelaunchCommandLineMax + 1
// characters). Returns 1, or 0 for a null argument or a line that does not fit. For tests and messages.
int corvane_host_relaunch_command_line(const char *exe_path, int argc, const char *const *argv, char *line);

// Starts a new process of this executable with the arguments (not counting the program name) and does
// not wait for it. Returns 1 when it started, else 0 (with a "[relaunch] " line on stderr when the
// executable's path is unknown or the start failed).
int corvane_host_relaunch(int argc, const char *const *argv);
