// Linux stack walks of every thread (see platform_stack_walk.h). In this process only system calls and
// atomics are used, so a crash handler can run the walk; the unwinding by call frame information and the
// naming through libdw happen in a child process forked for the purpose, which may allocate freely and,
// should it hang on a lock the crash left taken, is simply ended.
#include "platform/platform_stack_walk.h"

#include "platform/platform_crash.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int32_t kThreadsMax = 256;
constexpr int64_t kStopWaitNs = 500ll * 1000 * 1000;   // how long the walk waits for the other threads
constexpr int64_t kHeldMaxNs = 30ll * 1000 * 1000 * 1000;  // a stopped thread never waits longer than this
constexpr size_t kReplyBytes = 2u << 20;
constexpr size_t kArenaBytes = 1u << 20;
constexpr uint32_t kRecordThread = 0x44524854;  // "THRD"
constexpr uint32_t kRecordEnd = 0x21444E45;     // "END!"

struct StoppedThread {
    std::atomic<int32_t> tid{0};
    std::atomic<int32_t> state{0};  // 0 asked to stop, 1 registers kept, -1 could not be asked
    uint64_t regs[kPlatformContextRegs];
};

StoppedThread s_stopped[kThreadsMax];
std::atomic<int32_t> s_stopped_count{0};
std::atomic<int32_t> s_holding{0};  // 1 while stopped threads must wait in the handler
std::atomic<bool> s_installed{false};
std::atomic<int32_t> s_walker{0};  // the thread walking now, 0 when none

// The calling thread's registers, for the child.
PlatformCpuContext s_self;
int32_t s_self_tid;

uint8_t s_reply[kReplyBytes];
char s_arena[kArenaBytes];
size_t s_arena_used;

int stop_signal()
{
    return SIGRTMIN + 5;
}

int64_t now_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000ll + ts.tv_nsec;
}

void nap_ms(long ms)
{
    struct timespec pause = {0, ms * 1000000l};
    nanosleep(&pause, nullptr);
}

void context_from_ucontext(const ucontext_t *uc, uint64_t regs[kPlatformContextRegs])
{
#if defined(__x86_64__)
    const greg_t *g = uc->uc_mcontext.gregs;
    const int order[kPlatformContextRegs] = {REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI,
                                             REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                             REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (uint32_t i = 0; i < kPlatformContextRegs; i++)
        regs[i] = (uint64_t)g[order[i]];
#else
    (void)uc;
    std::memset(regs, 0, sizeof(uint64_t) * kPlatformContextRegs);
#endif
}

uint64_t reg_pc(const uint64_t *regs) { return regs[16]; }
uint64_t reg_sp(const uint64_t *regs) { return regs[7]; }
uint64_t reg_fp(const uint64_t *regs) { return regs[6]; }

// A thread asked to stop: keeps its interrupted registers, then waits until the walk lets it go.
void on_stop(int, siginfo_t *, void *context)
{
    int saved_errno = errno;
    if (s_holding.load()) {
        int32_t me = platform_thread_id();
        int32_t n = s_stopped_count.load();
        for (int32_t i = 0; i < n; i++) {
            StoppedThread &slot = s_stopped[i];
            if (slot.tid.load() != me || slot.state.load() != 0)
                continue;
            context_from_ucontext((const ucontext_t *)context, slot.regs);
            slot.state.store(1);
            int64_t until = now_ns() + kHeldMaxNs;
            while (s_holding.load() && now_ns() < until)
                nap_ms(1);
            break;
        }
    }
    errno = saved_errno;
}

// Frames by the frame-pointer chain, each word read without faulting; no names. The first frame is the
// thread's own instruction, so it is right even where the code keeps no frame pointers.
uint32_t walk_frame_pointers(uint64_t pc, uint64_t fp, PlatformFrame *frames)
{
    uint32_t count = 0;
    while (count < kPlatformWalkFramesMax && pc != 0) {
        frames[count++] = PlatformFrame{pc, nullptr, nullptr, 0};
        uint64_t pair[2];
        if (fp == 0 || (fp & 7) != 0 || !platform_read_memory(fp, pair, sizeof(pair)))
            break;
        uint64_t next_fp = pair[0];
        pc = pair[1];
        fp = (next_fp <= fp || next_fp - fp > (64u << 20)) ? 0 : next_fp;
    }
    return count;
}

pid_t fork_raw()
{
    // The system call itself: the C library's fork runs handlers that take locks a crash may hold.
#ifdef SYS_fork
    return (pid_t)syscall(SYS_fork);
#else
    return (pid_t)syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
#endif
}

// ---- the child ----

struct ChildThread {
    int32_t tid;
    const uint64_t *regs;
};

struct ChildState {
    ChildThread threads[kThreadsMax + 1];
    int32_t count = 0;
};

pid_t child_next_thread(Dwfl *, void *arg, void **thread_argp)
{
    ChildState *state = (ChildState *)arg;
    intptr_t next = (intptr_t)*thread_argp;
    if (next >= state->count)
        return 0;
    *thread_argp = (void *)(next + 1);
    return state->threads[next].tid;
}

bool child_get_thread(Dwfl *, pid_t tid, void *arg, void **thread_argp)
{
    ChildState *state = (ChildState *)arg;
    for (int32_t i = 0; i < state->count; i++)
        if (state->threads[i].tid == tid) {
            *thread_argp = &state->threads[i];
            return true;
        }
    return false;
}

bool child_memory_read(Dwfl *, Dwarf_Addr address, Dwarf_Word *result, void *)
{
    return platform_read_memory(address, result, sizeof(*result));
}

bool child_initial_registers(Dwfl_Thread *thread, void *thread_arg)
{
    // next_thread hands out an index, get_thread a pointer; only get_thread is used for walks.
    const ChildThread *t = (const ChildThread *)thread_arg;
    if ((uintptr_t)t < 4096)
        return false;
    Dwarf_Word regs[kPlatformContextRegs];
    for (uint32_t i = 0; i < kPlatformContextRegs; i++)
        regs[i] = t->regs[i];
    if (!dwfl_thread_state_registers(thread, 0, kPlatformContextRegs, regs))
        return false;
    dwfl_thread_state_register_pc(thread, reg_pc(t->regs));
    return true;
}

struct FrameOutput {
    Dwfl *dwfl;
    std::string *out;
    uint32_t count;
};

void put_u32(std::string *out, uint32_t v) { out->append((const char *)&v, 4); }
void put_u64(std::string *out, uint64_t v) { out->append((const char *)&v, 8); }

void put_text(std::string *out, const char *text, size_t max)
{
    size_t n = text ? strnlen(text, max) : 0;
    uint16_t len = (uint16_t)n;
    out->append((const char *)&len, 2);
    out->append(text ? text : "", n);
}

int child_frame(Dwfl_Frame *frame, void *arg)
{
    FrameOutput *o = (FrameOutput *)arg;
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(frame, &pc, &activation))
        return DWARF_CB_ABORT;
    // A return address points after its call; the call itself names the caller's line.
    Dwarf_Addr at = activation ? pc : pc - 1;
    Dwfl_Module *module = dwfl_addrmodule(o->dwfl, at);
    const char *symbol = module ? dwfl_module_addrname(module, at) : nullptr;
    Dwfl_Line *line = module ? dwfl_module_getsrc(module, at) : nullptr;
    int line_number = 0;
    const char *file = line ? dwfl_lineinfo(line, nullptr, &line_number, nullptr, nullptr, nullptr) : nullptr;
    int status = -1;
    char *demangled = symbol ? abi::__cxa_demangle(symbol, nullptr, nullptr, &status) : nullptr;
    put_u64(o->out, pc);
    put_u32(o->out, line ? (uint32_t)(line_number > 0 ? line_number : 0) : 0);
    put_u32(o->out, (symbol ? 1u : 0u) | (line ? 2u : 0u));
    put_text(o->out, status == 0 && demangled ? demangled : symbol, kPlatformWalkNameMax);
    put_text(o->out, file ? file : "", kPlatformWalkFileMax);
    std::free(demangled);
    o->count += 1;
    return o->count >= kPlatformWalkFramesMax ? DWARF_CB_ABORT : DWARF_CB_OK;
}

[[noreturn]] void child_main(int fd)
{
    // A fault in here ends the child only; the parent then uses its own frames.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(sig, &dfl, nullptr);

    static ChildState state;
    state.threads[state.count++] = ChildThread{s_self_tid, s_self.regs};
    int32_t n = s_stopped_count.load();
    for (int32_t i = 0; i < n; i++)
        if (s_stopped[i].state.load() == 1)
            state.threads[state.count++] = ChildThread{s_stopped[i].tid.load(), s_stopped[i].regs};

    static char *debuginfo_path = nullptr;
    static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                             &debuginfo_path};
    static const Dwfl_Thread_Callbacks thread_callbacks = {child_next_thread, child_get_thread, child_memory_read,
                                                           child_initial_registers, nullptr, nullptr};
    Dwfl *dwfl = dwfl_begin(&callbacks);
    // The child's memory is the parent's as it was at the fork: its own map describes both.
    if (!dwfl || dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0 ||
        !dwfl_attach_state(dwfl, nullptr, getpid(), &thread_callbacks, &state))
        _exit(2);
    std::string out;
    for (int32_t i = 0; i < state.count; i++) {
        std::string frames;
        FrameOutput o = {dwfl, &frames, 0};
        dwfl_getthread_frames(dwfl, state.threads[i].tid, child_frame, &o);
        put_u32(&out, kRecordThread);
        put_u32(&out, (uint32_t)state.threads[i].tid);
        put_u32(&out, o.count);
        out += frames;
    }
    put_u32(&out, kRecordEnd);
    _exit(platform_write_all(fd, out.data(), out.size()) ? 0 : 3);
}

// ---- the parent's reading of the child's frames ----

struct Reader {
    const uint8_t *p;
    const uint8_t *end;
    bool get(void *out, size_t n)
    {
        if ((size_t)(end - p) < n)
            return false;
        std::memcpy(out, p, n);
        p += n;
        return true;
    }
};

const char *arena_text(Reader *r, bool keep)
{
    uint16_t len = 0;
    if (!r->get(&len, 2) || (size_t)(r->end - r->p) < len)
        return nullptr;
    const char *text = nullptr;
    if (keep && s_arena_used + len + 1 <= kArenaBytes) {
        char *copy = s_arena + s_arena_used;
        std::memcpy(copy, r->p, len);
        copy[len] = 0;
        s_arena_used += len + 1;
        text = copy;
    }
    r->p += len;
    return text;
}

// Takes the child's frames into the walks. False when the reply is not whole.
bool take_reply(const uint8_t *data, size_t size, PlatformThreadWalk *out, int32_t count)
{
    Reader r = {data, data + size};
    s_arena_used = 0;
    for (;;) {
        uint32_t tag = 0;
        if (!r.get(&tag, 4))
            return false;
        if (tag == kRecordEnd)
            return true;
        uint32_t tid = 0, frames = 0;
        if (tag != kRecordThread || !r.get(&tid, 4) || !r.get(&frames, 4) || frames > kPlatformWalkFramesMax)
            return false;
        PlatformThreadWalk *walk = nullptr;
        for (int32_t i = 0; i < count; i++)
            if (out[i].tid == (int32_t)tid)
                walk = &out[i];
        for (uint32_t f = 0; f < frames; f++) {
            uint64_t pc = 0;
            uint32_t line = 0, have = 0;
            if (!r.get(&pc, 8) || !r.get(&line, 4) || !r.get(&have, 4))
                return false;
            const char *name = arena_text(&r, walk && (have & 1));
            if (r.p > r.end)
                return false;
            const char *file = arena_text(&r, walk && (have & 2));
            if (walk) {
                // The child's frames replace the frame-pointer chain (kept when it found none).
                if (f == 0)
                    walk->frame_count = 0;
                walk->frames[walk->frame_count++] = PlatformFrame{pc, name, file, (have & 2) ? line : 0};
            }
        }
    }
}

// Reads the child's reply until it closes its end or the time is up; then the child is reaped (ended
// first when late). True when it exited normally after a whole reply.
bool collect_child(pid_t child, int fd, uint32_t timeout_ms, size_t *size)
{
    *size = 0;
    int64_t deadline = now_ns() + (int64_t)timeout_ms * 1000000ll;
    bool closed = false;
    while (!closed) {
        int64_t left = deadline - now_ns();
        if (left <= 0)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, (int)(left / 1000000ll) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (*size == kReplyBytes) {
            uint8_t drain[4096];
            ssize_t n = read(fd, drain, sizeof(drain));
            closed = n == 0 || (n < 0 && errno != EINTR);
            continue;
        }
        ssize_t n = read(fd, s_reply + *size, kReplyBytes - *size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            closed = true;
        else
            *size += (size_t)n;
    }
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    while (done == 0 && now_ns() < deadline) {
        nap_ms(2);
        done = waitpid(child, &status, WNOHANG);
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
    }
    return closed && done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Asks every other listed thread to stop and waits a little for them. Returns how many stopped.
void stop_others(const int32_t *tids, int32_t count, int32_t me)
{
    s_stopped_count.store(0);
    int32_t n = 0;
    for (int32_t i = 0; i < count && n < kThreadsMax; i++) {
        if (tids[i] == me)
            continue;
        s_stopped[n].tid.store(tids[i]);
        s_stopped[n].state.store(0);
        n++;
    }
    s_stopped_count.store(n);
    s_holding.store(1);
    pid_t pid = getpid();
    for (int32_t i = 0; i < n; i++)
        if (syscall(SYS_tgkill, pid, s_stopped[i].tid.load(), stop_signal()) != 0)
            s_stopped[i].state.store(-1);
    int64_t until = now_ns() + kStopWaitNs;
    for (;;) {
        bool waiting = false;
        for (int32_t i = 0; i < n; i++)
            waiting = waiting || s_stopped[i].state.load() == 0;
        if (!waiting || now_ns() >= until)
            break;
        nap_ms(1);
    }
}

const uint64_t *stopped_regs(int32_t tid)
{
    int32_t n = s_stopped_count.load();
    for (int32_t i = 0; i < n; i++)
        if (s_stopped[i].tid.load() == tid && s_stopped[i].state.load() == 1)
            return s_stopped[i].regs;
    return nullptr;
}

int32_t walk_locked(const PlatformCpuContext *context, PlatformThreadWalk *out, int32_t capacity,
                    uint32_t timeout_ms, bool *named_out, int32_t me);

}  // namespace

void platform_context_from_signal(const void *ucontext, PlatformCpuContext *out)
{
    std::memset(out, 0, sizeof(*out));
    if (!ucontext)
        return;
    context_from_ucontext((const ucontext_t *)ucontext, out->regs);
    out->valid = true;
}

void platform_stack_walk_install()
{
    if (s_installed.exchange(true))
        return;
    struct sigaction action = {};
    action.sa_sigaction = on_stop;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(stop_signal(), &action, nullptr);
}

__attribute__((noinline)) int32_t platform_walk_threads(const PlatformCpuContext *context, PlatformThreadWalk *out,
                                                        int32_t capacity, uint32_t timeout_ms, bool *named_out)
{
    if (named_out)
        *named_out = false;
    platform_stack_walk_install();
    // One walk at a time: its stop slots and storage are shared.
    int32_t me = platform_thread_id();
    int32_t idle = 0;
    if (!s_walker.compare_exchange_strong(idle, me))
        return -1;
    int32_t count = walk_locked(context, out, capacity, timeout_ms, named_out, me);
    s_walker.store(0);
    return count;
}

namespace {

int32_t walk_locked(const PlatformCpuContext *context, PlatformThreadWalk *out, int32_t capacity,
                    uint32_t timeout_ms, bool *named_out, int32_t me)
{
    static int32_t tids[kThreadsMax];
    int32_t listed = platform_thread_ids(tids, kThreadsMax);
    if (listed < 0)
        return -1;
    if (context && context->valid) {
        s_self = *context;
    } else {
        ucontext_t uc;
        getcontext(&uc);
        platform_context_from_signal(&uc, &s_self);
    }
    s_self_tid = me;
    stop_others(tids, listed, me);

    // Every thread's place while the others are held: its registers and, unnamed, its frame chain.
    int32_t count = 0;
    for (int32_t i = 0; i < listed && count < capacity; i++) {
        const uint64_t *regs = tids[i] == me ? s_self.regs : stopped_regs(tids[i]);
        if (!regs)
            continue;  // it did not stop in time: left out
        PlatformThreadWalk &w = out[count++];
        w.tid = tids[i];
        w.pc = reg_pc(regs);
        w.sp = reg_sp(regs);
        w.fp = reg_fp(regs);
        w.frame_count = walk_frame_pointers(w.pc, w.fp, w.frames);
    }

    int fds[2] = {-1, -1};
    pid_t child = -1;
    if (syscall(SYS_pipe2, fds, O_CLOEXEC) == 0) {
        child = fork_raw();
        if (child == 0) {
            close(fds[0]);
            child_main(fds[1]);
        }
    }
    s_holding.store(0);  // the child keeps its own copy of every stack
    if (child < 0) {
        if (fds[0] >= 0) {
            close(fds[0]);
            close(fds[1]);
        }
        return count;
    }
    close(fds[1]);
    size_t size = 0;
    bool whole = collect_child(child, fds[0], timeout_ms, &size);
    close(fds[0]);
    if (!whole || !take_reply(s_reply, size, out, count))
        return count;
    if (named_out)
        *named_out = true;
    return count;
}

}  // namespace
