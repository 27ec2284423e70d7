#include "stream_deck/discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/json.h"
#include "lib/os_error.h"
#include "media/unique_fd.h"
#include "platform/paths.h"

namespace qv::stream_deck {

namespace fs = std::filesystem;

namespace {

// Makes the folder private to this user when it is open to others.
int tighten_folder(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno;
  if ((st.st_mode & 077) == 0) return 0;
  return ::chmod(dir.c_str(), st.st_mode & 0700) == 0 ? 0 : errno;
}

int write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// A fresh 0600 file that follows no link, filled, synced and closed.
int write_fresh_private(const fs::path& path, const std::string& text) {
  ::unlink(path.c_str());  // a leftover of a failed start; absence is fine
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return errno;
  int err = write_all(fd.get(), text);
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (int closed = fd.close(); err == 0) err = closed;
  return err;
}

}  // namespace

std::string discovery_text(std::uint32_t pid, std::uint16_t port, const std::string& token) {
  // nlohmann's objects keep their members sorted, which is the file's order.
  return Json{{"app", "Quorvale"}, {"pid", pid}, {"port", port}, {"token", token}, {"version", 1}}.dump();
}

Result<fs::path> write_discovery_file(std::uint16_t port, const std::string& token) {
  if (auto home = platform::data_home(); !home) return with_step("app data", home.error());
  auto dir = platform::app_data_dir();
  if (!dir) return with_step("create app data", dir.error());
  if (int err = tighten_folder(*dir)) return with_step("create app data", os_error_text(err));

  const fs::path target = *dir / kDiscoveryFileName;
  fs::path temp = target;
  temp += ".tmp";
  const std::string text = discovery_text(static_cast<std::uint32_t>(::getpid()), port, token);
  if (int err = write_fresh_private(temp, text)) {
    ::unlink(temp.c_str());
    return with_step("write discovery", os_error_text(err));
  }
  // rename replaces an older file in one step, so a plug-in reading the
  // file never finds it missing or half written.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return with_step("commit discovery", os_error_text(err));
  }
  return target;
}

}  // namespace qv::stream_deck
