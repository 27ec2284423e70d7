/*
 * Lists and reads the entries of a zip archive for the page, as two asynchronous commands. Both go
 * through one opening step that resolves the path, checks it against the asset scope and hands the
 * descriptor to the zip reader, so each call opens the archive anew. Reading also passes each
 * entry through byte caps, with one running total shared by the entries of a call, and then writes
 * the contents into a JSON object as text or Base64.
 */
#include "platform/archive_facility.h"

#include <fcntl.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "archive/zip_reader.h"
#include "lib/json_writer.h"
#include "lib/os_error.h"
#include "media/path_text.h"

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

// Rounds down to whole MiB for the failure texts: 32 << 20 gives "32 MiB", and a cap below 1 MiB
// would read "0 MiB".
std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Opens the archive when the asset scope serves it.
Result<archive::ZipReader> open_archive(const std::string& path, const AssetScope& scope) {
  const fs::path requested(path);
  // A relative path would be resolved against the process's working directory, which the page
  // knows nothing of.
  if (!requested.is_absolute()) return fail("not an absolute path: " + path);
  std::error_code ec;
  const fs::path canonical = fs::canonical(requested, ec);
  if (ec) return fail("open " + path + ": " + os_error_text(ec));
  if (!scope.contains(requested, canonical)) return fail("outside the asset scope: " + path);
  // Opens the resolved path that the scope has just judged, not the text as sent, which may lead
  // through symbolic links.
  const int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open " + path + ": " + os_error_text(errno));
  return archive::ZipReader::read(UniqueFd(fd));
}

std::string text_of(std::string bytes) {
  // Drops a leading UTF-8 byte order mark, which would otherwise reach the page as an invisible
  // first character of the text.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return is_valid_utf8(bytes) ? std::move(bytes) : lossy_utf8(bytes);
}

std::string base64_of(const std::string& bytes) {
  // The length macro counts the terminating NUL that sodium writes, hence the resize below: 3
  // bytes need a buffer of 5 and leave 4 characters, and empty input needs 1 and leaves none.
  const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);
  return out;
}

// Inflates one entry into memory, counting every byte against the caps as it comes.
Result<std::string> read_capped(const archive::ZipReader& zip, const archive::ZipEntry& entry, const ArchiveCaps& caps,
                                std::uint64_t& total) {
  const std::string name = lossy_utf8(entry.name);
  const auto too_large = [&] { return fail("zip entry " + name + " unpacks to more than " + mib(caps.member)); };
  const auto too_packed = [&] {
    return fail("zip entry " + name + " unpacks to more than " + std::to_string(caps.ratio) + " times its packed size");
  };
  const auto over_total = [&] { return fail("the entries asked for unpack to more than " + mib(caps.total)); };
  // Divided rather than multiplied: the packed size is the archive's word and may be anything.
  const auto ratio_exceeded = [&](std::uint64_t size) {
    // With the default caps, an entry packed to 20,000 bytes may unpack to 2,000,099 bytes, since
    // 2,000,099 / 100 is 20,000; one byte more gives 20,001 and is refused. The lower bound of 1
    // treats a declared packed size of zero as one byte.
    return size > caps.ratio_floor && size / caps.ratio > std::max<std::uint64_t>(1, entry.compressed_size);
  };
  // The declared size is tested first, so an entry that admits to being too large fails before
  // anything is inflated. This also bounds the reserve below by the member cap.
  if (entry.uncompressed_size > caps.member) return too_large();
  if (ratio_exceeded(entry.uncompressed_size)) return too_packed();
  if (total + entry.uncompressed_size > caps.total) return over_total();
  std::string out;
  out.reserve(static_cast<std::size_t>(entry.uncompressed_size));
  // The declared size may be lower than what really comes out, so the same three limits are
  // applied again to the real count. Each chunk is tested before it is appended, so out never
  // grows past a cap.
  Status st = zip.extract(entry, [&](const char* data, std::size_t size) -> Status {
    const std::uint64_t next = out.size() + size;
    if (next > caps.member) return too_large();
    if (ratio_exceeded(next)) return too_packed();
    if (total + next > caps.total) return over_total();
    out.append(data, size);
    return {};
  });
  if (!st) return st.failure();
  // Adds the real size, not the declared one, for the next entry of the same call. With 100 MiB
  // already read and the default total of 128 MiB, a 30 MiB entry is refused although it fits the
  // member cap.
  total += out.size();
  return out;
}

}  // namespace

Result<std::vector<ArchiveEntryInfo>> list_archive(const std::string& path, const AssetScope& scope) {
  auto zip = open_archive(path, scope);
  if (!zip) return zip.failure();
  std::vector<ArchiveEntryInfo> out;
  for (const auto& e : zip->entries()) {
    if (e.is_directory()) continue;
    // The size is what the archive declares; nothing is inflated here, so reading the entry may
    // still fail on a cap.
    out.push_back({lossy_utf8(e.name), e.uncompressed_size});
  }
  return out;
}

Result<std::string> read_archive_entries(const std::string& path, const std::vector<std::string>& names,
                                         EntryEncoding encoding, const AssetScope& scope, const ArchiveCaps& caps) {
  auto zip = open_archive(path, scope);
  if (!zip) return zip.failure();
  // Names travel as text, so entries are found by their names read as UTF-8.
  std::map<std::string, const archive::ZipEntry*> by_name;
  // emplace keeps the first entry when two names become equal after invalid bytes are replaced.
  // The map points into the reader's entries, so zip must outlive it.
  for (const auto& e : zip->entries())
    if (!e.is_directory()) by_name.emplace(lossy_utf8(e.name), &e);
  std::uint64_t total = 0;
  std::string json = "{";
  bool first = true;
  for (const auto& name : names) {
    auto found = by_name.find(name);
    // A name without an entry is left out of the object instead of failing the call, so the page
    // has to check which keys came back.
    if (found == by_name.end()) continue;
    auto bytes = read_capped(*zip, *found->second, caps, total);
    // One entry that fails discards the whole reply, including the entries already read.
    if (!bytes) return bytes.failure();
    if (!first) json += ',';
    first = false;
    json_append_string(json, name);
    json += ':';
    json_append_string(json, encoding == EntryEncoding::Text ? text_of(std::move(*bytes)) : base64_of(*bytes));
  }
  json += '}';
  return json;
}

void register_archive_facility(CommandTable& table) {
  table.add({"archive_entries", CommandKind::Async, [](const Args& args, HostContext&) -> Result<Reply> {
               auto path = args.string("path");
               if (!path) return path.failure();
               auto entries = list_archive(*path, asset_scope());
               if (!entries) return entries.failure();
               std::string json = "[";
               for (std::size_t i = 0; i < entries->size(); ++i) {
                 if (i) json += ',';
                 json += "{\"name\":";
                 json_append_string(json, (*entries)[i].name);
                 json += ",\"size\":";
                 json_append_int(json, static_cast<std::int64_t>((*entries)[i].size));
                 json += '}';
               }
               json += ']';
               return Reply{std::move(json)};
             }});
  table.add({"archive_read", CommandKind::Async, [](const Args& args, HostContext&) -> Result<Reply> {
               auto path = args.string("path");
               if (!path) return path.failure();
               auto list = args.array("names");
               if (!list) return list.failure();
               auto as = args.string("as");
               if (!as) return as.failure();
               // Rejected before the archive is opened, so the choice further down can take
               // everything that is not "text" as Base64.
               if (*as != "text" && *as != "base64") return args.invalid("as", "expected \"text\" or \"base64\"");
               std::vector<std::string> names;
               for (const auto& v : **list) {
                 if (!v.is_string()) return args.wrong_type("names", v, "an array of strings");
                 names.push_back(v.get<std::string>());
               }
               auto json = read_archive_entries(*path, names, *as == "text" ? EntryEncoding::Text : EntryEncoding::Base64,
                                                asset_scope());
               if (!json) return json.failure();
               return Reply{std::move(*json)};
             }});
}

}  // namespace qv::platform
