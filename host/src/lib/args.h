#pragma once
// Named arguments of one command call. Every accessor reads one key of the
// call's JSON object; a missing or ill-typed value yields the dispatcher's
// text "invalid args `<key>` for command `<name>`: <cause>". Command bodies
// read all their arguments before they touch anything.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/result.h"

namespace qv {

class Args {
 public:
  Args(std::string command, const Json& object) : command_(std::move(command)), object_(object) {}

  const std::string& command() const { return command_; }
  const Json& object() const { return object_; }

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

  // The invalid-arguments failure for `key`, with the given cause.
  Failure invalid(const std::string& key, const std::string& cause) const;
  Failure missing(const std::string& key) const;
  Failure wrong_type(const std::string& key, const Json& got, const std::string& expected) const;

 private:
  const Json* find(const std::string& key) const;

  std::string command_;
  const Json& object_;
};

// A short description of a JSON value's type as argument errors name it,
// for instance "integer `5`" or "a string".
std::string describe_json_type(const Json& v);

}  // namespace qv
