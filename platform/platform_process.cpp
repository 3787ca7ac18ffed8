// Platform processes through fork/execv and getrusage. The child reports a failed exec through a
// close-on-exec pipe, so the parent can tell "started" from "could not start" without waiting for the
// child to end. Any thread.
#include "platform/platform_process.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

bool platform_spawn_process(const char *path, const char *const *argv, int *error_code)
{
    if (error_code)
        *error_code = 0;
    if (!path || !argv || !argv[0]) {
        if (error_code)
            *error_code = EINVAL;
        return false;
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        if (error_code)
            *error_code = errno;
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        close(report[0]);
        close(report[1]);
        if (error_code)
            *error_code = err;
        return false;
    }
    if (pid == 0) {
        close(report[0]);
        execv(path, const_cast<char *const *>(argv));
        int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof(err));
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int child_err = 0;
    ssize_t got;
    do {
        got = read(report[0], &child_err, sizeof(child_err));
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == (ssize_t)sizeof(child_err)) {
        // The exec failed: the child has ended (or is about to); collect it.
        waitpid(pid, nullptr, 0);
        if (error_code)
            *error_code = child_err;
        return false;
    }
    return true;
}

double platform_process_cpu_seconds()
{
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return -1.0;
    return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
           (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
}
