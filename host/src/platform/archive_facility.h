#pragma once
// The page reads entries of a zip archive it was handed (an EPUB book)
// through the host's zip reader, never by unzipping the file itself:
//
// archive_entries {path} -> [{name, size}] (the files, with their declared
//   unpacked sizes);
// archive_read {path, names, as: "text" | "base64"} -> {name: content} for
//   the names that are entries; text is UTF-8, invalid bytes replaced.
//
// Only files the asset scope serves are opened. Entries are held in memory,
// so they are capped while they inflate: one entry at 32 MiB, one call at
// 128 MiB in all, and an entry above 1 MiB at 100 times its packed size.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/command.h"
#include "lib/result.h"
#include "platform/schemes/file_scope.h"

namespace qv::platform {

struct ArchiveCaps {
  std::uint64_t member = 32ull << 20;
  std::uint64_t total = 128ull << 20;
  std::uint64_t ratio = 100;
  // Entries up to this size are not held to the ratio: short texts pack tight.
  std::uint64_t ratio_floor = 1ull << 20;
};

struct ArchiveEntryInfo {
  std::string name;
  std::uint64_t size = 0;
};

Result<std::vector<ArchiveEntryInfo>> list_archive(const std::string& path, const AssetScope& scope);

enum class EntryEncoding { Text, Base64 };

// The JSON object of the entries asked for.
Result<std::string> read_archive_entries(const std::string& path, const std::vector<std::string>& names,
                                         EntryEncoding encoding, const AssetScope& scope,
                                         const ArchiveCaps& caps = {});

void register_archive_facility(CommandTable& table);

}  // namespace qv::platform
