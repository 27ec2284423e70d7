/*
 * Turns the page's JSON entry into one log line in two steps. parse_diagnostic_entry checks the
 * shape of the JSON and stops at the first member of the wrong type, while diagnostic_record_line
 * decides which of the parsed values may be written. There an unknown event fails the call, an
 * unknown area or error kind is replaced by a default, and unfit frames or updater details are
 * dropped. Text from the page reaches the record only after a match with a fixed list or a check
 * of its characters and length. The functions share no mutable state.
 */
#include "shell/diagnostic_record.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <string_view>

#include "lib/args.h"

namespace qv::shell {

namespace {

constexpr std::size_t kMaxFrames = 24;
constexpr std::size_t kMaxFrameBytes = 96;
constexpr std::size_t kMaxTargetVersion = 32;

struct EventMessage {
  std::string_view event;
  std::string_view message;
};

constexpr std::array<EventMessage, 4> kEvents{{
    {"render_failure", "Unexpected render failure"},
    {"updater_check_failure", "Update check failure"},
    {"storage_startup_failure", "Collection startup failure"},
    {"updater_install_failure", "Update install failure"},
}};

// The length must equal the number of entries: with a larger one the spare elements would be empty
// views, and an empty area would count as listed.
constexpr std::array<std::string_view, 13> kAreas{
    "app",   "study",    "queue", "contents", "add",             "weak_areas", "stats",
    "settings", "decks", "welcome", "image_occlusion", "storage_startup", "updater"};

constexpr std::array<std::string_view, 10> kErrorKinds{
    "Error",    "TypeError", "RangeError",     "ReferenceError", "SyntaxError",
    "URIError", "EvalError", "AggregateError", "DOMException",   "NonErrorThrow"};

constexpr std::array<std::string_view, 4> kStages{"backup", "download", "install", "relaunch"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool identifier_segment(std::string_view s) {
  if (s.empty()) return false;
  // Reading s[0] relies on the empty check before it.
  if (!(ascii_alpha(s[0]) || s[0] == '_' || s[0] == '$')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return ascii_alpha(c) || ascii_digit(c) || c == '_' || c == '$'; });
}

bool valid_frame(const std::string& frame) {
  if (frame.empty() || frame.size() > kMaxFrameBytes) return false;
  std::string_view rest(frame);
  while (true) {
    // Without a further dot, substr(0, npos) yields the whole rest, so the last segment is checked
    // before the loop ends. "Deck.render" passes as "Deck" and "render", while "a..b" and "a."
    // fail on an empty segment.
    auto dot = rest.find('.');
    if (!identifier_segment(rest.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

std::string trim_blanks(const std::string& s) {
  // The page's trim: white space at both ends.
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto b = std::find_if_not(s.begin(), s.end(), space);
  // base() points one past the last character that is not blank, which makes it the end of the
  // kept range.
  auto e = std::find_if_not(s.rbegin(), s.rend(), space).base();
  // For text of blanks only, b is the end and e the beginning, so the comparison is what keeps the
  // range from running backwards.
  return b < e ? std::string(b, e) : std::string();
}

std::optional<std::string> kept_target_version(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  std::string v = trim_blanks(*raw);
  // The length is measured after trimming, so blanks around a version do not count towards the 32
  // bytes.
  if (v.empty() || v.size() > kMaxTargetVersion) return std::nullopt;
  bool ok = std::all_of(v.begin(), v.end(),
                        [](char c) { return ascii_alpha(c) || ascii_digit(c) || c == '.' || c == '+' || c == '-'; });
  return ok ? std::optional<std::string>(v) : std::nullopt;
}

// Field readers for the nested entry object, with serde-like causes.
Failure missing_field(const char* key) { return fail(std::string("missing field `") + key + "`"); }
Failure wrong_field(const Json& got, const char* expected) {
  return fail("invalid type: " + describe_json_type(got) + ", expected " + expected);
}

Result<std::string> required_string(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return missing_field(key);
  if (!it->is_string()) return wrong_field(*it, "a string");
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return wrong_field(*it, "a string");
  return std::optional<std::string>{it->get<std::string>()};
}

Result<DiagnosticUpdaterInput> parse_updater(const Json& obj) {
  if (!obj.is_object()) return wrong_field(obj, "struct DiagnosticUpdaterState");
  DiagnosticUpdaterInput u;
  // The order of the reads decides which cause is reported when several members are wrong: event,
  // channel, targetVersion, stage, then progressPercent.
  auto event = required_string(obj, "event");
  if (!event) return event.failure();
  auto channel = required_string(obj, "channel");
  if (!channel) return channel.failure();
  auto target = optional_string(obj, "targetVersion");
  if (!target) return target.failure();
  auto stage = optional_string(obj, "stage");
  if (!stage) return stage.failure();
  u.event = std::move(*event);
  u.channel = std::move(*channel);
  u.target_version = std::move(*target);
  u.stage = std::move(*stage);
  if (auto it = obj.find("progressPercent"); it != obj.end() && !it->is_null()) {
    // Accepts the range of an unsigned byte: 0 and 255 pass, -1 and 256 do not. A number with a
    // fraction part, even 40.0, is no integer to the JSON library and is refused too.
    bool in_range = (it->is_number_integer() && it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() <= 255) ||
                    (it->is_number_unsigned() && it->get<std::uint64_t>() <= 255);
    if (!in_range) {
      // An integer out of range is reported as an invalid value, anything else as an invalid type.
      if (it->is_number_integer() || it->is_number_unsigned())
        return fail("invalid value: " + describe_json_type(*it) + ", expected u8");
      return wrong_field(*it, "u8");
    }
    // Kept as sent, up to 255; the cap at 100 is applied when the record is built.
    u.progress_percent = it->get<std::int64_t>();
  }
  return u;
}

}  // namespace

Result<DiagnosticEntryInput> parse_diagnostic_entry(const Json& entry) {
  if (!entry.is_object()) return wrong_field(entry, "struct DiagnosticEntryInput");
  DiagnosticEntryInput out;
  auto area = required_string(entry, "area");
  if (!area) return area.failure();
  auto event = required_string(entry, "event");
  if (!event) return event.failure();
  auto kind = required_string(entry, "errorKind");
  if (!kind) return kind.failure();
  out.area = std::move(*area);
  out.event = std::move(*event);
  out.error_kind = std::move(*kind);
  if (auto it = entry.find("frames"); it != entry.end() && !it->is_null()) {
    if (!it->is_array()) return wrong_field(*it, "a sequence");
    // One element that is not a string fails the whole entry, whereas a string that is no valid
    // frame passes here and is dropped later by keep_diagnostic_frames.
    for (const auto& f : *it) {
      if (!f.is_string()) return wrong_field(f, "a string");
      out.frames.push_back(f.get<std::string>());
    }
  }
  if (auto it = entry.find("updater"); it != entry.end() && !it->is_null()) {
    auto u = parse_updater(*it);
    if (!u) return u.failure();
    out.updater = std::move(*u);
  }
  return out;
}

std::optional<std::string> diagnostic_event_message(const std::string& event) {
  for (const auto& e : kEvents)
    if (e.event == event) return std::string(e.message);
  return std::nullopt;
}

std::string clean_os_field(const std::string& raw, std::size_t limit, const std::string& fallback) {
  std::string kept;
  for (char c : raw) {
    // The limit counts kept characters, not those read: with a limit of 3, "a/b/c/d" gives "abc".
    // Bytes of non-ASCII characters match no allowed range and fall away one by one.
    if (kept.size() >= limit) break;
    if (ascii_alpha(c) || ascii_digit(c) || c == ' ' || c == '.' || c == '-' || c == '_') kept.push_back(c);
  }
  // all_of is true for an empty range, so this covers empty text as well as blanks.
  bool blank = std::all_of(kept.begin(), kept.end(), [](char c) { return c == ' '; });
  return blank ? fallback : kept;
}

std::vector<std::string> keep_diagnostic_frames(const std::vector<std::string>& frames) {
  std::vector<std::string> kept;
  for (const auto& f : frames) {
    // Counts accepted frames, so invalid ones ahead of them do not use up the 24 places.
    if (kept.size() >= kMaxFrames) break;
    if (valid_frame(f)) kept.push_back(f);
  }
  return kept;
}

Result<std::string> diagnostic_record_line(const DiagnosticEntryInput& entry, std::int64_t timestamp_utc_ms,
                                           const std::string& app_version, const OsDetails& os) {
  auto message = diagnostic_event_message(entry.event);
  if (!message) return fail("unsupported diagnostic event");

  // ordered_json keeps insertion order, so the order of these assignments is the key order of the
  // line.
  nlohmann::ordered_json os_json = nlohmann::ordered_json::object();
  os_json["platform"] = os.platform;
  os_json["arch"] = os.arch;
  if (os.product_name) os_json["productName"] = *os.product_name;
  if (os.display_version) os_json["displayVersion"] = *os.display_version;
  if (os.build) os_json["build"] = *os.build;

  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["timestampUtcMs"] = timestamp_utc_ms;
  record["appVersion"] = app_version;
  record["os"] = std::move(os_json);
  record["affectedArea"] = listed(kAreas, entry.area) ? entry.area : std::string("app");
  record["message"] = *message;
  record["errorKind"] = listed(kErrorKinds, entry.error_kind) ? entry.error_kind : std::string("Error");
  auto frames = keep_diagnostic_frames(entry.frames);
  // With no valid frame the "stack" key is left out instead of being written empty.
  if (!frames.empty()) {
    std::string stack;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // The separator goes between frames only: "a.b" and "c" become "at a.b", a line feed, "at
      // c".
      if (i) stack += '\n';
      stack += "at " + frames[i];
    }
    record["stack"] = stack;
  }
  const auto& u = entry.updater;
  // Both the event and the channel must be known; otherwise the whole updater state is written as
  // null, whatever its other members hold.
  if (u && (u->event == "check_failed" || u->event == "install_failed") &&
      (u->channel == "stable" || u->channel == "beta" || u->channel == "internal")) {
    nlohmann::ordered_json up = nlohmann::ordered_json::object();
    up["event"] = u->event;
    up["channel"] = u->channel;
    auto target = kept_target_version(u->target_version);
    // A default-constructed value is JSON null, so inside the updater object a refused member
    // keeps its key, unlike the optional members of "os".
    up["targetVersion"] = target ? nlohmann::ordered_json(*target) : nlohmann::ordered_json();
    bool stage_ok = u->stage && std::find(kStages.begin(), kStages.end(), *u->stage) != kStages.end();
    up["stage"] = stage_ok ? nlohmann::ordered_json(*u->stage) : nlohmann::ordered_json();
    // Caps at 100: a sent 140 is written as 100, a sent 40 stays 40.
    up["progressPercent"] =
        u->progress_percent ? nlohmann::ordered_json(std::min<std::int64_t>(*u->progress_percent, 100))
                            : nlohmann::ordered_json();
    record["updater"] = std::move(up);
  } else {
    record["updater"] = nullptr;
  }

  try {
    // dump escapes line feeds inside strings, so the stack cannot split the record over several
    // lines. It throws on text that is not valid UTF-8, which the catch turns into a failure.
    return record.dump() + "\n";
  } catch (const std::exception& e) {
    return fail(std::string("diagnostic json: ") + e.what());
  }
}

}  // namespace qv::shell
