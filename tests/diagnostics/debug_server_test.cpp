// The debug server's transport and lifecycle: loopback-only listener, line framing (line ends, trailing
// blanks, empty names, several and split lines, the oversized line), takeover by a new client, HTTP
// requests that are closed without running anything, the reply primitives (whole long replies, hex pieces,
// dropped peers without SIGPIPE), JSON escaping of echoed text, and the thread stopping before exit
// handlers run.
#include "debug_server_fixture.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;

bool is_ping_reply(const json &reply)
{
    return reply.is_object() && reply.value("ok", false) && reply.contains("frame");
}

json unknown(const std::string &name)
{
    return json{{"error", "unknown command"}, {"cmd", name}};
}

TEST_F(DebugServerTest, ListensOnLoopbackOnly)
{
    sockaddr_in addr = {};
    socklen_t length = sizeof(addr);
    ASSERT_EQ(getsockname(debug_server_listen_socket(), (sockaddr *)&addr, &length), 0);
    EXPECT_EQ(addr.sin_family, AF_INET);
    EXPECT_EQ(ntohl(addr.sin_addr.s_addr), (uint32_t)INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(addr.sin_port), port_);
}

TEST_F(DebugServerTest, FramingOfRequestLines)
{
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    struct Case {
        const char *sent;
        bool ping;             // answered as ping
        const char *unknown;   // else: the unknown-command name echoed
    };
    const Case cases[] = {
        {"ping\r\n", true, nullptr},
        {"ping   \n", true, nullptr},
        {"ping \r \r\n", true, nullptr},
        {" ping\n", false, ""},
        {"\n", false, ""},
        {"PING\n", false, "PING"},
        {"pingx\n", false, "pingx"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(client.send_raw(c.sent));
        json reply = client.reply();
        ASSERT_TRUE(client.parse_error.empty()) << c.sent << ": " << client.parse_error;
        if (c.ping)
            EXPECT_TRUE(is_ping_reply(reply)) << c.sent << " -> " << reply;
        else
            EXPECT_EQ(reply, unknown(c.unknown)) << c.sent;
    }

    // Two lines in one send are answered in order.
    ASSERT_TRUE(client.send_raw("nosuch\nping\n"));
    EXPECT_EQ(client.reply(), unknown("nosuch"));
    EXPECT_TRUE(is_ping_reply(client.reply()));

    // A split line is answered once its end arrives, and only then.
    ASSERT_TRUE(client.send_raw("pi"));
    EXPECT_TRUE(client.silent_for(100));
    ASSERT_TRUE(client.send_raw("ng\n"));
    EXPECT_TRUE(is_ping_reply(client.reply()));
}

TEST_F(DebugServerTest, OversizedLineClosesTheClientButTheLongestLineIsServed)
{
    testsupport::DebugClient served;
    ASSERT_TRUE(connect(served));
    std::string longest = "ping " + std::string(4089, 'x');  // 4094 bytes, then its line end
    ASSERT_EQ(longest.size(), 4094u);
    ASSERT_TRUE(served.send_raw(longest));
    EXPECT_TRUE(served.silent_for(100));
    ASSERT_TRUE(served.send_raw("\n"));
    EXPECT_TRUE(is_ping_reply(served.reply())) << served.parse_error;

    // 4095 bytes without a line end.
    ASSERT_TRUE(served.send_raw(std::string(4095, 'y')));
    std::string received;
    EXPECT_TRUE(served.wait_closed(10000, &received));
    EXPECT_EQ(received, "");
}

TEST_F(DebugServerTest, NewClientTakesOverAndDiscardsTheHalfLine)
{
    testsupport::DebugClient first, second;
    ASSERT_TRUE(connect(first));
    EXPECT_TRUE(is_ping_reply(first.request("ping")));
    ASSERT_TRUE(first.send_raw("savestate 4"));  // never ends: discarded with the client
    ASSERT_TRUE(connect(second));
    EXPECT_TRUE(is_ping_reply(second.request("ping")));
    std::string received;
    EXPECT_TRUE(first.wait_closed(10000, &received));
    EXPECT_EQ(received, "");
    EXPECT_TRUE(is_ping_reply(second.request("ping")));
    EXPECT_EQ(last_save_.load(), -1);
}

TEST_F(DebugServerTest, HttpRequestsAreClosedWithoutRunningAnythingOrDisplacingTheClient)
{
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    EXPECT_TRUE(is_ping_reply(client.request("ping")));
    const char *first_lines[] = {"GET / HTTP/1.1", "POST /api HTTP/1.0", "OPTIONS /x HTTP/1.1", "Host: x",
                                 "host: 127.0.0.1"};
    for (const char *first_line : first_lines) {
        testsupport::DebugClient web;
        ASSERT_TRUE(connect(web));
        ASSERT_TRUE(web.send_raw(std::string(first_line) + "\r\nsavestate 3\r\nloadstate 5\r\n\r\n"));
        std::string received;
        EXPECT_TRUE(web.wait_closed(10000, &received)) << first_line;
        EXPECT_EQ(received, "") << first_line;
        // The first client is still the one served, and nothing was queued.
        EXPECT_TRUE(is_ping_reply(client.request("ping"))) << first_line << ": " << client.parse_error;
        EXPECT_EQ(last_save_.load(), -1) << first_line;
        EXPECT_EQ(last_load_.load(), -1) << first_line;
    }
}

TEST_F(DebugServerTest, ReplyEscapesEchoedBytesIntoValidJson)
{
    testsupport::DebugClient client;
    ASSERT_TRUE(connect(client));
    const std::string name = std::string("q\"b\\s%s%n\x01\x1f\t\r") + "\xff\xfe" + "\xc3\xa9" + "\xe2\x82";
    ASSERT_TRUE(client.send_raw(name + " arg\n"));
    json reply = client.reply();
    ASSERT_TRUE(client.parse_error.empty()) << client.parse_error;
    // Well-formed UTF-8 (é) stays; the other bytes above 0x7F arrive as the code points of their values.
    EXPECT_EQ(reply["cmd"], std::string("q\"b\\s%s%n\x01\x1f\t\r") + "\xc3\xbf\xc3\xbe" + "\xc3\xa9" + "\xc3\xa2\xc2\x82");
    EXPECT_TRUE(client.last_line.find("\\u00ff") != std::string::npos) << client.last_line;
}

// A socketpair end as the client, the server thread not running: the primitives alone.
class ReplyPrimitives : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
        debug_server_attach_client_for_test(fds_[0]);
    }
    void TearDown() override
    {
        debug_server_attach_client_for_test(-1);
        if (fds_[0] >= 0)
            close(fds_[0]);
        if (fds_[1] >= 0)
            close(fds_[1]);
    }
    std::string read_all_available()
    {
        std::string out;
        char chunk[65536];
        fcntl(fds_[1], F_SETFL, fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
        for (ssize_t n; (n = recv(fds_[1], chunk, sizeof(chunk), 0)) > 0;)
            out.append(chunk, (size_t)n);
        return out;
    }
    int fds_[2] = {-1, -1};
};

TEST_F(ReplyPrimitives, HexBlobGoesOutInPiecesOfFourThousandCharacters)
{
    struct Case {
        size_t bytes;
        uint64_t pieces;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2000, 1}, Case{2001, 2}, Case{4000, 2}}) {
        std::vector<uint8_t> bytes(c.bytes);
        std::string expected;
        for (size_t i = 0; i < c.bytes; i++) {
            bytes[i] = (uint8_t)(i * 37 + 11);
            char two[3];
            std::snprintf(two, sizeof(two), "%02x", bytes[i]);
            expected += two;
        }
        uint64_t before = dbg_send_calls();
        EXPECT_EQ(send_hex_blob(bytes.data(), bytes.size()), 1);
        EXPECT_EQ(dbg_send_calls() - before, c.pieces) << c.bytes << " bytes";
        EXPECT_EQ(read_all_available(), expected) << c.bytes << " bytes";
    }
}

TEST_F(ReplyPrimitives, LongFormattedReplyGoesOutWhole)
{
    std::string body(10000, 'z');
    EXPECT_EQ(send_fmt("{\"text\":\"%s\"}", body.c_str()), 1);
    std::string received = read_all_available();
    ASSERT_EQ(received.size(), body.size() + 12);
    EXPECT_EQ(received.back(), '\n');
    EXPECT_EQ(json::parse(received)["text"], body);
}

TEST_F(ReplyPrimitives, ClosedPeerDropsTheClientWithoutSigpipe)
{
    close(fds_[1]);
    fds_[1] = -1;
    // With SIGPIPE at its default action the process would end here.
    struct sigaction previous = {};
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, &previous);
    EXPECT_EQ(send_fmt("{\"ok\":true}"), 0);
    EXPECT_EQ(send_all_bounded("x", 1), 0) << "the client is gone after the failed reply";
    fds_[0] = -1;  // closed by the server when it dropped the client
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(ReplyPrimitives, ReplyThatCannotGoOutWholeDropsTheClient)
{
    int small = 4096;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    setsockopt(fds_[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    std::vector<uint8_t> bytes(1 << 20, 0xAB);  // the peer never reads
    EXPECT_EQ(send_hex_blob(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(send_all_bounded("x", 1), 0) << "dropped, not left holding half a line";
    fds_[0] = -1;  // closed by the server when it dropped the client
    std::string partial = read_all_available();
    EXPECT_LT(partial.size(), bytes.size() * 2);
    char byte = 0;
    EXPECT_EQ(recv(fds_[1], &byte, 1, 0), 0) << "the connection was closed";
}

TEST(DebugServerJson, EscapingFollowsTheReportRulesAndKeepsEveryLineValid)
{
    struct Case {
        std::string raw;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\n\r\t", "\\n\\r\\t"},
        {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\x7f"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},  // é € 😀
        {"\xc0\xaf", "\\u00c0\\u00af"},                                                    // overlong
        {"\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},                                          // surrogate
        {"\xe2\x82", "\\u00e2\\u0082"},                                                     // cut short
        {"\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},                               // above U+10FFFF
    };
    for (const Case &c : cases) {
        std::string out;
        dbg_json_escape(c.raw.data(), c.raw.size(), out);
        EXPECT_EQ(out, c.escaped) << c.raw;
        EXPECT_FALSE(json::parse("\"" + out + "\"", nullptr, false).is_discarded()) << out;
    }
}

TEST(DebugServerLifecycle, PortRulesAndRestart)
{
    uint16_t port = testsupport::free_loopback_port();
    ASSERT_NE(port, 0);
    ASSERT_EQ(debug_server_init(port), 0);
    // Taken by ourselves: a second server on the same port cannot bind (the first is shut down first,
    // so init again on the same port restarts it).
    int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(bind(other, (const sockaddr *)&addr, sizeof(addr)), 0) << "the server holds the port";
    close(other);
    EXPECT_EQ(debug_server_init(port), 0) << "init while running restarts on the same port";
    debug_server_shutdown();
    debug_server_shutdown();  // harmless when repeated
    testsupport::DebugClient client;
    EXPECT_FALSE(client.connect_to(port, 0));

    for (int32_t bad : {0, -1, 65536})
        EXPECT_EQ(debug_server_init(bad), -1) << bad;
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(bind(taken, (const sockaddr *)&addr, sizeof(addr)), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    EXPECT_EQ(debug_server_init(port), -1);
    close(taken);
}

TEST(DebugServerLifecycle, PausedStartHoldsNothingWithoutARunningServer)
{
    debug_server_shutdown();
    debug_server_start_paused();
    debug_server_wait_if_paused();  // returns at once: nobody could release it
    EXPECT_EQ(debug_server_consume_loadstate(), -1);
    EXPECT_EQ(debug_server_consume_savestate(), -1);
    EXPECT_EQ(debug_server_get_controller_inputs(), 0u);
    EXPECT_EQ(debug_server_get_controller_active_mask(), 0u);
}

void exit_handler_registered_first()
{
    // Runs after the server's own exit handler: by then its thread is stopped and its port closed.
    _exit(debug_server_listen_socket() == -1 ? 0 : 3);
}

TEST(DebugServerLifecycleDeathTest, ThreadStopsBeforeEarlierExitHandlersRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(exit_handler_registered_first);
            uint16_t port = testsupport::free_loopback_port();
            if (debug_server_init(port) != 0)
                _exit(4);
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
