#pragma once
// One privacy-safe diagnostics record: the page's entry is checked against
// fixed lists (event, area, error kind, updater state), its stack frames are
// reduced to bare identifiers, and the result is one compact JSON line. No
// message text, content or path ever reaches the log.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace qv::shell {

struct DiagnosticUpdaterInput {
  std::string event;
  std::string channel;
  std::optional<std::string> target_version;
  std::optional<std::string> stage;
  std::optional<std::int64_t> progress_percent;  // 0..255 as sent
};

struct DiagnosticEntryInput {
  std::string area;
  std::string event;
  std::string error_kind;
  std::vector<std::string> frames;
  std::optional<DiagnosticUpdaterInput> updater;
};

// Operating-system facts of the record; a field that could not be read is
// left out of the record.
struct OsDetails {
  std::string platform = "linux";
  std::string arch;
  std::optional<std::string> product_name;
  std::optional<std::string> display_version;
  std::optional<std::string> build;
};

// Reads the `entry` argument. Unknown keys are ignored; null stands for an
// absent optional member. The failure is the cause only ("missing field
// `area`", "invalid type: ..."); the caller wraps it in the dispatcher's
// invalid-arguments text.
Result<DiagnosticEntryInput> parse_diagnostic_entry(const Json& entry);

// The user-facing message of a known event, or nullopt for any other event.
std::optional<std::string> diagnostic_event_message(const std::string& event);

// Keeps, in order, ASCII letters, digits, blanks, ".", "-" and "_", at most
// `limit` of them; empty or blank-only results become `fallback`.
std::string clean_os_field(const std::string& raw, std::size_t limit, const std::string& fallback);

// The kept frames: 1 to 96 bytes, every "."-separated segment an identifier
// of ASCII letters, digits, "_" and "$" not starting with a digit; the first
// 24 of them.
std::vector<std::string> keep_diagnostic_frames(const std::vector<std::string>& frames);

// The record as one compact JSON line ending in a line feed, keys in the
// fixed order. Fails with "unsupported diagnostic event" for an unknown event
// and "diagnostic json: <cause>" when serialising fails.
Result<std::string> diagnostic_record_line(const DiagnosticEntryInput& entry, std::int64_t timestamp_utc_ms,
                                           const std::string& app_version, const OsDetails& os);

}  // namespace qv::shell
