#pragma once
// Runs an outside tool (unzip, zipinfo, sqlite3) through the shell for tests
// that check our files with independent readers.

#include <cstdio>
#include <filesystem>
#include <string>

namespace qv::testing {

struct CommandRun {
  int status = -1;     // as pclose() reports it; 0 when the tool succeeded
  std::string output;  // standard output only
};

inline CommandRun run_command(const std::string& command) {
  CommandRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  r.status = ::pclose(p);
  return r;
}

// A path in single quotes for the shell (test paths hold no quotes).
inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace qv::testing
