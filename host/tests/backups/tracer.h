#pragma once
// strace attached to a running harness for the span of a test step, to make
// system calls fail (a full disk) or kill the process at a chosen call.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace qv::testing {

class Tracer {
 public:
  Tracer(pid_t target, const std::string& options) : target_(target) {
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      const std::string command = "exec strace -f -qq -o /dev/null " + options + " -p " + std::to_string(target);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Attached once every thread of the target names its tracer.
    for (int i = 0; i < 200 && !all_threads_traced(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Tracer() {
    // A target that was killed ends strace by itself; told to stop while
    // it handles that death, strace can hang. A living target is detached.
    if (!target_dead()) ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }

 private:
  bool target_dead() const {
    std::ifstream stat("/proc/" + std::to_string(target_) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close == std::string::npos || line.compare(close + 2, 1, "Z") == 0 || line.compare(close + 2, 1, "X") == 0;
  }

  bool all_threads_traced() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    bool any = false;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(target_) + "/task", ec)) {
      std::ifstream status(t.path() / "status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0 && std::stoi(line.substr(10)) == 0) return false;
      any = true;
    }
    return any;
  }

  pid_t target_;
  pid_t pid_;
};

inline std::unique_ptr<Tracer> attach_tracer(pid_t target, const std::string& options) {
  return std::make_unique<Tracer>(target, options);
}

}  // namespace qv::testing
