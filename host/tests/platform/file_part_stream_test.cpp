/*
 * Reads streams over a part of a file until they end, with blocking reads and with asynchronous
 * ones on a GLib main loop. Both ways pass each result to note(), which gathers bytes, read sizes
 * and the final error in a Drained, so the same checks apply to either. The tests cover a range
 * inside a file of several chunks and a range that reaches past the end of its file.
 */
#include "platform/schemes/file_part_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/temp_folder.h"

namespace {

using qv::UniqueFd;
using qv::platform::file_part_stream_new;
using qv::platform::kFilePartChunk;
using qv::testing::TempFolder;
using qv::testing::write_text;

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // The first term repeats after 251 bytes; the second shifts the values by one every 4096 bytes,
  // so that a block served from the wrong offset does not match.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 251 + i / 4096);
  return s;
}

struct Drained {
  std::string bytes;
  std::vector<gssize> reads;  // the size of each read that returned bytes
  std::string error;          // the failure that ended it, if any
};

// Takes over the error and frees it after copying its message. A read of 0 is the normal end and
// leaves no trace.
void note(Drained& d, gssize n, const char* buffer, GError* error) {
  if (n < 0) {
    d.error = error->message;
    g_error_free(error);
  } else if (n > 0) {
    d.reads.push_back(n);
    d.bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Drained drain_sync(GInputStream* stream, std::size_t buffer_size) {
  Drained d;
  std::vector<char> buffer(buffer_size);
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
    note(d, n, buffer.data(), error);
    if (n <= 0) return d;
  }
}

// As the web view reads: asynchronous reads on a main loop.
Drained drain_async(GInputStream* stream, std::size_t buffer_size) {
  // Lives on this stack frame and is passed to the callbacks by pointer; that holds because the
  // function does not return before the loop has quit.
  struct State {
    GMainLoop* loop;
    std::vector<char> buffer;
    Drained d;
  } state{g_main_loop_new(nullptr, FALSE), std::vector<char>(buffer_size), {}};
  struct Step {
    // next() starts a read and done() finishes it before starting another, so one read at a time
    // uses the buffer and note() has copied the bytes before they are overwritten.
    static void next(GInputStream* s, State* st) {
      g_input_stream_read_async(s, st->buffer.data(), st->buffer.size(), G_PRIORITY_DEFAULT, nullptr, done, st);
    }
    static void done(GObject* source, GAsyncResult* result, gpointer data) {
      auto* st = static_cast<State*>(data);
      GError* error = nullptr;
      const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
      note(st->d, n, st->buffer.data(), error);
      if (n <= 0)
        g_main_loop_quit(st->loop);
      else
        next(G_INPUT_STREAM(source), st);
    }
  };
  Step::next(stream, &state);
  // The first completion is delivered by this loop, so done() cannot run, or quit the loop, before
  // it has started.
  g_main_loop_run(state.loop);
  g_main_loop_unref(state.loop);
  return state.d;
}

GInputStream* open_part(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length) {
  // The descriptor is handed over in the UniqueFd, so nothing here closes it.
  return file_part_stream_new(UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)), offset, length);
}

TEST(FilePartStream, ServesItsRangeInReadsOfAnySizeSyncAndAsync) {
  TempFolder root;
  const std::string content = pattern(3 * kFilePartChunk + 17);
  write_text(root / "big.bin", content);
  // The range ends at 3 chunks + 15, two bytes before the end of the file, so a stream that
  // overran its length would return extra bytes.
  const std::uint64_t offset = 5, length = 3 * kFilePartChunk + 10;
  struct Case {
    bool async;
    std::size_t buffer;
  };
  // Larger than a chunk, the web view's 8 KiB, and a size that straddles chunks.
  for (const Case c : {Case{false, 4 * kFilePartChunk}, Case{true, 4 * kFilePartChunk}, Case{true, 8192},
                       Case{false, 1000}, Case{true, 1000}}) {
    SCOPED_TRACE(std::string(c.async ? "async " : "sync ") + std::to_string(c.buffer));
    GInputStream* stream = open_part(root / "big.bin", offset, length);
    Drained d = c.async ? drain_async(stream, c.buffer) : drain_sync(stream, c.buffer);
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(d.bytes == content.substr(offset, length));
    // One read gives at most one chunk, even when the buffer has room for four.
    for (gssize n : d.reads) ASSERT_LE(static_cast<std::size_t>(n), std::min(c.buffer, kFilePartChunk));
    EXPECT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
    g_object_unref(stream);
  }
}

TEST(FilePartStream, AFileThatEndsBeforeItsRangeFailsTheRead) {
  TempFolder root;
  write_text(root / "short.bin", pattern(100));
  for (bool async : {false, true})
  for (std::size_t buffer : {64, 4096}) {  // through the stream's buffer, and straight into the reader's
    SCOPED_TRACE(std::string(async ? "async " : "sync ") + std::to_string(buffer));
    // The file has 100 bytes and the range asks for 40 up to 240. The 60 bytes that exist arrive
    // first, then the read fails instead of reporting a normal end.
    GInputStream* stream = open_part(root / "short.bin", 40, 200);
    Drained d = async ? drain_async(stream, buffer) : drain_sync(stream, buffer);
    EXPECT_EQ(d.bytes, pattern(100).substr(40));
    EXPECT_EQ(d.error, "read failed: the file ended early");
    g_object_unref(stream);
  }
}

}  // namespace
