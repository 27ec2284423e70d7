#include "scheduling/review_log_rows.h"

#include <array>
#include <limits>

#include "lib/json_doc.h"

namespace qv::fsrs {

namespace {

namespace dom = simdjson::dom;

constexpr std::array<std::string_view, 6> kFields = {"item_id", "rating", "elapsed_days", "review", "state",
                                                     "duration"};

// The position of a row key in kFields, or kFields.size() for any other key.
// Told apart by length first: a million rows make six comparisons per key
// worth avoiding.
std::size_t field_index(std::string_view key) {
  std::size_t f = kFields.size();
  switch (key.size()) {
    case 7: f = 0; break;
    case 6: f = key[2] == 't' ? 1 : 3; break;
    case 12: f = 2; break;
    case 5: f = 4; break;
    case 8: f = 5; break;
    default: return kFields.size();
  }
  return key == kFields[f] ? f : kFields.size();
}

std::string invalid_type(dom::element got, const char* expected) {
  return "invalid type: " + describe_element(got) + ", expected " + expected;
}

// Reads field `index` of a row from `v`, or returns the cause of the refusal.
// `v` is null when the field is absent.
std::optional<std::string> read_field(std::size_t index, const dom::element* v, ReviewLogRow& row) {
  const bool absent = v == nullptr || v->is_null();
  switch (index) {
    case 0: {
      if (!v) return std::string("missing field `item_id`");
      std::string_view id;
      if (v->get(id) != simdjson::SUCCESS) return invalid_type(*v, "a string");
      row.item_id = id;
      return std::nullopt;
    }
    case 1: {
      if (!v) return std::string("missing field `rating`");
      constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
      std::int64_t i;
      if (v->get(i) == simdjson::SUCCESS && i >= 0 && static_cast<std::uint64_t>(i) <= kMax) {
        row.rating = static_cast<std::uint32_t>(i);
        return std::nullopt;
      }
      if (v->is<std::int64_t>() || v->is<std::uint64_t>())
        return "invalid value: " + describe_element(*v) + ", expected u32";
      return invalid_type(*v, "u32");
    }
    case 2:
    case 3: {
      if (!v) return "missing field `" + std::string(kFields[index]) + "`";
      if (!element_number(*v, index == 2 ? row.elapsed_days : row.review)) return invalid_type(*v, "f64");
      return std::nullopt;
    }
    case 4: {
      if (absent) return std::nullopt;
      std::string_view state;
      if (v->get(state) != simdjson::SUCCESS) return invalid_type(*v, "a string");
      row.state = std::string(state);
      return std::nullopt;
    }
    default: {
      if (absent) return std::nullopt;
      double duration;
      if (!element_number(*v, duration)) return invalid_type(*v, "f64");
      row.duration = duration;
      return std::nullopt;
    }
  }
}

// The six fields of one row in order, each null when absent; the cause of
// the refusal when the row has the wrong shape.
std::optional<std::string> row_fields(dom::element item, std::array<std::optional<dom::element>, 6>& fields) {
  fields = {};
  dom::object object;
  if (item.get(object) == simdjson::SUCCESS) {
    // Unknown keys are passed over; of repeated keys the last counts.
    for (dom::key_value_pair field : object)
      if (const std::size_t f = field_index(field.key); f < kFields.size()) fields[f] = field.value;
    return std::nullopt;
  }
  dom::array values;
  if (item.get(values) != simdjson::SUCCESS) return invalid_type(item, "struct ReviewLogRow");
  std::size_t n = 0;
  for (dom::element value : values) {
    if (n < fields.size()) fields[n] = value;
    ++n;
  }
  if (n != fields.size()) return "invalid length " + std::to_string(n) + ", expected 6 elements";
  return std::nullopt;
}

}  // namespace

Result<std::vector<ReviewLogRow>> read_review_log_rows(const Args& args, const std::string& key) {
  auto list = args.array_view(key);
  if (!list) return list.failure();
  std::vector<ReviewLogRow> rows;
  rows.reserve(list->size());
  auto refuse = [&](const std::string& cause) {
    return args.invalid(key, cause + " at row " + std::to_string(rows.size() - 1));
  };
  std::array<std::optional<dom::element>, 6> fields;
  for (dom::element item : *list) {
    // Built in place: a review log can hold a million rows.
    ReviewLogRow& row = rows.emplace_back();
    if (auto cause = row_fields(item, fields)) return refuse(*cause);
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (auto cause = read_field(f, fields[f] ? &*fields[f] : nullptr, row)) return refuse(*cause);
  }
  return rows;
}

}  // namespace qv::fsrs
