/*
 * Keeps a small log as a current file and two older copies. An append measures the current file
 * first and shifts the copies along when the new line would overflow it; a read joins them oldest
 * first. The two public functions take the lock and name the failed step, and the helpers rely on
 * that lock being held.
 */
#include "shell/diagnostic_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "lib/os_error.h"
#include "media/path_text.h"

namespace qv::shell {

namespace fs = std::filesystem;

namespace {

std::mutex& log_lock() {
  static std::mutex mu;
  return mu;
}

fs::path rotated(const fs::path& current, int n) { return fs::path(current.string() + "." + std::to_string(n)); }

Status rotate(const fs::path& current) {
  std::error_code ec;
  const fs::path one = rotated(current, 1), two = rotated(current, 2);
  if (fs::exists(two, ec)) {
    fs::remove(two, ec);
    if (ec) return fail(os_error_text(ec));
  }
  if (fs::exists(one, ec)) {
    fs::rename(one, two, ec);
    if (ec) return fail(os_error_text(ec));
  }
  fs::rename(current, one, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

Status append_bytes(const fs::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  std::size_t done = 0;
  int err = 0;
  // write() may take only part of the bytes or be interrupted by a signal, so the loop goes on
  // from `done`.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Closing can report a late write error; an earlier error takes precedence.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err) return fail(os_error_text(err));
  return {};
}

Status append_locked(const fs::path& folder, std::string_view line) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  const fs::path current = folder / kDiagnosticFileName;
  auto size = fs::file_size(current, ec);
  // At 65000 bytes a line of 536 still fits exactly, while one of 537 rotates. A missing file is
  // no error, just the first write.
  if (!ec && size > 0 && size + line.size() > kDiagnosticFileLimit) {
    if (auto st = rotate(current); !st) return st;
  } else if (ec && ec != std::errc::no_such_file_or_directory) {
    return fail(os_error_text(ec));
  }
  return append_bytes(current, line);
}

Result<std::string> read_locked(const fs::path& folder) {
  const fs::path current = folder / kDiagnosticFileName;
  std::string text;
  for (const fs::path& file : {rotated(current, 2), rotated(current, 1), current}) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
      if (ec) return fail(os_error_text(ec));
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    // A failed stream open need not set errno, so EIO stands in when it is zero.
    if (!in) return fail(os_error_text(errno ? errno : EIO));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail(os_error_text(EIO));
    std::string_view tail(bytes);
    // The cut keeps the newest bytes and can split a character, which the decoding then replaces.
    if (tail.size() > kDiagnosticFileLimit) tail.remove_prefix(tail.size() - kDiagnosticFileLimit);
    text += lossy_utf8(tail);
  }
  if (text.empty()) return std::string();
  return std::string(kDiagnosticLogHeader) + "\n" + text;
}

}  // namespace

Status append_diagnostic_line(const fs::path& folder, std::string_view line) {
  std::lock_guard lock(log_lock());
  // Checked up front because even an empty file could not hold such a line within the limit.
  if (line.size() > kDiagnosticFileLimit) return fail("diagnostic entry exceeds the bounded log size");
  auto st = append_locked(folder, line);
  if (!st) return with_step("diagnostic write", st.error());
  return {};
}

Result<std::string> read_diagnostic_text(const fs::path& folder) {
  std::lock_guard lock(log_lock());
  auto text = read_locked(folder);
  if (!text) return with_step("diagnostic read", text.error());
  return text;
}

}  // namespace qv::shell
