#include "scheduling/review_log_rows.h"

#include <array>
#include <limits>

namespace qv::fsrs {

namespace {

constexpr std::array<const char*, 6> kFields = {"item_id", "rating", "elapsed_days", "review", "state", "duration"};

std::string invalid_type(const Json& got, const char* expected) {
  return "invalid type: " + describe_json_type(got) + ", expected " + expected;
}

// Reads field `index` of a row from `v`, or returns the cause of the refusal.
// `v` is null when the field is absent.
std::optional<std::string> read_field(std::size_t index, const Json* v, ReviewLogRow& row) {
  const bool absent = v == nullptr || v->is_null();
  switch (index) {
    case 0:
      if (!v) return std::string("missing field `item_id`");
      if (!v->is_string()) return invalid_type(*v, "a string");
      row.item_id = v->get<std::string>();
      return std::nullopt;
    case 1:
      if (!v) return std::string("missing field `rating`");
      if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        row.rating = static_cast<std::uint32_t>(v->get<std::uint64_t>());
        return std::nullopt;
      }
      if (v->is_number_integer() && v->get<std::int64_t>() >= 0 &&
          v->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        row.rating = static_cast<std::uint32_t>(v->get<std::int64_t>());
        return std::nullopt;
      }
      if (v->is_number_integer()) return "invalid value: " + describe_json_type(*v) + ", expected u32";
      return invalid_type(*v, "u32");
    case 2:
    case 3: {
      if (!v) return std::string("missing field `") + kFields[index] + "`";
      if (!v->is_number()) return invalid_type(*v, "f64");
      (index == 2 ? row.elapsed_days : row.review) = v->get<double>();
      return std::nullopt;
    }
    case 4:
      if (absent) return std::nullopt;
      if (!v->is_string()) return invalid_type(*v, "a string");
      row.state = v->get<std::string>();
      return std::nullopt;
    default:
      if (absent) return std::nullopt;
      if (!v->is_number()) return invalid_type(*v, "f64");
      row.duration = v->get<double>();
      return std::nullopt;
  }
}

}  // namespace

Result<std::vector<ReviewLogRow>> read_review_log_rows(const Args& args, const std::string& key) {
  auto raw = args.array(key);
  if (!raw) return raw.failure();
  const Json& list = **raw;
  std::vector<ReviewLogRow> rows;
  rows.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& item = list[i];
    ReviewLogRow row;
    for (std::size_t f = 0; f < kFields.size(); ++f) {
      const Json* v = nullptr;
      if (item.is_object()) {
        auto it = item.find(kFields[f]);
        if (it != item.end()) v = &*it;
      } else if (item.is_array()) {
        if (item.size() != kFields.size())
          return args.invalid(key, "invalid length " + std::to_string(item.size()) + ", expected 6 elements at row " +
                                       std::to_string(i));
        v = &item[f];
      } else {
        return args.invalid(key, invalid_type(item, "struct ReviewLogRow") + " at row " + std::to_string(i));
      }
      if (auto cause = read_field(f, v, row)) return args.invalid(key, *cause + " at row " + std::to_string(i));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qv::fsrs
