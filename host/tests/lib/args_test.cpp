// Arguments read from a document parsed by a transport answer exactly as the
// same arguments given as a tree: the same values and the same failure texts.

#include "lib/args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/json_doc.h"

namespace {

using qv::Args;
using qv::Json;

// What an accessor gave, as text: "ok <value>" or "err <failure text>".
template <class T>
std::string outcome(const qv::Result<T>& r, const std::function<Json(const T&)>& show) {
  // `T` is named at each call, since it cannot be deduced from a lambda passed as a
  // `std::function`.
  return r ? "ok " + show(*r).dump() : "err " + r.error();
}

// Turns any accessor's answer into text, so that values and failures of different types compare in
// one way. Pointers are shown by the value they point to. A new name in the test's accessor list
// needs a branch here: an unknown name gives the same text on both sides and would compare equal.
std::string read(const Args& a, const std::string& accessor, const std::string& key) {
  if (accessor == "string") return outcome<std::string>(a.string(key), [](auto& v) { return Json(v); });
  if (accessor == "optional_string")
    return outcome<std::optional<std::string>>(a.optional_string(key), [](auto& v) { return v ? Json(*v) : Json(); });
  if (accessor == "boolean") return outcome<bool>(a.boolean(key), [](auto& v) { return Json(v); });
  if (accessor == "integer") return outcome<std::int64_t>(a.integer(key), [](auto& v) { return Json(v); });
  if (accessor == "number") return outcome<double>(a.number(key), [](auto& v) { return Json(v); });
  if (accessor == "value") return outcome<const Json*>(a.value(key), [](auto& v) { return *v; });
  if (accessor == "array") return outcome<const Json*>(a.array(key), [](auto& v) { return *v; });
  if (accessor == "array_view")
    return outcome<simdjson::dom::array>(a.array_view(key), [](auto& v) {
      // The view holds simdjson elements, so each is converted to a tree value before it can be
      // printed.
      Json out = Json::array();
      for (simdjson::dom::element item : v) out.push_back(qv::to_json(item));
      return out;
    });
  return "unknown accessor";
}

TEST(Args, ParsedArgumentsReadAsTheSameTree) {
  // Covers the places where two parsers may differ: an escaped character, negative zero, the
  // largest unsigned 64-bit integer, a whole number written as 3.0, a null, and a repeated key.
  const char* text = R"({"s": "t\u00e9xt \"q\"", "i": 5, "neg": -5, "zero": -0, "big": 18446744073709551615,
    "f": 2.5, "whole": 3.0, "huge": 1e300, "t": true, "n": null, "list": [1, {"a": "b"}, [null]], "map": {"k": 1},
    "dup": 1, "dup": "last"})";
  const Json tree = Json::parse(text);
  auto doc = qv::JsonDoc::parse(text);
  ASSERT_TRUE(doc) << doc.error();
  const Args from_tree("cmd", tree);
  // The value carries the shared document along with its root element, because the element only
  // points into the document.
  const Args parsed("cmd", std::make_shared<const qv::JsonDocValue>(qv::JsonDocValue{*doc, (*doc)->root()}));

  const char* accessors[] = {"string", "optional_string", "boolean", "integer", "number", "value", "array",
                             "array_view"};
  const char* keys[] = {"s", "i", "neg", "zero", "big", "f", "whole", "huge", "t", "n", "list", "map", "dup", "absent"};
  // Every accessor meets every key, 8 times 14 or 112 pairs, so most pairs have the wrong type and
  // compare failure texts.
  for (const char* accessor : accessors)
    for (const char* key : keys)
      EXPECT_EQ(read(parsed, accessor, key), read(from_tree, accessor, key)) << accessor << " " << key;
  EXPECT_EQ(parsed.object(), tree);

  // A few of the texts themselves, so that both sides cannot drift together.
  EXPECT_EQ(read(parsed, "string", "f"), "err invalid args `f` for command `cmd`: invalid type: floating point `2.5`, "
                                         "expected a string");
  // The number does not fit a signed 64-bit integer, so it is refused rather than wrapped to -1.
  EXPECT_EQ(read(parsed, "integer", "big"), "err invalid args `big` for command `cmd`: invalid type: integer "
                                            "`18446744073709551615`, expected an integer");
  EXPECT_EQ(read(parsed, "array_view", "map"), "err invalid args `map` for command `cmd`: invalid type: map, "
                                               "expected a sequence");
  EXPECT_EQ(read(parsed, "string", "absent"), "err invalid args `absent` for command `cmd`: command cmd missing "
                                              "required key absent");
}

}  // namespace
