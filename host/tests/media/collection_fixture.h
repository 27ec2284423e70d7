#pragma once
// Small collection files written by the sqlite3 tool: just the tables and
// columns the media reference scan and the cleanup read, so a test states
// its references in a few INSERT lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/command_line.h"
#include "media/temp_folder.h"

namespace qv::testing {

// Runs `sql` on `db` (created when missing) through the sqlite3 tool.
inline void sqlite_script(const std::filesystem::path& db, const std::string& sql) {
  TempFolder tmp;
  write_text(tmp / "script.sql", sql);
  auto run = run_command("sqlite3 -batch -bail " + quoted(db) + " < " + quoted(tmp / "script.sql") + " 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
}

// A collection with the scanned tables and `local_settings`, then `inserts`.
inline void make_collection(const std::filesystem::path& db, const std::string& inserts) {
  sqlite_script(db, R"(
CREATE TABLE sources (id TEXT PRIMARY KEY, path TEXT, meta TEXT);
CREATE TABLE media (id TEXT PRIMARY KEY, path TEXT);
CREATE TABLE topics (id TEXT PRIMARY KEY, locator TEXT, content TEXT);
CREATE TABLE items (id TEXT PRIMARY KEY, locator TEXT, fields TEXT);
CREATE TABLE local_settings (key TEXT PRIMARY KEY, value TEXT, modified INTEGER);
)" + inserts);
}

// One topic whose content refers to each of `paths` as "media:<path>".
inline std::string topic_refs(const std::string& id, std::initializer_list<std::string> paths) {
  std::string content;
  for (const auto& p : paths) content += "<img src=\"media:" + p + "\">";
  return "INSERT INTO topics(id, locator, content) VALUES ('" + id + "', NULL, '" + content + "');\n";
}

}  // namespace qv::testing
