#pragma once
// Anki packages made here for tests: a zip container written with our own
// zip_format.h (members stored, deflated, XZ or Zstandard), a collection
// built by running SQL into a fresh SQLite file, and both media-map forms
// (legacy JSON, modern Zstandard protocol buffers). The command line
// quorvale-apkg-writer exposes it to the page's tests.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::testing {

enum class MemberMethod { Stored, Deflate, Xz, Zstd };

struct PackageMember {
  std::string name;
  std::string data;
  MemberMethod method = MemberMethod::Deflate;
};

// Writes the members, in order, as a zip archive; throws on I/O failure.
void write_zip(const std::filesystem::path& out, const std::vector<PackageMember>& members);

std::string zstd_compress(std::string_view data);

// A new SQLite file after running `statements`, as bytes; throws on an SQL error.
std::string sqlite_bytes(const std::vector<std::string>& statements);

// member name -> file name as JSON text.
std::string legacy_media_map(const std::vector<std::pair<std::string, std::string>>& entries);
// The modern map: entry i names the file of member "i".
std::string modern_media_map(const std::vector<std::string>& file_names);

// The tables and one `col` row of a legacy collection: col(crt, models,
// decks), notes, cards, with `models` and `decks` as JSON text.
std::vector<std::string> legacy_collection_sql(const std::string& models_json, const std::string& decks_json);

}  // namespace qv::testing
