#include "backups/backup_staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "archive/zip_reader.h"
#include "archive/unpack_caps.h"
#include "lib/os_error.h"
#include "media/unique_fd.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

Status extract_collection(const fs::path& archive_path, const fs::path& target) {
  UniqueFd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return with_step("open backup", os_error_text(errno));
  auto zip = archive::ZipReader::read(std::move(fd));
  if (!zip) return with_step("read backup", zip.error());
  const archive::ZipEntry* entry = zip->find("collection.db");
  if (!entry) return fail("backup zip is missing collection.db");
  // The ratio and the free space are counted on the bytes decoded, not on
  // the size the archive declares. A restore is how a learner recovers, so
  // the collection may be as large as the disk allows, and no reserve is
  // held back from it.
  archive::UnpackCaps caps;
  caps.member = caps.total = std::numeric_limits<std::uint64_t>::max();
  caps.disk_reserve = 0;
  auto budget = archive::UnpackBudget::for_folder(target.parent_path(), caps);
  if (!budget) return with_step("stage restore", budget.error());
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return with_step("stage restore", os_error_text(errno));
  if (auto st = budget->extract(*zip, *entry, "zip entry: collection.db", archive::fd_sink(out.get())); !st)
    return with_step("decompress", st.error());
  if (::fsync(out.get()) != 0) return with_step("finish staged restore", os_error_text(errno));
  if (int err = out.close(); err != 0) return with_step("finish staged restore", os_error_text(err));
  return {};
}

}  // namespace

Status stage_backup_collection(const fs::path& archive_path, const fs::path& target) {
  Status st = extract_collection(archive_path, target);
  if (!st) ::unlink(target.c_str());
  return st;
}

}  // namespace qv
