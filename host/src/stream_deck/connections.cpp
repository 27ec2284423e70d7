/*
 * Runs the threads of the bridge: one accept loop per run, and a reader and a writer for each
 * admitted connection. The reader cuts the input into lines for a ClientSession, whose replies go
 * into a LineQueue that the writer empties onto the socket. The accept loop enters the connection
 * in the shared record before starting the reader, and bridge_client_gone takes it out again,
 * called by the reader on exit or by the accept loop if no reader could be started. Each thread
 * owns its own duplicate of the socket.
 */
#include "stream_deck/connections.h"

#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "lib/os_error.h"
#include "stream_deck/client_session.h"
#include "stream_deck/sockets.h"
#include "stream_deck/threads.h"
#include "stream_deck/wire.h"

namespace qv::stream_deck {

namespace {

constexpr auto kHelloLimit = std::chrono::seconds(5);

bool run_is_current(const BridgeRecord& r, std::uint64_t generation) {
  return r.active && r.generation == generation;
}

void record_accept_failure(StreamDeckBridgeState& state, const std::string& text) {
  // The lock ends with this statement, which it must, because emit_bridge_status takes it again.
  if (auto record = state.lock()) (*record)->last_error = text;
  emit_bridge_status(state);
}

bool send_all(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; a SIGPIPE would by default end
    // the whole process. A send may take part of the line: after 60 of 100 bytes the next round
    // starts at byte 60.
    ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Ends a connection whose last lines were sent: the end of output follows
// them, and what the peer still sends is read and dropped for a moment.
// Closing with unread input would reset the connection, and a reset can
// discard the refusal that tells the plug-in why it was closed.
void close_after_sending(UniqueFd& fd) {
  ::shutdown(fd.get(), SHUT_WR);
  constexpr auto kLinger = std::chrono::seconds(1);
  // Reading stops after one second or about 4 MiB (4 << 20 = 4194304 bytes), whichever comes
  // first, so a peer that keeps sending cannot hold the thread.
  constexpr std::size_t kLingerBytes = 4 << 20;
  const auto end = std::chrono::steady_clock::now() + kLinger;
  char sink[16384];
  std::size_t dropped = 0;
  while (dropped < kLingerBytes) {
    auto left = std::chrono::ceil<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
    // An expired time is caught before it reaches the socket, where a timeout of zero means
    // waiting without limit.
    if (left.count() <= 0 || set_read_timeout(fd.get(), left) != 0) break;
    ssize_t n = ::recv(fd.get(), sink, sizeof sink, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    dropped += static_cast<std::size_t>(n);
  }
  shutdown_and_close(fd);
}

// Runs the clean-up however the reader ends.
struct GoneOnExit {
  StreamDeckBridgeState& state;
  std::uint64_t id;
  ~GoneOnExit() { bridge_client_gone(state, id); }
};

// Reads lines into a fixed buffer and hands each to the session until the
// connection ends. A line never grows past the buffer.
void read_lines(int fd, ClientSession& session) {
  char buf[kMaxLineBytes];
  std::size_t len = 0;
  // One deadline covers the whole hello and not each read: a client that has sent single bytes for
  // 3 seconds gets at most 2 more. Once authenticated, the loop no longer sets a timeout.
  const auto deadline = std::chrono::steady_clock::now() + kHelloLimit;
  for (;;) {
    if (!session.authenticated()) {
      auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return session.refuse_connection(refusal::kAuthTimeout);
      if (set_read_timeout(fd, left) != 0) return;
    }
    // The requested length is never zero, because a full buffer ends the loop below; a zero-length
    // read would return 0 and look like the end of input.
    ssize_t n = ::recv(fd, buf + len, sizeof buf - len, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && !session.authenticated())
        return session.refuse_connection(refusal::kAuthTimeout);
      return;  // any other read failure ends the connection without a line
    }
    if (n == 0) {
      if (len > 0) session.refuse_connection(refusal::kNoNewline);
      return;
    }
    // Bytes before the old length are known to hold no line feed, so the search starts at the new
    // ones. With "ab" buffered and "c\nde" arriving, scan is 2 and the line feed is found at 3;
    // "abc" is handled, and start becomes 4.
    std::size_t scan = len;
    len += static_cast<std::size_t>(n);
    std::size_t start = 0;
    while (const void* lf = std::memchr(buf + scan, '\n', len - scan)) {
      std::size_t end = static_cast<const char*>(lf) - buf;
      if (!session.handle_line(std::string_view(buf + start, end - start))) return;
      start = scan = end + 1;
    }
    if (start > 0) {
      // Moves the unfinished rest to the front, "de" with len 2 in the example above, to make room
      // for the next read.
      std::memmove(buf, buf + start, len - start);
      len -= start;
    }
    // Complete lines are gone by now, so a full buffer is one unfinished line. A line can
    // therefore have at most kMaxLineBytes - 1 bytes besides its line feed.
    if (len == sizeof buf) return session.refuse_connection(refusal::kTooLong);
  }
}

}  // namespace

void bridge_accept_loop(UniqueFd listener, std::uint64_t generation, std::string token,
                        std::shared_ptr<StreamDeckBridgeState> state) {
  for (;;) {
    UniqueFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // errno is saved at once, since taking the lock or later calls may change it.
    const int err = conn.valid() ? 0 : errno;
    {
      // The run is checked before the error is looked at, so an accept that fails after a stop
      // ends the loop quietly instead of being recorded as a failure.
      auto record = state->lock();
      if (!record || !run_is_current(**record, generation)) return;
    }
    if (!conn.valid()) {
      // A connection reset during its handshake, or a signal, concerns that
      // one connection only: the listener goes on.
      if (accept_error_is_transient(err)) continue;
      return record_accept_failure(*state, "bridge accept: " + os_error_text(err));
    }
    send_without_delay(conn.get());
    const std::uint64_t id = state->next_connection_id();
    // This second handle goes into the record. Both refer to the same socket, so a shutdown
    // through it also wakes a reader blocked on the other.
    UniqueFd kept = duplicate_socket(conn.get());
    if (!kept.valid()) {
      shutdown_and_close(conn);
      continue;
    }
    bool admitted = false;
    if (auto record = state->lock()) {
      BridgeRecord& r = **record;
      // The run is checked again because a stop may have come since the first check. A ninth
      // connection is closed without a refusal line.
      if (run_is_current(r, generation) && r.connections.size() < kMaxConnections) {
        r.connections.insert(id);
        r.connection_sockets.emplace(id, std::move(kept));
        admitted = true;
      }
    }
    if (!admitted) {
      kept.close();
      shutdown_and_close(conn);
      continue;
    }
    // The state and token are copied because the loop needs them for the next connection; the
    // socket itself moves to the reader.
    auto started = start_detached([state, conn = std::move(conn), token, generation, id]() mutable {
      bridge_client_reader(std::move(state), std::move(conn), std::move(token), generation, id);
    });
    if (!started) {
      // No reader exists to clean up after itself, so the id and the kept handle are removed here,
      // and the loop goes on accepting.
      bridge_client_gone(*state, id);
      record_accept_failure(*state, "bridge client thread: " + started.error());
    }
  }
}

void bridge_client_reader(std::shared_ptr<StreamDeckBridgeState> state, UniqueFd socket, std::string token,
                          std::uint64_t generation, std::uint64_t connection_id) {
  ::pthread_setname_np(::pthread_self(), kReaderThreadName);
  // Stands before the first possible return, so a failed duplicate or writer start also removes
  // the connection from the record.
  GoneOnExit gone{*state, connection_id};
  try {
    UniqueFd writer_socket = duplicate_socket(socket.get());
    if (!writer_socket.valid()) return;
    auto queue = std::make_shared<LineQueue>(writer_socket.get());
    LineSender out(queue);
    auto started = start_detached([queue, fd = std::move(writer_socket)]() mutable {
      bridge_client_writer(std::move(queue), std::move(fd));
    });
    if (!started) {
      // The queue was given the bare descriptor number and has to let go of it, since the system
      // can reuse the number once the socket is closed. The writer does the same before it closes.
      queue->release_socket();
      return;
    }
    ClientSession session(state, socket.get(), std::move(token), generation, connection_id, std::move(out));
    read_lines(socket.get(), session);
  } catch (...) {
    // An unexpected failure ends this connection only; the clean-up runs.
  }
}

void bridge_client_writer(std::shared_ptr<LineQueue> queue, UniqueFd socket) {
  bool sent_all = true;
  while (std::optional<std::string> line = queue->pop()) {
    if (!send_all(socket.get(), *line)) {
      sent_all = false;
      break;
    }
  }
  queue->release_socket();
  // The slow close is worth its wait only if the peer can still get complete output; after a
  // failed send or an overflow the socket is closed at once.
  if (sent_all && !queue->overflowed())
    close_after_sending(socket);
  else
    shutdown_and_close(socket);
}

void bridge_client_gone(StreamDeckBridgeState& state, std::uint64_t connection_id) {
  bool was_authenticated = false;
  {
    auto record = state.lock();
    if (!record) return;
    BridgeRecord& r = **record;
    // Erasing an id that is no longer there does nothing, so this also works after the entries
    // were removed elsewhere. The result tells whether the connection had completed its hello.
    was_authenticated = r.authenticated_writers.erase(connection_id) > 0;
    r.connections.erase(connection_id);
    r.connection_sockets.erase(connection_id);  // closes the record's handle
    // The client details stay while another authenticated connection remains, and are cleared with
    // the last one.
    if (r.authenticated_writers.empty()) {
      r.client_name.reset();
      r.client_version.reset();
      r.device_name.reset();
    }
  }
  // Sent after the block has released the lock, which emit_bridge_status takes itself. A
  // connection that never said hello did not count as connected, so its end is not announced.
  if (was_authenticated) emit_bridge_status(state);
}

}  // namespace qv::stream_deck
