// The arguments reader on an arbitrary request line: parsed once as the
// transport does, then every accessor asked for a few keys, in place and as
// a tree.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/args.h"
#include "lib/json_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = qv::JsonDoc::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  simdjson::dom::object call;
  if ((*doc)->root().get(call) != simdjson::SUCCESS) return 0;
  const qv::Args args("fuzz", qv::call_member_or_empty(*doc, call, "args"));
  for (const std::string key : {"a", "db", "values", "statements", ""}) {
    (void)args.string(key);
    (void)args.optional_string(key);
    (void)args.boolean(key);
    (void)args.integer(key);
    (void)args.number(key);
    (void)args.value(key);
    (void)args.array(key);
    (void)args.array_view(key);
  }
  (void)args.object().dump();
  return 0;
}
