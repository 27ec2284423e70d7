// File scheme figures: one large file read through the path the window uses
// (the pdffile plan, then the bounded stream from the open file, read as the
// web view reads it: 8 KiB asynchronous reads on a main loop) whole and in
// 1 MiB ranges, the same stream read in 1 MiB reads, and the file whole
// through the loopback server the media player reads; against `dd bs=1M`
// and `cat` of the same file. Prints throughput, ratios and the process's
// peak memory; never fails.
//
// 256 MiB by default; QV_BENCH_FULL=1 (scripts/bench.sh) reads 1 GiB. The
// file is made once under build/bench-cache and reused.

#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/program_host.h"
#include "platform/schemes/file_part_stream.h"
#include "platform/schemes/loopback_address.h"
#include "platform/schemes/loopback_media.h"
#include "reading/pdffile_scheme.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;
// WebKit reads a scheme answer's stream 8 KiB at a time (seen in the window).
constexpr std::size_t kWebViewRead = 8192;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

fs::path make_file(std::uint64_t size) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = (ec ? fs::current_path() : exe.parent_path()) / "bench-cache";
  fs::create_directories(dir);
  const fs::path file = dir / ("stream-" + std::to_string(size / kMiB) + "MiB.pdf");
  if (fs::exists(file, ec) && fs::file_size(file, ec) == size) return file;
  std::vector<char> block(kMiB);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (std::uint64_t done = 0; done < size; done += kMiB) {
    block[0] = static_cast<char>(done / kMiB);  // blocks differ
    out.write(block.data(), static_cast<std::streamsize>(kMiB));
  }
  return file;
}

// Reads the stream to its end with asynchronous reads on a main loop, as
// the web view does. Returns the bytes read.
std::uint64_t drain_async(GInputStream* stream, std::size_t buffer_size) {
  struct Reader {
    GMainLoop* loop;
    GInputStream* stream;
    std::vector<char> buffer;
    std::uint64_t total = 0;
    static void next(Reader* r) {
      g_input_stream_read_async(r->stream, r->buffer.data(), r->buffer.size(), G_PRIORITY_DEFAULT, nullptr, done,
                                r);
    }
    static void done(GObject* source, GAsyncResult* result, gpointer data) {
      auto* r = static_cast<Reader*>(data);
      const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
      if (n <= 0) {
        g_main_loop_quit(r->loop);
        return;
      }
      r->total += static_cast<std::uint64_t>(n);
      next(r);
    }
  };
  Reader reader{g_main_loop_new(nullptr, FALSE), stream, std::vector<char>(buffer_size)};
  Reader::next(&reader);
  g_main_loop_run(reader.loop);
  g_main_loop_unref(reader.loop);
  return reader.total;
}

// One request through the window's path: plan, then stream.
std::uint64_t through_window(const std::string& url, const std::string& range, const qv::platform::AssetScope& scope,
                             std::size_t read_size) {
  qv::SchemeRequest req{url, {}};
  if (!range.empty()) req.headers["Range"] = range;
  qv::platform::FileAnswer a = qv::answer_pdffile_request(req, scope);
  if (!a.sends_file()) {
    std::fprintf(stderr, "bench request failed: %d %s\n", a.status, a.text.c_str());
    return 0;
  }
  GInputStream* stream = qv::platform::file_part_stream_new(std::move(a.fd), a.offset, a.length);
  const std::uint64_t n = drain_async(stream, read_size);
  g_object_unref(stream);
  return n;
}

// A whole-file GET from the loopback server; the body's byte count.
std::uint64_t through_loopback(const std::string& base, const std::string& address) {
  const std::string url = qv::platform::loopback_address(base, address);
  const std::string target = url.substr(url.find('/', 7));
  const int port = std::stoi(base.substr(base.find(':', 7) + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::uint64_t total = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::vector<char> buffer(kMiB);
    std::string head;
    bool in_body = false;
    for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
      if (in_body) {
        total += static_cast<std::uint64_t>(n);
        continue;
      }
      head.append(buffer.data(), static_cast<std::size_t>(n));
      if (auto end = head.find("\r\n\r\n"); end != std::string::npos) {
        in_body = true;
        total += head.size() - end - 4;
      }
    }
  }
  ::close(fd);
  return total;
}

// The best of three runs, in seconds; `run` returns the bytes it read.
template <class F>
double best_of_three(std::uint64_t expected, F run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    const std::uint64_t n = run();
    best = std::min(best, seconds_since(start));
    if (n != expected)
      std::fprintf(stderr, "bench read %llu bytes, not %llu\n", static_cast<unsigned long long>(n),
                   static_cast<unsigned long long>(expected));
  }
  return best;
}

double time_command(const std::string& command) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "reference failed: %s\n", command.c_str());
    best = std::min(best, seconds_since(start));
  }
  return best;
}

std::string encode_uri_component(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out;
}

}  // namespace

int main() {
  const char* full = std::getenv("QV_BENCH_FULL");
  const std::uint64_t size = (full && std::string(full) == "1" ? 1024 : 256) * kMiB;
  const fs::path file = make_file(size);
  const double baseline_rss = peak_rss_mib();

  // The bench file lies outside the app-data folder: its folder is granted,
  // as a dialog choice would grant it.
  const fs::path data_home = fs::temp_directory_path() / ("qv-bench-stream-" + std::to_string(::getpid()));
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  qv::platform::AssetScope& scope = qv::platform::asset_scope();
  scope.allow(file.parent_path());
  const std::string url = "pdffile://localhost/?p=" + encode_uri_component(file.string());

  const std::string quoted = "'" + file.string() + "'";
  const double cat_s = time_command("cat " + quoted + " > /dev/null");  // also warms the page cache
  const double dd_s = time_command("dd if=" + quoted + " of=/dev/null bs=1M status=none");

  const double whole_s = best_of_three(size, [&] { return through_window(url, "", scope, kWebViewRead); });
  const double whole_big_s = best_of_three(size, [&] { return through_window(url, "", scope, kMiB); });
  const double ranges_s = best_of_three(size, [&] {
    std::uint64_t total = 0;
    for (std::uint64_t at = 0; at < size; at += kMiB)
      total += through_window(url, "bytes=" + std::to_string(at) + "-" + std::to_string(at + kMiB - 1), scope,
                              kWebViewRead);
    return total;
  });
  auto server = qv::platform::LoopbackMediaServer::bind(qv::file_schemes());
  double loopback_s = 0;
  if (server) {
    (*server)->serve();
    loopback_s = best_of_three(size, [&] { return through_loopback((*server)->base_url(), url); });
  }
  const double peak_rss = peak_rss_mib();
  fs::remove_all(data_home);

  const double mib = static_cast<double>(size) / kMiB;
  auto rate = [&](double s) { return mib / s; };
  auto line = [&](const char* what, double s) {
    std::printf("  %-46s %8.0f MiB/s  (%.2f of dd, %.2f of cat; goal >= 0.7)\n", what, rate(s), dd_s / s, cat_s / s);
  };
  std::printf("file scheme stream, %.0f MiB file (%s)\n", mib, file.c_str());
  std::printf("  %-46s %8.0f MiB/s\n", "reference cat:", rate(cat_s));
  std::printf("  %-46s %8.0f MiB/s\n", "reference dd bs=1M:", rate(dd_s));
  line("window path, whole file, 8 KiB reads:", whole_s);
  line("window path, 1 MiB ranges, 8 KiB reads:", ranges_s);
  line("window path, whole file, 1 MiB reads:", whole_big_s);
  if (server)
    line("media player's loopback server, whole file:", loopback_s);
  else
    std::printf("  media player's loopback server: not measured (%s)\n", server.error().c_str());
  std::printf("  %-46s %8.1f MiB (%.1f MiB before reading; goal < 64 MB)\n", "peak memory of this process:", peak_rss,
              baseline_rss);
  return 0;
}
