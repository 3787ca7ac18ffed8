// The host's command line: parses the arguments into HostCmdArgs, rejects unrecognised options and prints
// the usage text. Every message goes to stderr, except the usage asked for with --help, which goes to stdout;
// nothing here ends the process.
// Threading: main thread only, at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostCmdArgs {
    const char *rom_path;           // --rom or the first positional argument; absolute when possible
    const char *config_path;        // --config
    const char *script_path;        // --script
    const char *framedump_dir;      // --framedump
    const char *resume_state_path;  // --resume-state
    int32_t paused;
    int32_t launcher;
    int32_t no_launcher;
    int32_t expose_coverage_mod;
    int32_t coverage_capture;       // -1 not given, 0 off, 1 on
    int32_t help;
    // Absolute forms of the five paths, in the same order; a path field points into its buffer or at
    // the argument itself.
    char path_buffers[5][1024];
};

// Fills args, compacts *argv in place (unconsumed arguments move down from index 1, a null ends the
// vector) and updates *argc. Returns 1, or 0 after printing why (null arguments: 0 without a message).
int corvane_host_args_parse(int *argc, char ***argv, HostCmdArgs *args);

// Reports the first entry from index 1 that begins with "-" and has another character as
// "unknown option: %s\n\n", then the usage and the extra text; returns 0. Otherwise 1.
int corvane_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra);

// The usage text with the program name ("<game>" when null or empty), then extra when not empty, on stderr.
void corvane_host_args_usage(const char *program, const char *extra);

// The command-line steps of start-up in one call: parse; on help print the usage on stdout and return 0; reject
// unknown options; drop the program name from the vector. Returns -1 to go on, else the exit status
// (0 after help, 2 after a bad command line).
int corvane_host_args_startup(int *argc, char ***argv, HostCmdArgs *args);
