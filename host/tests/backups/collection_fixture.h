#pragma once
// Small real collections for the transfer tests, made and read with the
// sqlite3 tool: a `marker` row telling which collection a file is, the
// `media` rows the reference scan reads, and both settings tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "media/command_line.h"
#include "media/temp_folder.h"

namespace qv::testing {

// Runs SQL on a file through the sqlite3 tool; its output, or "!" + status.
inline std::string sqlite(const std::filesystem::path& db, const std::string& sql) {
  const std::filesystem::path script = db.string() + ".sql";
  write_text(script, sql + "\n");
  auto run = run_command("sqlite3 -batch " + quoted(db) + " < " + quoted(script) + " 2>&1");
  std::filesystem::remove(script);
  return run.status == 0 ? run.output : "!" + run.output;
}

// A collection whose `marker` reads `marker`, referencing `media_paths`.
inline void make_collection(const std::filesystem::path& db, const std::string& marker,
                            const std::vector<std::string>& media_paths = {}, const std::string& extra_sql = "") {
  std::string sql =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE marker(v TEXT);"
      "CREATE TABLE media(id TEXT PRIMARY KEY, path TEXT);"
      "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '', modified INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE local_settings(key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '', modified INTEGER NOT NULL "
      "DEFAULT 0);"
      "CREATE TABLE filler(body TEXT);"
      "INSERT INTO filler SELECT printf('%.*c', 500, 'f') FROM generate_series(1, 200);"
      "INSERT INTO marker VALUES('" + marker + "');";
  for (std::size_t i = 0; i < media_paths.size(); ++i)
    sql += "INSERT INTO media VALUES('m" + std::to_string(i) + "', '" + media_paths[i] + "');";
  std::filesystem::create_directories(db.parent_path());
  EXPECT_EQ(sqlite(db, sql + extra_sql), "wal\n") << db;
}

inline std::string marker_of(const std::filesystem::path& db) { return sqlite(db, "SELECT v FROM marker;"); }

// An archive holding `db` as its entry "collection.db", written by Info-ZIP.
inline void zip_collection(const std::filesystem::path& zip, const std::filesystem::path& db) {
  TempFolder dir;
  std::filesystem::copy_file(db, dir / "collection.db");
  std::filesystem::create_directories(zip.parent_path());
  auto run = run_command("cd " + quoted(dir.path()) + " && zip -q " + quoted(zip) + " collection.db");
  EXPECT_EQ(run.status, 0) << zip;
}

// Every regular file below `root` by relative path, with its bytes.
inline std::map<std::string, std::string> tree_files(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().lexically_relative(root).generic_string()] = read_text(e.path());
  return out;
}

}  // namespace qv::testing
