#pragma once
// The identity line "eid: <id>" in a note's YAML front matter: the pure text
// change, apart from reading and writing the note.

#include <optional>
#include <string>
#include <string_view>

namespace qv::obsidian {

// The trimmed identity, or nullopt for "invalid eid": empty after trimming,
// longer than 120 bytes as sent, or holding a control character (a line
// break would split the front matter line).
std::optional<std::string> valid_eid(std::string_view eid);

// The note's text with the identity line added as the first front-matter
// line, or a new front matter in front when the note has none; the text
// unchanged when the front matter already holds an "eid:" line. A UTF-8 byte
// order mark stays the first thing in the note.
std::string with_identity_line(std::string_view text, std::string_view id);

}  // namespace qv::obsidian
