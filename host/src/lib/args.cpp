/*
 * Reads typed arguments of one command call from either of two sources. The typed accessors go
 * through find(), which looks straight into a tree or, for a parsed document, converts the one
 * member asked for and caches it; they then check the type and build any failure with invalid().
 * array_view() works the other way round: it hands out simdjson arrays, so a value held in a tree
 * is dumped and parsed again. What the accessors return by pointer or view lives in the source or
 * in these caches.
 */
#include "lib/args.h"

#include <cmath>
#include <limits>

#include "lib/json_doc.h"

namespace qv {

namespace dom = simdjson::dom;

std::string describe_json_type(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // dump() adds the quotes and escapes, so the text abc is shown as string "abc".
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Only the address of `object` is kept, so the tree must outlive this Args.
Args::Args(std::string command, const Json& object) : command_(std::move(command)), tree_(&object) {}

Args::Args(std::string command, std::shared_ptr<const JsonDocValue> parsed)
    : command_(std::move(command)), parsed_(std::move(parsed)) {}

const Json& Args::object() const {
  if (tree_) return *tree_;
  // Converted once and held in whole_, so the returned reference stays good as long as this Args
  // does.
  if (!whole_) whole_ = to_json(parsed_->value);
  return *whole_;
}

// The parsed value under `key`, or nullptr when the key is absent (or the
// arguments are not an object).
static std::optional<dom::element> parsed_member(const JsonDocValue& parsed, const std::string& key) {
  dom::object object;
  // Arguments that are not an object count as having no keys, the same answer find() gives for a
  // tree.
  if (parsed.value.get(object) != simdjson::SUCCESS) return std::nullopt;
  std::optional<dom::element> found;
  // The last of repeated keys counts, as in the tree.
  for (dom::key_value_pair field : object)
    if (field.key == key) found = field.value;
  return found;
}

// Returns nullptr only for an absent key; a JSON null comes back as a pointer to a null value, so
// each accessor decides for itself whether null counts as missing.
const Json* Args::find(const std::string& key) const {
  if (tree_) {
    if (!tree_->is_object()) return nullptr;
    auto it = tree_->find(key);
    return it == tree_->end() ? nullptr : &*it;
  }
  if (auto it = converted_.find(key); it != converted_.end()) return &it->second;
  const std::optional<dom::element> member = parsed_member(*parsed_, key);
  // An absent key is not cached, so asking for it again scans the object again.
  if (!member) return nullptr;
  return &converted_.emplace(key, to_json(*member)).first->second;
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
  // Unsigned first: nlohmann counts unsigned values as integers too, and one
  // beyond the signed range must not wrap around to a negative number.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // 9223372036854775807 still fits and is returned; 9223372036854775808 is refused as a wrong
    // type.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
    return wrong_type(key, *v, "an integer");
  }
  // Signed values, negative ones among them, end up here. A float is refused even when it is
  // whole, so 5.0 is not an integer.
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return wrong_type(key, *v, "an integer");
}

// Integers are accepted too; beyond 2^53 the conversion to double may round them.
Result<double> Args::number(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return missing(key);
  if (!v->is_number()) return wrong_type(key, *v, "a number");
  return v->get<double>();
}

Result<const Json*> Args::value(const std::string& key) const {
  const Json* v = find(key);
  // No null check here, unlike in the other accessors: null is a valid answer.
  if (!v) return missing(key);
  return v;
}

Result<const Json*> Args::array(const std::string& key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return missing(key);
  if (!v->is_array()) return wrong_type(key, *v, "a sequence");
  return v;
}

Result<dom::array> Args::array_view(const std::string& key) const {
  if (parsed_) {
    const std::optional<dom::element> member = parsed_member(*parsed_, key);
    if (!member || member->is_null()) return missing(key);
    dom::array out;
    if (member->get(out) != simdjson::SUCCESS)
      return invalid(key, "invalid type: " + describe_element(*member) + ", expected a sequence");
    return out;
  }
  // A tree (a call made inside the host, usually small) is read the same
  // way through a parsed copy of the one value.
  auto tree = array(key);
  if (!tree) return tree.failure();
  auto it = reparsed_.find(key);
  if (it == reparsed_.end()) {
    // Bad UTF-8 in a string is replaced rather than making dump() throw. The document goes into
    // reparsed_, which keeps it alive for the returned view and spares a second parse of the same
    // key.
    auto doc = JsonDoc::parse((*tree)->dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!doc) return invalid(key, doc.error());
    it = reparsed_.emplace(key, std::move(*doc)).first;
  }
  // array() has already checked the type, so the root of the parsed copy is an array and the
  // unchecked access holds.
  return dom::array(it->second->root().get_array().value_unsafe());
}

}  // namespace qv
