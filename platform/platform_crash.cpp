// Linux forms of the crash and host facts. The signal-time helpers use raw system calls only (getdents64,
// open/read/close, process_vm_readv) so that a crash handler can call them.
#include "platform/platform_crash.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <link.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

void copy_text(char *dst, size_t size, const char *src)
{
    // With size 0 nothing is written, not even the terminator; otherwise the result is always
    // terminated, and a null src gives an empty string.
    if (size == 0)
        return;
    size_t n = 0;
    // Stops one byte short of size so the terminator fits: copying "linux" into 4 bytes gives
    // "lin".
    for (; src && src[n] && n + 1 < size; n++)
        dst[n] = src[n];
    dst[n] = 0;
}

void cpu_brand(char *out, size_t size)
{
    out[0] = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    // Leaf 0x80000000 reports the highest extended leaf; the brand string needs leaves up to
    // 0x80000004, so a processor without them leaves out empty.
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u)
        return;
    // Three leaves of four 4-byte registers give 48 bytes; the 49th stays zero, so the text is
    // terminated even when all 48 are filled.
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; leaf++) {
        __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
        std::memcpy(brand + leaf * 16 + 0, &a, 4);
        std::memcpy(brand + leaf * 16 + 4, &b, 4);
        std::memcpy(brand + leaf * 16 + 8, &c, 4);
        std::memcpy(brand + leaf * 16 + 12, &d, 4);
    }
    copy_text(out, size, brand);
#else
    (void)size;
#endif
}

// State passed through dl_iterate_phdr's data pointer: the caller's array, its size and the
// entries filled so far.
struct ModuleWalk {
    PlatformModule *out;
    uint32_t capacity;
    uint32_t count;
};

int module_callback(struct dl_phdr_info *info, size_t, void *data)
{
    ModuleWalk *walk = (ModuleWalk *)data;
    // Returning nonzero stops dl_iterate_phdr, so a full array ends the walk.
    if (walk->count >= walk->capacity)
        return 1;
    // The range spans the lowest to the highest loadable segment, gaps included: with dlpi_addr
    // 0x7f0000000000 and segments at 0 (size 0x1000) and 0x3000 (size 0x500), base is
    // 0x7f0000000000 and size 0x3500.
    uint64_t low = UINT64_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        uint64_t start = info->dlpi_addr + ph.p_vaddr;
        uint64_t end = start + ph.p_memsz;
        if (start < low)
            low = start;
        if (end > high)
            high = end;
    }
    // An object with no loadable segment is skipped without taking a slot.
    if (high <= low)
        return 0;
    // count is incremented here, so count == 1 below means this is the first entry recorded.
    PlatformModule &m = walk->out[walk->count++];
    m.base = low;
    m.size = high - low;
    const char *name = info->dlpi_name;
    if (name && name[0]) {
        copy_text(m.path, sizeof(m.path), name);
    } else if (walk->count == 1) {
        // The program itself: the loader lists it without a name.
        ssize_t n = readlink("/proc/self/exe", m.path, sizeof(m.path) - 1);
        // readlink does not terminate its result and is given one byte less than the buffer for
        // it; on failure the path is left empty.
        m.path[n > 0 ? n : 0] = 0;
    } else {
        m.path[0] = 0;
    }
    return 0;
}

PlatformFaultHandler s_fault_handler;
PlatformAbortHandler s_abort_handler;
// Registered by platform_install_fault_handlers through sigaltstack, so the handlers can still run
// after the thread's own stack is exhausted.
alignas(64) unsigned char s_alt_stack[512 * 1024];

void on_fault(int sig, siginfo_t *info, void *context)
{
    PlatformFault fault = {};
    fault.signal = sig;
    // Stays -1 (unknown) unless the x86-64 page-fault error code below says otherwise.
    fault.access = -1;
    const ucontext_t *uc = (const ucontext_t *)context;
#if defined(__x86_64__)
    if (uc) {
        fault.pc = (uint64_t)uc->uc_mcontext.gregs[REG_RIP];
        fault.sp = (uint64_t)uc->uc_mcontext.gregs[REG_RSP];
        fault.fp = (uint64_t)uc->uc_mcontext.gregs[REG_RBP];
    }
    if (sig == SIGSEGV && uc && info && (info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR)) {
        uint64_t err = (uint64_t)uc->uc_mcontext.gregs[REG_ERR];
        // Bit 0x10 marks an instruction fetch and bit 0x2 a write, tested in that order; neither
        // set means a read.
        fault.access = (err & 0x10) ? 2 : (err & 0x2) ? 1 : 0;
    }
#else
    (void)uc;
#endif
    // si_code above 0: the processor raised it, and si_addr is the faulting address. Otherwise a
    // process sent it (kill, tgkill, sigqueue): si_addr then overlays the sender's process id.
    fault.code = info ? info->si_code : 0;
    // Without siginfo the signal counts as sent, so si_addr is never read then.
    fault.sent = !info || info->si_code <= 0;
    if (fault.sent) {
        // A sent signal carries no page-fault error code, so any access decoded above is dropped.
        fault.access = -1;
        fault.sender_pid = info ? (int32_t)info->si_pid : 0;
    } else if (sig == SIGSEGV || sig == SIGBUS) {
        fault.has_fault_addr = true;
        fault.fault_addr = (uint64_t)(uintptr_t)info->si_addr;
    }
    platform_context_from_signal(context, &fault.context);
    if (s_fault_handler)
        s_fault_handler(&fault);
    // The default action must be back before raising, or the repeated signal would enter on_fault
    // again.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Delivered once the handler returns (the signal is blocked inside it); a fault also repeats itself.
    raise(sig);
}

void on_abort(int sig, siginfo_t *, void *context)
{
    PlatformCpuContext interrupted;
    platform_context_from_signal(context, &interrupted);
    if (s_abort_handler)
        s_abort_handler(sig, &interrupted);
    // 128 plus the signal number, the shell's convention for death by a signal: SIGABRT (6) gives
    // 134. Reached only when the handler returns.
    platform_exit_now(128 + sig);
}

}  // namespace

void platform_os_facts(PlatformOsFacts *out)
{
    // Zeroing first means any fact whose call fails below reads as 0 or an empty string.
    std::memset(out, 0, sizeof(*out));
    copy_text(out->platform, sizeof(out->platform), "linux");
    unsigned parts[3] = {0, 0, 0};
    struct utsname name;
    if (uname(&name) == 0) {
        const char *p = name.release;
        // Reads up to three dotted numbers and stops at the first non-digit: "6.8.0-45-generic"
        // gives 6.8.0, and "5.15" breaks at its end with the third part left 0, giving 5.15.0.
        for (int i = 0; i < 3 && *p >= '0' && *p <= '9'; i++) {
            unsigned v = 0;
            while (*p >= '0' && *p <= '9')
                v = v * 10 + (unsigned)(*p++ - '0');
            parts[i] = v;
            if (*p != '.')
                break;
            p++;
        }
    }
    std::snprintf(out->version, sizeof(out->version), "%u.%u.%u", parts[0], parts[1], parts[2]);
#if defined(__x86_64__)
    out->arch = 62;  // EM_X86_64
#elif defined(__aarch64__)
    out->arch = 183;  // EM_AARCH64
#else
    out->arch = 0;
#endif
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    out->cpus = cpus > 0 ? (uint32_t)cpus : 0;
    cpu_brand(out->cpu_brand, sizeof(out->cpu_brand));
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
        // mem_unit scales the counts, and 0 is treated as 1: totalram 4194304 with unit 4096 is 16
        // GiB, 16384 after the shift by 20.
        uint64_t unit = info.mem_unit ? info.mem_unit : 1;
        out->ram_total_mb = ((uint64_t)info.totalram * unit) >> 20;
        // A fallback estimate, replaced below whenever /proc/meminfo has a MemAvailable line.
        out->ram_avail_mb = (((uint64_t)info.freeram + (uint64_t)info.bufferram) * unit) >> 20;
    }
    // The kernel's own estimate of memory available to new programs (it counts reclaimable caches).
    if (FILE *meminfo = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof(line), meminfo))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                // The line is in KiB, so shifting by 10 gives MiB.
                out->ram_avail_mb = kib >> 10;
                break;
            }
        std::fclose(meminfo);
    }
}

void platform_sdl_facts(PlatformSdlFacts *out)
{
    std::memset(out, 0, sizeof(*out));
    out->compiled[0] = SDL_MAJOR_VERSION;
    out->compiled[1] = SDL_MINOR_VERSION;
    out->compiled[2] = SDL_MICRO_VERSION;
    int v = SDL_GetVersion();
    // SDL packs its version as major*1000000 + minor*1000 + micro: 3002010 gives 3, 2, 10.
    out->linked[0] = (uint32_t)(v / 1000000);
    out->linked[1] = (uint32_t)((v / 1000) % 1000);
    out->linked[2] = (uint32_t)(v % 1000);
    // Asking for a driver of a subsystem that is not running only records an SDL error text.
    const char *video = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    const char *audio = SDL_WasInit(SDL_INIT_AUDIO) ? SDL_GetCurrentAudioDriver() : nullptr;
    copy_text(out->video_driver, sizeof(out->video_driver), video ? video : "(none)");
    copy_text(out->audio_driver, sizeof(out->audio_driver), audio ? audio : "(none)");
}

uint32_t platform_image_timestamp()
{
    return 0;
}

uint32_t platform_modules(PlatformModule *out, uint32_t capacity)
{
    // Without a buffer the loader's list is not walked at all.
    if (!out || capacity == 0)
        return 0;
    ModuleWalk walk = {out, capacity, 0};
    dl_iterate_phdr(module_callback, &walk);
    return walk.count;
}

int32_t platform_thread_id()
{
    return (int32_t)syscall(SYS_gettid);
}

int32_t platform_thread_ids(int32_t *out, int32_t capacity)
{
    // Only a failed open gives -1; a read error later just ends the listing with what was found.
    int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int32_t count = 0;
    alignas(8) char buf[4096];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof(buf));
        // getdents64 returns the byte count of whole records, 0 at the directory's end and
        // negative on error; both of the latter end the loop.
        if (n <= 0)
            break;
        for (long pos = 0; pos < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            uint16_t reclen;
            std::memcpy(&reclen, buf + pos + 16, 2);
            const char *name = buf + pos + 19;
            // The "." and ".." entries start with a dot and are skipped; once count reaches
            // capacity further ids are dropped, but the directory is still read to its end.
            if (name[0] >= '0' && name[0] <= '9' && count < capacity) {
                int32_t tid = 0;
                for (const char *p = name; *p >= '0' && *p <= '9'; p++)
                    tid = tid * 10 + (*p - '0');
                out[count++] = tid;
            }
            // A zero record length would never advance, so it ends the pass over this buffer
            // instead.
            pos += reclen ? reclen : n;
        }
    }
    close(fd);
    return count;
}

void platform_thread_name(int32_t tid, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = 0;
    char path[64] = "/proc/self/task/";
    size_t len = std::strlen(path);
    char digits[16];
    int nd = 0;
    // A negative tid becomes 0. Digits come out lowest first and are copied back reversed: 1234
    // yields "/proc/self/task/1234/comm".
    uint32_t v = (uint32_t)(tid < 0 ? 0 : tid);
    do {
        digits[nd++] = (char)('0' + v % 10);
        v /= 10;
    } while (v && nd < 15);
    while (nd > 0)
        path[len++] = digits[--nd];
    // Six bytes copy "/comm" and its terminator.
    std::memcpy(path + len, "/comm", 6);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Reading at most size - 1 bytes leaves room for the terminator; the trailing newline of the
    // kernel's text is stripped by the loop below.
    long n = (long)read(fd, out, size - 1);
    close(fd);
    if (n < 0)
        n = 0;
    out[n] = 0;
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == 0))
        out[--n] = 0;
}

bool platform_read_memory(uint64_t address, void *out, size_t size)
{
    struct iovec local = {out, size};
    struct iovec remote = {(void *)(uintptr_t)address, size};
    // Reading the own process through process_vm_readv turns an unmapped address into an error
    // return instead of a fault; a partial copy also counts as failure.
    long n = syscall(SYS_process_vm_readv, (long)getpid(), &local, 1ul, &remote, 1ul, 0ul);
    return n == (long)size;
}

bool platform_write_all(int fd, const void *data, size_t size)
{
    const char *p = (const char *)data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is failure too, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

// fchown's and fchmod's failures are not reported: the file is written either way.
void platform_own_crash_file(int fd, const char *folder, const char *replaced)
{
    // Only a process running as root changes anything; fd below 0 means no file was created.
    if (fd < 0 || geteuid() != 0)
        return;
    struct stat st;
    // lstat does not follow a link, so only a regular file under the name itself lends its owner.
    if (replaced && lstat(replaced, &st) == 0 && S_ISREG(st.st_mode)) {
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
        // bits of st_mode.
        if (fchown(fd, st.st_uid, st.st_gid) != 0 || fchmod(fd, st.st_mode & 07777) != 0) {
        }
        return;
    }
    // A folder owned by root leaves the file as it is.
    if (folder && stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid != 0 &&
        fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
}

int64_t platform_utc_now()
{
    struct timespec ts;
    // -1 marks a failed clock; fractions of a second are dropped.
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    return (int64_t)ts.tv_sec;
}

void platform_utc_from_seconds(int64_t seconds, PlatformUtc *out)
{
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder, moved
    // into the previous day: -1 becomes day -1 at 23:59:59.
    int64_t days = seconds / 86400;
    int64_t rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    out->hour = (int)(rem / 3600);
    out->minute = (int)(rem % 3600 / 60);
    out->second = (int)(rem % 60);
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    int64_t z = days + 719468;
    // Traced for day -1: z 719467, era 4, doe 135079, yoe 369, doy 305, mp 9, giving day 31, month
    // 12, year 369 + 1600 = 1969, with nothing added since the month is after February.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    out->day = (int)(doy - (153 * mp + 2) / 5 + 1);
    out->month = (int)(mp < 10 ? mp + 3 : mp - 9);
    out->year = (int)(yoe + era * 400 + (out->month <= 2 ? 1 : 0));
}

void platform_install_fault_handlers(PlatformFaultHandler handler)
{
    s_fault_handler = handler;
    stack_t alt = {};
    alt.ss_sp = s_alt_stack;
    alt.ss_size = sizeof(s_alt_stack);
    // The alternate stack belongs to the calling thread only; a thread without one runs the
    // handler on its own stack.
    sigaltstack(&alt, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = on_fault;
    // SA_ONSTACK moves on_fault onto s_alt_stack; the empty mask blocks nothing beyond the signal
    // being handled.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        sigaction(sig, &action, nullptr);
    platform_stack_walk_install();
}

void platform_install_abort_handler(PlatformAbortHandler handler)
{
    s_abort_handler = handler;
    struct sigaction action = {};
    action.sa_sigaction = on_abort;
    // SA_ONSTACK uses the thread's alternate stack only when one was registered, as
    // platform_install_fault_handlers does.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
}

void platform_exit_now(int status)
{
    // _exit skips atexit handlers and does not flush stdio buffers.
    _exit(status);
}
