#pragma once
// The release smoke-test mode seen from the host: the configuration read from
// the environment at each use, and the report the page sends at the end,
// written into the harness's artifact folder before the program exits.

#include <functional>
#include <string>

#include "lib/command.h"
#include "lib/result.h"

namespace qv {

struct ReleaseSmokeConfig {
  bool enabled = false;
  std::string phase;
  std::string run_id;
  std::string db_name;
  std::string artifact_dir;
};

// Disabled unless QUORVALE_RELEASE_SMOKE is "seed" or "verify"; then the run
// id, database name and artifact folder must be set and valid ("release
// smoke run id missing", "release smoke db missing", "release smoke artifact
// dir missing", or the name rules' own texts).
Result<ReleaseSmokeConfig> read_release_smoke_config();

// Where the report goes: `<artifact dir>/<phase>.json` from
// QUORVALE_RELEASE_SMOKE_RESULT, after every check on both paths.
Result<std::string> release_smoke_result_path(const ReleaseSmokeConfig& config);

// How the finished run ends the program. The window's layer registers one
// that asks its event loop to end (false when the loop no longer runs); with
// none, or when it fails, the process exits at once with status 0.
struct ReleaseSmokeExit {
  std::function<bool()> quit_loop;
};

// release_smoke_config and release_smoke_finish.
void register_release_smoke_commands(CommandTable& table);

}  // namespace qv
