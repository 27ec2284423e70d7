#include "platform/file_part_stream.h"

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
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 251);
  return s;
}

// Reads the stream to its end with `buffer_size` reads; the sizes of the
// reads land in `reads`. The error text, if a read fails, in `error`.
std::string drain(GInputStream* stream, std::size_t buffer_size, std::vector<gssize>& reads, std::string& error) {
  std::vector<char> buffer(buffer_size);
  std::string out;
  for (;;) {
    GError* err = nullptr;
    const gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &err);
    if (n < 0) {
      error = err->message;
      g_error_free(err);
      return out;
    }
    if (n == 0) return out;
    reads.push_back(n);
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

TEST(FilePartStream, ReadsItsRangeInBoundedChunksStraightFromTheFile) {
  TempFolder root;
  const std::string content = pattern(3 * kFilePartChunk + 17);
  write_text(root / "big.bin", content);
  const std::uint64_t offset = 5, length = 3 * kFilePartChunk + 10;
  GInputStream* stream = file_part_stream_new(UniqueFd(::open((root / "big.bin").c_str(), O_RDONLY)), offset, length);
  std::vector<gssize> reads;
  std::string error;
  // The reader offers more room than a chunk: each read still takes one chunk at most.
  EXPECT_EQ(drain(stream, 4 * kFilePartChunk, reads, error), content.substr(offset, length));
  EXPECT_EQ(error, "");
  ASSERT_FALSE(reads.empty());
  for (gssize n : reads) EXPECT_LE(static_cast<std::size_t>(n), kFilePartChunk);
  EXPECT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
  g_object_unref(stream);
}

TEST(FilePartStream, AFileThatEndsBeforeItsRangeFailsTheRead) {
  TempFolder root;
  write_text(root / "short.bin", pattern(100));
  GInputStream* stream = file_part_stream_new(UniqueFd(::open((root / "short.bin").c_str(), O_RDONLY)), 40, 200);
  std::vector<gssize> reads;
  std::string error;
  EXPECT_EQ(drain(stream, 64, reads, error), pattern(100).substr(40));
  EXPECT_EQ(error, "read failed: the file ended early");
  g_object_unref(stream);
}

}  // namespace
