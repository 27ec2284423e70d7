#pragma once
// Named arguments of one command call. Every accessor reads one key of the
// call's JSON object; a missing or ill-typed value yields the dispatcher's
// text "invalid args `<key>` for command `<name>`: <cause>". Command bodies
// read all their arguments before they touch anything.
//
// The arguments come either as a nlohmann tree (calls made inside the host)
// or as a document parsed once by the transport. From a parsed document the
// accessors below convert only the value they are asked for; large payloads
// are read in place through array_view (include lib/json_doc.h to use it).
// An Args belongs to one call on one thread (its conversions are cached).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/result.h"

namespace simdjson::dom {
class array;
}

namespace qv {

class JsonDoc;
struct JsonDocValue;

class Args {
 public:
  Args(std::string command, const Json& object);
  Args(std::string command, std::shared_ptr<const JsonDocValue> parsed);

  const std::string& command() const { return command_; }
  // The whole argument object as a tree (converted on first use when parsed).
  const Json& object() const;

  Result<std::string> string(const std::string& key) const;
  // Absent or null yields nullopt; any other non-string is refused.
  Result<std::optional<std::string>> optional_string(const std::string& key) const;
  Result<bool> boolean(const std::string& key) const;
  Result<std::int64_t> integer(const std::string& key) const;
  Result<double> number(const std::string& key) const;
  // Any JSON value, null included, as long as the key is present. The
  // pointer stays valid for the duration of the call.
  Result<const Json*> value(const std::string& key) const;
  Result<const Json*> array(const std::string& key) const;

  // The array under `key` read in place, with no tree built: for large
  // payloads. Same failures as array(). Valid for the duration of the call.
  Result<simdjson::dom::array> array_view(const std::string& key) const;

  // The invalid-arguments failure for `key`, with the given cause.
  Failure invalid(const std::string& key, const std::string& cause) const;
  Failure missing(const std::string& key) const;
  Failure wrong_type(const std::string& key, const Json& got, const std::string& expected) const;

 private:
  const Json* find(const std::string& key) const;

  std::string command_;
  const Json* tree_ = nullptr;                  // arguments given as a tree
  std::shared_ptr<const JsonDocValue> parsed_;  // arguments given parsed
  // Values converted on demand; nodes keep their address.
  mutable std::map<std::string, Json> converted_;
  mutable std::optional<Json> whole_;
  mutable std::map<std::string, std::shared_ptr<const JsonDoc>> reparsed_;
};

// A short description of a JSON value's type as argument errors name it,
// for instance "integer `5`" or "a string".
std::string describe_json_type(const Json& v);

}  // namespace qv
