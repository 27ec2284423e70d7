#pragma once
// The page's SQL facility: load "sqlite:<name>", execute, select, close,
// and a snapshot copy beside the connection. One
// real connection per loaded file, kept until closed, because foreign-key
// cascades and PRAGMAs belong to a connection. Only allowed database names
// load, and they resolve inside the app-data folder; besides them the staged
// collection of an import ("import-staging/collection.db") loads for the
// page's check, but is never created by loading; and a staged Anki package's
// database loads read-only, hardened against a hostile schema, with the
// `unicase` collation that newer Anki files declare on name columns.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "lib/command.h"
#include "lib/sqlite.h"

namespace qv::platform {

// The staged collection of a collection import, relative to the app-data folder.
inline constexpr const char* kStagedImportDbName = "import-staging/collection.db";

// The staged database of an Anki package, relative to the app-data folder.
inline constexpr const char* kStagedApkgDbNames[] = {"apkg-staging/collection.anki21", "apkg-staging/collection.anki2"};

class SqlFacility {
 public:
  SqlFacility() = default;
  SqlFacility(const SqlFacility&) = delete;
  SqlFacility& operator=(const SqlFacility&) = delete;
  ~SqlFacility();

  // Keeps one file from being loaded while the host replaces it; released
  // when the reservation goes away. The facility must outlive it.
  class Reservation {
   public:
    Reservation(SqlFacility* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    Reservation(Reservation&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), name_(std::move(o.name_)) {}
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

   private:
    SqlFacility* owner_;
    std::string name_;
  };

  // Fails with "database <name> is open; close it first" while the page
  // holds the file (by its name, "collection.db"), or while another
  // replacement holds it.
  Result<Reservation> reserve(const std::string& name);

  // The handle text is the "sqlite:<name>" the page asked for.
  Result<std::string> load(const std::string& db);
  // {"rowsAffected": n, "lastInsertId": id} as JSON text.
  Result<std::string> execute(const std::string& db, const std::string& query, const Json& values);
  // A JSON array of row objects, written as text while stepping.
  Result<std::string> select(const std::string& db, const std::string& query, const Json& values);
  // Writes a consistent copy of a loaded file to `target` with "VACUUM INTO"
  // (the target bound as a value) on a short-lived read-only connection of
  // its own: the collection is in WAL mode, so the copy reads one snapshot
  // while the loaded connection keeps answering the page.
  Status vacuum_into(const std::string& db, const std::string& target);
  // A read-only connection of its own to a loaded file, for a long read
  // that must not hold the page's connection: the file is in WAL mode, so it
  // reads one snapshot while the page keeps writing. Only a collection: a
  // staged import or package is refused.
  Result<sql::Connection> open_reader(const std::string& db);
  Status close(const std::string& db);

 private:
  struct Handle {
    std::mutex mu;  // one statement at a time on a connection
    std::mutex copying;  // held by a copy in flight, which a close waits for
    sql::Connection conn;
    std::filesystem::path file;
    // A staged import is foreign until committed: its sources name no file
    // that the page may be served.
    bool names_sources = true;
  };
  Result<std::shared_ptr<Handle>> find(const std::string& db);

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Handle>> handles_;
  std::set<std::string> reserved_;  // file names being replaced
};

// sql_load, sql_execute, sql_select, sql_close over one shared facility,
// which is also kept in the context's state for the commands that replace
// database files.
void register_sql_facility(CommandTable& table, HostContext& context);

}  // namespace qv::platform
