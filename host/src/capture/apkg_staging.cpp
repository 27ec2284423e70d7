/*
 * Unpacks an Anki package into a fixed staging folder and, as a separate step, places its media in
 * the media store. Staging wipes the folder, unpacks the members under one shared budget, picks a
 * database and checks its header. Committing reads the media map from that folder, so it has to
 * come after staging and before the discard. Names come from the package: each is joined through
 * join_inside, and one that gives no path, or the folder itself, is refused or passed over.
 */
#include "capture/apkg_staging.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archive/entry_codecs.h"
#include "archive/zip_reader.h"
#include "backups/sqlite_header.h"
#include "capture/apkg_media_map.h"
#include "lib/fd_io.h"
#include "lib/os_error.h"
#include "media/media_paths.h"
#include "media/path_text.h"
#include "media/safe_paths.h"
#include "media/unique_fd.h"

namespace qv::capture {

namespace fs = std::filesystem;

namespace {

constexpr const char* kZstdMagic = "\x28\xB5\x2F\xFD";

// Examines the link itself and not its target, so a dangling link still counts as existing and
// gets removed.
bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool is_regular_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// An absent path is a success, so clearing can be repeated.
Status remove_tree(const fs::path& p, const char* step) {
  if (!exists_no_follow(p)) return {};
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return with_step(step, os_error_text(ec));
  return {};
}

// A sink that writes whole chunks to `fd` and remembers that it failed, so
// its failure can be told apart from the decoder's and the caps'.
archive::ByteSink file_writer(int fd, bool* failed) {
  // The sink keeps `failed` as a pointer and `fd` unowned, so the caller's flag and descriptor
  // must outlive it.
  return [fd, failed](const char* data, std::size_t size) -> Status {
    if (int err = write_all(fd, data, size); err != 0) {
      *failed = true;
      return fail(os_error_text(err));
    }
    return {};
  };
}

// The name as it may appear in a failure text.
std::string shown(const std::string& name) { return lossy_utf8(name); }

Status unpack_entry(const archive::ZipReader& zip, const archive::ZipEntry& e, const fs::path& staging,
                    archive::UnpackBudget& budget) {
  const std::string name = shown(e.name);
  std::optional<fs::path> target;
  // System calls end a path at the first zero byte, so a name holding one could open another file
  // than the one checked.
  if (e.name.find('\0') == std::string::npos) target = join_inside(staging, e.name);
  if (!target || *target == staging) return fail("refusing unsafe zip entry: " + name);
  std::error_code ec;
  if (e.is_directory()) {
    fs::create_directories(*target, ec);
    if (ec) return with_step("mkdir", os_error_text(ec));
    return {};
  }
  // A member may arrive without an entry for its folder, so the parents are made here.
  fs::create_directories(target->parent_path(), ec);
  if (ec) return with_step("mkdir parent", os_error_text(ec));
  // A link entry is written as a plain file holding its target text: no
  // link is ever made, and O_NOFOLLOW keeps any write from passing through one.
  UniqueFd out(::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return with_step("create entry", os_error_text(errno));
  bool refused = false, write_failed = false;
  Status st = budget.extract(zip, e, "zip entry: " + name, file_writer(out.get(), &write_failed), &refused);
  // A refusal by the caps already carries its own text and passes through unchanged; a decoding or
  // write failure gets the step's name.
  if (!st) return refused ? st : with_step("write entry", st.error());
  // The close is checked because some file systems report a delayed write error only then.
  if (int err = out.close(); err != 0) return with_step("write entry", os_error_text(err));
  return {};
}

// collection.anki21b is one Zstandard stream; it is written out as
// collection.anki21 under the same caps as the members.
Status decompress_modern_db(const fs::path& staging, archive::UnpackBudget& budget) {
  UniqueFd in(::open((staging / "collection.anki21b").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.valid()) return with_step("read modern Anki DB", os_error_text(errno));
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return with_step("read modern Anki DB", os_error_text(errno));
  const fs::path target = staging / "collection.anki21";
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return fail("could not write the decompressed Anki database");
  bool refused = false, write_failed = false;
  const auto packed = static_cast<std::uint64_t>(st.st_size);
  archive::ByteSource source(in.get(), 0, packed);
  Status decoded = archive::decode_zstd(
      source, budget.metered("read apkg: collection.anki21b", packed, file_writer(out.get(), &write_failed), &refused));
  // One status covers three causes, and the flags tell them apart: the caps refused, the write
  // failed or, with neither set, the compressed data could not be read.
  if (!decoded) {
    if (refused) return decoded;
    if (write_failed) return fail("could not write the decompressed Anki database");
    return fail("could not read this .apkg's compressed database: zstd read: " + decoded.error());
  }
  if (out.close() != 0) return fail("could not write the decompressed Anki database");
  return {};
}

Result<StagedApkg> stage_into(const fs::path& staging, const std::string& src_path, const archive::UnpackCaps& caps) {
  UniqueFd fd(::open(src_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return with_step("open apkg", os_error_text(errno));
  auto zip = archive::ZipReader::read(std::move(fd));
  if (!zip) return with_step("read apkg", zip.error());
  auto budget = archive::UnpackBudget::for_folder(staging, caps);
  if (!budget) return with_step("read apkg", budget.error());
  // The member count is tested before the first member is written.
  if (auto st = budget->check_members(zip->entries().size()); !st) return with_step("read apkg", st.error());

  for (const auto& e : zip->entries())
    if (auto st = unpack_entry(*zip, e, staging, *budget); !st) return st.failure();

  std::string db_name;
  // The order of the tests is the choice: a package with both collection.anki21b and
  // collection.anki2 uses the former, under the name collection.anki21.
  if (is_regular_no_follow(staging / "collection.anki21")) {
    db_name = "collection.anki21";
  } else if (is_regular_no_follow(staging / "collection.anki21b")) {
    if (auto st = decompress_modern_db(staging, *budget); !st) return st.failure();
    db_name = "collection.anki21";
  } else if (is_regular_no_follow(staging / "collection.anki2")) {
    db_name = "collection.anki2";
  } else {
    return fail("Not an Anki deck export — no collection database found inside the file.");
  }
  if (!has_sqlite_header(staging / db_name)) return fail("the Anki database inside this .apkg is not valid SQLite");

  // A missing or unreadable map does not fail the staging, it counts as 0. The number is that of
  // map entries, so the commit may place fewer files.
  const auto map = read_apkg_media_map(staging);
  return StagedApkg{std::string(kApkgStagingName) + "/" + db_name, map ? map->size() : 0};
}

// Skipped means the destination already existed and was left as it was; the caller does not treat
// it as a failure.
enum class Placed { Yes, Skipped };

// A zstd-compressed media member is stored decompressed; the destination is
// created exclusively, so an existing file is never replaced.
Result<Placed> place_decompressed(const fs::path& src, const fs::path& target, const std::string& file,
                                  archive::UnpackBudget& budget) {
  UniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.valid()) return with_step("read media", os_error_text(errno));
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return with_step("read media", os_error_text(errno));
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) {
    if (errno == EEXIST) return Placed::Skipped;
    return with_step("write media " + file, os_error_text(errno));
  }
  bool refused = false, write_failed = false;
  const auto packed = static_cast<std::uint64_t>(st.st_size);
  archive::ByteSource source(in.get(), 0, packed);
  Status decoded = archive::decode_zstd(
      source, budget.metered("read apkg: media " + file, packed, file_writer(out.get(), &write_failed), &refused));
  // After a full decode the output is closed explicitly, so a late write error still takes the
  // failure path.
  int close_err = decoded ? out.close() : 0;
  if (!decoded || close_err != 0) {
    // The descriptor goes before the partial file is deleted. O_EXCL proved that this call created
    // the file, so the deletion cannot hit an older one.
    out = UniqueFd();
    ::unlink(target.c_str());
    if (refused) return decoded.failure();
    if (write_failed) return with_step("write media " + file, decoded.error());
    if (!decoded) return with_step("decompress media " + file, decoded.error());
    return with_step("write media " + file, os_error_text(close_err));
  }
  ::unlink(src.c_str());  // a member left behind only costs space until the staging goes
  return Placed::Yes;
}

// Renames where it can, which copies no data, and copies only when source and target lie on
// different file systems (EXDEV). RENAME_NOREPLACE joins the test for an existing target and the
// move in one step, so no other writer can slip in between.
Result<Placed> place_moved(const fs::path& src, const fs::path& target, const std::string& file) {
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return Placed::Yes;
  if (errno == EEXIST) return Placed::Skipped;
  if (errno != EXDEV) return with_step("move media " + file, os_error_text(errno));
  auto copied = copy_file_if_absent(src, target);
  if (!copied) return with_step("move media " + file, copied.error());
  // A false answer is handled like EEXIST above: the target stays, and so does the staged source.
  if (!*copied) return Placed::Skipped;
  ::unlink(src.c_str());
  return Placed::Yes;
}

}  // namespace

Result<StagedApkg> stage_apkg(const fs::path& app_data, const std::string& src_path, const archive::UnpackCaps& caps) {
  const fs::path staging = app_data / kApkgStagingName;
  // The wipe comes first so that files of an earlier package cannot be taken for members of this
  // one.
  if (auto st = remove_tree(staging, "clear staging"); !st) return st.failure();
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return with_step("create staging", os_error_text(ec));
  auto staged = stage_into(staging, src_path, caps);
  if (!staged) {
    // A cleanup failure is dropped, so the caller gets the reason the staging failed.
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  }
  return staged;
}

// Walks the media map and places the staged members it names. A failure midway leaves the files
// placed so far in the new folder; remove_apkg_media_folder is the way to take them back.
Result<std::uint64_t> commit_apkg_media(const fs::path& app_data, const std::string& dest_subdir,
                                        const archive::UnpackCaps& caps) {
  const fs::path media = media_root(app_data);
  std::optional<fs::path> dest;
  if (dest_subdir.find('\0') == std::string::npos) dest = join_inside(media, dest_subdir);
  if (!dest || *dest == media) return fail("refusing unsafe media destination: " + dest_subdir);

  const fs::path staging = app_data / kApkgStagingName;
  const auto map = read_apkg_media_map(staging);
  // Without a map there is no media to place: the answer is 0 and no destination folder is made.
  if (!map) return std::uint64_t{0};

  std::error_code ec;
  // Only the parents are made with create_directories, which accepts existing folders. The last
  // level uses mkdir, which fails on an existing one, so testing and creating are a single step.
  fs::create_directories(dest->parent_path(), ec);
  if (ec) return with_step("create media dir", os_error_text(ec));
  if (::mkdir(dest->c_str(), 0755) != 0) {
    if (errno == EEXIST) return fail("refusing existing media destination: " + dest_subdir);
    return with_step("create media dir", os_error_text(errno));
  }
  // Compressed media expands only now, so its output is metered against a budget for the
  // destination; moved files do not draw on it.
  auto budget = archive::UnpackBudget::for_folder(*dest, caps);
  if (!budget) return with_step("create media dir", budget.error());

  std::uint64_t placed = 0;
  for (const auto& [member, file] : *map) {
    // An unusable name costs only that file, and the remaining entries are still placed.
    if (file.empty() || file.find('\0') != std::string::npos) continue;
    auto src = join_inside(staging, member);
    // A member already placed has left the staging, so a second map entry for it finds no source
    // and is passed over.
    if (!src || *src == staging || !is_regular_no_follow(*src)) continue;
    auto target = join_inside(*dest, file);
    if (!target || *target == *dest) continue;
    fs::create_directories(target->parent_path(), ec);
    if (ec) return with_step("mkdir media parent", os_error_text(ec));
    // The member's own first bytes decide, not the form of the map: a plain image is moved, a
    // Zstandard frame is decompressed.
    auto done = file_begins_with(*src, std::string_view(kZstdMagic, 4)) ? place_decompressed(*src, *target, file, *budget)
                                             : place_moved(*src, *target, file);
    if (!done) return done.failure();
    // If two entries name the same file, the first is placed, the second is skipped, and the count
    // is 1.
    if (*done == Placed::Yes) ++placed;
  }
  return placed;
}

Status discard_apkg_staging(const fs::path& app_data) {
  return remove_tree(app_data / kApkgStagingName, "clear staging");
}

Status remove_apkg_media_folder(const fs::path& app_data, const std::string& subdir) {
  const fs::path media = media_root(app_data);
  std::optional<fs::path> folder;
  if (subdir.rfind("anki/", 0) == 0 && subdir.find('\0') == std::string::npos) folder = join_inside(media, subdir);
  // A path equal to media/anki is refused, since that folder is the parent of the single imports'
  // folders.
  if (!folder || *folder == media / "anki") return fail("refusing unsafe media destination: " + subdir);
  return remove_tree(*folder, "remove media folder");
}

}  // namespace qv::capture
