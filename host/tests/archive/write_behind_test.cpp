#include "archive/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/zip_writer.h"
#include "media/command_line.h"
#include "media/temp_folder.h"
#include "media/unique_fd.h"

using qv::archive::WriteBehind;
using qv::testing::quoted;
using qv::testing::run_command;
using qv::testing::TempFolder;

namespace {

constexpr std::uint64_t kWindow = 1 << 20;

// How many of the file's pages in [from, from + length) are in the page cache.
std::size_t resident_pages(int fd, std::uint64_t from, std::uint64_t length) {
  const long page = ::sysconf(_SC_PAGESIZE);
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(from));
  if (map == MAP_FAILED) return SIZE_MAX;
  std::vector<unsigned char> in_core((length + page - 1) / page);
  std::size_t count = 0;
  if (::mincore(map, length, in_core.data()) == 0)
    for (unsigned char c : in_core) count += c & 1;
  ::munmap(map, length);
  return count;
}

bool on_tmpfs(const TempFolder& dir) {
  struct statfs fs;
  return ::statfs(dir.path().c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

}  // namespace

// Written one window after another, every window but the last two is on
// disk and out of the cache while the writing goes on; the bytes are whole.
TEST(WriteBehind, SettledWindowsLeaveTheCache) {
  TempFolder dir;
  if (on_tmpfs(dir)) GTEST_SKIP() << "a memory file system keeps every page by nature";
  qv::UniqueFd fd(::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.valid());
  WriteBehind behind(fd.get(), kWindow);
  std::string chunk(64 * 1024, '\0');
  std::uint64_t end = 0;
  for (int i = 0; end < 6 * kWindow; ++i) {
    chunk.assign(chunk.size(), static_cast<char>('a' + i % 26));
    ASSERT_EQ(::write(fd.get(), chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    end += chunk.size();
    ASSERT_TRUE(behind.written_up_to(end));
  }
  EXPECT_EQ(resident_pages(fd.get(), 0, 5 * kWindow), 0u) << "all windows but the newest were dropped";
  EXPECT_GT(resident_pages(fd.get(), 5 * kWindow, kWindow), 0u) << "the newest window is still cached";
  std::string back(chunk.size(), '\0');
  ASSERT_EQ(::pread(fd.get(), back.data(), back.size(), static_cast<off_t>(3 * chunk.size())),
            static_cast<ssize_t>(back.size()));
  EXPECT_EQ(back, std::string(chunk.size(), 'd'));
}

// A pipe cannot be written behind: the writing goes on without it.
TEST(WriteBehind, APipeIsWrittenWithoutIt) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  qv::UniqueFd read_end(ends[0]), write_end(ends[1]);
  WriteBehind behind(write_end.get(), 4096);
  for (std::uint64_t end = 4096; end <= 4 * 4096; end += 4096) EXPECT_TRUE(behind.written_up_to(end)) << end;
}

// A large archive written through the writer reads back whole, and its
// front is already out of the cache before the archive is finished.
TEST(WriteBehind, LargeArchiveIsWrittenBehindAndReadsBack) {
  TempFolder dir;
  std::string data(3 * qv::archive::kWriteBehindWindow + 12345, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto w = qv::archive::ZipWriter::create(dir / "out.zip");
  ASSERT_TRUE(w) << w.error();
  qv::archive::ZipEntryOptions stored;
  stored.method = qv::archive::ZipMethod::Stored;
  ASSERT_TRUE(w->add_bytes("big.bin", data, stored));
  if (!on_tmpfs(dir)) {
    // The first page holds the entry's header, patched once its sizes were known.
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    qv::UniqueFd fd(::open((dir / "out.zip").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(resident_pages(fd.get(), page, qv::archive::kWriteBehindWindow - page), 0u);
  }
  ASSERT_TRUE(w->finish());
  auto test = run_command("unzip -tq " + quoted(dir / "out.zip"));
  EXPECT_EQ(test.status, 0) << test.output;
  auto out = run_command("unzip -p " + quoted(dir / "out.zip") + " big.bin");
  EXPECT_TRUE(out.output == data);
}
