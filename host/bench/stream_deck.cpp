// Stream Deck bridge figures, through the real host's harness: the round trip
// of a command that changes nothing (plug-in -> bridge -> page -> bridge ->
// plug-in, the page being this program answering on the harness's input),
// p50 and p99 over 10,000 presses, against a bare loopback echo of the same
// line; then 4 paired plug-ins pressing while 96 others connect and drop:
// their p99 against the quiet figure, refusals per second and the host's
// memory. Prints figures; never fails.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Both phases press this many times in total: under load the presses are split evenly, 10,000 / 4
// = 2,500 for each paired plug-in.
constexpr int kPresses = 10'000;
constexpr int kPaired = 4;
constexpr int kChurners = 96;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Percentiles {
  double p50, p99;
};

// Takes its own copy to sort, so the caller's order is kept. The value is the one at index q *
// size, capped at the last: of 10,000 figures p50 is index 5000 and p99 is index 9900. The vector
// must hold at least one value, since size - 1 wraps around on an empty one.
Percentiles percentiles(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
  return {at(0.50), at(0.99)};
}

// Reads lines from a descriptor.
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  // Gives the next line without its newline. One read may bring several lines or part of one, so
  // what follows the newline stays in buf_ for the next call. Returns false at the end of the
  // stream or on a read error; an unfinished last line is not handed out.
  bool next(std::string& line) {
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
      }
      char chunk[65536];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buf_;
};

// Works on sockets only, as it uses send. MSG_NOSIGNAL turns a closed peer into a false return
// instead of a signal, and the loop carries on after a partial send.
bool write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The harness with a page that answers every relayed command at once.
class Host {
 public:
  explicit Host(const fs::path& data_home) {
    int in[2], out[2];
    // With O_CLOEXEC the child's copies of all four pipe ends vanish at exec, while the dup2
    // copies on 0 and 1 stay open. The harness therefore holds no writing end of its own input and
    // can see it end when to_ is closed.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
      const std::string bin = (fs::read_symlink("/proc/self/exe").parent_path() / "quorvale-stdio").string();
      ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // Started last, because read() uses from_ at once.
    reader_ = std::thread([this] { read(); });
  }
  // The order matters: closing to_ ends the harness's input, the reader thread finishes when the
  // harness's output ends, and only then may from_ be closed and the child be reaped.
  ~Host() {
    ::close(to_);
    reader_.join();
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }

  // Blocks until the reader thread has stored the reply with this id. The wait tests the map
  // itself, so a reply that arrives before the wait begins is not missed. It must not be called on
  // the reader thread, which would then wait for itself.
  Json call(const std::string& cmd, const Json& args) {
    long id = send(cmd, args);
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return replies_.count(id) > 0; });
    return replies_[id];
  }

  pid_t pid() const { return pid_; }

 private:
  long send(const std::string& cmd, const Json& args) {
    // Callers of call() and the reader thread write to the same pipe. Holding the lock over both
    // the numbering and the write keeps lines whole and ids in the order sent.
    std::lock_guard lock(write_mu_);
    long id = next_id_++;
    const std::string line = Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    (void)!::write(to_, line.data(), line.size());
    return id;
  }

  // Runs on the reader thread and plays the page: events are handled here, and any other message
  // is taken as a reply and filed under its id.
  void read() {
    Lines lines(from_);
    std::string line;
    while (lines.next(line)) {
      Json msg = Json::parse(line, nullptr, false);
      if (msg.contains("event")) {
        if (msg["event"] == "quorvale://stream-deck-command") {
          const Json& p = msg["payload"];
          // Uses send, not call, since this thread is the one that would deliver the reply. The
          // reply to this request is stored under an id nobody waits for.
          send("stream_deck_bridge_respond", {{"response",
                                               {{"version", 1},
                                                {"requestId", p["requestId"]},
                                                {"commandId", p["commandId"]},
                                                {"status", "accepted"},
                                                {"state", "active"}}}});
        }
        continue;
      }
      std::lock_guard lock(mu_);
      replies_[msg["id"].get<long>()] = msg;
      cv_.notify_all();
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::thread reader_;
  // mu_ guards replies_; write_mu_ guards next_id_ and the writes to to_. The two are never held
  // together.
  std::mutex mu_, write_mu_;
  std::condition_variable cv_;
  std::map<long, Json> replies_;
  long next_id_ = 1;
};

// Connects over loopback and returns a descriptor the caller must close, or -1 when the connection
// is not made.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // Without TCP_NODELAY the kernel may hold back a small line to join it with later data, and that
  // delay would show up in the round trips.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A paired plug-in; presses go out one at a time, each timed to its answer.
class Plugin {
 public:
  // fd_ is declared before lines_, so it is already connected when lines_ is built from it. The
  // constructor returns only after two lines have been read, which keeps the pairing out of the
  // first press's time.
  Plugin(std::uint16_t port, const std::string& token, const std::string& name)
      : fd_(connect_to(port)), lines_(fd_), name_(name) {
    write_all(fd_, Json{{"type", "hello"},
                        {"version", 1},
                        {"requestId", "h"},
                        {"token", token},
                        {"client", {{"name", name}, {"version", "1"}}}}
                       .dump() +
                       "\n");
    std::string line;
    lines_.next(line);  // hello reply
    lines_.next(line);  // status
  }
  ~Plugin() { ::close(fd_); }

  // Microseconds of one press, or -1 when the answer was not accepted.
  double press(int n) {
    // The id joins the name and the number, as in busy0-17, so presses of different plug-ins
    // differ. The name goes into the JSON unescaped and must need no escaping. The line is built
    // before the clock starts.
    const std::string line = "{\"type\":\"command\",\"version\":1,\"requestId\":\"" + name_ + "-" + std::to_string(n) +
                             "\",\"commandId\":\"global.openQuorvale\"}\n";
    auto start = Clock::now();
    write_all(fd_, line);
    std::string answer;
    // Lines of other types are passed over, and their arrival counts in the measured time. The
    // loop also ends when the connection does.
    while (lines_.next(answer))
      if (answer.find("\"type\":\"response\"") != std::string::npos) break;
    double us = micros(Clock::now() - start);
    return answer.find("\"status\":\"accepted\"") != std::string::npos ? us : -1;
  }

 private:
  int fd_;
  Lines lines_;
  std::string name_;
};

// The baseline: the same kind of line over the same socket options and line reader, with only a
// thread that sends it back.
std::vector<double> echo_round_trips(int count) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1);
  // The port was left at 0 for the kernel to choose, so it has to be read back before the client
  // can connect.
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread server([listener] {
    int fd = ::accept(listener, nullptr, nullptr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Lines lines(fd);
    std::string line;
    while (lines.next(line)) write_all(fd, line + "\n");
    ::close(fd);
  });
  int fd = connect_to(ntohs(addr.sin_port));
  Lines lines(fd);
  const std::string line = R"({"type":"command","version":1,"requestId":"e","commandId":"global.openQuorvale"})"
                           "\n";
  std::vector<double> out;
  std::string back;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    write_all(fd, line);
    lines.next(back);
    out.push_back(micros(Clock::now() - start));
  }
  ::close(fd);
  // The server loop ends only when the client's side is closed, so the close must come before this
  // join.
  server.join();
  ::close(listener);
  return out;
}

// Picks the current and the peak resident size. The number starts after the colon, and stol skips
// the blanks and stops at the unit: "VmRSS:   5120 kB" becomes "VmRSS 5120 KiB".
std::string memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("VmRSS", 0) == 0 || line.rfind("VmHWM", 0) == 0) out += line.substr(0, 5) + " " +
                                                                           std::to_string(std::stol(line.substr(6))) +
                                                                           " KiB  ";
  return out;
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  std::string home_template = (fs::temp_directory_path() / "qv-bench-deck-XXXXXX").string();
  if (!::mkdtemp(home_template.data())) return 0;
  const fs::path home = home_template;
  {
    // Lives in an inner block so that the harness has ended before its data directory is removed.
    Host host(home);
    Json enabled = host.call("stream_deck_bridge_set_enabled", {{"enabled", true}});
    if (!enabled.contains("ok")) {
      std::printf("stream deck: enabling failed: %s\n", enabled.dump().c_str());
      return 0;
    }
    // Read only after the enabling has been answered; the port and token every plug-in here uses
    // come from this file.
    std::ifstream in(home / "com.quorvale.app" / "stream-deck-bridge.json");
    const Json discovery = Json::parse(in);
    const auto port = discovery["port"].get<std::uint16_t>();
    const auto token = discovery["token"].get<std::string>();

    std::vector<double> quiet;
    {
      Plugin plugin(port, token, "quiet");
      // Negative numbers, -1 to -200, keep the warm-up ids apart from the measured ones, which
      // start at 0.
      for (int i = 0; i < 200; ++i) plugin.press(-i - 1);  // warm-up
      for (int i = 0; i < kPresses; ++i) quiet.push_back(plugin.press(i));
    }
    const auto echo = percentiles(echo_round_trips(kPresses));
    const auto q = percentiles(quiet);
    std::printf("stream deck round trip through the harness, %d presses: p50 %.0f us, p99 %.0f us\n", kPresses, q.p50,
                q.p99);
    std::printf("  bare loopback echo of the same line: p50 %.0f us, p99 %.0f us; ratio p50 %.1fx, p99 %.1fx\n",
                echo.p50, echo.p99, q.p50 / echo.p50, q.p99 / echo.p99);

    // 4 plug-ins pair first, then press while 96 clients connect and drop.
    std::vector<std::unique_ptr<Plugin>> paired;
    // Held by pointer because a copied Plugin would close the same descriptor twice.
    for (int p = 0; p < kPaired; ++p) paired.push_back(std::make_unique<Plugin>(port, token, "busy" + std::to_string(p)));
    std::atomic<bool> pressing{true};
    std::atomic<long> refused{0}, admitted{0};
    std::vector<std::thread> churners;
    for (int c = 0; c < kChurners; ++c) {
      churners.emplace_back([&] {
        while (pressing) {
          int fd = connect_to(port);
          if (fd < 0) continue;
          // A connection closed by the host makes recv return 0 and counts as refused. One still
          // silent after 50 ms times out and counts as admitted, as does any other result.
          timeval tv{0, 50'000};
          ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
          char b;
          ssize_t n = ::recv(fd, &b, 1, 0);
          (n == 0 ? refused : admitted)++;
          ::close(fd);
        }
      });
    }
    // One vector for each presser, sized before the threads start, so they need no lock.
    std::vector<std::vector<double>> loaded(kPaired);
    std::vector<std::thread> pressers;
    auto start = Clock::now();
    for (int p = 0; p < kPaired; ++p) {
      pressers.emplace_back([&, p] {
        for (int i = 0; i < kPresses / kPaired; ++i) {
          double us = paired[p]->press(i);
          // Presses without an accepted answer are left out, so the size of the merged list is the
          // number answered.
          if (us >= 0) loaded[p].push_back(us);
        }
      });
    }
    for (auto& t : pressers) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Taken before pressing is cleared, while the churners are still connecting, so the figure
    // shows the host under load.
    const std::string memory = memory_of(host.pid());
    pressing = false;
    for (auto& t : churners) t.join();
    std::vector<double> all;
    // The percentiles are computed over all plug-ins' presses together, not averaged per plug-in.
    for (auto& v : loaded) all.insert(all.end(), v.begin(), v.end());
    if (all.empty()) {
      std::printf("  under load: no press was answered\n");
    } else {
      const auto l = percentiles(all);
      std::printf("  %d paired pressing while %d connect and drop: %zu answered, p50 %.0f us, p99 %.0f us "
                  "(%.1fx the quiet p99)\n",
                  kPaired, kChurners, all.size(), l.p50, l.p99, l.p99 / q.p99);
    }
    std::printf("  connections refused at the limit: %.0f/s (%ld refused, %ld admitted in %.1f s)\n",
                refused / seconds, refused.load(), admitted.load(), seconds);
    std::printf("  host memory: %s\n", memory.c_str());
  }
  fs::remove_all(home);
  return 0;
}
