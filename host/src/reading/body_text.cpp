#include "reading/body_text.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "media/path_text.h"
#include "reading/ascii_text.h"
#include "reading/encoding_labels.h"

namespace qv::reading {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string_view trim_http_space(std::string_view s) { return trim_bytes(s, " \t"); }

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Pages are mostly ASCII: skip it eight bytes at a time and check only the
// multi-byte sequences, several times faster than checking byte by byte.
bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint64_t word;
    if (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The length a valid lead byte announces; an invalid lead fails the check below.
    const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + len > s.size() || !is_valid_utf8(s.substr(i, len))) return false;
    i += len;
  }
  return true;
}

std::string decode_utf8(std::string body) {
  if (is_utf8(body)) return body;
  return lossy_utf8(body);
}

// x-user-defined keeps ASCII and puts the high bytes in the private-use
// block at U+F780.
std::string decode_user_defined(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    auto b = static_cast<unsigned char>(c);
    append_code_point(out, b < 0x80 ? b : 0xF780 + (b - 0x80));
  }
  return out;
}

// glibc's CP1252 leaves five bytes unassigned that browsers read as the C1
// controls of the same value.
bool is_c1_in_windows_1252(unsigned char b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

std::string decode_with_iconv(std::string_view body, const TextEncoding& encoding) {
  const std::string from(encoding.iconv);
  iconv_t raw = iconv_open("UTF-8", from.c_str());
  if (raw == reinterpret_cast<iconv_t>(-1)) return decode_utf8(std::string(body));
  std::unique_ptr<void, IconvCloser> cd(raw);
  // An undecodable UTF-16 code unit is two bytes; skipping one would misalign the rest.
  const std::size_t unit = encoding.name.starts_with("UTF-16") ? 2 : 1;
  const bool windows_1252 = encoding.name == "windows-1252";

  std::string out(body.size() + body.size() / 2 + 16, '\0');
  std::size_t used = 0;
  char* in = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  auto ensure_room = [&](std::size_t room) {
    if (out.size() - used < room) out.resize(out.size() * 2 + room);
  };
  auto append = [&](std::string_view bytes) {
    ensure_room(bytes.size());
    out.replace(used, bytes.size(), bytes);
    used += bytes.size();
  };
  for (bool flushing = false;;) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    // A last call with no input returns a stateful encoding (ISO-2022-JP) to its initial state.
    std::size_t rc =
        flushing ? iconv(raw, nullptr, nullptr, &dst, &dst_left) : iconv(raw, &in, &in_left, &dst, &dst_left);
    used = out.size() - dst_left;
    if (rc != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ && !flushing) {
      auto b = static_cast<unsigned char>(*in);
      std::string c1;
      if (windows_1252 && is_c1_in_windows_1252(b)) append_code_point(c1, b);
      append(c1.empty() ? kReplacement : std::string_view(c1));
      std::size_t skip = std::min(unit, in_left);
      in += skip;
      in_left -= skip;
    } else {
      // An incomplete sequence at the end of the body (or an error flushing).
      append(kReplacement);
      if (flushing) break;
      in_left = 0;
      flushing = true;
    }
  }
  out.resize(used);
  return out;
}

}  // namespace

std::string charset_parameter(std::string_view content_type) {
  std::string_view rest = content_type;
  std::size_t semi = rest.find(';');
  while (semi != std::string_view::npos) {
    rest.remove_prefix(semi + 1);
    semi = rest.find(';');
    std::string_view param = trim_http_space(rest.substr(0, semi));
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !equals_ignoring_ascii_case(trim_http_space(param.substr(0, eq)), "charset"))
      continue;
    std::string_view value = trim_http_space(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

std::string decode_body(std::string body, std::string_view charset_label) {
  std::string_view bytes = body;
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8(std::move(body.erase(0, 3)));
  if (bytes.starts_with("\xFE\xFF")) return decode_with_iconv(bytes.substr(2), {"UTF-16BE", "UTF-16BE"});
  if (bytes.starts_with("\xFF\xFE")) return decode_with_iconv(bytes.substr(2), {"UTF-16LE", "UTF-16LE"});

  auto encoding = encoding_for_label(charset_label);
  if (!encoding || encoding->name == "UTF-8") return decode_utf8(std::move(body));
  if (encoding->name == "replacement") return body.empty() ? std::string() : std::string(kReplacement);
  if (encoding->name == "x-user-defined") return decode_user_defined(body);
  return decode_with_iconv(body, *encoding);
}

}  // namespace qv::reading
