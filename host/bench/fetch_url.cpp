// Page fetch figures: fetch_url of a 5 MB page 50 times against the curl
// command line fetching the same page 50 times, both from a loopback server.
// Prints both totals and their ratio; never fails.

#include "reading/fetch_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../tests/reading/fetch_server.h"

// POSIX leaves it to the program to declare this variable; run_curl passes it on so that curl gets
// the same environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 50;
constexpr int kPageBytes = 5'000'000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Starts curl without a shell, so the `?` in the address needs no quoting. The time of a call
// includes starting the process. False means that the spawn failed, a signal ended curl, or it
// exited with an error.
bool run_curl(const std::string& url) {
  const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  qv::testing::FetchServer server;
  const std::string url = server.url("/page?" + std::to_string(kPageBytes));

  auto warm = qv::reading::fetch_url(url);  // the server builds the page once
  // Checks the length before timing, so a short or wrong page cannot pass as a fast one.
  if (!warm || warm->size() != static_cast<std::size_t>(kPageBytes)) {
    std::printf("fetch_url: setup failed: %s\n", warm ? "wrong size" : warm.error().c_str());
    return 0;
  }
  // Proves that curl runs, and gives it one untimed fetch as fetch_url had.
  if (!run_curl(url)) {
    std::printf("fetch_url: the curl command is not available; no reference figure\n");
    return 0;
  }

  auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    auto text = qv::reading::fetch_url(url);
    // One failed fetch ends the bench, because a total over fewer than 50 pages could not be
    // compared.
    if (!text) {
      std::printf("fetch_url failed: %s\n", text.error().c_str());
      return 0;
    }
  }
  const double ours = seconds_since(start);

  start = Clock::now();
  // Results are ignored here; curl was tried once above.
  for (int i = 0; i < kRounds; ++i) run_curl(url);
  const double reference = seconds_since(start);

  std::printf("fetch_url, %d x %.1f MB page on loopback: %.3f s (%.1f ms each)\n", kRounds, kPageBytes / 1e6, ours,
              ours * 1000 / kRounds);
  std::printf("curl -s -o /dev/null, same %d fetches:     %.3f s (%.1f ms each)\n", kRounds, reference,
              reference * 1000 / kRounds);
  std::printf("ratio fetch_url / curl: %.2fx (goal <= 1.5x)\n", ours / reference);
  return 0;
}
