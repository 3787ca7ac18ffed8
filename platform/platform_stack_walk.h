// Stack walks of every thread of the process, with names, for the crash report: the stand-in for a debug
// help library's thread snapshot, context reads and symbol handler.
// How: every other thread is stopped by a signal whose handler keeps its interrupted registers and waits;
// the calling thread starts from the context it is given (the interrupted state of a fatal signal) or
// from its own state now. A child process, forked from that moment, unwinds each stack by its call frame
// information and names each frame (function, source file and line) through elfutils' libdw, then sends
// the frames back; the other threads go on as soon as the child exists. A child that does not finish in
// time is ended, and every thread's frames then come from its frame-pointer chain, without names.
// Threading: any thread, one walk at a time (the caller's dump lock orders them). It makes only system
// calls in this process, so a crash handler may call it; the child does the rest.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kPlatformContextRegs = 17,   // x86-64 in DWARF order: rax rdx rcx rbx rsi rdi rbp rsp r8-r15, then rip
    kPlatformWalkFramesMax = 24,
    kPlatformWalkNameMax = 255,  // characters of a frame's function name
    kPlatformWalkFileMax = 511,  // characters of a frame's source file
};

// A thread's registers at one moment.
struct PlatformCpuContext {
    bool valid;
    uint64_t regs[kPlatformContextRegs];
};

struct PlatformFrame {
    uint64_t pc;       // the instruction address (for callers: the return address)
    const char *name;  // demangled function name; null when no symbol covers pc
    const char *file;  // source file; null without line information
    uint32_t line;     // 0 without line information
};

struct PlatformThreadWalk {
    int32_t tid;
    uint64_t pc, sp, fp;  // where the thread was stopped
    uint32_t frame_count;
    PlatformFrame frames[kPlatformWalkFramesMax];
};

// Walks the process's threads in the order the system lists them. The calling thread starts from
// context when it is valid, else from inside this function. A thread that does not stop within a short
// wait is left out. Returns the number filled (at most capacity), or -1 when the thread list cannot be
// read or another walk is in progress. Names and files point into storage that stays valid until the
// next walk. named_out (optional) tells whether the child named the frames; when it did not, each
// thread's frames are its frame-pointer chain, unnamed.
int32_t platform_walk_threads(const PlatformCpuContext *context, PlatformThreadWalk *out, int32_t capacity,
                              uint32_t timeout_ms, bool *named_out);

// The registers of a signal handler's interrupted state (its third argument, a ucontext_t); async-signal-
// safe. A null ucontext gives an invalid context.
void platform_context_from_signal(const void *ucontext, PlatformCpuContext *out);

// Installs the handler of the signal that stops the other threads (kept for the run, so a late stop
// signal never meets the default action). The crash capture calls it at start-up; the walk calls it
// itself when nobody did.
void platform_stack_walk_install();
