/*
 * Gathers the system facts in two layers: read_os_details asks uname and picks the os-release
 * file, and os_details_from parses that file and cleans the values. The second layer takes
 * everything it needs as arguments, apart from the file it opens, so it can run on made-up input.
 */
#include "shell/os_details.h"

#include <sys/utsname.h>

#include <fstream>
#include <map>
#include <optional>

namespace qv::shell {

namespace {

constexpr std::size_t kProductLimit = 80;
constexpr std::size_t kShortLimit = 32;

// One os-release value: shell-like, optionally in single or double quotes,
// with backslash escapes inside double quotes.
std::string unquote(const std::string& raw) {
  // The size check keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    std::string inner = raw.substr(1, raw.size() - 2);
    if (raw.front() == '\'') return inner;
    std::string out;
    for (std::size_t i = 0; i < inner.size(); ++i) {
      // Skips the backslash and keeps what follows it; a backslash at the very end has nothing to
      // escape and is kept.
      if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
      out.push_back(inner[i]);
    }
    return out;
  }
  return raw;
}

std::optional<std::map<std::string, std::string>> read_os_release(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // A key that appears twice keeps its last value.
    values[line.substr(0, eq)] = unquote(line.substr(eq + 1));
  }
  return values;
}

}  // namespace

OsDetails os_details_from(const std::filesystem::path& os_release, const std::string& machine,
                          const std::string& kernel_release) {
  OsDetails os;
  os.arch = clean_os_field(machine, kShortLimit, "x86_64");
  if (auto values = read_os_release(os_release)) {
    auto find = [&](const char* key) -> std::optional<std::string> {
      auto it = values->find(key);
      if (it == values->end()) return std::nullopt;
      return it->second;
    };
    auto name = find("PRETTY_NAME");
    if (!name) name = find("NAME");
    if (name) os.product_name = clean_os_field(*name, kProductLimit, "Linux");
    // The fallback is empty, so a version with no usable characters is still set, as empty text,
    // and only a missing key leaves it unset.
    if (auto version = find("VERSION_ID")) os.display_version = clean_os_field(*version, kShortLimit, "");
  }
  if (!kernel_release.empty()) os.build = clean_os_field(kernel_release, kShortLimit, "");
  return os;
}

OsDetails read_os_details() {
  std::string machine, release;
  // If uname fails, both strings stay empty: the architecture then becomes "x86_64" and the build
  // is left out.
  utsname u{};
  if (::uname(&u) == 0) {
    machine = u.machine;
    release = u.release;
  }
  std::filesystem::path file = "/etc/os-release";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) file = "/usr/lib/os-release";
  return os_details_from(file, machine, release);
}

}  // namespace qv::shell
