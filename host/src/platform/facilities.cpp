/*
 * Registers the commands that tell the page the program's version and folders, and adds the
 * archive commands to the same table. The handlers keep no state and work out each folder when
 * called.
 */
#include "platform/facilities.h"

#include <filesystem>

#include "lib/os_error.h"
#include "platform/archive_facility.h"
#include "platform/paths.h"

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

// Passes a failed lookup on unchanged, so the page sees the cause given by the path function.
Result<Reply> path_reply(const Result<fs::path>& path) {
  if (!path) return path.failure();
  return Reply::of(path->string());
}

}  // namespace

void register_platform_facilities(CommandTable& table) {
  register_archive_facility(table);
  table.add({"app_version", CommandKind::Sync,
             [](const Args&, HostContext&) -> Result<Reply> { return Reply::of(QV_VERSION); }});
  table.add({"path_app_data_dir", CommandKind::Sync,
             [](const Args&, HostContext&) -> Result<Reply> { return path_reply(app_data_dir()); }});
  // The page's resources are compiled into the program, so its resource
  // folder is the one the executable lives in.
  table.add({"path_resource_dir", CommandKind::Sync, [](const Args&, HostContext&) -> Result<Reply> {
               std::error_code ec;
               // The link is read at each call and leads to the running executable, however the
               // program was started; its parent is the folder returned.
               fs::path exe = fs::read_symlink("/proc/self/exe", ec);
               if (ec) return fail("resource dir: " + os_error_text(ec));
               return Reply::of(exe.parent_path().string());
             }});
}

}  // namespace qv::platform
