#pragma once
// The outgoing lines of one bridge connection: many producers (the
// connection's reader, status publications, a stop), one consumer (the
// connection's writer thread). Producers never wait: a queue that holds more
// than kLineQueueByteLimit bytes overflows, which ends its connection (the
// socket is shut down, so a writer blocked on a client that stopped reading
// wakes up). Only the connection's own writer ever waits on the queue.
//
// The writer keeps going while the queue has holders (LineSender handles);
// once the last one is gone it sends what is left and ends.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv::stream_deck {

inline constexpr std::size_t kLineQueueByteLimit = 1 << 20;

class LineQueue {
 public:
  // `socket` is the writer's descriptor, borrowed so that an overflow can
  // shut the connection down; the writer calls release_socket() before it
  // closes it.
  explicit LineQueue(int socket) : socket_(socket) {}

  // Queues one complete line (ending in a line feed). False when the queue
  // overflowed now or earlier; the line is then dropped.
  bool push(std::string line);

  // For the writer: the next line, waiting as long as needed; nothing once
  // the last holder is gone and every line is taken, or after an overflow.
  std::optional<std::string> pop();

  // For the writer, before it closes its descriptor.
  void release_socket();

  bool overflowed();

 private:
  friend class LineSender;
  void add_holder();
  void drop_holder();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
  int holders_ = 0;
  bool overflowed_ = false;
  int socket_;
};

// A holder of a queue: the writer ends when no holder is left. Copies hold
// too; an empty sender holds nothing and sends nothing.
class LineSender {
 public:
  LineSender() = default;
  explicit LineSender(std::shared_ptr<LineQueue> queue);
  LineSender(const LineSender& other);
  LineSender(LineSender&& other) noexcept = default;
  LineSender& operator=(LineSender other) noexcept;
  ~LineSender();

  bool send(std::string line) const { return queue_ && queue_->push(std::move(line)); }

 private:
  std::shared_ptr<LineQueue> queue_;
};

}  // namespace qv::stream_deck
