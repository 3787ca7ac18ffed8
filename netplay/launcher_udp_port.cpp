// UDP port probes (POSIX sockets) and endpoint texts.
#include "netplay/launcher_udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Process-wide flag set by the first zaz_net_startup call; exchange makes exactly one caller see
// it unset, even across threads.
std::atomic<bool> s_net_started{false};

// The bind test of every probe: an IPv4 UDP socket on 0.0.0.0:port, no address reuse, closed at once.
bool bind_test(uint32_t port)
{
    // Checked before the cast to uint16_t below, so 65536 cannot wrap to port 0, which would let
    // the system choose any free port and report success.
    if (port < 1 || port > 65535)
        return false;
    zaz_net_startup();
    // SOCK_CLOEXEC keeps the probe socket from passing to a child process started before the close
    // below.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The answer holds only for the moment of the probe: the socket is closed next, so another
    // socket may take the port before the caller binds it.
    const bool bound = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return bound;
}

}  // namespace

int32_t zaz_net_startup()
{
    // exchange returns the old value, so the first call returns 0 and every later one returns 1.
    return s_net_started.exchange(true) ? 1 : 0;
}

int32_t launcher_udp_port_available(uint32_t port)
{
    return bind_test(port) ? 1 : 0;
}

int32_t launcher_udp_find_free_port(int32_t start, int32_t count)
{
    // Out-of-range inputs fall back instead of failing: start 0 probes from 7777, and count 0
    // probes 32 ports.
    if (start < 1 || start > 65535)
        start = kLauncherDefaultPort;
    if (count < 1)
        count = 32;
    // Past 65535 a port number would wrap to 0, which the system answers with any free port.
    const int64_t last = std::min<int64_t>(int64_t{start} + count - 1, 65535);
    // Example: start 65530, count 32 gives last 65535, so only six ports are probed before -1 is
    // returned.
    for (int64_t port = start; port <= last; port++)
        if (bind_test(static_cast<uint32_t>(port)))
            return static_cast<int32_t>(port);
    return -1;
}

int32_t launcher_udp_prepare_guest_bind(char *buffer, size_t size)
{
    if (!buffer || size < 16)
        return -1;
    const int32_t port = launcher_udp_find_free_port(kLauncherGuestFirstPort, kLauncherGuestPortCount);
    if (port < 0)
        return -1;
    const int n = std::snprintf(buffer, size, "0.0.0.0:%d", port);
    // snprintf returns the full length it wanted, so n >= size means the text was cut short and
    // counts as failure.
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

int32_t launcher_port_text_value(const char *text)
{
    if (!text)
        return 0;
    // The last ':' is used, so "[::1]:7800" yields 7800 rather than failing on the earlier colons.
    const char *colon = std::strrchr(text, ':');
    const char *digits = colon ? colon + 1 : text;
    const size_t n = std::strlen(digits);
    // At most five digits keeps value at or below 99999, so the loop cannot overflow; "host:" with
    // nothing after the colon gives n 0 and returns 0.
    if (n < 1 || n > 5)
        return 0;
    int32_t value = 0;
    for (size_t i = 0; i < n; i++) {
        if (digits[i] < '0' || digits[i] > '9')
            return 0;
        value = value * 10 + (digits[i] - '0');
    }
    // "0" and "70000" both pass the digit loop but fall outside 1..65535 and return 0.
    return value >= 1 && value <= 65535 ? value : 0;
}

int32_t launcher_endpoint_port(const char *endpoint)
{
    // Unlike launcher_port_text_value, a text with no ':' is not read as a bare port: "8000" gives
    // 7777 here.
    if (!endpoint || !std::strchr(endpoint, ':'))
        return kLauncherDefaultPort;
    const int32_t port = launcher_port_text_value(endpoint);
    return port ? port : kLauncherDefaultPort;
}

int32_t launcher_endpoint_set_port(char *buffer, size_t size, int32_t port)
{
    if (!buffer || size < 4 || port < 1 || port > 65535)
        return -1;
    // strnlen stops at size, so a buffer with no terminator inside its size is still read only
    // within bounds.
    const size_t length = strnlen(buffer, size);
    size_t host_length = length;
    // Walks back from the end to find the last ':'; without one, host_length stays at the whole
    // text, which becomes the host.
    for (size_t i = length; i > 0; i--)
        if (buffer[i - 1] == ':') {
            host_length = i - 1;
            break;
        }
    // The host is cut to 63 bytes so it fits host[64] with its terminator, and result[80] then
    // always holds host, ':', five digits and the terminator.
    if (host_length > 63)
        host_length = 63;
    char host[64];
    std::memcpy(host, buffer, host_length);
    host[host_length] = '\0';
    char result[80];
    const int n = std::snprintf(result, sizeof result, "%s:%d", host[0] ? host : "0.0.0.0", port);
    // The text is built in result first, so a result too long for size returns -1 with buffer
    // still as it was.
    if (n < 0 || static_cast<size_t>(n) >= size)
        return -1;
    std::memcpy(buffer, result, static_cast<size_t>(n) + 1);
    return 0;
}
