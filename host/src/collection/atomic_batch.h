#pragma once
// exec_atomic_batch: runs a list of statements on a short-lived connection of
// its own inside one immediate transaction. "atomic-unavailable:" failures mean
// no statement ran; "atomic-sql:" failures mean the transaction was rolled back.

#include <filesystem>
#include <string>
#include <vector>

#include "lib/json_doc.h"
#include "lib/result.h"

namespace qv {

// The parameters stay where the call's arguments were parsed: a bulk batch
// is bound from there without a second copy.
struct AtomicStatement {
  std::string sql;
  simdjson::dom::array params;
  bool require_changes = false;
};

// Reads the `statements` argument in place; the failure text is the cause
// for the dispatcher's invalid-arguments message.
Result<std::vector<AtomicStatement>> parse_atomic_statements(simdjson::dom::array statements);

// Runs the batch against `data_dir / db_name` (the name is checked here).
Status exec_atomic_batch(const std::filesystem::path& data_dir, const std::string& db_name,
                         const std::vector<AtomicStatement>& statements);

}  // namespace qv
