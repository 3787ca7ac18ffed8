// Debug server transport and lifecycle: the loopback listener (127.0.0.1 only), the server thread's pass
// (accept, first-line check of a new connection, takeover, non-blocking receive, line framing, then a
// wait in poll() on the sockets and a wake-up pipe), the reply primitives, the argument readers, the safe-access hold, the park words that the
// host loop and the frame hook read, and the once-only lock.
// Threading: the server thread owns the sockets and runs every handler; the emulation thread reads the
// park and request words (atomics) and grants holds at its safe points; the lifecycle runs on the main
// thread. The frame hook's park checks live here; its captures and history steps, and the PPU hooks, are
// in debug_capture.cpp and frame_history.cpp; the execution and bus-write hooks in exec_trace.cpp and
// write_trace.cpp.
#include "diagnostics/debug_server.h"

#include "diagnostics/debug_capture.h"
#include "diagnostics/debug_ring.h"
#include "diagnostics/debug_server_internal.h"
#include "diagnostics/frame_history.h"
#include "diagnostics/exec_trace.h"
#include "diagnostics/rdb_watch.h"
#include "diagnostics/write_trace.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

FramedumpCallback g_framedump_callback = nullptr;
DebugRunControl g_dbg_run;

namespace {

enum : uint32_t {
    kRecvBufferSize = 4096,
    kRecvHeldMax = kRecvBufferSize - 1,  // bytes buffered at most; one more for the terminating zero
    kSendWaitsMax = 1000,                // consecutive 1 ms waits of a reply that makes no progress
    kParkSleepMs = 10,
    kHoldTimeoutMs = 5000,
    kFmtBufferSize = 8192,
    kHexPieceSize = 4096,
    kHexPieceSend = 4000,
};

struct Connection {
    int fd = -1;
    uint32_t len = 0;
    char buf[kRecvBufferSize];
};

struct DebugServer {
    int listen_fd = -1;
    std::atomic<int> wake_fds[2] = {-1, -1};  // a byte in [1] ends the server thread's wait
    Connection client;   // the connection commands come from
    Connection pending;  // a new connection whose first line is not known yet
    std::thread thread;
    std::atomic<int32_t> shutdown{0};
    std::atomic<int32_t> ready{0};
    std::atomic<uint8_t *> ram{nullptr};
    std::atomic<uint32_t> ram_size{0};
    std::atomic<DebugGameCommandHandler> game_handler{nullptr};
    DebugQuitProbe quit_probe = nullptr;  // emulation (main) thread only
    bool quitting = false;                // a quit came while held: park points hold no more
    uint64_t send_calls = 0;

    // The hold: the server thread asks, the emulation thread grants it at a safe point and stays there
    // until the server releases it. The same condition variable wakes park points. Each request has its
    // own number and is granted by number: a request made before the emulation thread woke from the
    // previous hold is not answered by that stale grant, but at the next safe point it reaches, after it
    // has seen the pause word the server may have cleared in between (a continue must not be answered
    // from inside the park it ended).
    std::mutex hold_mutex;
    std::condition_variable hold_cv;
    std::atomic<int32_t> hold_requested{0};
    uint64_t hold_request_number = 0;  // under hold_mutex
    uint64_t hold_granted_number = 0;  // under hold_mutex: the request the emulation thread serves now, or 0
    int32_t hold_depth = 0;     // server thread only: nested DbgHold scopes
    // A reply made while the emulation thread is held is kept here and sent once the hold ends, so a
    // client that reads slowly (or not at all) never keeps the game waiting. Server thread only.
    std::string held_reply;
    uint64_t sends_while_held = 0;

    // The server's lock, created once on first use (0 none, 1 being created, 2 ready).
    std::atomic<int32_t> lock_state{0};
    alignas(std::mutex) unsigned char lock_storage[sizeof(std::mutex)];
};

DebugServer g;

void close_connection(Connection *c)
{
    if (c->fd >= 0)
        close(c->fd);
    c->fd = -1;
    c->len = 0;
    c->buf[0] = 0;
}

void drop_client()
{
    close_connection(&g.client);
}

void sleep_ms(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void send_held_reply();

// ---- Accept and the first line of a new connection ----

// A browser or any other HTTP client reaching the port: a request line ("GET /...", any upper-case
// method word, a space and "/") or a Host header. Such a connection never runs a command.
bool looks_like_http(const char *line, size_t length)
{
    size_t i = 0;
    while (i < length && line[i] >= 'A' && line[i] <= 'Z')
        i++;
    if (i > 0 && i + 1 < length && line[i] == ' ' && line[i + 1] == '/')
        return true;
    return length >= 5 && strncasecmp(line, "host:", 5) == 0;
}

void accept_connections()
{
    if (g.listen_fd < 0)
        return;
    for (;;) {
        int fd = accept4(g.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Replies go out in several small sends: without this each would wait for the peer's ACK.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // Only the newest unidentified connection waits for its first line.
        close_connection(&g.pending);
        g.pending.fd = fd;
    }
}

// Reads what the connection sent into its buffer. False when it is gone (peer closed or a real error).
bool receive_into(Connection *c, bool *got_data)
{
    *got_data = false;
    size_t room = kRecvHeldMax - c->len;
    if (room == 0)
        return true;
    ssize_t n = recv(c->fd, c->buf + c->len, room, 0);
    if (n > 0) {
        c->len += (uint32_t)n;
        c->buf[c->len] = 0;
        *got_data = true;
        return true;
    }
    if (n == 0)
        return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ETIMEDOUT;
}

void process_client_lines();

void promote_pending()
{
    if (g.client.fd >= 0) {
        std::fprintf(stderr, "[debug_server] New client; dropping previous\n");
        drop_client();
    }
    g.client.fd = g.pending.fd;
    g.client.len = g.pending.len;
    std::memcpy(g.client.buf, g.pending.buf, g.pending.len + 1);
    g.pending.fd = -1;
    g.pending.len = 0;
    std::fprintf(stderr, "[debug_server] Client connected\n");
}

void serve_pending()
{
    bool got = false;
    if (!receive_into(&g.pending, &got)) {
        close_connection(&g.pending);
        return;
    }
    const char *lf = (const char *)std::memchr(g.pending.buf, '\n', g.pending.len);
    if (!lf) {
        if (g.pending.len >= kRecvHeldMax) {
            std::fprintf(stderr, "[debug_server] Oversized command line; closing client\n");
            close_connection(&g.pending);
        }
        return;
    }
    if (looks_like_http(g.pending.buf, (size_t)(lf - g.pending.buf))) {
        std::fprintf(stderr, "[debug_server] HTTP request on the debug port; connection closed\n");
        close_connection(&g.pending);
        return;
    }
    promote_pending();
    process_client_lines();
}

// ---- Receive and framing of the current client ----

void process_client_lines()
{
    Connection *c = &g.client;
    while (c->fd >= 0) {
        char *lf = (char *)std::memchr(c->buf, '\n', c->len);
        if (!lf)
            break;
        *lf = 0;
        size_t length = (size_t)(lf - c->buf);
        // Trailing line ends and blanks go; the first character always stays.
        while (length > 1 && (c->buf[length - 1] == '\n' || c->buf[length - 1] == '\r' || c->buf[length - 1] == ' '))
            c->buf[--length] = 0;
        debug_server_dispatch(c->buf);
        if (c->fd < 0)
            return;  // dropped while answering: its buffer is already empty
        size_t consumed = (size_t)(lf - c->buf) + 1;
        std::memmove(c->buf, c->buf + consumed, c->len - consumed);
        c->len -= (uint32_t)consumed;
        c->buf[c->len] = 0;
    }
}

void serve_client_pass()
{
    size_t room = kRecvHeldMax - g.client.len;
    ssize_t n = room ? recv(g.client.fd, g.client.buf + g.client.len, room, 0) : -1;
    if (n == 0) {
        std::fprintf(stderr, "[debug_server] Client disconnected\n");
        drop_client();
        return;
    }
    if (n < 0) {
        if (room != 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ETIMEDOUT)
            drop_client();
        return;
    }
    g.client.len += (uint32_t)n;
    g.client.buf[g.client.len] = 0;
    process_client_lines();
    if (g.client.fd >= 0 && g.client.len >= kRecvHeldMax) {
        std::fprintf(stderr, "[debug_server] Oversized command line; closing client\n");
        drop_client();
    }
}

void drain_wake_pipe()
{
    char bytes[64];
    while (g.wake_fds[0] >= 0 && read(g.wake_fds[0], bytes, sizeof(bytes)) > 0) {
    }
}

// Sleeps until a socket has something (a connection to accept, bytes or a close to read) or the pipe is
// written: with nobody connected the thread costs nothing.
void wait_for_sockets()
{
    pollfd fds[4];
    nfds_t n = 0;
    for (int fd : {g.listen_fd, g.pending.fd, g.client.fd, g.wake_fds[0].load()}) {
        if (fd >= 0)
            fds[n++] = {fd, POLLIN, 0};
    }
    if (poll(fds, n, -1) > 0)
        drain_wake_pipe();
}

void server_main()
{
    while (!g.shutdown.load()) {
        accept_connections();
        if (g.pending.fd >= 0)
            serve_pending();
        if (g.client.fd >= 0)
            serve_client_pass();
        // Changes the emulation thread saw on the polled watchpoints go to the client between replies.
        watchpoint_send_pushes(send_line);
        if (!g.shutdown.load())
            wait_for_sockets();
    }
}


// ---- The once-only lock ----

std::mutex *server_lock()
{
    int32_t expected = 0;
    if (g.lock_state.compare_exchange_strong(expected, 1)) {
        new (g.lock_storage) std::mutex();
        g.lock_state.store(2);
    } else {
        while (g.lock_state.load() != 2)
            std::this_thread::yield();
    }
    return std::launder(reinterpret_cast<std::mutex *>(g.lock_storage));
}

void delete_server_lock()
{
    int32_t expected = 2;
    if (g.lock_state.compare_exchange_strong(expected, 1)) {
        std::launder(reinterpret_cast<std::mutex *>(g.lock_storage))->~mutex();
        g.lock_state.store(0);
    }
}

void reset_run_control()
{
    g_dbg_run.paused = 0;
    g_dbg_run.step_remaining = 0;
    g_dbg_run.run_to_frame_target = -1;
    g_dbg_run.pending_loadstate = -1;
    g_dbg_run.pending_savestate = -1;
    g_dbg_run.controller_inputs = 0;
    g_dbg_run.controller_active = 0;
}

void exit_handler()
{
    debug_server_shutdown();
}

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

// ---- Lifecycle ----

int debug_server_init(int32_t port)
{
    debug_server_shutdown();
    static bool s_exit_handler_installed = false;
    if (!s_exit_handler_installed) {
        // Registered after everything that ran before the server: it runs before those exit handlers.
        std::atexit(exit_handler);
        s_exit_handler_installed = true;
    }
    if (port < 1 || port > 65535)
        return -1;
    g.quitting = false;
    server_lock();
    g.shutdown = 0;
    reset_run_control();

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (const sockaddr *)&addr, sizeof(addr)) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        std::fprintf(stderr, "[debug_server] ioctlsocket(FIONBIO) failed: %d\n", errno);
    g.listen_fd = fd;
    // The pipe lives as long as the process: a late wake-up from another thread never meets a closed
    // (or reused) descriptor.
    int pipe_fds[2];
    if (g.wake_fds[0] < 0 && pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        g.wake_fds[0] = pipe_fds[0];
        g.wake_fds[1] = pipe_fds[1];
    }
    if (g.wake_fds[0] < 0) {
        close(g.listen_fd);
        g.listen_fd = -1;
        return -1;
    }
    // Every work-RAM write, every block and (sized by CORVANE_VRAM_RING_ENTRIES) every VRAM write are
    // recorded from here on.
    write_trace_server_init();
    exec_trace_init();
    debug_capture_init();
    frame_history_init();
    g_block_trace.enabled.store(1);
    std::fprintf(stderr,
                 "[debug_server] rings of a default run: %llu MB of the %llu MB budget; a client's arming "
                 "commands give them their full sizes, within %llu MB\n",
                 (unsigned long long)(debug_ring_budget_used() >> 20),
                 (unsigned long long)(kDebugRingBudgetBytes >> 20),
                 (unsigned long long)(kDebugRingArmedBudgetBytes >> 20));
    try {
        g.thread = std::thread(server_main);
    } catch (...) {
        std::fprintf(stderr, "[debug_server] Failed to create network thread\n");
        close(g.listen_fd);
        g.listen_fd = -1;
        return -1;
    }
    std::fprintf(stderr, "[debug_server] Listening on port %d (threaded)\n", port);
    g.ready = 1;
    return 0;
}

void debug_server_shutdown()
{
    g.ready = 0;
    {
        std::lock_guard<std::mutex> lock(g.hold_mutex);
        g.shutdown = 1;
        g.hold_requested = 0;
        g.hold_cv.notify_all();
    }
    dbg_wake_server();
    if (g.thread.joinable()) {
        if (g.thread.get_id() == std::this_thread::get_id())
            g.thread.detach();
        else
            g.thread.join();
    }
    close_connection(&g.client);
    close_connection(&g.pending);
    if (g.listen_fd >= 0)
        close(g.listen_fd);
    g.listen_fd = -1;
    g.hold_depth = 0;
    // Nobody could release a guest held by a breakpoint, a block step or a watch of a stopped server.
    g_break.count = 0;
    g_break.armed = 0;
    g_break.step_pending = 0;
    rdb_watch_reset();
    reset_run_control();
    delete_server_lock();
}

void debug_server_set_ram(uint8_t *ram, uint32_t size)
{
    g.ram = ram;
    g.ram_size = ram ? size : 0;
}

void debug_server_start_paused()
{
    // Nobody could release a guest held by a server that is not running.
    if (!g.ready.load())
        return;
    g_dbg_run.paused = 1;
}

void debug_server_safe_point()
{
    // The sampled memory traces and the polled watchpoints are read here, on the emulation thread,
    // between its writes.
    write_trace_sample_memory();
    watchpoint_sample();
    debug_capture_serve_requests();
    if (!g.hold_requested.load(std::memory_order_acquire))
        return;
    std::unique_lock<std::mutex> lock(g.hold_mutex);
    if (!g.hold_requested.load())
        return;
    uint64_t number = g.hold_request_number;
    g.hold_granted_number = number;
    g.hold_cv.notify_all();
    g.hold_cv.wait(lock, [number] { return !g.hold_requested.load() || g.hold_request_number != number; });
    g.hold_granted_number = 0;
}

void debug_server_set_quit_probe(DebugQuitProbe probe)
{
    g.quit_probe = probe;
}

// True once the host reported a pending quit while the guest was held.
static bool quit_requested()
{
    if (g.quitting)
        return true;
    if (!g.quit_probe || !g.quit_probe())
        return false;
    g.quitting = true;
    std::fprintf(stderr, "[debug_server] quit requested while the guest is held; it is no longer held\n");
    return true;
}

void debug_server_wait_if_paused()
{
    debug_server_safe_point();
    while (g_dbg_run.paused.load() && g.ready.load() && !quit_requested()) {
        debug_server_safe_point();
        std::unique_lock<std::mutex> lock(g.hold_mutex);
        g.hold_cv.wait_for(lock, std::chrono::milliseconds(kParkSleepMs), [] {
            return g.hold_requested.load() || !g_dbg_run.paused.load() || !g.ready.load();
        });
    }
}

int debug_server_consume_loadstate()
{
    return g_dbg_run.pending_loadstate.exchange(-1);
}

int debug_server_consume_savestate()
{
    return g_dbg_run.pending_savestate.exchange(-1);
}

uint32_t debug_server_get_controller_inputs()
{
    return g_dbg_run.controller_inputs.load();
}

uint32_t debug_server_get_controller_active_mask()
{
    return (g_dbg_run.controller_active.load() & 3u) << 30;
}

void debug_server_poll() {}

void debug_server_set_game_command_handler(DebugGameCommandHandler handler)
{
    g.game_handler = handler;
}

void debug_server_record_frame(uint64_t frame)
{
    if (!g.ready.load())
        return;
    int32_t remaining = g_dbg_run.step_remaining.load();
    if (remaining > 0) {
        g_dbg_run.step_remaining.store(remaining - 1);
        if (remaining == 1)
            g_dbg_run.paused = 1;
    }
    int32_t target = g_dbg_run.run_to_frame_target.load();
    if (target >= 0 && (int64_t)frame >= (int64_t)target) {
        g_dbg_run.run_to_frame_target = -1;
        g_dbg_run.paused = 1;
    }
    debug_capture_raw_frame(frame);
    frame_history_range_capture(frame);
    frame_history_append(frame);
}

// ---- Safe access ----

bool dbg_hold_acquire()
{
    if (g.hold_depth > 0) {
        g.hold_depth += 1;
        return true;
    }
    std::unique_lock<std::mutex> lock(g.hold_mutex);
    if (g.shutdown.load())
        return false;
    uint64_t number = ++g.hold_request_number;
    g.hold_requested = 1;
    g.hold_cv.notify_all();
    g.hold_cv.wait_for(lock, std::chrono::milliseconds(kHoldTimeoutMs),
                       [number] { return g.hold_granted_number == number || g.shutdown.load(); });
    if (g.hold_granted_number != number || g.shutdown.load()) {
        g.hold_requested = 0;
        g.hold_cv.notify_all();
        return false;
    }
    g.hold_depth = 1;
    return true;
}

void dbg_hold_release()
{
    if (g.hold_depth <= 0)
        return;
    if (--g.hold_depth > 0)
        return;
    {
        std::lock_guard<std::mutex> lock(g.hold_mutex);
        g.hold_requested = 0;
        g.hold_cv.notify_all();
    }
    send_held_reply();
}

void dbg_reply_hold_failed(const char *command)
{
    std::string escaped;
    send_fmt("{\"error\":\"the emulation thread reached no safe point within 5 s\",\"cmd\":\"%s\"}",
             dbg_json_escape(command, escaped));
}

void dbg_wake_server()
{
    // The byte carries nothing; when the pipe is full a wake-up is already waiting.
    int fd = g.wake_fds[1];
    if (fd >= 0) {
        ssize_t written = write(fd, "w", 1);
        (void)written;
    }
}

void dbg_wake_park_points()
{
    std::lock_guard<std::mutex> lock(g.hold_mutex);
    g.hold_cv.notify_all();
}

bool dbg_shutting_down()
{
    return g.shutdown.load() != 0;
}

bool dbg_refuse_frame_wait_while_held(const char *frames)
{
    if (!g_dbg_run.paused.load())
        return false;
    std::string escaped;
    send_fmt("{\"error\":\"%s cannot come while the guest is held; release it first (continue, step or "
             "run_to_frame)\",\"held\":true}",
             dbg_json_escape(frames, escaped));
    return true;
}

void dbg_lock()
{
    server_lock()->lock();
}

bool dbg_try_lock()
{
    return server_lock()->try_lock();
}

void dbg_unlock()
{
    server_lock()->unlock();
}

uint8_t *dbg_ram()
{
    return g.ram.load();
}

uint32_t dbg_ram_size()
{
    return g.ram_size.load();
}

DebugGameCommandHandler dbg_game_command_handler()
{
    return g.game_handler.load();
}

// ---- Reply primitives ----

namespace {

// Sends every byte or drops the client; waits at most kSendWaitsMax ms for a full socket to drain.
int send_now(const char *p, long long length)
{
    if (g.hold_depth > 0)
        g.sends_while_held += 1;
    g.send_calls += 1;
    long long sent = 0;
    uint32_t waits = 0;
    while (sent < length) {
        ssize_t n = send(g.client.fd, p + sent, (size_t)(length - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            waits = 0;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (++waits > kSendWaitsMax || g.shutdown.load()) {
                std::fprintf(stderr, "[debug_server] send timed out after WSAEWOULDBLOCK\n");
                drop_client();
                return 0;
            }
            sleep_ms(1);
            continue;
        }
        std::fprintf(stderr, "[debug_server] send failed: %d\n", errno);
        drop_client();
        return 0;
    }
    return 1;
}

// Sends what replies made under the hold left behind (the hold has ended).
void send_held_reply()
{
    if (g.held_reply.empty())
        return;
    if (g.client.fd >= 0)
        send_now(g.held_reply.data(), (long long)g.held_reply.size());
    g.held_reply.clear();
}

}  // namespace

int send_all_bounded(const void *bytes, long long length)
{
    if (g.client.fd < 0)
        return 0;
    if (length <= 0)
        return 1;
    if (g.hold_depth > 0) {
        g.held_reply.append((const char *)bytes, (size_t)length);
        return 1;
    }
    return send_now((const char *)bytes, length);
}

int send_fmt(const char *format, ...)
{
    static char s_buffer[kFmtBufferSize];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(s_buffer, sizeof(s_buffer) - 1, format, args);
    va_end(args);
    int ok = 0;
    if (length >= 0 && (size_t)length < sizeof(s_buffer) - 1) {
        s_buffer[length] = '\n';
        ok = send_all_bounded(s_buffer, length + 1);
    } else if (length >= 0) {
        // A long reply goes out whole rather than cut in the middle of its object.
        static std::string s_long;
        s_long.resize((size_t)length + 1);
        std::vsnprintf(s_long.data(), (size_t)length + 1, format, again);
        s_long[(size_t)length] = '\n';
        ok = send_all_bounded(s_long.data(), length + 1);
    }
    va_end(again);
    return ok;
}

void send_line(const char *text)
{
    if (g.client.fd < 0 || !text)
        return;
    if (send_all_bounded(text, (long long)std::strlen(text)))
        send_all_bounded("\n", 1);
}

int send_hex_blob(const uint8_t *bytes, size_t count)
{
    static char s_piece[kHexPieceSize];
    size_t used = 0;
    for (size_t i = 0; i < count; i++) {
        s_piece[used++] = kHexDigits[bytes[i] >> 4];
        s_piece[used++] = kHexDigits[bytes[i] & 15];
        if (used >= kHexPieceSend || i + 1 == count) {
            if (!send_all_bounded(s_piece, (long long)used))
                return 0;
            used = 0;
        }
    }
    return 1;
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes), or 0 when it is not one.
static size_t utf8_sequence_length(const unsigned char *p, size_t n)
{
    unsigned char c = p[0];
    size_t length = 0;
    uint32_t min = 0, code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        min = 0x80;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        min = 0x800;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        min = 0x10000;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (length > n)
        return 0;
    for (size_t i = 1; i < length; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

const char *dbg_json_escape(const char *text, size_t length, std::string &out)
{
    out.clear();
    const unsigned char *p = (const unsigned char *)(text ? text : "");
    if (!text)
        length = 0;
    for (size_t i = 0; i < length;) {
        unsigned char c = p[i];
        if (c == '\\' || c == '"') {
            out += '\\';
            out += (char)c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else if (c < 0x80) {
            out += (char)c;
        } else {
            size_t n = utf8_sequence_length(p + i, length - i);
            if (n == 0) {
                out += "\\u00";
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 15];
            } else {
                out.append((const char *)p + i, n);
                i += n;
                continue;
            }
        }
        i++;
    }
    return out.c_str();
}

void dbg_appendf(std::string &out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char piece[1024];
    int n = std::vsnprintf(piece, sizeof(piece), format, args);
    va_end(args);
    if (n > 0 && (size_t)n < sizeof(piece)) {
        out.append(piece, (size_t)n);
    } else if (n > 0) {
        size_t at = out.size();
        out.resize(at + (size_t)n + 1);
        std::vsnprintf(out.data() + at, (size_t)n + 1, format, again);
        out.resize(at + (size_t)n);
    }
    va_end(again);
}

const char *dbg_json_escape(const char *text, std::string &out)
{
    return dbg_json_escape(text, text ? std::strlen(text) : 0, out);
}

// ---- Argument readers ----

int dbg_kv(const char *args, const char *key, char *out)
{
    out[0] = 0;
    if (!args || !args[0] || !key)
        return 0;
    size_t key_length = std::strlen(key);
    const char *p = args;
    while (*p) {
        while (*p == ' ')
            p++;
        const char *token = p;
        while (*p && *p != ' ')
            p++;
        size_t token_length = (size_t)(p - token);
        if (token_length > key_length && std::strncmp(token, key, key_length) == 0 && token[key_length] == '=') {
            const char *value = token + key_length + 1;
            size_t value_length = (size_t)(p - value);
            if (value_length > kDbgKvValueMax)
                return -1;
            std::memcpy(out, value, value_length);
            out[value_length] = 0;
            return 1;
        }
    }
    return 0;
}

namespace {

// The override's button names in FrameInputWord bit order.
struct ControllerName {
    const char *name;
    uint32_t bit;
};
const ControllerName k_controller_names[] = {
    {"b", 0x001},  {"y", 0x002},    {"select", 0x004}, {"start", 0x008}, {"up", 0x010}, {"down", 0x020},
    {"left", 0x040}, {"right", 0x080}, {"a", 0x100},      {"x", 0x200},     {"l", 0x400},  {"r", 0x800},
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

int parse_controller_mask(const char *text, uint32_t *bits, char *error)
{
    error[0] = 0;
    *bits = 0;
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    if (length > kDbgMaskTextMax) {
        std::snprintf(error, kDbgMaskErrorSize, "controller mask longer than %u characters", (unsigned)kDbgMaskTextMax);
        return 0;
    }
    char lower[kDbgMaskTextMax + 1];
    for (size_t i = 0; i <= length; i++)
        lower[i] = (text[i] >= 'A' && text[i] <= 'Z') ? (char)(text[i] - 'A' + 'a') : text[i];
    static const char *const k_no_buttons[] = {"", "none", "release", "released", "off", "0"};
    for (const char *word : k_no_buttons) {
        if (std::strcmp(lower, word) == 0)
            return 1;
    }
    if (lower[0] == '0' && lower[1] == 'x') {
        // Only the low 12 bits count, so any number of digits is read without overflow.
        uint32_t value = 0;
        size_t digits = 0;
        for (const char *p = lower + 2; *p; p++, digits++) {
            int d = hex_digit(*p);
            if (d < 0) {
                digits = 0;
                break;
            }
            value = ((value << 4) | (uint32_t)d) & 0xFFFu;
        }
        if (digits == 0) {
            std::snprintf(error, kDbgMaskErrorSize, "bad hex controller mask '%s'", text);
            return 0;
        }
        *bits = value;
        return 1;
    }
    uint32_t result = 0;
    const char *p = lower;
    while (*p) {
        const char *start = p;
        while (*p && *p != ',' && *p != '|' && *p != '+')
            p++;
        const char *end = p;
        if (*p)
            p++;
        while (start < end && (*start == ' ' || *start == '\t'))
            start++;
        while (end > start && (end[-1] == ' ' || end[-1] == '\t'))
            end--;
        size_t name_length = (size_t)(end - start);
        if (name_length == 0)
            continue;
        uint32_t bit = 0;
        for (const ControllerName &row : k_controller_names) {
            if (std::strlen(row.name) == name_length && std::strncmp(row.name, start, name_length) == 0)
                bit = row.bit;
        }
        if (!bit) {
            std::snprintf(error, kDbgMaskErrorSize, "unknown controller button '%.*s'", (int)name_length, start);
            return 0;
        }
        result |= bit;
    }
    *bits = result;
    return 1;
}

int dbg_scan_int(const char *text, int32_t *value)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        text++;
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
        length--;
    if (length == 0)
        return 0;
    bool negative = false;
    size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == length)
        return -1;
    int64_t result = 0;
    for (; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        result = result * 10 + (text[i] - '0');
        if (result > (int64_t)INT32_MAX + 1)
            return -1;
    }
    if (negative)
        result = -result;
    if (result < INT32_MIN || result > INT32_MAX)
        return -1;
    *value = (int32_t)result;
    return 1;
}

// ---- For tests ----

int debug_server_listen_socket()
{
    return g.listen_fd;
}

uint64_t dbg_send_calls()
{
    return g.send_calls;
}

uint64_t dbg_sends_while_held()
{
    return g.sends_while_held;
}

void debug_server_attach_client_for_test(int fd)
{
    if (fd < 0) {
        g.client.fd = -1;
        g.client.len = 0;
        return;
    }
    g.client.fd = fd;
    g.client.len = 0;
}
