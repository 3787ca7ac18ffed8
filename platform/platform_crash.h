// Crash and host facts for the run report: the operating system, processors and memory, the SDL build
// and drivers, the loaded objects of the process, its threads, a fault-tolerant memory read, UTC time
// stamps, and the handlers for fatal signals (on an alternate stack) and for the abort signal.
// Threading: the gathering calls (os, SDL, modules) allocate nothing themselves but call into libc and
// SDL; run them at start-up or on a normal path. Everything marked async-signal-safe makes only system
// calls and may run inside a signal handler.
#pragma once

#include "platform/platform_stack_walk.h"

#include <cstddef>
#include <cstdint>

struct PlatformOsFacts {
    char platform[16];    // "linux"
    char version[32];     // kernel release as "x.y.z" (missing parts 0)
    uint32_t arch;        // ELF machine number of this build (62 on x86-64)
    uint32_t cpus;        // processors online
    char cpu_brand[64];   // processor brand string; empty when the processor gives none
    uint64_t ram_total_mb;
    uint64_t ram_avail_mb;
};
void platform_os_facts(PlatformOsFacts *out);

struct PlatformSdlFacts {
    uint32_t compiled[3];
    uint32_t linked[3];
    char video_driver[64];  // "(none)" while SDL has none
    char audio_driver[64];
};
void platform_sdl_facts(PlatformSdlFacts *out);

// The time-date stamp of the program's own image. ELF images carry none: always 0.
uint32_t platform_image_timestamp();

struct PlatformModule {
    uint64_t base;  // lowest address of its loaded segments
    uint64_t size;  // span of its loaded segments
    char path[512];
};
// The loader's list of loaded objects, in load order, at most capacity; returns the count.
uint32_t platform_modules(PlatformModule *out, uint32_t capacity);

// ---- async-signal-safe ----

// The calling thread's kernel id.
int32_t platform_thread_id();
// The ids of the process's threads (its task list) in directory order, at most capacity; -1 on failure.
int32_t platform_thread_ids(int32_t *out, int32_t capacity);
// The thread's name as the kernel keeps it (at most 15 characters); empty when unreadable.
void platform_thread_name(int32_t tid, char *out, size_t size);
// Copies size bytes from address into out; false (nothing faults) when any of them is unreadable.
bool platform_read_memory(uint64_t address, void *out, size_t size);
// Writes every byte to fd, going on after interrupted and partial writes; false on the first failure.
bool platform_write_all(int fd, const void *data, size_t size);
// For a file that a crash handler has just created and still holds open as fd, the owner every file the
// program writes gets (platform_files.h), found with system calls alone: running as root, the owner, group
// and permissions of replaced when that names a regular file (the file fd is about to take the name of),
// else the owner and group of folder when that is another user's. So a crash as root leaves no report the
// player cannot replace or remove. Does nothing for other users; replaced may be null.
void platform_own_crash_file(int fd, const char *folder, const char *replaced);

struct PlatformUtc {
    int year, month, day, hour, minute, second;
};
// Seconds since 1970 now, and their calendar form in UTC.
int64_t platform_utc_now();
void platform_utc_from_seconds(int64_t seconds, PlatformUtc *out);

// A fatal signal as the handler saw it.
struct PlatformFault {
    int signal;
    uint64_t pc;  // the faulting instruction
    uint64_t sp;
    uint64_t fp;
    int access;   // -1 unknown, 0 read, 1 write, 2 execute (from the page fault's error code)
    bool has_fault_addr;  // only for a fault the processor raised: a signal sent by a process has none
    uint64_t fault_addr;
    int code;             // the signal's origin code (si_code): above 0 raised by the system, else sent
    bool sent;            // sent by a process (kill, raise, abort): pc is where it arrived, not a fault
    int32_t sender_pid;   // for a sent signal, the sending process (0 when unknown)
    PlatformCpuContext context;  // the interrupted registers, where the stack walk starts
};
typedef void (*PlatformFaultHandler)(const PlatformFault *fault);
// signal, and the interrupted registers of the thread it arrived on (invalid when unknown).
typedef void (*PlatformAbortHandler)(int signal, const PlatformCpuContext *context);

// Installs handler for SIGSEGV, SIGBUS, SIGILL and SIGFPE on an alternate stack of the calling thread.
// After the handler returns, the signal's default action is restored and the signal raised again, so
// the process ends as it would have without the handler.
void platform_install_fault_handlers(PlatformFaultHandler handler);
// Installs handler for SIGABRT; the handler itself decides how the process ends.
void platform_install_abort_handler(PlatformAbortHandler handler);
// Ends the process at once with status, running no exit handlers.
[[noreturn]] void platform_exit_now(int status);
