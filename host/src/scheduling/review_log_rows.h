#pragma once
// The review history that the page hands to the FSRS commands: one
// `ReviewLogRow` per review, as a JSON object with named keys or as an array
// of the same six values in order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/args.h"
#include "lib/result.h"

namespace qv::fsrs {

struct ReviewLogRow {
  std::string item_id;
  std::uint32_t rating = 0;
  double elapsed_days = 0;
  double review = 0;  // epoch milliseconds
  std::optional<std::string> state;
  std::optional<double> duration;  // milliseconds
};

// Reads the array under `key`. Unknown keys of a row are ignored; a missing or
// mistyped required value fails the whole call as an invalid argument.
Result<std::vector<ReviewLogRow>> read_review_log_rows(const Args& args, const std::string& key);

}  // namespace qv::fsrs
