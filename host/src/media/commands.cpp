#include "media/commands.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "lib/os_error.h"
#include "lib/white_space.h"
#include "media/media_gc.h"
#include "media/media_paths.h"
#include "media/safe_paths.h"
#include "media/strict_base64.h"
#include "platform/paths.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The target of `subpath` in the store, with its folder made: the steps
// every store command takes before it writes.
Result<fs::path> prepare_target(const std::string& subpath) {
  auto app_data = platform::app_data_dir();
  if (!app_data) return with_step("app_data_dir", app_data.error());
  auto target = resolve_media_path(*app_data, subpath);
  if (!target) return target;
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return with_step("create_dir", os_error_text(ec));
  return target;
}

Result<Reply> write_into_store(const std::string& subpath, std::string_view bytes) {
  auto target = prepare_target(subpath);
  if (!target) return target.failure();
  if (auto st = write_file_replacing(*target, bytes); !st) return with_step("write", st.error());
  return Reply::null();
}

// Accepts a whole data URL as well as plain base64: everything up to the
// first "," is the URL's header.
std::string_view base64_payload(std::string_view b64) {
  if (auto comma = b64.find(','); comma != std::string_view::npos) b64.remove_prefix(comma + 1);
  return trim_white_space(b64);
}

Result<Reply> save_media_file(const Args& args, HostContext&) {
  auto subpath = args.string("subpath");
  if (!subpath) return subpath.failure();
  auto b64 = args.string("b64");
  if (!b64) return b64.failure();
  auto bytes = decode_base64_strict(base64_payload(*b64));
  if (!bytes) return with_step("base64 decode", bytes.error());
  return write_into_store(*subpath, *bytes);
}

Result<Reply> save_text_file(const Args& args, HostContext&) {
  auto subpath = args.string("subpath");
  if (!subpath) return subpath.failure();
  auto content = args.string("content");
  if (!content) return content.failure();
  return write_into_store(*subpath, *content);
}

// `src` is whatever file the user picked or dropped, taken as given; only
// the destination is held inside the store.
Result<Reply> copy_file(const Args& args, HostContext&) {
  auto src = args.string("src");
  if (!src) return src.failure();
  auto dest = args.string("destSubpath");
  if (!dest) return dest.failure();
  auto target = prepare_target(*dest);
  if (!target) return target.failure();
  if (auto copied = copy_file_atomic(*src, *target); !copied) return with_step("copy", copied.error());
  return Reply::null();
}

// preview_media_cleanup and clean_unused_media: the same run, dry or real.
template <bool Real>
Result<Reply> media_cleanup(const Args& args, HostContext&) {
  auto snapshot = args.string("snapshotPath");
  if (!snapshot) return snapshot.failure();
  auto app_data = platform::app_data_dir();
  if (!app_data) return with_step("app_data_dir", app_data.error());
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  MediaGcRun run{Real, secs.count() > 0 ? static_cast<std::uint64_t>(secs.count()) : 0};
  auto report = run_media_gc(*app_data, *snapshot, run);
  if (!report) return report.failure();
  return Reply{media_cleanup_report_json(*report)};
}

}  // namespace

void register_media_commands(CommandTable& table) {
  table.add({"save_media_file", CommandKind::Async, save_media_file});
  table.add({"save_text_file", CommandKind::Async, save_text_file});
  table.add({"copy_file", CommandKind::Async, copy_file});
  table.add({"preview_media_cleanup", CommandKind::Async, media_cleanup<false>});
  table.add({"clean_unused_media", CommandKind::Async, media_cleanup<true>});
}

}  // namespace qv
