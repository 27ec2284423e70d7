#include "lib/json_doc.h"

#include "lib/args.h"

namespace qv {

namespace dom = simdjson::dom;

Result<std::shared_ptr<const JsonDoc>> JsonDoc::parse(std::string_view text, std::size_t capacity) {
  std::shared_ptr<JsonDoc> doc(new JsonDoc());
  simdjson::simdjson_result<dom::element> root;
  if (capacity >= text.size() + simdjson::SIMDJSON_PADDING) {
    root = doc->parser_.parse(text.data(), text.size(), false);
  } else {
    // The copy lives only while the text is parsed: the document keeps its
    // values (strings included) in its own buffers.
    const simdjson::padded_string padded(text);
    root = doc->parser_.parse(padded);
  }
  if (root.error()) return fail(simdjson::error_message(root.error()));
  doc->root_ = root.value_unsafe();
  return std::shared_ptr<const JsonDoc>(std::move(doc));
}

std::shared_ptr<const JsonDocValue> call_member_or_empty(const std::shared_ptr<const JsonDoc>& doc,
                                                         dom::object call, std::string_view key) {
  dom::element member;
  if (call[key].get(member) == simdjson::SUCCESS)
    return std::make_shared<const JsonDocValue>(JsonDocValue{doc, member});
  static const std::shared_ptr<const JsonDoc> empty = *JsonDoc::parse("{}");
  return std::make_shared<const JsonDocValue>(JsonDocValue{empty, empty->root()});
}

Json to_json(dom::element value) {
  switch (value.type()) {
    case dom::element_type::ARRAY: {
      Json out = Json::array();
      for (dom::element item : dom::array(value)) out.push_back(to_json(item));
      return out;
    }
    case dom::element_type::OBJECT: {
      Json out = Json::object();
      // A repeated key keeps its last value, as nlohmann's parser does.
      for (dom::key_value_pair field : dom::object(value)) out[std::string(field.key)] = to_json(field.value);
      return out;
    }
    case dom::element_type::INT64: {
      const std::int64_t v = value.get_int64().value_unsafe();
      if (v >= 0) return Json(static_cast<std::uint64_t>(v));
      return Json(v);
    }
    case dom::element_type::UINT64: return Json(value.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE: return Json(value.get_double().value_unsafe());
    case dom::element_type::STRING: return Json(std::string(value.get_string().value_unsafe()));
    case dom::element_type::BOOL: return Json(value.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE: break;
  }
  return Json();
}

std::string describe_element(dom::element value) {
  switch (value.type()) {
    case dom::element_type::ARRAY: return "sequence";
    case dom::element_type::OBJECT: return "map";
    default: return describe_json_type(to_json(value));
  }
}

bool element_number(dom::element value, double& out) {
  switch (value.type()) {
    case dom::element_type::INT64: out = static_cast<double>(value.get_int64().value_unsafe()); return true;
    case dom::element_type::UINT64: out = static_cast<double>(value.get_uint64().value_unsafe()); return true;
    case dom::element_type::DOUBLE: out = value.get_double().value_unsafe(); return true;
    default: return false;
  }
}

}  // namespace qv
