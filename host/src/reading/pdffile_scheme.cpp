#include "reading/pdffile_scheme.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "media/path_text.h"
#include "media/safe_paths.h"
#include "platform/paths.h"
#include "platform/schemes/percent_decode.h"

namespace qv {

namespace fs = std::filesystem;
using platform::FileAnswer;
using platform::file_failure;

namespace {

// The raw value of the first query piece "p=...", if any.
std::optional<std::string_view> query_p(std::string_view url) {
  const auto q = url.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  for (;;) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (piece.substr(0, 2) == "p=") return piece.substr(2);
    if (amp == std::string_view::npos) return std::nullopt;
    query = query.substr(amp + 1);
  }
}

std::string content_type(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.empty() || !is_valid_utf8(ext)) return "application/octet-stream";
  ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry kTypes[] = {
      {"pdf", "application/pdf"}, {"mp3", "audio/mpeg"}, {"ogg", "audio/ogg"},  {"oga", "audio/ogg"},
      {"opus", "audio/ogg"},      {"wav", "audio/wav"},  {"m4a", "audio/mp4"},  {"aac", "audio/mp4"},
      {"mp4", "video/mp4"},       {"m4v", "video/mp4"},  {"flac", "audio/flac"}, {"webm", "video/webm"},
  };
  for (const auto& e : kTypes)
    if (e.ext == ext) return std::string(e.type);
  return "application/octet-stream";
}

// An unsigned decimal with an optional leading "+"; nullopt for an empty
// text, a lone sign, any other character or an overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

bool visible_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\t'; });
}

// Puts the Range header's bytes into the answer: 206 for a satisfiable
// range, 416 for one that starts past the end or ends before its start, the
// whole file (200) without a usable header. The end is cut to the file.
void plan_range(const SchemeRequest& request, FileAnswer& a) {
  const std::string* header = request.header("Range");
  constexpr std::string_view kBytes = "bytes=";
  if (!header || !visible_ascii(*header) || header->compare(0, kBytes.size(), kBytes) != 0) {
    a.headers.emplace_back("Content-Length", std::to_string(a.size));
    return;
  }
  const std::string_view spec = std::string_view(*header).substr(kBytes.size());
  const auto dash = spec.find('-');
  const std::uint64_t start = parse_unsigned(spec.substr(0, dash)).value_or(0);
  const std::uint64_t last = a.size == 0 ? 0 : a.size - 1;
  std::uint64_t end = last;
  if (dash != std::string_view::npos) {
    std::string_view second = spec.substr(dash + 1);
    second = second.substr(0, second.find('-'));
    end = std::min(parse_unsigned(second).value_or(last), last);
  }
  if (start >= a.size || end < start) {
    a.status = 416;
    a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(a.size));
    a.fd = UniqueFd();
    a.length = 0;
    return;
  }
  a.status = 206;
  a.offset = start;
  a.length = end - start + 1;
  a.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                              std::to_string(a.size));
  a.headers.emplace_back("Content-Length", std::to_string(a.length));
}

}  // namespace

FileAnswer answer_pdffile_request(const SchemeRequest& request, const platform::AssetScope& scope) {
  if (auto refused = platform::answer_cross_origin(request)) return std::move(*refused);
  const auto raw = query_p(request.url);
  if (!raw) return file_failure(400, "missing p");
  const std::string decoded = *platform::percent_decode(*raw, platform::StrayPercent::Keep);
  if (!is_valid_utf8(decoded)) return file_failure(400, "bad encoding");

  // A path cannot hold a NUL byte; the file system would stop reading it there.
  if (decoded.find('\0') != std::string::npos) return file_failure(404, "not found: " + decoded);

  FileAnswer a;
  fs::path requested;
  constexpr std::string_view kRel = "rel:";
  if (decoded.compare(0, kRel.size(), kRel) == 0) {
    auto dir = platform::app_data_dir();
    if (!dir) return file_failure(500, "no data dir");
    const fs::path media = *dir / "media";
    // A media path stays inside `media`, also through links.
    auto joined = join_inside(media, std::string_view(decoded).substr(kRel.size()));
    if (!joined) return file_failure(403, "outside the file scope: " + decoded);
    requested = std::move(*joined);
    std::error_code ec;
    const fs::path media_canonical = fs::canonical(media, ec);
    a = platform::open_scoped_file(requested, [&](const fs::path& canonical) {
      return !ec && platform::path_is_within(canonical, media_canonical);
    });
  } else {
    requested = decoded;
    if (!requested.is_absolute()) return file_failure(403, "outside the file scope: " + decoded);
    a = platform::open_scoped_file(
        requested, [&](const fs::path& canonical) { return scope.contains(requested, canonical); });
  }
  if (!a.sends_file()) return a;
  // The type follows the name asked for, as a link may be named otherwise.
  a.headers = platform::file_headers(content_type(requested));
  plan_range(request, a);
  return a;
}

}  // namespace qv
