// UDP port probes on this machine, against ports the tests hold with sockets of their own bound to
// 127.0.0.1 (nothing is ever sent), and the endpoint texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "netplay/launcher_udp_port.h"

namespace {

// A UDP socket bound to 127.0.0.1:port (0: a free port the system picks); closed on destruction.
class HeldPort {
public:
    explicit HeldPort(uint16_t port)
    {
        // SOCK_CLOEXEC keeps the held socket out of any child process. On failure fd_ stays -1, so
        // held() is false and port_ stays 0.
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd_ < 0)
            return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        socklen_t len = sizeof addr;
        // A bind that fails, usually because the port is already held, or a failed getsockname
        // releases the socket so held() reports false. getsockname reads back the port the system
        // chose when port 0 was asked for.
        if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            release();
            return;
        }
        port_ = ntohs(addr.sin_port);
    }
    ~HeldPort() { release(); }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    bool held() const { return fd_ >= 0; }
    uint16_t port() const { return port_; }
    // Setting fd_ to -1 makes release safe to call again from the destructor. port_ is kept, so a
    // test can probe the same port after releasing it.
    void release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(UdpPorts, AHeldPortIsBusyAndFreeOnceReleased)
{
    HeldPort held(0);
    ASSERT_TRUE(held.held());
    // 0 means busy and 1 means free. Port 0 is never reported as available.
    EXPECT_EQ(launcher_udp_port_available(held.port()), 0);
    held.release();
    EXPECT_EQ(launcher_udp_port_available(held.port()), 1);
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0) << "not port 0 by wrap-around";
}

TEST(UdpPorts, FindFreeSkipsHeldPorts)
{
    // Two neighbouring ports held, and the one after them free as far as the test can tell.
    for (int attempt = 0; attempt < 50; attempt++) {
        HeldPort first(0);
        ASSERT_TRUE(first.held());
        // Ports above 65000 are skipped, so first.port() + 2 cannot pass 65535 in the uint16_t
        // casts.
        if (first.port() > 65000)
            continue;
        HeldPort second(static_cast<uint16_t>(first.port() + 1));
        if (!second.held())
            continue;
        const uint16_t next = static_cast<uint16_t>(first.port() + 2);
        {
            // The probe is closed at the end of its scope, so next is free again when
            // launcher_udp_find_free_port looks at it.
            HeldPort probe(next);
            if (!probe.held())
                continue;
        }
        // The search covers count ports from the start: with 3 it reaches p+2 past the two held
        // ports, and with 2 it sees only held ports and returns -1.
        EXPECT_EQ(launcher_udp_find_free_port(first.port(), 3), next);
        EXPECT_EQ(launcher_udp_find_free_port(first.port(), 2), -1);
        return;
    }
    GTEST_SKIP() << "no three neighbouring free UDP ports found on this machine";
}

TEST(UdpPorts, FindFreeStopsAt65535)
{
    HeldPort top(65535), below(65534);
    if (!top.held() || !below.held())
        GTEST_SKIP() << "UDP ports 65534 and 65535 are in use on this machine";
    // With the two top ports held, a search of 32 ports ends at 65535 with -1 instead of wrapping
    // round to low ports.
    EXPECT_EQ(launcher_udp_find_free_port(65534, 32), -1);
    EXPECT_EQ(launcher_udp_find_free_port(65535, 1), -1);
    below.release();
    EXPECT_EQ(launcher_udp_find_free_port(65534, 32), 65534);
}

TEST(UdpPorts, TheGuestBindTakesTheFirstFreePortFrom7778)
{
    HeldPort a(7778), b(7779);
    bool next_free = false;
    {
        HeldPort probe(7780);
        next_free = probe.held();
    }
    if (!a.held() || !b.held() || !next_free)
        GTEST_SKIP() << "UDP ports 7778 to 7780 are in use on this machine";
    char bind_text[64] = "untouched";
    // 7778 and 7779 are held and 7780 is free, so the guest bind text names the first free port
    // from 7778, on 0.0.0.0.
    EXPECT_EQ(launcher_udp_prepare_guest_bind(bind_text, sizeof bind_text), 0);
    EXPECT_STREQ(bind_text, "0.0.0.0:7780");
    char small[15] = "untouched";
    EXPECT_EQ(launcher_udp_prepare_guest_bind(small, sizeof small), -1);
    EXPECT_STREQ(small, "untouched");
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 64), -1);
}

TEST(UdpPorts, TheSocketServiceStartsOnce)
{
    launcher_udp_port_available(1);  // any probe starts it
    // After any probe, each call to zaz_net_startup returns 1.
    EXPECT_EQ(zaz_net_startup(), 1);
    EXPECT_EQ(zaz_net_startup(), 1);
}

TEST(Endpoints, ThePortAfterTheLastColonOr7777)
{
    struct Case {
        const char *text;
        int32_t port;
    };
    // The port is the digits after the last colon, at most five of them and in 1..65535. For
    // example, "h:00080" gives 80 and "h:012345" gives 7777. Signs, spaces, letters, overflow, an
    // empty text or null all give 7777.
    const Case cases[] = {
        {"host:7001", 7001},     {":7001", 7001},         {"[::1]:6000", 6000}, {"a:b:8080", 8080},
        {"h:1", 1},              {"h:65535", 65535},      {"h:0", 7777},        {"h:65536", 7777},
        {"h:", 7777},            {"h", 7777},             {"", 7777},           {nullptr, 7777},
        {"h:7a", 7777},          {"h: 80", 7777},         {"h:-1", 7777},       {"h:+80", 7777},
        {"h:012345", 7777},      {"h:00080", 80},         {"h:99999999999999999999", 7777},
    };
    for (const Case &c : cases)
        EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(Endpoints, SetPortKeepsTheHost)
{
    struct Case {
        std::string before;
        size_t size;
        int32_t port;
        int32_t result;
        std::string after;
    };
    const std::string long_host(70, 'h');
    const Case cases[] = {
        {":7001", 64, 7001, 0, "0.0.0.0:7001"},
        {"h", 64, 7001, 0, "h:7001"},
        {"", 64, 7001, 0, "0.0.0.0:7001"},
        {"10.0.0.2:7777", 64, 7001, 0, "10.0.0.2:7001"},
        {"[::1]:6000", 64, 7001, 0, "[::1]:7001"},
        {long_host + ":1", 96, 2, 0, long_host.substr(0, 63) + ":2"},
        {"1.2.3.4", 8, 7001, -1, "1.2.3.4"},  // the result does not fit: the text stays
        {"h:1", 64, 0, -1, "h:1"},
        {"h:1", 64, 65536, -1, "h:1"},
        {"h", 3, 7001, -1, "h"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before + " size " + std::to_string(c.size) + " port " + std::to_string(c.port));
        // The 128-byte array holds the longest case, 73 bytes, while the size passed to the
        // function can be smaller than the array.
        char buffer[128] = {};
        std::memcpy(buffer, c.before.c_str(), c.before.size() + 1);
        EXPECT_EQ(launcher_endpoint_set_port(buffer, c.size, c.port), c.result);
        EXPECT_EQ(std::string(buffer), c.after);
    }
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 7001), -1);
}

TEST(Endpoints, SetPortReadsAnUnterminatedBufferOnlyWithinItsSize)
{
    char buffer[8];
    std::memcpy(buffer, "hostname", 8);  // no terminator inside
    // The function must look only at the 8 bytes it is given. With no terminator inside them it
    // returns -1 and leaves the bytes unchanged.
    EXPECT_EQ(launcher_endpoint_set_port(buffer, sizeof buffer, 1), -1);
    EXPECT_EQ(std::memcmp(buffer, "hostname", 8), 0);
}

}  // namespace
