/*
 * Parses JSON text into a simdjson document and turns its values into nlohmann trees where those
 * are wanted. JsonDoc::parse() sizes the parser ahead for large text, then reads in place or from
 * a padded copy. An element only points into its parser's buffers, so call_member_or_empty() pairs
 * it with a shared pointer to the document. to_json() walks an element recursively.
 */
#include "lib/json_doc.h"

#include <sys/mman.h>

#include <cstdint>

#include "lib/args.h"

namespace qv {

namespace dom = simdjson::dom;

namespace {

// Large documents: the parser's fresh buffers cost more to fault in page by
// page than the parse itself, so ask for huge pages where the kernel gives
// them on request.
constexpr std::size_t kHugePageFrom = 4u << 20;

// Rounds the start up and the end down to 2 MiB, so only whole huge pages inside the buffer are
// advised: 4 MiB starting at 3 MiB gives the range 4 to 6 MiB. A range holding no whole page is
// skipped. The result of madvise is ignored because it is only a hint.
void advise_huge(void* start, std::size_t bytes) {
  const std::uintptr_t page = 2u << 20;
  auto begin = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void prepare_parser(dom::parser& parser, std::size_t size) {
  if (size < kHugePageFrom) return;
  if (parser.allocate(size) != simdjson::SUCCESS) return;  // parse reports it again
  // These sizes must not exceed what allocate() reserved, or the advice would reach past the
  // buffers. For 6 MiB of text the tape takes about 48 MiB and the strings about 10 MiB.
  const std::size_t tape_words = size + 3;
  const std::size_t string_bytes = 5 * size / 3 + simdjson::SIMDJSON_PADDING;
  advise_huge(parser.doc.tape.get(), tape_words * sizeof(std::uint64_t));
  advise_huge(parser.doc.string_buf.get(), string_bytes);
  if (parser.implementation)
    advise_huge(parser.implementation->structural_indexes.get(), (size + 2) * sizeof(std::uint32_t));
}

}  // namespace

Result<std::shared_ptr<const JsonDoc>> JsonDoc::parse(std::string_view text, std::size_t capacity) {
  std::shared_ptr<JsonDoc> doc(new JsonDoc());
  prepare_parser(doc->parser_, text.size());
  simdjson::simdjson_result<dom::element> root;
  // `capacity` counts from the start of the text, so its default of 0 leads to the copy. The
  // `false` tells simdjson not to make a padded copy of its own.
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
  // A member that is present but null is returned as null, not replaced by the empty object.
  if (call[key].get(member) == simdjson::SUCCESS)
    return std::make_shared<const JsonDocValue>(JsonDocValue{doc, member});
  // Parsed on first use and then shared by all calls that have no such member.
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
      // 5 becomes unsigned and -5 stays signed, which is why Args::integer tests for both kinds.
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

// Leaves `out` untouched when it returns false. Integers beyond 2^53 may be rounded.
bool element_number(dom::element value, double& out) {
  switch (value.type()) {
    case dom::element_type::INT64: out = static_cast<double>(value.get_int64().value_unsafe()); return true;
    case dom::element_type::UINT64: out = static_cast<double>(value.get_uint64().value_unsafe()); return true;
    case dom::element_type::DOUBLE: out = value.get_double().value_unsafe(); return true;
    default: return false;
  }
}

}  // namespace qv
