#pragma once
// Names in the backup folder. A finished backup is "<seconds>[-<label>].zip"
// or ".db"; a scratch snapshot has the same stem with ".dbtmp". The seconds
// are a decimal Unix time, the label at most 60 characters of a-z, 0-9, "-".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// An unsigned 64-bit decimal with an optional leading "+"; nothing else
// (no other sign, no blanks, no overflow).
std::optional<std::uint64_t> parse_backup_number(std::string_view text);

// The caller's label made safe for a file name: ASCII capitals lowered,
// everything but a-z, 0-9 and "-" dropped, the first 60 characters kept,
// then leading and trailing "-" trimmed. Empty when nothing remains.
std::string backup_label(std::string_view label);

// "<seconds>" or "<seconds>-<label>" for a label already made safe.
std::string backup_stem(std::uint64_t seconds, std::string_view safe_label);

struct BackupName {
  std::uint64_t timestamp = 0;
  std::string label;  // after the stem's first "-", or empty
};

// A finished backup's name (".zip" or ".db") split into its parts; nullopt
// for every other name, scratch and temporary files included.
std::optional<BackupName> parse_backup_name(std::string_view file_name);

}  // namespace qv
