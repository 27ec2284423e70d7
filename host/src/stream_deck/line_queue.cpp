/*
 * Hands complete lines from many threads to one writer under a single mutex, counting the queued
 * bytes so that a peer that stops reading costs bounded memory. A LineSender with a queue counts
 * as a holder from construction to destruction.
 */
#include "stream_deck/line_queue.h"

#include <sys/socket.h>

#include <utility>

namespace qv::stream_deck {

bool LineQueue::push(std::string line) {
  std::lock_guard lock(mu_);
  if (overflowed_) return false;
  // One line always fits into an empty queue, whatever its size.
  if (!lines_.empty() && bytes_ + line.size() > kLineQueueByteLimit) {
    overflowed_ = true;
    lines_.clear();
    bytes_ = 0;
    // The shutdown runs under the lock that release_socket() also takes, so once the writer has
    // released the descriptor, this cannot hit a reused number.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    cv_.notify_all();
    return false;
  }
  bytes_ += line.size();
  lines_.push_back(std::move(line));
  cv_.notify_all();
  return true;
}

std::optional<std::string> LineQueue::pop() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return overflowed_ || !lines_.empty() || holders_ == 0; });
  if (overflowed_ || lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  // Measured on the moved-to line, since the string left in the deque no longer has its size.
  bytes_ -= line.size();
  return line;
}

void LineQueue::release_socket() {
  std::lock_guard lock(mu_);
  socket_ = -1;
}

bool LineQueue::overflowed() {
  std::lock_guard lock(mu_);
  return overflowed_;
}

void LineQueue::add_holder() {
  std::lock_guard lock(mu_);
  ++holders_;
}

void LineQueue::drop_holder() {
  std::lock_guard lock(mu_);
  if (--holders_ == 0) cv_.notify_all();
}

LineSender::LineSender(std::shared_ptr<LineQueue> queue) : queue_(std::move(queue)) {
  if (queue_) queue_->add_holder();
}

LineSender::LineSender(const LineSender& other) : queue_(other.queue_) {
  if (queue_) queue_->add_holder();
}

// The by-value argument already holds its queue, and `other` drops the old one on return, so
// self-assignment never brings the count to zero.
LineSender& LineSender::operator=(LineSender other) noexcept {
  std::swap(queue_, other.queue_);
  return *this;
}

LineSender::~LineSender() {
  if (queue_) queue_->drop_holder();
}

}  // namespace qv::stream_deck
