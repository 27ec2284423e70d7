#pragma once
// The few socket operations the bridge needs, with failures as the
// operating system's text.

#include <chrono>
#include <cstdint>
#include <string>

#include "lib/result.h"
#include "media/unique_fd.h"

namespace qv::stream_deck {

// An IPv4 stream socket bound to 127.0.0.1 on a port the system chooses,
// listening with a backlog of 128. Failure: "bind loopback bridge: <cause>".
Result<UniqueFd> listen_on_loopback();

// The port a bound socket has. Failure: "bridge address: <cause>".
Result<std::uint16_t> bound_port(int fd);

// A second descriptor of the same socket (close-on-exec), or -1 with errno.
UniqueFd duplicate_socket(int fd);

// Sends each line as soon as it is written. Without it a line written right
// after another (a status line, then an answer) waits for the peer's
// delayed acknowledgement, some 40 ms.
void send_without_delay(int fd);

// Shuts the socket down in both directions (failure ignored) and closes the
// handle.
void shutdown_and_close(UniqueFd& fd);

// The read time-out of a socket; zero removes it. Returns 0 or the errno.
int set_read_timeout(int fd, std::chrono::microseconds timeout);

// Connects to 127.0.0.1:port and closes again at once; failures ignored.
void touch_loopback_port(std::uint16_t port);

// Whether an accept() failure concerns only the connection being accepted
// (the peer reset it during the handshake, a signal interrupted the call):
// the listener is fine and accepting goes on.
bool accept_error_is_transient(int err);

}  // namespace qv::stream_deck
