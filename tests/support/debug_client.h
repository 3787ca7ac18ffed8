// A client of the debug server for tests: connects to 127.0.0.1, sends raw bytes or command lines and
// reads reply lines with a time limit. Every reply line is parsed strictly as one JSON object; watchpoint
// pushes ({"watchpoint":...}) that may arrive between replies are skipped by request() and reply().
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

// A loopback port that was free a moment ago (bound to port 0, then released).
inline uint16_t free_loopback_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, (const sockaddr *)&addr, sizeof(addr)) == 0) {
        socklen_t length = sizeof(addr);
        if (getsockname(fd, (sockaddr *)&addr, &length) == 0)
            port = ntohs(addr.sin_port);
    }
    if (fd >= 0)
        close(fd);
    return port;
}

class DebugClient {
public:
    DebugClient() = default;
    DebugClient(const DebugClient &) = delete;
    DebugClient &operator=(const DebugClient &) = delete;
    ~DebugClient() { disconnect(); }

    // Connects, retrying for up to timeout_ms while nothing listens yet.
    bool connect_to(uint16_t port, int timeout_ms = 10000)
    {
        disconnect();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr = {};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd_ >= 0 && ::connect(fd_, (const sockaddr *)&addr, sizeof(addr)) == 0)
                return true;
            disconnect();
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void disconnect()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        closed_ = false;
        buffer_.clear();
    }

    bool connected() const { return fd_ >= 0; }

    bool send_raw(const std::string &bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += (size_t)n;
        }
        return true;
    }

    // One raw line (without its "\n"); nullopt when none arrived within timeout_ms or the peer closed.
    std::optional<std::string> read_line(int timeout_ms = 20000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return line;
            }
            if (!fill(deadline))
                return std::nullopt;
        }
    }

    // True when the server closed the connection within timeout_ms, every byte it sent before counted
    // into *received.
    bool wait_closed(int timeout_ms = 10000, std::string *received = nullptr)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (fill(deadline)) {
        }
        if (received)
            *received = buffer_;
        return closed_;
    }

    // True when no byte arrives within ms (the connection stays open and silent).
    bool silent_for(int ms)
    {
        size_t before = buffer_.size();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (fill(deadline)) {
        }
        return buffer_.size() == before && !closed_;
    }

    // The next reply line parsed as a JSON object, watchpoint pushes skipped. A line that is not one
    // valid JSON object fails the calling test (parse_error is set) and gives a null value.
    nlohmann::json reply(int timeout_ms = 20000)
    {
        for (;;) {
            std::optional<std::string> line = read_line(timeout_ms);
            if (!line) {
                parse_error = "no reply line";
                return nullptr;
            }
            last_line = *line;
            nlohmann::json value = nlohmann::json::parse(*line, nullptr, false);
            if (value.is_discarded() || !value.is_object()) {
                parse_error = "not one JSON object: " + line->substr(0, 200);
                return nullptr;
            }
            if (value.size() == 1 && value.contains("watchpoint"))
                continue;
            parse_error.clear();
            return value;
        }
    }

    // Sends one command line and returns its parsed reply.
    nlohmann::json request(const std::string &line, int timeout_ms = 20000)
    {
        if (!send_raw(line + "\n")) {
            parse_error = "send failed";
            return nullptr;
        }
        return reply(timeout_ms);
    }

    std::string parse_error;
    std::string last_line;

private:
    // Reads what is available until deadline; false once the deadline passed or the peer closed.
    bool fill(std::chrono::steady_clock::time_point deadline)
    {
        if (fd_ < 0 || closed_)
            return false;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        int wait = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd p = {fd_, POLLIN, 0};
        int ready = poll(&p, 1, wait > 0 ? wait : 1);
        if (ready <= 0)
            return ready < 0 && errno == EINTR;
        char chunk[65536];
        ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, (size_t)n);
        return true;
    }

    int fd_ = -1;
    bool closed_ = false;
    std::string buffer_;
};

}  // namespace testsupport
