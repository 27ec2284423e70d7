#include "lib/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Status = qv::LineReader::Status;

struct Read {
  Status status;
  std::string line;
  bool operator==(const Read&) const = default;
};

// Feeds `input` through a pipe in small writes and collects what the reader
// hands out, checking that each line has its padding readable after it.
std::vector<Read> read_all(const std::string& input, std::size_t max_line) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size(); at += 7000)
      (void)!::write(fds[1], input.data() + at, std::min<std::size_t>(7000, input.size() - at));
    ::close(fds[1]);
  });
  qv::LineReader reader(fds[0], max_line);
  std::vector<Read> out;
  std::string_view line;
  for (Status s; (s = reader.next(line)) != Status::End;) {
    volatile char past = line.data()[line.size() + qv::kLinePadding - 1];  // must be readable
    (void)past;
    out.push_back({s, std::string(line)});
  }
  writer.join();
  ::close(fds[0]);
  return out;
}

TEST(LineReader, SplitsLinesAcrossReadsAndRefusesOverlongOnes) {
  const std::string long_line(3u << 20, 'a');  // spans several buffer fills
  struct Case {
    const char* name;
    std::string input;
    std::size_t max_line;
    std::vector<Read> reads;
  } cases[] = {
      {"short lines, an empty one, a last one without newline", "one\n\ntwo\nlast", 1u << 20,
       {{Status::Line, "one"}, {Status::Line, ""}, {Status::Line, "two"}, {Status::Line, "last"}}},
      {"a line longer than the buffer", "x\n" + long_line + "\ny\n", 8u << 20,
       {{Status::Line, "x"}, {Status::Line, long_line}, {Status::Line, "y"}}},
      {"a line over the limit is skipped to its end", "x\n" + long_line + "\ny\n", 1u << 20,
       {{Status::Line, "x"}, {Status::TooLong, long_line.substr(0, qv::kTooLongHead)}, {Status::Line, "y"}}},
      {"an over-long last line without newline", "x\n" + long_line, 1u << 20,
       {{Status::Line, "x"}, {Status::TooLong, long_line.substr(0, qv::kTooLongHead)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Read> got = read_all(c.input, c.max_line);
    // A skipped line hands out its first bytes, where the request id is.
    EXPECT_EQ(got, c.reads);
  }
}

}  // namespace
