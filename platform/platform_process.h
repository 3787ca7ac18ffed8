// Platform processes: starting another program from an argument vector (never through a shell) without
// waiting for it, and the CPU time the current process has used.
// Threading: any thread; spawning forks, so call it when no other thread holds a lock the child needs
// (the child only calls exec and _exit).
#pragma once

// Starts path with argv (argv[0] first, a null entry last) in the current environment and working
// directory, inheriting no descriptor opened close-on-exec. Returns true once the new program is running
// (its exec succeeded); false with the system error number in *error_code (when given) otherwise.
bool platform_spawn_process(const char *path, const char *const *argv, int *error_code);

// User plus system CPU time of the current process in seconds, or -1 when the system does not give it.
double platform_process_cpu_seconds();
