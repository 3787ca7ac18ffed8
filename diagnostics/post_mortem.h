// Post-mortem report and crash capture: last_run_report.json in the working directory, written at every
// exit ("atexit"), on a fatal signal ("seh": SIGSEGV, SIGBUS, SIGILL, SIGFPE), on an abort ("signal") and
// on demand through the debug server ("on_demand"). It holds the reason and time, the run report's host
// sections, the fault, the guest CPU, work-RAM probes, the translated call stack, the runtime's sections,
// the recent CPU trace and DB/PB changes, the three tripwires and the process's threads.
// The report is written to a new file of the writer's own (never opened over a name already there,
// never through a link) and handled by its descriptor until it takes the name. For a crash the writer
// makes only async-signal-safe calls (the report sink, open/write/close, raw system calls), so the signal
// handlers run it as it is; other reports are staged and take their name through the platform (a link
// there followed, a file's other names, owner and mode kept). A crash report and a report of a run with a
// fatal text are copied, from the report's descriptor, to a time-stamped crash file
// (host_report_preserve_crash_copy_fd).
// Threading: any thread. One dump lock orders the writers; a writer that finds a dump in progress waits
// about two seconds for it and then writes anyway, so a crash during a dump never hangs.
#pragma once

#include <cstddef>
#include <cstdint>

class ReportSink;
struct PlatformCpuContext;
struct PlatformFault;

// One work-RAM probe of the report: key, offset into work RAM, byte count (1 to 32).
struct PostMortemProbe {
    const char *key;
    uint32_t offset;
    uint32_t count;
};

// Writes the report; never fails towards its caller. fault: the fatal signal, or null.
void tirvo_post_mortem_dump(const char *reason, const PlatformFault *fault);
// The same, telling whether the report was written: 0 with its full path in path_out, or -1 with the
// system error number in *error_out (when given). A crash leaves a name that is a link, or one of several
// names of a file, as it is (the report is then in the crash copy): -1 without an error number.
int post_mortem_write(const char *reason, const PlatformFault *fault, char *path_out, size_t path_size,
                      int *error_out);

// The game-specific members (each ending in ",\n"); null removes the writer. None in this game.
typedef void (*PostMortemGameSectionFn)(ReportSink *sink);
void tirvo_post_mortem_set_game_section(PostMortemGameSectionFn fn);
// The probe table (the game's own data; rows that leave work RAM or ask for 0 or more than 32 bytes are
// skipped). The table must live for the run; null or 0 rows: none.
void tirvo_post_mortem_set_probes(const PostMortemProbe *rows, uint32_t count);

// While withheld (a copy of the program whose files folder another copy holds), last_run_report.json is
// not written, where it would replace the other copy's: each write ends with EBUSY, said in one
// "[post_mortem]" line. The crash lines on stderr and a crash copy (a new file, never replacing one) are
// made as usual. Main thread, at start-up.
void post_mortem_withhold_report(bool withheld);

// The exit handler: the report with "atexit".
void post_mortem_atexit();
// The fatal-signal handler: the crash lines on stderr (the fault, the CPU line, the guest call stack, the
// DB/PB changes and the newest 256 trace events), then the report with "seh".
void seh_handler(const PlatformFault *fault);
// The abort handler: the same crash lines, the report with "signal" (its thread walked from context, the
// state the abort signal interrupted), then the end of the process with status 128 + signal without exit
// handlers.
void crash_handler(int signal, const PlatformCpuContext *context);

// Installs, in this order, the abort handler, the fatal-signal handlers (alternate stack) and the exit
// handler, and gathers the host facts the crash path reads. Main thread, once, early at start-up.
void post_mortem_install_crash_capture();

// Debug command `post_mortem_dump`: writes the report with "on_demand" and replies
// {"ok":true,"path":"<full path>"}, or {"error":"cannot write last_run_report.json: <reason>"}.
void dbg_cmd_post_mortem_dump(const char *args);
