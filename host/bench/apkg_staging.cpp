// Anki package figures: staging a package of many notes and media files
// against `7z x` of the same file; the memory a staging process adds while
// it unpacks one large member; and our Deflate64 inflater against `7z x` on
// one large Deflate64 member. Prints times, ratios and memory; never fails.
//
// Small scales by default (the test command); QV_BENCH_FULL=1
// (scripts/bench.sh) runs 50,000 notes with 2,000 media files, a 2 GiB
// member and a 500 MB Deflate64 member. Fixtures are made once with sqlite3,
// zip and 7z under build/bench-cache and reused.

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "archive/zip_reader.h"
#include "capture/apkg_staging.h"
#include "media/unique_fd.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

fs::path cache_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = (ec ? fs::current_path() : exe.parent_path()) / "bench-cache" / "apkg";
  fs::create_directories(dir);
  return dir;
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

std::uint64_t free_bytes(const fs::path& dir) {
  struct statvfs st;
  if (::statvfs(dir.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Text-like bytes that pack a few times over, like card media and databases do.
void write_text_like(const fs::path& file, std::uint64_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::ofstream out(file, std::ios::binary);
  std::string line;
  std::uint64_t written = 0;
  while (written < size) {
    line = "entry " + std::to_string(rng()) + " of " + std::to_string(rng() % 1000) + " words and numbers\n";
    out << line;
    written += line.size();
  }
}

// A legacy package: collection.anki2 made by sqlite3, `media` map, media members.
fs::path many_notes_package(int notes, int media) {
  const fs::path pkg = cache_dir() / ("notes-" + std::to_string(notes) + "-" + std::to_string(media) + ".apkg");
  if (fs::exists(pkg)) return pkg;
  const fs::path tree = cache_dir() / "tree";
  fs::remove_all(tree);
  fs::create_directories(tree);
  const std::string sql =
      "CREATE TABLE col (id INTEGER PRIMARY KEY, crt INTEGER, models TEXT, decks TEXT);"
      "INSERT INTO col VALUES (1, 1600000000, '{}', '{\"1\":{\"name\":\"Default\"}}');"
      "CREATE TABLE notes (id INTEGER PRIMARY KEY, mid INTEGER, flds TEXT, tags TEXT);"
      "CREATE TABLE cards (id INTEGER PRIMARY KEY, nid INTEGER, did INTEGER, ord INTEGER, type INTEGER, queue INTEGER,"
      " due INTEGER, ivl INTEGER, reps INTEGER, lapses INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(notes) +
      ") INSERT INTO notes SELECT i, 1, 'question ' || i || ' <b>with</b> some text' || char(31) || 'answer ' || i,"
      " 'tag' || (i % 50) FROM n;"
      "INSERT INTO cards SELECT id, id, 1, 0, 2, 2, id % 400, 10, 3, 0 FROM notes;";
  if (!run("sqlite3 " + q(tree / "collection.anki2") + " \"" + sql + "\"")) return {};
  std::string map = "{";
  for (int i = 0; i < media; ++i) {
    write_text_like(tree / std::to_string(i), 20'000, static_cast<unsigned>(i));
    map += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"pic" + std::to_string(i) + ".png\"";
  }
  std::ofstream(tree / "media") << map << "}";
  if (!run("cd " + q(tree) + " && zip -q -r " + q(pkg) + " .")) return {};
  fs::remove_all(tree);
  return pkg;
}

// One member of `size` bytes in a zip made by `command` (given the member file and the zip).
fs::path one_member_zip(const std::string& label, std::uint64_t size, const std::string& command) {
  const fs::path zip = cache_dir() / (label + "-" + std::to_string(size / kMiB) + "MiB.zip");
  if (fs::exists(zip)) return zip;
  const fs::path tree = cache_dir() / ("member-" + label);
  fs::remove_all(tree);
  fs::create_directories(tree);
  write_text_like(tree / "big.bin", size, 7);
  // The database header lets the big member pass as a package's collection.
  std::ofstream(tree / "collection.anki2", std::ios::binary).write("SQLite format 3\0", 16);
  if (!run("cd " + q(tree) + " && " + command + " " + q(zip) + " big.bin collection.anki2 >/dev/null")) return {};
  fs::remove_all(tree);
  return zip;
}

double time_7z(const fs::path& archive, const fs::path& out) {
  fs::remove_all(out);
  const auto start = Clock::now();
  run("7z x -y -o" + q(out) + " " + q(archive) + " >/dev/null");
  const double s = seconds_since(start);
  fs::remove_all(out);
  return s;
}

void bench_staging(bool full) {
  const int notes = full ? 50'000 : 5'000;
  const int media = full ? 2'000 : 200;
  const fs::path pkg = many_notes_package(notes, media);
  if (pkg.empty()) {
    std::printf("staging: could not make the package (sqlite3 and zip needed)\n");
    return;
  }
  const fs::path app = cache_dir() / "app";
  fs::create_directories(app);
  const auto start = Clock::now();
  auto staged = qv::capture::stage_apkg(app, pkg.string());
  const double ours = seconds_since(start);
  const double seven = time_7z(pkg, cache_dir() / "7z-out");
  std::printf("staging %d notes, %d media (%.1f MiB package): %.3f s; 7z x %.3f s; ratio %.2f (goal <= 1.5)%s\n", notes,
              media, static_cast<double>(fs::file_size(pkg)) / kMiB, ours, seven, seven > 0 ? ours / seven : 0.0,
              staged ? "" : (" — failed: " + staged.error()).c_str());
  (void)qv::capture::discard_apkg_staging(app);
}

// A "Name:  N kB" line of /proc/self/status, in MiB.
double status_mib(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name, 0) == 0) return std::strtod(line.c_str() + std::strlen(name), nullptr) / 1024.0;
  return 0;
}

// Staging in a child process, so its peak resident memory is its own.
void bench_memory(bool full) {
  const std::uint64_t size = (full ? 2048 : 256) * kMiB;
  if (free_bytes(cache_dir()) < 3 * size + (1ull << 30)) {
    std::printf("memory while staging a %llu MiB member: skipped, not enough free disk\n",
                static_cast<unsigned long long>(size / kMiB));
    return;
  }
  const fs::path zip = one_member_zip("stored", size, "zip -q -0");
  const fs::path app = cache_dir() / "app-mem";
  fs::create_directories(app);
  std::fflush(stdout);  // else the child prints this process's pending lines again
  const pid_t child = ::fork();
  if (child == 0) {
    // The child's own figures: resident memory before staging and its high-water mark after.
    const double idle = status_mib("VmRSS:");
    auto staged = qv::capture::stage_apkg(app, zip.string());
    (void)qv::capture::discard_apkg_staging(app);
    std::printf("memory while staging a %llu MiB member: idle %.1f MiB, peak %.1f MiB, %.1f MiB above idle (goal: within 64 MiB)%s\n",
                static_cast<unsigned long long>(size / kMiB), idle, status_mib("VmHWM:"), status_mib("VmHWM:") - idle,
                staged ? "" : (" — failed: " + staged.error()).c_str());
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

void bench_deflate64(bool full) {
  const std::uint64_t size = (full ? 500 : 64) * kMiB;
  const fs::path zip = one_member_zip("deflate64", size, "7z a -tzip -mm=Deflate64");
  if (!fs::exists(zip)) {
    std::printf("Deflate64: could not make the archive (7z needed)\n");
    return;
  }
  qv::UniqueFd fd(::open(zip.c_str(), O_RDONLY | O_CLOEXEC));
  auto reader = qv::archive::ZipReader::read(std::move(fd));
  const qv::archive::ZipEntry* entry = reader ? reader->find("big.bin") : nullptr;
  if (!entry) {
    std::printf("Deflate64: cannot read the archive\n");
    return;
  }
  const fs::path out = cache_dir() / "deflate64-out.bin";
  qv::UniqueFd target(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const auto start = Clock::now();
  auto st = reader->extract_to(*entry, target.get());
  const double ours = seconds_since(start);
  target = qv::UniqueFd();
  fs::remove(out);
  const double seven = time_7z(zip, cache_dir() / "7z-d64");
  std::printf("Deflate64 %llu MiB member: ours %.3f s (%.0f MiB/s); 7z x %.3f s; ratio %.2f (goal <= 2)%s\n",
              static_cast<unsigned long long>(size / kMiB), ours, static_cast<double>(size) / kMiB / ours, seven,
              seven > 0 ? ours / seven : 0.0, st ? "" : (" — failed: " + st.error()).c_str());
}

}  // namespace

int main() {
  const char* scale = std::getenv("QV_BENCH_FULL");
  const bool full = scale && std::string(scale) == "1";
  std::printf("Anki package benchmarks (%s scale)\n", full ? "full" : "small");
  bench_staging(full);
  bench_memory(full);
  bench_deflate64(full);
  return 0;
}
