/*
 * Serves the two smoke-test commands: one tells the page the configuration, the other stores the
 * page's report and ends the process. Both read the environment afresh through
 * read_release_smoke_config, so no configuration is kept between calls. Finishing runs in a fixed
 * order: check the configuration, check the paths, serialise, write the file, then schedule the
 * exit. A failure at any of these steps before the exit is returned to the page and leaves the
 * process running.
 */
#include "shell/release_smoke.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "collection/db_names.h"
#include "lib/json_writer.h"
#include "media/safe_paths.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

const char* env(const char* name) { return std::getenv(name); }

// The path without trailing separators, so "/a/run/" names "run" last.
fs::path trimmed(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// Members in their fixed order.
std::string config_json(const ReleaseSmokeConfig& c) {
  std::string out = c.enabled ? "{\"enabled\":true" : "{\"enabled\":false";
  for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"phase", c.phase},
                                   {"runId", c.run_id},
                                   {"dbName", c.db_name},
                                   {"artifactDir", c.artifact_dir}}) {
    out += ",\"";
    out += key;
    out += "\":";
    // The values come from the environment, so they are written through the JSON writer, which
    // quotes them; the keys are plain literals and need no escaping.
    json_append_string(out, value);
  }
  return out + "}";
}

Result<Reply> release_smoke_config(const Args&, HostContext&) {
  auto config = read_release_smoke_config();
  if (!config) return config.failure();
  return Reply{config_json(*config)};
}

// Ends the process shortly after the answer left: through the event loop
// when one runs, else at once.
void exit_soon(std::shared_ptr<ReleaseSmokeExit> how) {
  // A separate detached thread waits, so that the command can return and its answer has 100
  // milliseconds to leave. The copied shared pointer keeps the exit hook alive until then.
  std::thread([how] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A true result means the event loop took over the ending; with no hook, an empty one or a
    // false result, _exit ends the process without running destructors or exit handlers.
    if (how && how->quit_loop && how->quit_loop()) return;
    ::_exit(0);
  }).detach();
}

Result<Reply> release_smoke_finish(const Args& args, HostContext& context) {
  auto report = args.value("report");
  if (!report) return report.failure();
  auto config = read_release_smoke_config();
  if (!config) return config.failure();
  // A disabled configuration is a success for the reader, so it has to be refused here, before its
  // empty fields are used as paths.
  if (!config->enabled) return fail("release smoke is not enabled");
  auto result_path = release_smoke_result_path(*config);
  if (!result_path) return result_path.failure();
  std::string text;
  try {
    text = (*report)->dump(2);
  } catch (const std::exception& e) {
    return fail(std::string("smoke report json: ") + e.what());
  }
  // The report must be on its way to the file before the exit is scheduled; when writing fails, no
  // exit follows and the page gets the cause.
  if (auto st = write_file_replacing(*result_path, text); !st) return fail("write smoke result: " + st.error());
  exit_soon(context.state.get<ReleaseSmokeExit>());
  return Reply::null();
}

}  // namespace

Result<ReleaseSmokeConfig> read_release_smoke_config() {
  ReleaseSmokeConfig config;
  const char* phase = env("QUORVALE_RELEASE_SMOKE");
  // An unset or different phase is not an error: the default, disabled configuration is returned
  // and the other variables are not looked at.
  if (!phase || (std::string(phase) != "seed" && std::string(phase) != "verify")) return config;
  const char* run_id = env("QUORVALE_RELEASE_SMOKE_RUN");
  if (!run_id) return fail("release smoke run id missing");
  const char* db_name = env("QUORVALE_RELEASE_SMOKE_DB");
  if (!db_name) return fail("release smoke db missing");
  const char* artifact_dir = env("QUORVALE_RELEASE_SMOKE_ARTIFACT_DIR");
  if (!artifact_dir) return fail("release smoke artifact dir missing");
  if (auto st = validate_release_smoke_token("run id", run_id); !st) return st.failure();
  if (auto st = validate_release_smoke_db_name(db_name); !st) return st.failure();
  // Set only after every check, so an enabled configuration has all four text fields filled from
  // the environment.
  config.enabled = true;
  config.phase = phase;
  config.run_id = run_id;
  config.db_name = db_name;
  config.artifact_dir = artifact_dir;
  return config;
}

Result<std::string> release_smoke_result_path(const ReleaseSmokeConfig& config) {
  const fs::path artifact = trimmed(config.artifact_dir);
  if (!artifact.is_absolute()) return fail("release smoke artifact dir must be absolute");
  // For run id "r1" the folder must look like "/tmp/release-smoke/r1"; a trailing slash is already
  // gone, as it would make filename() empty.
  if (artifact.filename() != config.run_id) return fail("release smoke artifact dir must end with the run id");
  if (artifact.parent_path().filename() != "release-smoke")
    return fail("release smoke artifact dir must live under release-smoke");
  const char* result_text = env("QUORVALE_RELEASE_SMOKE_RESULT");
  if (!result_text) return fail("release smoke result path missing");
  const fs::path result(result_text);
  if (!result.is_absolute()) return fail("release smoke result path must be absolute");
  // The phase picks the name: "seed" requires "seed.json" and "verify" requires "verify.json".
  if (result.filename() != config.phase + ".json")
    return fail("release smoke result filename must match the phase");
  // Compared component by component: "/a//b" and "/a/b" are one folder.
  if (result.parent_path().lexically_normal() != artifact.lexically_normal())
    return fail("release smoke result path must stay inside the artifact dir");
  return result.string();
}

void register_release_smoke_commands(CommandTable& table) {
  table.add({"release_smoke_config", CommandKind::Sync, release_smoke_config});
  table.add({"release_smoke_finish", CommandKind::Sync, release_smoke_finish});
}

}  // namespace qv
