// quorvale-apkg-writer <spec.json> <out.apkg>: writes an Anki package for the
// page's tests. The spec:
//   {"format": "legacy" | "modern",      legacy: collection.anki2 + JSON map;
//                                        modern: collection.anki21b + zstd map
//    "sql": ["CREATE TABLE ...", ...],   run into a fresh collection file
//    "media": [{"name": "a.png", "text" | "base64": ..., "zstd": false}],
//    "members": [{"name": ..., "text": ...}],   further raw members
//    "method": "deflate" | "stored" | "xz" | "zstd"}
#include <sodium.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "capture/apkg_writer.h"

using namespace qv::testing;

namespace {

// "base64" wins if both keys are present; with neither, the content is empty.
std::string bytes_of(const nlohmann::json& item) {
  if (item.contains("base64")) {
    const std::string b64 = item["base64"].get<std::string>();
    // Decoded data is never longer than its base64 text, so this buffer is large enough and is
    // trimmed to len afterwards.
    std::string out(b64.size(), '\0');
    std::size_t len = 0;
    // No characters are ignored and no end pointer is taken, so line breaks or trailing junk make
    // the call fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
      throw std::runtime_error("bad base64");
    out.resize(len);
    return out;
  }
  return item.value("text", std::string());
}

MemberMethod method_of(const std::string& m) {
  if (m == "stored") return MemberMethod::Stored;
  if (m == "xz") return MemberMethod::Xz;
  if (m == "zstd") return MemberMethod::Zstd;
  // Any other text, a misspelled method included, means deflate.
  return MemberMethod::Deflate;
}

}  // namespace

// Exits with 2 for wrong usage, 1 for a failure while building or writing, and 0 on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quorvale-apkg-writer <spec.json> <out.apkg>\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    const auto spec = nlohmann::json::parse(in);
    const bool modern = spec.value("format", std::string("legacy")) == "modern";
    const MemberMethod method = method_of(spec.value("method", std::string("deflate")));
    const std::string db = sqlite_bytes(spec.value("sql", std::vector<std::string>{}));

    std::vector<PackageMember> members;
    // The modern database is compressed as content, and the member's method then applies on top:
    // by default, Zstandard data inside deflate.
    members.push_back({modern ? "collection.anki21b" : "collection.anki2", modern ? zstd_compress(db) : db, method});
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> legacy;
    const auto media = spec.value("media", nlohmann::json::array());
    // Members are named by their index, "0", "1" and so on. Both name lists grow in the same pass,
    // so either map matches the members.
    for (std::size_t i = 0; i < media.size(); ++i) {
      const auto& item = media[i];
      std::string data = bytes_of(item);
      if (item.value("zstd", false)) data = zstd_compress(data);
      members.push_back({std::to_string(i), data, method});
      names.push_back(item.value("name", std::string()));
      legacy.emplace_back(std::to_string(i), names.back());
    }
    members.push_back({"media", modern ? modern_media_map(names) : legacy_media_map(legacy), method});
    // Extra members come last and must have a name. Names are not compared, so a spec can add a
    // second "media".
    for (const auto& item : spec.value("members", nlohmann::json::array()))
      members.push_back({item.at("name").get<std::string>(), bytes_of(item), method});
    // The output is first opened here, so a bad spec leaves an existing file untouched.
    write_zip(argv[2], members);
  } catch (const std::exception& e) {
    std::cerr << "quorvale-apkg-writer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
