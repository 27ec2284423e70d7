#pragma once
// Installing a verified update package. An installed copy of the program
// lives in <root>/versions/<version>/ (the program, its licence notices and
// its media plugin)
// and runs through the link <root>/current. A new version is unpacked into a
// staging folder, synced, renamed into versions/, and only then does a new
// link take the name current; the previous version stays where it was. Any
// failure leaves versions/ and current as they were and no staging behind.

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qv::updater {

// The root of the installed layout the running program came from
// (<root>/versions/<v>/quorvale with <root>/current a link), or why this
// copy is not one ("not an installed release: <path>").
Result<std::filesystem::path> installed_root(const std::filesystem::path& program);

// Unpacks `package` (a zip holding exactly "quorvale",
// "THIRD-PARTY-NOTICES.txt" and "gstreamer-1.0/libgstqvschemes.so", as
// scripts/release.sh makes it) as `version` and points current at it.
// Answers the new program's path through current.
Result<std::filesystem::path> install_package(const std::filesystem::path& root, const std::string& version,
                                              const std::filesystem::path& package);

}  // namespace qv::updater
