#pragma once
// Drives the real host through its test harness (quorvale-stdio): one child
// process with its own XDG_DATA_HOME, JSON request lines in, answer lines out.

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace qv::testing {

struct HostAnswer {
  bool ok = false;
  nlohmann::ordered_json value;  // the result (key order kept), or null
  std::string error;             // the failure text when !ok
};

class StdioHost {
 public:
  explicit StdioHost(const std::filesystem::path& data_home);
  ~StdioHost();
  StdioHost(const StdioHost&) = delete;
  StdioHost& operator=(const StdioHost&) = delete;

  // Sends one request and waits for its answer, passing over event lines.
  HostAnswer call(const std::string& cmd, const nlohmann::ordered_json& args = nlohmann::ordered_json::object());

  std::filesystem::path app_data() const { return data_home_ / "com.quorvale.app"; }
  // The harness process, for tools that attach to it (strace -p).
  pid_t pid() const { return pid_; }

 private:
  std::string read_line();

  std::filesystem::path data_home_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  long next_id_ = 1;
};

}  // namespace qv::testing
