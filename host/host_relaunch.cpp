// Relaunch: quoted command line and the start of a new process through platform/ (fork and exec with an
// argument vector, never a shell). Main thread only.
#include "host/host_relaunch.h"

#include "host/host_paths.h"
#include "platform/platform_process.h"

#include <cstdio>
#include <cstring>
#include <vector>

HostRelaunchRequest g_relaunch_request;

// Refuses a character once the line holds kRelaunchCommandLineMax characters, so the terminator
// always keeps its place in the buffer of kRelaunchCommandLineMax + 1.
static bool relaunch_put(char *line, size_t *length, char c)
{
    if (*length >= kRelaunchCommandLineMax)
        return false;
    line[(*length)++] = c;
    return true;
}

// Stops at the first character that does not fit; the characters put before it stay in the line.
static bool relaunch_put_run(char *line, size_t *length, char c, size_t count)
{
    for (size_t i = 0; i < count; i++)
        if (!relaunch_put(line, length, c))
            return false;
    return true;
}

int AppendQuoted(char *line, size_t *length, const char *text)
{
    if (!line || !length || !text)
        return 0;
    bool ok = true;
    // A space goes in only between tokens, so the first token starts the line.
    if (*length > 0)
        ok = relaunch_put(line, length, ' ');
    ok = ok && relaunch_put(line, length, '"');
    const char *p = text;
    while (ok && *p) {
        // The backslashes are counted as a run because their meaning depends on the character
        // after them.
        size_t backslashes = 0;
        while (p[backslashes] == '\\')
            backslashes++;
        // For a\"b, the single backslash before the quote becomes three backslashes and the quote,
        // giving "a\\\"b".
        char next = p[backslashes];
        if (next == '"') {
            // The parser reads 2n backslashes before a quote as n backslashes, and 2n+1 as n plus a
            // literal quote.
            ok = relaunch_put_run(line, length, '\\', 2 * backslashes + 1) && relaunch_put(line, length, '"');
            p += backslashes + 1;
        } else if (next == 0) {
            // Doubled so the closing quote is not taken as escaped.
            ok = relaunch_put_run(line, length, '\\', 2 * backslashes);
            p += backslashes;
        } else {
            // Backslashes before any other character are read literally and copied as they are.
            ok = relaunch_put_run(line, length, '\\', backslashes) && relaunch_put(line, length, next);
            p += backslashes + 1;
        }
    }
    ok = ok && relaunch_put(line, length, '"');
    // The line is terminated even on failure.
    line[*length] = 0;
    return ok ? 1 : 0;
}

int corvane_host_relaunch_command_line(const char *exe_path, int argc, const char *const *argv, char *line)
{
    size_t length = 0;
    line[0] = 0;
    if (!exe_path || !AppendQuoted(line, &length, exe_path))
        return 0;
    for (int i = 0; i < argc; i++) {
        if (!argv || !argv[i] || !AppendQuoted(line, &length, argv[i]))
            return 0;
    }
    return 1;
}

int corvane_host_relaunch(int argc, const char *const *argv)
{
    char exe[kHostPathMax];
    if (!corvane_exe_path(exe, sizeof(exe))) {
        std::fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
        return 0;
    }
    static char line[kRelaunchCommandLineMax + 1];
    // The line is built first, so arguments that would not fit are refused before any process
    // starts, and the line stays for the failure message.
    if (argc < 0 || !corvane_host_relaunch_command_line(exe, argc, argv, line))
        return 0;
    // The exec vector is the executable as the program name, then the arguments, then the closing
    // null.
    std::vector<const char *> vector;
    vector.push_back(exe);
    for (int i = 0; i < argc; i++)
        vector.push_back(argv[i]);
    vector.push_back(nullptr);
    // Flushed so that this process's buffered lines reach the terminal ahead of anything the new
    // process prints.
    std::fflush(stdout);
    std::fflush(stderr);
    int error_code = 0;
    if (!platform_spawn_process(exe, vector.data(), &error_code)) {
        std::fprintf(stderr, "[relaunch] CreateProcess failed (%lu): %s\n", (unsigned long)error_code, line);
        return 0;
    }
    return 1;
}
