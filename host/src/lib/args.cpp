#include "lib/args.h"

#include <cmath>
#include <limits>

namespace qv {

std::string describe_json_type(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

const Json* Args::find(const std::string& key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

Failure Args::invalid(const std::string& key, const std::string& cause) const {
  return fail("invalid args `" + key + "` for command `" + command_ + "`: " + cause);
}

Failure Args::missing(const std::string& key) const {
  return invalid(key, "command " + command_ + " missing required key " + key);
}

Failure Args::wrong_type(const std::string& key, const Json& got, const std::string& expected) const {
  return invalid(key, "invalid type: " + describe_json_type(got) + ", expected " + expected);
}

Result<std::string> Args::string(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return missing(key);
  if (!v->is_string()) return wrong_type(key, *v, "a string");
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return wrong_type(key, *v, "a string");
  return std::optional<std::string>{v->get<std::string>()};
}

Result<bool> Args::boolean(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return missing(key);
  if (!v->is_boolean()) return wrong_type(key, *v, "a boolean");
  return v->get<bool>();
}

Result<std::int64_t> Args::integer(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return missing(key);
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
  }
  return wrong_type(key, *v, "an integer");
}

Result<double> Args::number(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return missing(key);
  if (!v->is_number()) return wrong_type(key, *v, "a number");
  return v->get<double>();
}

Result<const Json*> Args::value(const std::string& key) const {
  const Json* v = find(key);
  if (!v) return missing(key);
  return v;
}

Result<const Json*> Args::array(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return missing(key);
  if (!v->is_array()) return wrong_type(key, *v, "a sequence");
  return v;
}

}  // namespace qv
