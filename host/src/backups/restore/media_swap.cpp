#include "backups/restore/media_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "lib/os_error.h"
#include "media/media_paths.h"
#include "media/safe_paths.h"
#include "media/unique_fd.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kParkPrefix = "media.import-old";

bool present(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_real_dir(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Renames only become certain once their folder is synced.
void sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

std::string marker_text(const MediaSwap& swap) {
  return "parked=" + (swap.parked ? swap.parked->filename().string() : std::string()) +
         "\nmoved_in=" + (swap.moved_in ? "1" : "0") + "\n";
}

// The parked folder's name as a marker gives it, or nullopt for no folder;
// false when the marker is not one of ours.
bool parse_marker(const std::string& text, std::optional<std::string>& parked, bool& moved_in) {
  const std::string head = "parked=";
  if (text.compare(0, head.size(), head) != 0) return false;
  const auto nl = text.find('\n');
  if (nl == std::string::npos) return false;
  const std::string name = text.substr(head.size(), nl - head.size());
  const std::string rest = text.substr(nl + 1);
  if (rest != "moved_in=1\n" && rest != "moved_in=0\n") return false;
  moved_in = rest == "moved_in=1\n";
  if (name.empty()) return true;
  // Only a sibling named the way swap_media_dir names it.
  const std::string prefix = std::string(kParkPrefix) + "-";
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return false;
  for (char c : name.substr(prefix.size()))
    if (!(c == '-' || (c >= '0' && c <= '9'))) return false;
  parked = name;
  return true;
}

}  // namespace

Result<MediaSwap> swap_media_dir(const fs::path& app_data, const fs::path& staging) {
  const fs::path media = media_root(app_data);
  const fs::path staged_media = staging / "media";
  const bool has_staged = is_real_dir(staged_media);
  const bool has_live = present(media);
  MediaSwap swap;
  if (!has_staged && !has_live) return swap;

  if (has_live) swap.parked = unique_sibling_path(app_data, kParkPrefix);
  // Written as if done, so that a kill at any point below is put right.
  swap.moved_in = has_staged;
  const fs::path marker = staging / kMediaSwapMarker;
  if (auto st = write_file_replacing(marker, marker_text(swap)); !st) return fail("swap media: " + st.error());
  swap.moved_in = false;

  if (swap.parked && ::rename(media.c_str(), swap.parked->c_str()) != 0) {
    int err = errno;
    ::unlink(marker.c_str());
    return fail("park old media: " + os_error_text(err));
  }
  if (has_staged) {
    if (::rename(staged_media.c_str(), media.c_str()) != 0) {
      int err = errno;
      if (swap.parked && !present(media)) ::rename(swap.parked->c_str(), media.c_str());
      ::unlink(marker.c_str());
      return fail("swap media: " + os_error_text(err));
    }
    swap.moved_in = true;
  }
  sync_folder(app_data);
  return swap;
}

void roll_back_media_swap(const fs::path& app_data, const fs::path& staging, const MediaSwap& swap) {
  const fs::path media = media_root(app_data);
  std::error_code ec;
  if (swap.moved_in) fs::remove_all(media, ec);
  if (swap.parked) ::rename(swap.parked->c_str(), media.c_str());
  sync_folder(app_data);
  ::unlink((staging / kMediaSwapMarker).c_str());
}

void finish_media_swap(const fs::path& staging, const MediaSwap& swap) {
  std::error_code ec;
  if (swap.parked) fs::remove_all(*swap.parked, ec);
  // The marker goes last, so that a kill in between repeats this at start-up.
  const fs::path marker = staging / kMediaSwapMarker;
  for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
    if (it->path() != marker) fs::remove_all(it->path(), ec);
  ::unlink(marker.c_str());
  fs::remove_all(staging, ec);
}

void recover_media_swap(const fs::path& app_data) {
  const fs::path staging = app_data / "import-staging";
  const fs::path marker = staging / kMediaSwapMarker;
  std::ifstream in(marker, std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::optional<std::string> parked_name;
  bool moved_in = false;
  if (!parse_marker(text, parked_name, moved_in)) return;
  MediaSwap swap;
  if (parked_name) swap.parked = app_data / *parked_name;

  if (present(staging / "collection.db")) {
    // The database never moved: the old media go back where they were.
    const fs::path media = media_root(app_data);
    if (moved_in && !present(staging / "media") && present(media)) ::rename(media.c_str(), (staging / "media").c_str());
    if (swap.parked && present(*swap.parked) && !present(media)) ::rename(swap.parked->c_str(), media.c_str());
    sync_folder(app_data);
    ::unlink(marker.c_str());
    return;
  }
  // The new database is in place: finish what the import left undone.
  finish_media_swap(staging, swap);
}

}  // namespace qv
