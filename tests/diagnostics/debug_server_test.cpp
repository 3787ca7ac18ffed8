// The debug server's lifecycle as the host uses it: a loopback listener on the requested port (so "ready"
// is true of the port), an honest failure when the port is taken or invalid, and nothing ever pending.
#include <gtest/gtest.h>

#include "diagnostics/debug_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback socket bound to a port the system picks; listening when asked.
int bound_socket(uint16_t *port, bool listening)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (const sockaddr *)&addr, sizeof(addr)) != 0)
        return -1;
    socklen_t length = sizeof(addr);
    getsockname(fd, (sockaddr *)&addr, &length);
    *port = ntohs(addr.sin_port);
    if (listening)
        listen(fd, 1);
    return fd;
}

bool can_connect(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, (const sockaddr *)&addr, sizeof(addr)) == 0;
    close(fd);
    return ok;
}

TEST(DebugServerLifecycle, ListensOnTheLoopbackPortUntilStopped)
{
    uint16_t port = 0;
    int probe = bound_socket(&port, false);
    ASSERT_GE(probe, 0);
    close(probe);  // the port is free again
    ASSERT_TRUE(debug_server_start(port));
    EXPECT_TRUE(can_connect(port));
    debug_server_stop();
    EXPECT_FALSE(can_connect(port));
    debug_server_stop();  // a second stop is harmless
}

TEST(DebugServerLifecycle, TakenOrInvalidPortsFail)
{
    uint16_t port = 0;
    int taken = bound_socket(&port, true);
    ASSERT_GE(taken, 0);
    EXPECT_FALSE(debug_server_start(port));
    close(taken);
    EXPECT_FALSE(debug_server_start(0));
    EXPECT_FALSE(debug_server_start(65536));
    EXPECT_FALSE(debug_server_start(-1));
}

TEST(DebugServerLifecycle, NothingIsEverPending)
{
    int32_t slot = 7;
    EXPECT_FALSE(debug_server_park());
    EXPECT_EQ(debug_server_wait_while_parked(), 0.0);
    EXPECT_FALSE(debug_server_take_load_slot_request(&slot));
    EXPECT_FALSE(debug_server_take_save_slot_request(&slot));
    EXPECT_EQ(slot, 7);
    EXPECT_EQ(debug_server_controller_bits(), 0u);
    EXPECT_EQ(debug_server_controller_presence(), 0u);
}

}  // namespace
