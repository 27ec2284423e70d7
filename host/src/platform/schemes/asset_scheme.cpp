/*
 * Turns an asset request into a plan for sending part of an open file, or into a failure. The
 * origin check comes first, then the decoding of the path, then the scope check with the opening,
 * and last the Range header. Each stage can end the request, so no file is opened for a foreign
 * origin or a malformed address.
 */
#include "platform/schemes/asset_scheme.h"

#include <cstdint>

#include "platform/schemes/byte_range.h"
#include "platform/schemes/mime.h"
#include "platform/schemes/percent_decode.h"

namespace qv::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "asset://localhost/";

}  // namespace

Result<fs::path> asset_url_path(std::string_view url) {
  if (url.substr(0, kPrefix.size()) != kPrefix) return fail("not an asset address: " + std::string(url));
  std::string_view rest = url.substr(kPrefix.size());
  // Cut before decoding, so an encoded %3F or %23 stays part of the file name while a literal ? or
  // # ends it.
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  auto decoded = percent_decode(rest, StrayPercent::Refuse);
  if (!decoded || decoded->find('\0') != std::string::npos || decoded->empty() || decoded->front() != '/')
    return fail("bad asset address: " + std::string(url));
  return fs::path(*decoded);
}

FileAnswer answer_asset_request(const SchemeRequest& request, const AssetScope& scope) {
  if (auto refused = answer_cross_origin(request)) return std::move(*refused);
  auto path = asset_url_path(request.url);
  if (!path) return file_failure(400, path.error());
  FileAnswer a = open_scoped_file(*path, [&](const fs::path& canonical) { return scope.contains(*path, canonical); });
  if (!a.sends_file()) return a;

  // The bytes stream from the open file, so a range is served whole however large.
  RangePlan range = plan_byte_range(request.header("Range"), a.size, UINT64_MAX);
  a.headers = file_headers(mime_type_for(a.file.string()));
  if (range.kind == RangePlan::Kind::Unsatisfiable) {
    a.status = 416;
    a.headers.emplace_back("Content-Range", range.content_range());
    // A 416 sends no file bytes, so the answer gives up the descriptor.
    a.fd = UniqueFd();
    a.length = 0;
    return a;
  }
  a.status = range.kind == RangePlan::Kind::Partial ? 206 : 200;
  if (a.status == 206) a.headers.emplace_back("Content-Range", range.content_range());
  a.headers.emplace_back("Content-Length", std::to_string(range.length));
  a.offset = range.offset;
  a.length = range.length;
  return a;
}

}  // namespace qv::platform
