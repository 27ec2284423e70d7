#pragma once
// Which collection files are open (loaded through the SQL facility), and
// whether a path is the `sources.path` of one of them: a source's in-place
// file (local video or audio, a relinked PDF) may be served to the page
// although it lies outside the app-data folder, also after a restart.

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace qv::platform {

// Counted: two loads and one close leave the file open.
void note_collection_opened(const std::filesystem::path& file);
void note_collection_closed(const std::filesystem::path& file);

// True when a row of `sources` in an open collection has a `path` equal to
// one of `paths`. Each lookup is read-only on its own connection; a file that
// cannot be read, or has no `sources` table, names no source.
bool is_open_collection_source(std::initializer_list<std::string_view> paths);

}  // namespace qv::platform
