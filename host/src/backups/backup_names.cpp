/*
 * Builds the stems of backup file names and takes finished names apart again. The first "-"
 * separates seconds from label in both directions, so a label may itself contain dashes.
 */
#include "backups/backup_names.h"

#include <limits>

namespace qv {

std::optional<std::uint64_t> parse_backup_number(std::string_view text) {
  // Only one "+" is dropped, so "+" alone and "++5" are both refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently: after
    // 1844674407370955161 a digit 5 still fits, a 6 does not.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string backup_label(std::string_view label) {
  std::string kept;
  for (char c : label) {
    // The limit counts kept characters before trimming, so a trimmed label can be shorter than 60.
    if (kept.size() == 60) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') kept.push_back(c);
  }
  std::size_t first = kept.find_first_not_of('-');
  if (first == std::string::npos) return {};
  std::size_t last = kept.find_last_not_of('-');
  return kept.substr(first, last - first + 1);
}

std::string backup_stem(std::uint64_t seconds, std::string_view safe_label) {
  std::string stem = std::to_string(seconds);
  if (!safe_label.empty()) {
    stem += '-';
    stem += safe_label;
  }
  return stem;
}

std::optional<BackupName> parse_backup_name(std::string_view file_name) {
  std::string_view stem;
  if (file_name.ends_with(".zip")) {
    stem = file_name.substr(0, file_name.size() - 4);
  } else if (file_name.ends_with(".db")) {
    stem = file_name.substr(0, file_name.size() - 3);
  } else {
    return std::nullopt;
  }
  std::size_t dash = stem.find('-');
  // Without a dash the whole stem must be the number; "1700-my-deck.zip" gives 1700 and "my-deck".
  auto number = parse_backup_number(stem.substr(0, dash));
  if (!number) return std::nullopt;
  BackupName out;
  out.timestamp = *number;
  if (dash != std::string_view::npos) out.label = std::string(stem.substr(dash + 1));
  return out;
}

}  // namespace qv
