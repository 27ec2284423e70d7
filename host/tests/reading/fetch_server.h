#pragma once
// Starts fetch_server.py (beside this header) on a free loopback port for one
// test or benchmark, and stops it again when it goes out of scope.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

class FetchServer {
 public:
  // `extra` is passed to the script, e.g. {"--tls", cert, key}.
  explicit FetchServer(std::vector<std::string> extra = {})
      : FetchServer(std::filesystem::path(__FILE__).parent_path() / "fetch_server.py", std::move(extra)) {}

  // Another server script that prints its port first, as fetch_server.py does.
  FetchServer(const std::filesystem::path& script_path, std::vector<std::string> extra) {
    const std::string script = script_path.string();
    std::vector<std::string> argv{"python3", script};
    argv.insert(argv.end(), extra.begin(), extra.end());
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
    if (port_ == 0) {
      stop();
      throw std::runtime_error(script + " did not start");
    }
  }
  ~FetchServer() { stop(); }
  FetchServer(const FetchServer&) = delete;
  FetchServer& operator=(const FetchServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path, std::string_view scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace qv::testing
