#include "archive/parallel_deflate.h"

#include <fcntl.h>
#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/os_error.h"

namespace qv::archive {

namespace {

constexpr std::size_t kWindow = 32 * 1024;  // deflate's look-back distance

// How much a background worker yields: ten nice steps below its starter a
// thread weighs about a tenth of it, so the window's threads win any core
// they need.
constexpr int kBackgroundNiceSteps = 10;
constexpr int kLowestNice = 19;
// Its disk reads and the archive writes it starts go at the lowest
// best-effort level: a scheduler that weighs levels serves the window's and
// the collection's requests first. (The idle class would let them starve
// behind others' work, and stall a collection commit whose journal waits
// for them.)
constexpr int kBackgroundIoPriority = IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, IOPRIO_BE_NR - 1);

// One block on its way from the file to the sink.
struct Block {
  std::string input;
  std::string dictionary;  // the last window of the block before it
  std::string output;
  std::uint32_t crc = 0;
  std::size_t size = 0;  // of the input, which is let go once compressed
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

// Lowers the calling thread alone (Linux keeps a nice value and an I/O
// priority per thread), counted from where it stands, so a program already
// started with a nice value is lowered further and never raised, and one in
// the idle I/O class stays there. Best effort: a refusal leaves the thread
// as it was.
void lower_own_priority() {
  const auto tid = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (now != -1 || errno == 0) ::setpriority(PRIO_PROCESS, tid, std::min(kLowestNice, now + kBackgroundNiceSteps));
  const long io = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, 0);
  if (io >= 0 && IOPRIO_PRIO_CLASS(io) != IOPRIO_CLASS_IDLE)
    ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, 0, kBackgroundIoPriority);
}

}  // namespace

// One worker per core, each with its own compressor: a worker reads the next
// block (in file order, under the read lock) and compresses it on its own.
// Finished blocks wait in number order, and whoever finishes the next block
// due hands it and every block ready after it to the sink, so the output
// keeps the file's order while no worker idles behind a slow block (up to
// one parked block per worker). The workers are this call's own threads, so
// a background run can lower their priority without touching any thread that
// outlives it.
Result<DeflateSummary> parallel_deflate(int fd, int level, const DeflateSink& sink, std::size_t block_size,
                                        DeflateWorkers workers) {
  block_size = std::max(block_size, kWindow);
  // Read front to back once: the kernel reads further ahead.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const unsigned count = std::max(1u, std::thread::hardware_concurrency());

  std::mutex failure_mu;
  std::optional<Failure> failure;
  std::atomic<bool> stopped{false};

  std::mutex read_mu;  // guards the file, the next block's number, the tail and the end
  std::uint64_t next_read = 0;
  bool at_end = false;
  std::string previous_tail;

  std::mutex write_mu;  // guards the parked blocks, the next block due, the summary and the sink
  std::condition_variable turn;
  std::map<std::uint64_t, Block> parked;
  std::uint64_t next_write = 0;
  DeflateSummary summary;

  auto record = [&](Failure f) {
    {
      std::lock_guard lock(failure_mu);
      if (!failure) failure = std::move(f);
    }
    stopped = true;
  };
  // Wakes the workers waiting to park a block, so they see the stop.
  auto wake = [&] {
    { std::lock_guard lock(write_mu); }
    turn.notify_all();
  };

  // `own_thread`: a thread of this call, which may be lowered (never the caller's).
  auto work = [&](bool own_thread) {
    if (own_thread && workers == DeflateWorkers::background) lower_own_priority();
    Compressor compressor(level);
    for (;;) {
      Block b;
      std::uint64_t number = 0;
      bool taken = false;
      b.input.resize(block_size);
      {
        std::lock_guard lock(read_mu);
        if (stopped || at_end) return;
        auto got = read_full(fd, b.input.data(), block_size);
        if (!got) record(got.failure());
        if (!got || *got == 0) at_end = true;
        if (!at_end) {
          b.input.resize(*got);
          b.size = *got;
          b.dictionary = std::move(previous_tail);
          previous_tail.assign(b.input, b.input.size() - std::min(b.input.size(), kWindow), kWindow);
          number = next_read++;
          taken = true;
        }
      }
      if (stopped) wake();
      if (stopped || !taken) return;
      b.crc = static_cast<std::uint32_t>(
          crc32(0L, reinterpret_cast<const Bytef*>(b.input.data()), static_cast<uInt>(b.input.size())));
      const bool compressed = compressor.run(b);
      std::string().swap(b.dictionary);
      std::string().swap(b.input);
      if (!compressed) {
        record(fail("deflate: stream error"));
        wake();
        return;
      }
      std::unique_lock lock(write_mu);
      // The block due always goes on; a later one waits while every slot holds a block.
      turn.wait(lock, [&] { return stopped || number == next_write || parked.size() < count; });
      if (stopped) {
        lock.unlock();
        turn.notify_all();
        return;
      }
      parked.emplace(number, std::move(b));
      bool wrote = false;
      for (auto it = parked.find(next_write); it != parked.end() && !stopped; it = parked.find(next_write)) {
        summary.crc = static_cast<std::uint32_t>(
            crc32_combine(summary.crc, it->second.crc, static_cast<z_off_t>(it->second.size)));
        summary.size += it->second.size;
        if (auto st = sink(it->second.output); !st) record(st.failure());
        parked.erase(it);
        ++next_write;
        wrote = true;
      }
      lock.unlock();
      if (wrote || stopped) turn.notify_all();
      if (stopped) return;
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(count);
  try {
    for (unsigned i = 0; i < count; ++i) threads.emplace_back(work, true);
  } catch (const std::system_error&) {
    // Fewer threads than cores still finish the work; none at all leaves it to this one.
  }
  if (threads.empty()) work(false);
  for (std::thread& t : threads) t.join();

  if (failure) return *failure;
  // An empty final block with fixed codes closes the stream.
  static constexpr char kFinalBlock[] = {0x03, 0x00};
  if (auto st = sink(std::string_view(kFinalBlock, sizeof kFinalBlock)); !st) return st.failure();
  return summary;
}

}  // namespace qv::archive
