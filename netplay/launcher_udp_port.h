// UDP port probes and "host:port" endpoint texts for hosting and joining peer-to-peer matches. A probe
// binds an IPv4 UDP socket to the port on every interface (0.0.0.0) with no option set, closes it again and
// reports whether the bind worked, so a port that any other socket holds counts as busy; nothing is ever
// sent. Threading: the launcher's main thread (the probes are safe on any thread).
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    kLauncherDefaultPort = 7777,
    kLauncherGuestFirstPort = 7778,  // the guest's bind tries 7778 .. 7809
    kLauncherGuestPortCount = 32,
};

// Starts the system's socket service once per process. The POSIX sockets used here need no start: 0 on
// the first call, 1 on every later one.
int32_t zaz_net_startup();

// 1 when a UDP socket binds to the port on all IPv4 interfaces; 0 for a port outside 1..65535, when no
// socket can be made, or when the bind fails.
int32_t launcher_udp_port_available(uint32_t port);
// The first of count ports from start on (never past 65535) that binds; -1 when none does. A start outside
// 1..65535 means 7777, a count below 1 means 32.
int32_t launcher_udp_find_free_port(int32_t start, int32_t count);
// The guest's local bind endpoint: the first of ports 7778 .. 7809 that binds, as "0.0.0.0:<port>" in
// buffer. 0 on success; -1 when no port binds or the buffer is null or under 16 bytes (left untouched).
int32_t launcher_udp_prepare_guest_bind(char *buffer, size_t size);

// The port a text holds: one to five decimal digits of value 1..65535 after its last ':' (without one, the
// whole text), else 0. Every port text of the lobby (endpoints, the network settings file) is read so.
int32_t launcher_port_text_value(const char *text);
// The endpoint's port (launcher_port_text_value of the text), or 7777 when it gives none: a null or empty
// text, no ':', nothing or anything but such digits after the last ':'.
int32_t launcher_endpoint_port(const char *endpoint);
// Rewrites the endpoint in buffer (size bytes) as "host:port", keeping its host (the text before the last
// ':', or the whole text without one; at most 63 bytes; empty: "0.0.0.0"). 0 on success; -1 when the
// buffer is null or under 4 bytes, the port is outside 1..65535, or the result does not fit (the buffer
// then stays as it was).
int32_t launcher_endpoint_set_port(char *buffer, size_t size, int32_t port);
