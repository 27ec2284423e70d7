#pragma once
// Which media paths a collection file still refers to. The scan reads the
// few columns that can hold references, in every form the page writes them:
// "media:" tokens inside text, HTML and JSON strings, and bare media paths
// in path columns and JSON fields. Nothing is ever called unused by the host
// unless it is missing from this set.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace qv {

using MediaRefSet = std::set<std::string>;

// The referenced media paths of one SQLite file, opened read only on its own
// connection. Any failure ends the scan with one line and no set: "open
// sqlite snapshot <path>: ...", "inspect sqlite schema: ...", "inspect media
// refs: ...", "read media ref column: ..." or "close sqlite snapshot: ...".
Result<MediaRefSet> collect_media_refs(const std::filesystem::path& db_file);

// One column value: a whole JSON text is walked as JSON, anything else is
// read for "media:" tokens and then as a bare path.
void collect_refs_from_value(std::string_view text, MediaRefSet& refs);

// Every "media:" token: from "media:" up to a line break, a quote, ")", "<",
// ">" or "]" (blanks belong to the token; normalising trims its ends).
void scan_media_tokens(std::string_view text, MediaRefSet& refs);

// The whole text as a bare media path, counted only below one of the store
// folders anki, pdfs, audio, images, articles and markdown.
void add_bare_media_path(std::string_view text, MediaRefSet& refs);

// Every string value of a JSON document (object keys are not read), walked
// without recursion so that no nesting depth can exhaust the stack.
void scan_json_media_refs(const Json& value, MediaRefSet& refs);

}  // namespace qv
