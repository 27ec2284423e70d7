/*
 * Offers the diagnostics log as two commands and gathers the shell's commands in one table. The
 * append path checks the entry, adds the time, version and system details, and only then touches
 * the log; the read path returns the stored text. A failed step ends the command with that step's
 * failure.
 */
#include "shell/commands.h"

#include <chrono>

#include "platform/paths.h"
#include "shell/diagnostic_log.h"
#include "shell/diagnostic_record.h"
#include "shell/os_details.h"
#include "shell/release_smoke.h"
#include "shell/update_channel.h"

namespace qv {

namespace {

std::int64_t now_utc_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Only names the folder: the first append creates it, and a read before that finds no files and
// returns an empty text.
Result<std::filesystem::path> diagnostics_folder() {
  auto dir = platform::app_data_dir();
  if (!dir) return fail("app data directory: " + dir.error());
  return *dir / "diagnostics";
}

// Asynchronous commands already run on the worker pool, so the file work
// happens right here rather than in a further task.
Result<Reply> append_diagnostic_log(const Args& args, HostContext&) {
  auto raw = args.value("entry");
  if (!raw) return raw.failure();
  auto entry = shell::parse_diagnostic_entry(**raw);
  if (!entry) return args.invalid("entry", entry.error());
  // An entry that parses can still carry an event without a message; it is refused here, before
  // any file work.
  if (!shell::diagnostic_event_message(entry->event)) return fail("unsupported diagnostic event");
  auto folder = diagnostics_folder();
  if (!folder) return folder.failure();
  auto line = shell::diagnostic_record_line(*entry, now_utc_ms(), QV_VERSION, shell::read_os_details());
  if (!line) return line.failure();
  auto st = shell::append_diagnostic_line(*folder, *line);
  if (!st) return st.failure();
  return Reply::null();
}

Result<Reply> read_diagnostic_log(const Args&, HostContext&) {
  auto folder = diagnostics_folder();
  if (!folder) return folder.failure();
  auto text = shell::read_diagnostic_text(*folder);
  if (!text) return text.failure();
  return Reply::of(Json(*text));
}

}  // namespace

void register_shell_commands(CommandTable& table) {
  table.add({"append_diagnostic_log", CommandKind::Async, append_diagnostic_log});
  table.add({"read_diagnostic_log", CommandKind::Async, read_diagnostic_log});
  register_release_smoke_commands(table);
  register_update_channel_command(table);
}

}  // namespace qv
