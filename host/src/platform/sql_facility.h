#pragma once
// The page's SQL facility: load "sqlite:<name>", execute, select, close. One
// real connection per loaded file, kept until closed, because foreign-key
// cascades and PRAGMAs belong to a connection. Only allowed database names
// load, and they resolve inside the app-data folder.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "lib/command.h"
#include "lib/sqlite.h"

namespace qv::platform {

class SqlFacility {
 public:
  SqlFacility() = default;
  SqlFacility(const SqlFacility&) = delete;
  SqlFacility& operator=(const SqlFacility&) = delete;
  ~SqlFacility();
  // The handle text is the "sqlite:<name>" the page asked for.
  Result<std::string> load(const std::string& db);
  // {"rowsAffected": n, "lastInsertId": id} as JSON text.
  Result<std::string> execute(const std::string& db, const std::string& query, const Json& values);
  // A JSON array of row objects, written as text while stepping.
  Result<std::string> select(const std::string& db, const std::string& query, const Json& values);
  Status close(const std::string& db);

 private:
  struct Handle {
    std::mutex mu;  // one statement at a time on a connection
    sql::Connection conn;
    std::filesystem::path file;
  };
  Result<std::shared_ptr<Handle>> find(const std::string& db);

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Handle>> handles_;
};

// sql_load, sql_execute, sql_select, sql_close over one shared facility.
void register_sql_facility(CommandTable& table);

}  // namespace qv::platform
