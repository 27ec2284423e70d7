/*
 * Keeps one instance per folder by means of a file lock, and lets later launches reach the holder
 * through a Unix socket. claim() takes the lock first and only then replaces the socket; listen()
 * attaches that socket to the GLib main loop, where on_readable() answers each client.
 * signal_running() is the other side: it connects, sends the focus message and waits briefly for a
 * reply. release() undoes claim() and listen() in an order that leaves a successor's socket alone.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "lib/os_error.h"
#include "platform/paths.h"

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
// The newline ends read_line's wait on the other side, and on_readable compares the whole line
// with it.
constexpr const char* kFocusMessage = "focus\n";

// A socket address for `folder`/name; when the full path does not fit, the
// folder is reached through its open descriptor instead.
Result<sockaddr_un> socket_address(const fs::path& folder, int dir_fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (folder / kSocketName).string();
  // The path needs room for its final NUL, hence >=. The short form holds only within this process
  // and while dir_fd stays open, so callers keep it open until bind or connect is done.
  if (path.size() >= sizeof(addr.sun_path)) path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kSocketName;
  if (path.size() >= sizeof(addr.sun_path)) return fail("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

Status ensure_private_folder(const fs::path& folder) {
  std::error_code ec;
  // An error here is not looked at: without the parent folder, mkdir fails and reports it.
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  return {};
}

// Waits up to `ms` for `fd` to become readable; reads one short line.
std::string read_line(int fd, int ms) {
  std::string line;
  char buf[64];
  // The size is tested before each read of up to 64 bytes, so at most 319 bytes are returned. The
  // text may lack its newline when the peer closes or the wait runs out.
  while (line.find('\n') == std::string::npos && line.size() < 256) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  return line;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<fs::path> instance_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return fs::path(runtime) / kAppIdentifier;
  return app_data_dir();
}

InstanceGuard::~InstanceGuard() { release(); }

Result<std::unique_ptr<InstanceGuard>> InstanceGuard::claim(const fs::path& folder) {
  if (auto st = ensure_private_folder(folder); !st) return fail("single instance: " + st.error());
  // The guard owns each descriptor as soon as it is opened, so an early return closes them through
  // release().
  std::unique_ptr<InstanceGuard> guard(new InstanceGuard());
  guard->lock_fd_ = ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (guard->lock_fd_ < 0) return fail("single instance: " + os_error_text(errno));
  // The kernel drops the lock when its holder dies, so the lock file can stay behind without
  // blocking the next start.
  if (::flock(guard->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // Dropping the guard here leaves the holder's socket in place, since listen_fd_ is still -1
    // and release() then unlinks nothing.
    if (errno == EWOULDBLOCK) return std::unique_ptr<InstanceGuard>();
    return fail("single instance: " + os_error_text(errno));
  }
  guard->dir_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (guard->dir_fd_ < 0) return fail("single instance: " + os_error_text(errno));
  auto addr = socket_address(folder, guard->dir_fd_);
  if (!addr) return fail("single instance: " + addr.error());
  // A socket left by an instance that died is stale: we hold the lock now.
  ::unlinkat(guard->dir_fd_, kSocketName, 0);
  guard->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (guard->listen_fd_ < 0) return fail("single instance: " + os_error_text(errno));
  // Launches that connect from now on wait in the backlog until listen() attaches the socket to
  // the main loop.
  if (::bind(guard->listen_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0 ||
      ::listen(guard->listen_fd_, 8) != 0)
    return fail("single instance: " + os_error_text(errno));
  return guard;
}

Status InstanceGuard::signal_running(const fs::path& folder) {
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return fail("single instance: " + os_error_text(errno));
  auto addr = socket_address(folder, dir_fd);
  if (!addr) {
    ::close(dir_fd);
    return fail("single instance: " + addr.error());
  }
  // The running instance may hold the lock but not listen yet: retry a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int last_error = 0;
  while (true) {
    // Each try gets a fresh socket, as one whose connect failed is not reliably reusable.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      last_error = errno;
      break;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) == 0) {
      write_all(fd, kFocusMessage);
      // The result is ignored, so a missing answer still counts as success after the wait.
      read_line(fd, 2000);  // the answer only says the message was taken
      ::close(fd);
      ::close(dir_fd);
      return {};
    }
    last_error = errno;
    ::close(fd);
    // Tested after the attempt, so at least one is made; with 50 ms pauses that is up to about 100
    // tries.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(dir_fd);
  return fail("single instance: cannot reach the running instance: " + os_error_text(last_error));
}

void InstanceGuard::listen(std::function<void()> on_second_launch) {
  on_second_launch_ = std::move(on_second_launch);
  // A second call only replaces the callback. The source holds a bare `this`, which is why
  // release() must remove it before the guard goes.
  if (listen_fd_ >= 0 && source_id_ == 0)
    source_id_ =
        g_unix_fd_add(listen_fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&InstanceGuard::on_readable), this);
}

int InstanceGuard::on_readable(int fd, unsigned, void* self) {
  auto* guard = static_cast<InstanceGuard*>(self);
  const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  // This runs on the main loop, so a silent client holds it up for as long as read_line waits,
  // here one second per poll.
  const std::string line = read_line(client, 1000);
  if (line == kFocusMessage) {
    // The reply goes out before the callback, so the later launch need not wait for the callback's
    // work.
    write_all(client, "ok\n");
    if (guard->on_second_launch_) guard->on_second_launch_();
  }
  ::close(client);
  return G_SOURCE_CONTINUE;
}

void InstanceGuard::release() {
  // The source goes before the descriptor it polls is closed, the socket name while dir_fd_ is
  // still open, and the lock last. Were the lock dropped earlier, a new instance could bind its
  // socket and have it unlinked here. The reset fields make a second call, such as the
  // destructor's, do nothing.
  if (source_id_ != 0) {
    g_source_remove(source_id_);
    source_id_ = 0;
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    if (dir_fd_ >= 0) ::unlinkat(dir_fd_, kSocketName, 0);
  }
  if (dir_fd_ >= 0) {
    ::close(dir_fd_);
    dir_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // closing the only descriptor drops the lock
    lock_fd_ = -1;
  }
}

}  // namespace qv::platform
