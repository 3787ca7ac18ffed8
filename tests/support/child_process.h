// Runs a piece of a test in a forked child process, for behaviour that is decided once per process (a
// switch read on first use, a mark that starts a clock): the child sets its variables, reloads the switch
// registry, runs the body and exits with its result; the parent gets the exit status and what the child
// wrote on standard output and standard error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform_switches.h"

namespace testsupport {

struct EnvValue {
    const char *name;
    const char *value;  // null: unset
};

struct ChildRun {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

inline std::string read_back(FILE *file)
{
    std::string text;
    fflush(file);
    rewind(file);
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
        text.append(chunk, n);
    return text;
}

// body's result is the child's exit status. The output goes to unnamed temporary files, so that a child
// writing much on both streams never blocks on a pipe the parent is not reading yet.
inline ChildRun run_child(const std::vector<EnvValue> &env, const std::function<int()> &body)
{
    ChildRun run;
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    if (!out || !err) {
        if (out)
            fclose(out);
        if (err)
            fclose(err);
        return run;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        for (const EnvValue &e : env) {
            if (e.value)
                setenv(e.name, e.value, 1);
            else
                unsetenv(e.name);
        }
        switches_reload();
        int code = body();
        fflush(stdout);
        fflush(stderr);
        _exit(code);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exit_code = WEXITSTATUS(status);
    run.out = read_back(out);
    run.err = read_back(err);
    fclose(out);
    fclose(err);
    return run;
}

}  // namespace testsupport
