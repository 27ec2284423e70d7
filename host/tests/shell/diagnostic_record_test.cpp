// The record the host builds from a page entry: fixed lists, frame and
// updater checks, and the exact key order of the JSON line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/json.h"
#include "shell/diagnostic_record.h"

namespace qv::shell {
namespace {

// Covers the way from the page's JSON to one diagnostic log line: parse_diagnostic_entry reads the
// entry, diagnostic_record_line checks it and writes it with the OS facts, and clean_os_field
// reduces OS text to the characters it allows. Record tests start from entry(), change a member
// and read the result back, often through record_of(). A bad area, error kind, frame or updater
// value is replaced or dropped, while an unsupported event or a malformed argument fails the whole
// call.
OsDetails fixed_os() {
  OsDetails os;
  os.arch = "x86_64";
  os.product_name = "Debian GNU Linux 12 bookworm";
  os.display_version = "12";
  os.build = "6.1.0-18-amd64";
  return os;
}

// Only for entries that should be accepted; refusals are checked on the returned line itself.
// Parsing loses the written key order, so tests about order compare the raw line instead.
Json record_of(const DiagnosticEntryInput& e) {
  auto line = diagnostic_record_line(e, 1700000000123, "0.1.0", fixed_os());
  EXPECT_TRUE(line.ok()) << line.error();
  EXPECT_EQ(line->back(), '\n');
  return Json::parse(*line);
}

// The defaults are a plain render failure without frames or updater, so a changed member shows its
// own effect alone.
DiagnosticEntryInput entry(std::string area, std::string kind = "TypeError") {
  return DiagnosticEntryInput{std::move(area), "render_failure", std::move(kind), {}, std::nullopt};
}

TEST(DiagnosticRecord, WritesKeysInFixedOrderWithoutStackWhenNoFrameIsKept) {
  auto e = entry("weak_areas");
  // A frame may not begin with a digit. With its only frame dropped, the record has no "stack" key
  // at all, whereas a missing updater is still written as null.
  e.frames = {"1abc"};
  auto line = diagnostic_record_line(e, 1700000000123, "0.1.0", fixed_os());
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line,
            "{\"timestampUtcMs\":1700000000123,\"appVersion\":\"0.1.0\",\"os\":{\"platform\":\"linux\","
            "\"arch\":\"x86_64\",\"productName\":\"Debian GNU Linux 12 bookworm\",\"displayVersion\":\"12\","
            "\"build\":\"6.1.0-18-amd64\"},\"affectedArea\":\"weak_areas\",\"message\":\"Unexpected render "
            "failure\",\"errorKind\":\"TypeError\",\"updater\":null}\n");
}

TEST(DiagnosticRecord, OmitsOsFieldsThatCouldNotBeRead) {
  OsDetails os;
  // Only arch is set. The unset product name, version and build lose their keys instead of
  // becoming null, and the platform is "linux" without the test giving it.
  os.arch = "x86_64";
  auto line = diagnostic_record_line(entry("app"), 1, "0.1.0", os);
  ASSERT_TRUE(line.ok());
  // Dumping the parsed Json sorts the keys, so arch comes first here although the line itself
  // writes platform first.
  EXPECT_EQ(Json::parse(*line)["os"].dump(), R"({"arch":"x86_64","platform":"linux"})");
}

TEST(DiagnosticRecord, MapsEventsToMessagesAndRefusesOthers) {
  struct Case {
    const char* event;
    const char* message;
  } cases[] = {{"render_failure", "Unexpected render failure"},
               {"updater_check_failure", "Update check failure"},
               {"storage_startup_failure", "Collection startup failure"},
               {"updater_install_failure", "Update install failure"}};
  for (const auto& c : cases) {
    auto e = entry("app");
    e.event = c.event;
    EXPECT_EQ(record_of(e)["message"], c.message) << c.event;
  }
  auto e = entry("app");
  // One capital letter is enough to be refused: event names are case-sensitive and, unlike areas
  // and error kinds, have no fallback.
  e.event = "Render_failure";
  auto line = diagnostic_record_line(e, 1, "0.1.0", fixed_os());
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error(), "unsupported diagnostic event");
}

TEST(DiagnosticRecord, AreaAndErrorKindMustMatchTheListsExactly) {
  // Each field falls back on its own. An unlisted area becomes "app" and an unlisted kind becomes
  // "Error", so "Study" with NonErrorThrow gives "app" but keeps its kind.
  struct Case {
    const char* area;
    const char* kind;
    const char* want_area;
    const char* want_kind;
  } cases[] = {
      {"weak_areas", "RangeError", "weak_areas", "RangeError"},
      {"Study", "NonErrorThrow", "app", "NonErrorThrow"},
      {"storage_startup", "DOMException", "storage_startup", "DOMException"},
      {"weak areas", "typeerror", "app", "Error"},
      {"", "CustomError", "app", "Error"},
  };
  for (const auto& c : cases) {
    Json r = record_of(entry(c.area, c.kind));
    EXPECT_EQ(r["affectedArea"], c.want_area) << c.area;
    EXPECT_EQ(r["errorKind"], c.want_kind) << c.kind;
  }
}

TEST(DiagnosticRecord, KeepsOnlyIdentifierFramesAndAtMost24) {
  auto e = entry("app");
  // Three of these eight survive. A leading digit, an empty part between or after dots, an empty
  // string and 97 characters are refused, while "$", "_" and exactly 96 characters pass. Refused
  // frames leave no gap in the joined text.
  e.frames = {"App.render", std::string(97, 'a'), "1abc", "a..b", "$q.w_1", "", "a.", std::string(96, 'b')};
  EXPECT_EQ(record_of(e)["stack"], "at App.render\nat $q.w_1\nat " + std::string(96, 'b'));

  e.frames.clear();
  // Of f0 to f29 the first 24 are kept, so the expected stack ends with f23.
  for (int i = 0; i < 30; ++i) e.frames.push_back("f" + std::to_string(i));
  std::string want;
  for (int i = 0; i < 24; ++i) want += (i ? "\nat f" : "at f") + std::to_string(i);
  EXPECT_EQ(record_of(e)["stack"], want);
}

TEST(DiagnosticRecord, ChecksTheUpdaterState) {
  // A wrong channel or event turns the whole updater member into null; a bad stage or version only
  // nulls that field. Progress above 100 is capped, so 250 becomes 100 and 42 stays. The version
  // is trimmed before it is checked: outer blanks are harmless, an inner one is not.
  struct Case {
    const char* name;
    DiagnosticUpdaterInput in;
    const char* want;  // the record's updater member as JSON
  } cases[] = {
      {"channel outside the three", {"check_failed", "nightly", std::nullopt, std::nullopt, std::nullopt}, "null"},
      {"unknown event", {"checked", "stable", std::nullopt, std::nullopt, std::nullopt}, "null"},
      {"stage and progress checked",
       {"install_failed", "beta", std::string("1.2.3"), std::string("verify"), 250},
       R"({"channel":"beta","event":"install_failed","progressPercent":100,"stage":null,"targetVersion":"1.2.3"})"},
      {"version trimmed and kept",
       {"install_failed", "internal", std::string("  1.2.3-beta+5 "), std::string("download"), 42},
       R"({"channel":"internal","event":"install_failed","progressPercent":42,"stage":"download","targetVersion":"1.2.3-beta+5"})"},
      {"blank version", {"check_failed", "stable", std::string("   "), std::nullopt, std::nullopt},
       R"({"channel":"stable","event":"check_failed","progressPercent":null,"stage":null,"targetVersion":null})"},
      {"33-character version", {"check_failed", "stable", std::string(33, '1'), std::nullopt, std::nullopt},
       R"({"channel":"stable","event":"check_failed","progressPercent":null,"stage":null,"targetVersion":null})"},
      {"blank inside the version", {"check_failed", "stable", std::string("1.2 3"), std::nullopt, std::nullopt},
       R"({"channel":"stable","event":"check_failed","progressPercent":null,"stage":null,"targetVersion":null})"},
  };
  for (const auto& c : cases) {
    auto e = entry("updater");
    e.event = "updater_install_failure";
    e.updater = c.in;
    EXPECT_EQ(record_of(e)["updater"].dump(), c.want) << c.name;
  }
  // Member order inside the record follows the format, not the alphabet.
  auto e = entry("updater");
  // Picks the beta row with progress 250 by its position, so inserting rows before it changes this
  // check. The event is still render_failure here, and the updater member is written all the same.
  e.updater = cases[2].in;
  auto line = diagnostic_record_line(e, 1, "0.1.0", fixed_os());
  ASSERT_TRUE(line.ok());
  // The second closing brace belongs to the record itself, which pins the updater as its last
  // member.
  EXPECT_NE(line->find(R"("updater":{"event":"install_failed","channel":"beta","targetVersion":"1.2.3","stage":null,"progressPercent":100}})"),
            std::string::npos)
      << *line;
}

TEST(DiagnosticEntryArgument, ReadsRequiredAndOptionalMembers) {
  // "Study" passes although it is not a listed area: the list is applied later, when the record is
  // written. Unknown members are ignored, and a null updater counts as absent.
  auto ok = parse_diagnostic_entry(Json::parse(
      R"({"area":"Study","event":"render_failure","errorKind":"Error","frames":["a"],"extra":1,"updater":null})"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->frames, std::vector<std::string>{"a"});
  EXPECT_FALSE(ok->updater.has_value());

  // The updater is optional, but once present it needs its own members. Its progress must fit an
  // unsigned byte, so 256 fails here, while 250 fits and is only capped when the record is
  // written.
  struct Case {
    const char* json;
    const char* cause;
  } bad[] = {
      {R"({"event":"render_failure","errorKind":"Error"})", "missing field `area`"},
      {R"({"area":"app","event":5,"errorKind":"Error"})", "invalid type: integer `5`, expected a string"},
      {R"({"area":"app","event":"render_failure","errorKind":"Error","frames":"a"})",
       "invalid type: string \"a\", expected a sequence"},
      {R"({"area":"app","event":"render_failure","errorKind":"Error","updater":{"event":"check_failed"}})",
       "missing field `channel`"},
      {R"({"area":"app","event":"render_failure","errorKind":"Error","updater":{"event":"check_failed","channel":"beta","progressPercent":256}})",
       "invalid value: integer `256`, expected u8"},
  };
  for (const auto& c : bad) {
    auto r = parse_diagnostic_entry(Json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.cause);
  }
}

TEST(CleanOsField, KeepsSafeCharactersWithinTheLimit) {
  // Refused characters are removed without a blank in their place, hence "GNULinux". If nothing is
  // left, the third argument is returned. The length limit cuts the kept text, so forty letters
  // become 32.
  EXPECT_EQ(clean_os_field("Debian GNU/Linux 12 (bookworm)", 80, "Linux"), "Debian GNULinux 12 bookworm");
  EXPECT_EQ(clean_os_field("(((/)))", 80, "Linux"), "Linux");
  EXPECT_EQ(clean_os_field("   ", 32, ""), "");
  EXPECT_EQ(clean_os_field(std::string(40, 'x') + "/y", 32, ""), std::string(32, 'x'));
}

}  // namespace
}  // namespace qv::shell
