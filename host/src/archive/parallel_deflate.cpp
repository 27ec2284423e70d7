#include "archive/parallel_deflate.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_pipeline.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/os_error.h"

namespace qv::archive {

namespace {

constexpr std::size_t kWindow = 32 * 1024;  // deflate's look-back distance

// One block on its way through the pipeline.
struct Block {
  std::string input;
  std::string dictionary;  // the last window of the block before it
  std::string output;
  std::uint32_t crc = 0;
};

// A raw deflate stream per worker thread, reset for each block.
class Compressor {
 public:
  explicit Compressor(int level) {
    ok_ = deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    if (ok_) deflateEnd(&z_);
  }

  // Compresses `b.input` into `b.output`, ending byte-aligned and not final.
  bool run(Block& b) {
    if (!ok_ || deflateReset(&z_) != Z_OK) return false;
    if (!b.dictionary.empty() &&
        deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(b.dictionary.data()),
                             static_cast<uInt>(b.dictionary.size())) != Z_OK)
      return false;
    b.output.resize(deflateBound(&z_, b.input.size()) + 16);
    z_.next_in = reinterpret_cast<Bytef*>(b.input.data());
    z_.avail_in = static_cast<uInt>(b.input.size());
    z_.next_out = reinterpret_cast<Bytef*>(b.output.data());
    z_.avail_out = static_cast<uInt>(b.output.size());
    const int rc = deflate(&z_, Z_SYNC_FLUSH);
    if (rc != Z_OK || z_.avail_in != 0 || z_.avail_out == 0) return false;
    b.output.resize(b.output.size() - z_.avail_out);
    return true;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

// Reads up to `want` bytes, fewer only at the end of the file.
Result<std::size_t> read_full(int fd, char* data, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::read(fd, data + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

Result<DeflateSummary> parallel_deflate(int fd, int level, const DeflateSink& sink, std::size_t block_size) {
  block_size = std::max(block_size, kWindow);
  tbb::enumerable_thread_specific<std::unique_ptr<Compressor>> compressors(
      [level] { return std::make_unique<Compressor>(level); });

  std::mutex failure_mu;
  std::optional<Failure> failure;
  std::atomic<bool> stopped{false};
  auto record = [&](Failure f) {
    std::lock_guard lock(failure_mu);
    if (!failure) failure = std::move(f);
    stopped = true;
  };

  DeflateSummary summary;
  std::string previous_tail;
  // Twice the cores in flight keeps every core busy while the writer drains.
  const std::size_t tokens = 2 * static_cast<std::size_t>(std::max(1, tbb::info::default_concurrency()));

  tbb::parallel_pipeline(
      tokens,
      tbb::make_filter<void, std::shared_ptr<Block>>(
          tbb::filter_mode::serial_in_order,
          [&](tbb::flow_control& fc) -> std::shared_ptr<Block> {
            if (stopped) {
              fc.stop();
              return nullptr;
            }
            auto b = std::make_shared<Block>();
            b->input.resize(block_size);
            auto got = read_full(fd, b->input.data(), block_size);
            if (!got) {
              record(got.failure());
              fc.stop();
              return nullptr;
            }
            if (*got == 0) {
              fc.stop();
              return nullptr;
            }
            b->input.resize(*got);
            b->dictionary = std::move(previous_tail);
            previous_tail.assign(b->input, b->input.size() - std::min(b->input.size(), kWindow), kWindow);
            return b;
          }) &
          tbb::make_filter<std::shared_ptr<Block>, std::shared_ptr<Block>>(
              tbb::filter_mode::parallel,
              [&](std::shared_ptr<Block> b) -> std::shared_ptr<Block> {
                if (stopped) return b;
                b->crc = static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(b->input.data()),
                                                          static_cast<uInt>(b->input.size())));
                if (!compressors.local()->run(*b)) record(fail("deflate: stream error"));
                std::string().swap(b->dictionary);
                return b;
              }) &
          tbb::make_filter<std::shared_ptr<Block>, void>(tbb::filter_mode::serial_in_order,
                                                         [&](std::shared_ptr<Block> b) {
                                                           if (stopped) return;
                                                           summary.crc = static_cast<std::uint32_t>(crc32_combine(
                                                               summary.crc, b->crc,
                                                               static_cast<z_off_t>(b->input.size())));
                                                           summary.size += b->input.size();
                                                           if (auto st = sink(b->output); !st) record(st.failure());
                                                         }));

  if (failure) return *failure;
  // An empty final block with fixed codes closes the stream.
  static constexpr char kFinalBlock[] = {0x03, 0x00};
  if (auto st = sink(std::string_view(kFinalBlock, sizeof kFinalBlock)); !st) return st.failure();
  return summary;
}

}  // namespace qv::archive
