#pragma once
// JSON text parsed once with simdjson: its values are read in place, without
// building a second tree, which is what large arguments (review logs, bulk
// statement batches) need. Small values convert to the nlohmann tree that most
// command bodies use.

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace qv {

class JsonDoc {
 public:
  // Parses `text`. When `capacity` leaves SIMDJSON_PADDING readable bytes past
  // the end of the text, it is read where it lies; otherwise it is copied
  // first. The text is not needed once this returns. The failure text names
  // what is wrong with the JSON.
  static Result<std::shared_ptr<const JsonDoc>> parse(std::string_view text, std::size_t capacity = 0);

  simdjson::dom::element root() const { return root_; }

  JsonDoc(const JsonDoc&) = delete;
  JsonDoc& operator=(const JsonDoc&) = delete;

 private:
  JsonDoc() = default;

  simdjson::dom::parser parser_;
  simdjson::dom::element root_;
};

// One value inside a parsed document, kept alive together with it.
struct JsonDocValue {
  std::shared_ptr<const JsonDoc> doc;
  simdjson::dom::element value;
};

// A call's arguments: the member `key` of `call` (an object of `doc`), or an
// empty object when the call has none.
std::shared_ptr<const JsonDocValue> call_member_or_empty(const std::shared_ptr<const JsonDoc>& doc,
                                                         simdjson::dom::object call, std::string_view key);

// The value as a nlohmann tree; non-negative integers become unsigned, as
// nlohmann's own parser makes them.
Json to_json(simdjson::dom::element value);

// The value's type as argument errors name it (see describe_json_type);
// arrays and objects are named without being converted.
std::string describe_element(simdjson::dom::element value);

// A number of any kind (integer or floating point) as a double.
bool element_number(simdjson::dom::element value, double& out);

}  // namespace qv
