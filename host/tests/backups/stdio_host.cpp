/*
 * Starts the harness as a child process behind two pipes and talks to it in JSON lines. Each call
 * writes a request under a fresh id, then reads lines until one carries that id. Bytes read past a
 * line's end wait in pending_ for the next read, and nothing is locked, so calls must come one at
 * a time. Destruction closes both pipes and waits for the child to exit.
 */
#include "backups/stdio_host.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace qv::testing {

StdioHost::StdioHost(const std::filesystem::path& data_home) : data_home_(data_home) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ::execl(QV_STDIO_BIN, QV_STDIO_BIN, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  ::signal(SIGPIPE, SIG_IGN);
}

StdioHost::~StdioHost() {
  ::close(to_child_);  // end of input: the harness finishes what runs and exits
  ::close(from_child_);
  int status;
  ::waitpid(pid_, &status, 0);
}

std::string StdioHost::read_line() {
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    char buf[4096];
    ssize_t n = ::read(from_child_, buf, sizeof buf);
    // Zero means end of file, so a harness that died or never started ends the wait with an
    // exception.
    if (n <= 0) throw std::runtime_error("harness closed its output");
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

HostAnswer StdioHost::call(const std::string& cmd, const nlohmann::ordered_json& args) {
  long id = next_id_++;
  std::string line = nlohmann::ordered_json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
  if (::write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("write to harness failed");
  for (;;) {
    auto answer = nlohmann::ordered_json::parse(read_line());
    // An answer with another id is dropped, not kept for later.
    if (!answer.contains("id") || answer["id"] != id) continue;
    HostAnswer out;
    if (answer.contains("ok")) {
      out.ok = true;
      out.value = answer["ok"];
    } else {
      out.error = answer.value("err", std::string());
    }
    return out;
  }
}

}  // namespace qv::testing
