/*
 * Wraps the socket calls for a listener that only this machine can reach, and for the connections
 * it accepts. listen_on_loopback() leaves the port to the kernel, so bound_port() has to be asked
 * afterwards which one it is.
 */
#include "stream_deck/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "lib/os_error.h"

namespace qv::stream_deck {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

Result<UniqueFd> listen_on_loopback() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return with_step("bind loopback bridge", os_error_text(errno));
  sockaddr_in addr = loopback(0);
  // The `||` skips listen() after a failed bind(), so errno belongs to the call that failed; its
  // text is built before fd's destructor can change it.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 128) != 0)
    return with_step("bind loopback bridge", os_error_text(errno));
  return fd;
}

Result<std::uint16_t> bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return with_step("bridge address", os_error_text(errno));
  return ntohs(addr.sin_port);
}

// The flag is set in the same call, so a concurrent fork and exec cannot inherit the copy. Both
// descriptors share one socket, including its time-outs.
UniqueFd duplicate_socket(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

void send_without_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The shutdown reaches the connection itself, so a thread blocked on a duplicate wakes up; closing
// alone would leave the connection open while a duplicate exists.
void shutdown_and_close(UniqueFd& fd) {
  if (!fd.valid()) return;
  ::shutdown(fd.get(), SHUT_RDWR);
  fd.close();
}

int set_read_timeout(int fd, std::chrono::microseconds timeout) {
  timeval tv{};
  // 2500000 microseconds become 2 s and 500000 us; the kernel refuses a microsecond part of a
  // million or more.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000000);
  // A positive time-out below the clock's resolution must not become "none".
  if (timeout.count() > 0 && tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 ? 0 : errno;
}

// A completed connection makes an accept() blocked on that port return.
void touch_loopback_port(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return;
  sockaddr_in addr = loopback(port);
  ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

bool accept_error_is_transient(int err) {
  switch (err) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    // Linux passes pending network errors of the new connection to accept().
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    // Running out of descriptors (EMFILE, ENFILE) lands here, as it does not concern one
    // connection alone.
    default:
      return false;
  }
}

}  // namespace qv::stream_deck
