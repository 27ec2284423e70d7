#include "archive/parallel_deflate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <random>

#include "archive/zip_writer.h"
#include "media/command_line.h"
#include "media/temp_folder.h"
#include "media/unique_fd.h"

namespace fs = std::filesystem;
using qv::archive::parallel_deflate;
using qv::archive::ZipWriter;
using qv::testing::quoted;
using qv::testing::run_command;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

constexpr std::size_t kBlock = 40 * 1024;  // small blocks: many boundaries in a small file

// A random 16 KiB run repeated: every block after the first finds its whole
// content in the block before, which only a primed dictionary can use.
std::string repeating_noise(std::size_t size) {
  std::mt19937 rng(11);
  std::string unit(16 * 1024, '\0');
  for (char& c : unit) c = static_cast<char>(rng());
  std::string s;
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

struct Inflated {
  bool one_stream = false;  // ended in a final block exactly at the end of the input
  std::string bytes;
};

Inflated inflate_raw(const std::string& deflated) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  Inflated r;
  r.bytes.resize(64 << 20);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = reinterpret_cast<Bytef*>(r.bytes.data());
  z.avail_out = static_cast<uInt>(r.bytes.size());
  const int rc = inflate(&z, Z_FINISH);
  r.one_stream = rc == Z_STREAM_END && z.avail_in == 0;
  r.bytes.resize(z.total_out);
  inflateEnd(&z);
  return r;
}

std::string one_thread_deflate(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

// Sizes around the block edges: the output is one deflate stream that
// inflates to the input, with the input's CRC, and primed dictionaries keep
// it as small as one-thread deflate (a block header and flush marker more per block).
TEST(ParallelDeflate, OneStreamThatInflatesToTheInput) {
  const std::size_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, 9 * kBlock + 777};
  TempFolder dir;
  for (std::size_t size : sizes) {
    const std::string input = repeating_noise(size);
    write_text(dir / "in", input);
    qv::UniqueFd fd(::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC));
    std::string out;
    auto summary = parallel_deflate(
        fd.get(), 6,
        [&](std::string_view bytes) -> qv::Status {
          out += bytes;
          return {};
        },
        kBlock);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->size, size);
    EXPECT_EQ(summary->crc, crc32(0L, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(size)))
        << size;
    const Inflated back = inflate_raw(out);
    EXPECT_TRUE(back.one_stream) << size;
    EXPECT_TRUE(back.bytes == input) << size << " bytes inflate differently";
    const std::size_t blocks = size / kBlock + 1;
    EXPECT_LE(out.size(), one_thread_deflate(input).size() + 40 * blocks) << size;
  }
}

TEST(ParallelDeflate, ReadAndSinkFailuresStopTheWork) {
  TempFolder dir;
  qv::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto unreadable = parallel_deflate(folder.get(), 6, [](std::string_view) -> qv::Status { return {}; });
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Is a directory (os error 21)");

  write_text(dir / "in", repeating_noise(5 * kBlock));
  qv::UniqueFd fd(::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC));
  int calls = 0;
  auto refused = parallel_deflate(
      fd.get(), 6,
      [&](std::string_view) -> qv::Status {
        ++calls;
        return qv::fail("disk full");
      },
      kBlock);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "disk full");
  EXPECT_EQ(calls, 1);
}

// The archive entry written this way passes Info-ZIP's CRC test and holds
// the file's bytes.
TEST(ParallelDeflate, ZipEntryReadsBackWithInfoZip) {
  TempFolder dir;
  const std::string input = repeating_noise(3 * qv::archive::kParallelDeflateBlock + 5);
  write_text(dir / "collection.db", input);
  qv::UniqueFd fd(::open((dir / "collection.db").c_str(), O_RDONLY | O_CLOEXEC));
  auto w = ZipWriter::create(dir / "out.zip");
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE(w->add_file_parallel("collection.db", fd.get()));
  ASSERT_TRUE(w->finish());
  auto test = run_command("unzip -tq " + quoted(dir / "out.zip"));
  EXPECT_EQ(test.status, 0) << test.output;
  auto out = run_command("unzip -p " + quoted(dir / "out.zip") + " collection.db");
  EXPECT_TRUE(out.output == input);
  auto info = run_command("zipinfo " + quoted(dir / "out.zip"));
  EXPECT_NE(info.output.find("-rw-r--r--  2.0 unx"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("defN"), std::string::npos) << info.output;
}

// A background run (the backup) compresses on threads that yield to the
// window: every block reaches the sink (which writes the archive) from a
// worker at a lower CPU priority and the lowest best-effort I/O level, while
// a foreground run keeps the caller's. Both write the same stream.
TEST(ParallelDeflate, BackgroundWorkersYieldTheCores) {
  TempFolder dir;
  const std::string input = repeating_noise(12 * kBlock + 3);
  write_text(dir / "in", input);
  const int caller = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  struct Run {
    std::string out;
    std::vector<int> nice;  // each sink call's thread priority
    std::vector<long> io;   // and its I/O priority
  };
  auto own_io = [] { return ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, 0); };
  const long caller_io = own_io();
  auto deflate_as = [&](qv::archive::DeflateWorkers workers) {
    qv::UniqueFd fd(::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC));
    Run run;
    auto summary = parallel_deflate(
        fd.get(), 6,
        [&](std::string_view bytes) -> qv::Status {
          run.out += bytes;
          run.nice.push_back(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
          run.io.push_back(own_io());
          return {};
        },
        kBlock, workers);
    EXPECT_TRUE(summary) << summary.error();
    return run;
  };
  const Run background = deflate_as(qv::archive::DeflateWorkers::background);
  const Run foreground = deflate_as(qv::archive::DeflateWorkers::foreground);
  // One call per block from the workers, then the closing block from the caller.
  ASSERT_EQ(background.nice.size(), 14u);
  for (std::size_t i = 0; i + 1 < background.nice.size(); ++i) {
    EXPECT_EQ(background.nice[i], std::min(19, caller + 10)) << "block " << i;
    // A caller already in the idle I/O class stays there.
    EXPECT_EQ(background.io[i], IOPRIO_PRIO_CLASS(caller_io) == IOPRIO_CLASS_IDLE ? caller_io
                                                                                : IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, 7))
        << "block " << i;
  }
  for (int nice : foreground.nice) EXPECT_EQ(nice, caller);
  for (long io : foreground.io) EXPECT_EQ(io, caller_io);
  EXPECT_TRUE(background.out == foreground.out);
  EXPECT_TRUE(inflate_raw(background.out).bytes == input);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), caller);
}
