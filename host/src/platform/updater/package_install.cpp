/*
 * Installs a release package beside the versions already present and switches to it. One function
 * derives the install root from the program's path; the other checks the zip's members, unpacks
 * them into a staging folder, renames that folder to its version and then replaces the current
 * link. Files are synced before the rename that exposes them, and a step that fails after staging
 * exists tries to remove what was made.
 */
#include "platform/updater/package_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "archive/zip_reader.h"
#include "lib/os_error.h"
#include "media/unique_fd.h"
#include "platform/updater/semver.h"

namespace qv::updater {

namespace fs = std::filesystem;

namespace {

struct Member {
  const char* name;
  mode_t mode;
};
// The program loads the GStreamer plugin that lets the web view's player
// read local media from gstreamer-1.0/ beside itself, so a version without
// it could not play local video or audio.
constexpr const char* kPluginFolder = "gstreamer-1.0";
// The whole content of a package: check_members demands these names and no more, and unpack writes
// just these. A member in another subfolder would also need its own mkdir in unpack.
constexpr std::array<Member, 3> kMembers{
    {{"quorvale", 0755}, {"THIRD-PARTY-NOTICES.txt", 0644}, {"gstreamer-1.0/libgstqvschemes.so", 0644}}};
constexpr std::uint64_t kMaxMemberBytes = std::uint64_t{1} << 30;

// Sets temporary names apart. Should two still clash, mkdir or symlink fails rather than reuse the
// existing entry.
std::string nanos() {
  return std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// Syncing a file does not cover its name; the folder that holds the entry needs its own fsync.
void sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

Status check_members(const archive::ZipReader& zip) {
  // Equal counts, together with finding each distinct name below, leave no room for an extra
  // entry.
  if (zip.entries().size() != kMembers.size())
    return fail("the package must hold exactly the program, its notices and its media plugin");
  for (const Member& m : kMembers) {
    const archive::ZipEntry* e = zip.find(m.name);
    if (!e) return fail(std::string("the package lacks ") + m.name);
    if (e->is_directory() || e->is_symlink() || e->is_encrypted())
      return fail(std::string("the package's ") + m.name + " is not a plain file");
    if (e->uncompressed_size > kMaxMemberBytes) return fail(std::string("the package's ") + m.name + " is too large");
  }
  return {};
}

Status unpack(const archive::ZipReader& zip, const fs::path& staging) {
  // Must come before the loop, since open does not create the plugin's parent folder.
  if (::mkdir((staging / kPluginFolder).c_str(), 0755) != 0)
    return fail(std::string("create ") + kPluginFolder + ": " + os_error_text(errno));
  for (const Member& m : kMembers) {
    const fs::path out = staging / m.name;
    UniqueFd fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m.mode));
    if (!fd.valid()) return fail(std::string("write ") + m.name + ": " + os_error_text(errno));
    // The result of find is used without a null test because check_members has already found each
    // name; unpack must run after it.
    if (auto st = zip.extract_to(*zip.find(m.name), fd.get()); !st) return st;
    // The umask may have cleared bits of the mode given to open, as 077 turns 0755 into 0700;
    // fchmod sets the exact mode.
    if (::fchmod(fd.get(), m.mode) != 0 || ::fsync(fd.get()) != 0)
      return fail(std::string("write ") + m.name + ": " + os_error_text(errno));
  }
  sync_folder(staging / kPluginFolder);
  sync_folder(staging);
  return {};
}

}  // namespace

// For /opt/q/versions/1.2.3/quorvale the root is /opt/q. The path must name the version folder
// itself: one that goes through /opt/q/current is refused, as its grandparent is not called
// versions.
Result<fs::path> installed_root(const fs::path& program) {
  const fs::path version_dir = program.parent_path();
  const fs::path versions = version_dir.parent_path();
  const fs::path root = versions.parent_path();
  std::error_code ec;
  const bool shaped = program.filename() == "quorvale" && versions.filename() == "versions" &&
                      parse_semver(version_dir.filename().string()).has_value() &&
                      fs::is_symlink(root / "current", ec);
  if (!shaped) return fail("not an installed release: " + program.string());
  return root;
}

Result<fs::path> install_package(const fs::path& root, const std::string& version, const fs::path& package) {
  // The version becomes a folder name and part of a link, so it is checked before any path is
  // built from it.
  if (!parse_semver(version)) return fail("not a version: " + version);
  const fs::path versions = root / "versions";
  const fs::path target = versions / version;
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) return fail("version " + version + " is already installed");

  UniqueFd package_fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  if (!package_fd.valid()) return fail("open package: " + os_error_text(errno));
  auto zip = archive::ZipReader::read(std::move(package_fd));
  if (!zip) return fail("package: " + zip.error());
  if (auto checked = check_members(*zip); !checked) return checked.failure();

  // Staging sits inside versions so that the later rename stays within one folder and the version
  // appears under its name complete.
  const fs::path staging = versions / (".staging-" + version + "-" + nanos());
  if (::mkdir(staging.c_str(), 0755) != 0) return fail("create staging: " + os_error_text(errno));
  auto discard = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  if (auto unpacked = unpack(*zip, staging); !unpacked) {
    discard();
    return unpacked.failure();
  }
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    // Saved first, because the clean-up may overwrite errno.
    const int err = errno;
    discard();
    return fail("move into versions: " + os_error_text(err));
  }
  // The version's folder entry is synced before current is made to point at it.
  sync_folder(versions);

  // The new link is made beside current and renamed over it: at every
  // moment current names a whole version.
  const fs::path link = root / (".current-" + nanos());
  // The link text is relative, such as versions/1.2.3, so it resolves from the root wherever that
  // lies.
  if (::symlink(("versions/" + version).c_str(), link.c_str()) != 0 || ::rename(link.c_str(), (root / "current").c_str()) != 0) {
    const int err = errno;
    ::unlink(link.c_str());
    std::error_code ignored;
    fs::remove_all(target, ignored);  // versions/ as it was
    return fail("switch current: " + os_error_text(err));
  }
  sync_folder(root);
  // The path goes through current, so it leads to whichever version the link names when it is
  // used.
  return root / "current" / "quorvale";
}

}  // namespace qv::updater
