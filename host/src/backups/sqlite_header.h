#pragma once
// The first test for any SQLite file that comes in from outside (a backup,
// an import, an Anki package) before anything else looks at it.

#include <filesystem>
#include <string_view>

namespace qv {

// True only when the file opens and its first 16 bytes are
// "SQLite format 3" followed by a zero byte; false on any failure.
bool has_sqlite_header(const std::filesystem::path& path);

// True only when the file opens and its first
// bytes are `prefix`; false on any failure.
bool file_begins_with(const std::filesystem::path& path, std::string_view prefix);

}  // namespace qv
