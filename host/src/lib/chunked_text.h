#pragma once
// Text of unknown length (a large result written row by row) built in chunks
// and joined once at the end. A growing string would be regrown and copied,
// holding the old and the new copy at once; chunks hold the text once, plus
// one chunk while it is joined.

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

class ChunkedText {
 public:
  // Append here, then call roll() at a point where the text may be cut.
  std::string& tail() { return tail_; }

  void roll() {
    if (tail_.size() < kChunk) return;
    size_ += tail_.size();
    full_.push_back(std::move(tail_));
    tail_ = std::string();
    tail_.reserve(kChunk + kChunk / 8);
  }

  // The whole text; each chunk is released as soon as it has been copied.
  std::string join() && {
    if (full_.empty()) return std::move(tail_);
    std::string out;
    out.reserve(size_ + tail_.size());
    for (std::string& chunk : full_) {
      out += chunk;
      std::string().swap(chunk);
    }
    out += tail_;
    return out;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::vector<std::string> full_;
  std::string tail_;
  std::size_t size_ = 0;
};

}  // namespace qv
