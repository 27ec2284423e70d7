#pragma once
// The portable export: one zip archive with the cleaned collection
// ("collection.db" first) and the whole media store ("media/..."), written
// to a synced temporary beside the destination and renamed into place, so
// that the destination only ever holds a finished archive (or what it held
// before). A failure deletes the temporaries.

#include <filesystem>
#include <string>

#include "archive/zip_writer.h"
#include "lib/result.h"

namespace qv {

// Adds `folder`'s tree to the archive in enumeration order, each folder's
// entry before its contents, named by the path relative to `base` with "/"
// separators. Symbolic links are not followed (nor added), and nothing but
// folders and regular files is read. The first failure ends the walk.
Status add_dir_to_zip(archive::ZipWriter& writer, const std::filesystem::path& folder,
                      const std::filesystem::path& base, const archive::ZipEntryOptions& options);

// Exports the scratch snapshot `scratch_path` (cleaned on a copy in
// `backups`) and `app_data`/media to `dest_path`.
Status export_collection_zip(const std::filesystem::path& app_data, const std::string& dest_path,
                             const std::string& scratch_path);

}  // namespace qv
