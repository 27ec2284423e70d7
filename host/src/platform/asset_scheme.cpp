/*
 * Turns an asset URL into a local file answer in two stages: first the status, headers and byte
 * range are decided, then the bytes are read. The deciding stage decodes the URL, resolves
 * symbolic links and asks the scope about the resolved path. The scope is the app-data folder plus
 * a list of allowed roots behind a mutex, and one process-wide instance serves the combined
 * handler.
 */
#include "platform/asset_scheme.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "lib/os_error.h"
#include "platform/app_origin.h"
#include "platform/byte_range.h"
#include "platform/mime.h"
#include "platform/paths.h"

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "asset://localhost/";

// Compares whole path components, not characters, so /data/books holds /data/books/a.pdf but not
// /data/bookshelf/a.pdf. A path also lies within itself, which is how a single allowed file
// matches. Both paths must be canonical, since ".." and links are not interpreted here.
bool is_within(const fs::path& inner, const fs::path& root) {
  auto i = inner.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++i) {
    if (r->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *r) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

AssetAnswer failure(int status, std::string text) {
  AssetAnswer a;
  a.status = status;
  a.text = std::move(text);
  // The origin header lets the page's scripts read the failure text across schemes.
  a.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Access-Control-Allow-Origin", kAppOrigin}};
  return a;
}

}  // namespace

void AssetScope::allow(const fs::path& root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  // A root that cannot be resolved, such as one that does not exist, is silently not allowed.
  if (ec) return;
  std::lock_guard lock(mu_);
  for (const auto& r : roots_)
    if (r == canonical) return;
  roots_.push_back(std::move(canonical));
}

bool AssetScope::contains(const fs::path& canonical) const {
  // The app-data folder is looked up on each call and needs no allow(); if it cannot be resolved,
  // only the listed roots count.
  if (auto base = app_data_dir()) {
    std::error_code ec;
    fs::path base_canonical = fs::canonical(*base, ec);
    if (!ec && is_within(canonical, base_canonical)) return true;
  }
  std::lock_guard lock(mu_);
  for (const auto& r : roots_)
    if (is_within(canonical, r)) return true;
  return false;
}

AssetScope& asset_scope() {
  static AssetScope scope;
  return scope;
}

Result<fs::path> asset_url_path(std::string_view url) {
  if (url.substr(0, kPrefix.size()) != kPrefix) return fail("not an asset address: " + std::string(url));
  std::string_view rest = url.substr(kPrefix.size());
  // Query and fragment are cut before decoding, so an encoded %3F or %23 stays part of the file
  // name.
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  std::string decoded;
  decoded.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      decoded += rest[i];
      continue;
    }
    if (i + 2 >= rest.size() || hex_value(rest[i + 1]) < 0 || hex_value(rest[i + 2]) < 0)
      return fail("bad asset address: " + std::string(url));
    // "%2F" gives 2 * 16 + 15 = 47, the slash.
    decoded += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
    i += 2;
  }
  if (decoded.find('\0') != std::string::npos || decoded.empty() || decoded.front() != '/')
    return fail("bad asset address: " + std::string(url));
  return fs::path(decoded);
}

AssetAnswer answer_asset_request(const SchemeRequest& request, const AssetScope& scope) {
  auto path = asset_url_path(request.url);
  if (!path) return failure(400, path.error());
  std::error_code ec;
  fs::path canonical = fs::canonical(*path, ec);
  if (ec) return failure(404, "not found: " + path->string());
  // Judged on the resolved path, so a link inside an allowed folder that points elsewhere gets
  // 403.
  if (!scope.contains(canonical)) return failure(403, "outside the asset scope: " + path->string());
  if (!fs::is_regular_file(canonical, ec)) return failure(404, "not found: " + path->string());
  const std::uint64_t size = fs::file_size(canonical, ec);
  if (ec) return failure(404, "not found: " + path->string());

  RangePlan range = plan_byte_range(request.header("Range"), size, kMaxRangeBytes);
  AssetAnswer a;
  a.headers = {{"Content-Type", mime_type_for(canonical.string())},
               {"Accept-Ranges", "bytes"},
               {"Access-Control-Allow-Origin", kAppOrigin}};
  // A 416 carries no file, and sends_file() is false for it, so the handler reads nothing.
  if (range.kind == RangePlan::Kind::Unsatisfiable) {
    a.status = 416;
    a.headers.emplace_back("Content-Range", range.content_range());
    return a;
  }
  a.status = range.kind == RangePlan::Kind::Partial ? 206 : 200;
  if (a.status == 206) a.headers.emplace_back("Content-Range", range.content_range());
  a.headers.emplace_back("Content-Length", std::to_string(range.length));
  a.file = canonical;
  a.offset = range.offset;
  a.length = range.length;
  return a;
}

Result<std::string> read_file_part(const fs::path& file, std::uint64_t offset, std::uint64_t length) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("read " + file.string() + ": " + os_error_text(errno));
  std::string out(length, '\0');
  std::uint64_t done = 0;
  while (done < length) {
    // pread may return less than asked, so the loop continues where it stopped: with 60 of 100
    // bytes read, the next call asks for 40 at offset + 60.
    const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return fail("read " + file.string() + ": " + os_error_text(err));
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  // Trims the unfilled tail, so the result can be shorter than length.
  out.resize(done);
  return out;
}

SchemeResponse handle_asset_request(const SchemeRequest& request) {
  AssetAnswer a = answer_asset_request(request, asset_scope());
  SchemeResponse res{a.status, a.headers, a.text};
  if (a.sends_file()) {
    auto bytes = read_file_part(a.file, a.offset, a.length);
    if (!bytes) return SchemeResponse{500, {{"Content-Type", "text/plain; charset=utf-8"}}, bytes.error()};
    res.body = std::move(*bytes);
  }
  return res;
}

}  // namespace qv::platform
