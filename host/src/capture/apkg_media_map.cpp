/*
 * Turns the bytes of a package's media map into pairs of member and file name. Reading loads the
 * staged file into memory up to a cap and hands it to the parser, which goes by the first four
 * bytes: a Zstandard frame is decompressed under the same cap and scanned as protocol-buffers
 * fields, and anything else must be a JSON object. File names are not tested as paths here, so the
 * code that places files has to confine them.
 */
#include "capture/apkg_media_map.h"

#include <zstd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "media/path_text.h"

namespace qv::capture {

namespace {

// The map is held in memory; a real one for a quarter of a million files
// stays well below this, so anything larger is not a map.
constexpr std::size_t kMaxMapBytes = 64u << 20;

bool is_zstd(std::string_view data) { return data.size() > 3 && data.compare(0, 4, "\x28\xB5\x2F\xFD") == 0; }

// Works in 64 KiB steps and gives up once the output would pass the cap, so a small input that
// expands enormously cannot fill memory.
std::optional<std::string> unzstd(std::string_view data) {
  std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!ds || ZSTD_isError(ZSTD_initDStream(ds.get()))) return std::nullopt;
  std::string out;
  char buffer[64 * 1024];
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  std::size_t rc = 1;
  for (;;) {
    ZSTD_outBuffer o{buffer, sizeof buffer, 0};
    rc = ZSTD_decompressStream(ds.get(), &o, &in);
    if (ZSTD_isError(rc)) return std::nullopt;
    if (out.size() + o.pos > kMaxMapBytes) return std::nullopt;
    out.append(buffer, o.pos);
    // Used-up input is not enough to stop: a full buffer means the decoder may still hold output,
    // so it gets another round.
    if (in.pos == in.size && o.pos < sizeof buffer) break;
  }
  if (rc != 0) return std::nullopt;  // the frame was cut short
  return out;
}

// Reads protocol-buffers fields one at a time. Any fault (a varint or
// length running past the end, an unknown wire type) ends the message.
class ProtoScanner {
 public:
  explicit ProtoScanner(std::string_view data) : data_(data) {}

  // `bytes` is set for wire type 2 alone and otherwise keeps the previous field's view, so test
  // `wire` first. It points into the scanner's input, which must outlive it.
  struct Field {
    std::uint64_t number = 0;
    unsigned wire = 0;
    std::string_view bytes;  // wire type 2
  };

  bool next(Field& f) {
    if (pos_ >= data_.size()) return false;
    std::uint64_t key = 0;
    if (!varint(key)) return false;
    // The key packs two values: 0x0A gives field number 1 and wire type 2.
    f.number = key >> 3;
    f.wire = static_cast<unsigned>(key & 7);
    switch (f.wire) {
      case 0: {
        std::uint64_t ignored = 0;
        return varint(ignored);
      }
      case 1: return skip(8);
      case 5: return skip(4);
      case 2: {
        std::uint64_t len = 0;
        // Comparing with the bytes left, instead of adding to pos_, cannot overflow however large
        // the length is.
        if (!varint(len) || len > data_.size() - pos_) return false;
        f.bytes = data_.substr(pos_, static_cast<std::size_t>(len));
        pos_ += static_cast<std::size_t>(len);
        return true;
      }
      default: return false;
    }
  }

 private:
  bool varint(std::uint64_t& v) {
    v = 0;
    // Seven bits per byte, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300. A tenth byte
    // that still announces another is a fault.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= data_.size()) return false;
      const auto b = static_cast<unsigned char>(data_[pos_++]);
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool skip(std::size_t n) {
    if (n > data_.size() - pos_) return false;
    pos_ += n;
    return true;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

ApkgMediaMap parse_modern(std::string_view message) {
  ApkgMediaMap map;
  ProtoScanner outer(message);
  ProtoScanner::Field f;
  while (outer.next(f)) {
    if (f.number != 1 || f.wire != 2) continue;
    std::string name;
    ProtoScanner inner(f.bytes);
    ProtoScanner::Field g;
    while (inner.next(g))
      if (g.number == 1 && g.wire == 2) name = lossy_utf8(std::string(g.bytes));
    // The member number is the entry's position, so a nameless entry must be added too; leaving it
    // out would shift the later names onto the wrong members.
    map.emplace_back(std::to_string(map.size()), std::move(name));
  }
  return map;
}

std::optional<ApkgMediaMap> parse_legacy(std::string_view text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  ApkgMediaMap map;
  for (const auto& [member, file] : doc.items()) {
    if (!file.is_string()) return std::nullopt;
    map.emplace_back(member, file.get<std::string>());
  }
  return map;
}

}  // namespace

std::optional<ApkgMediaMap> parse_apkg_media_map(std::string_view data) {
  if (is_zstd(data)) {
    auto message = unzstd(data);
    if (!message) return std::nullopt;
    return parse_modern(*message);
  }
  return parse_legacy(data);
}

std::optional<ApkgMediaMap> read_apkg_media_map(const std::filesystem::path& staging) {
  std::ifstream in(staging / "media", std::ios::binary);
  if (!in) return std::nullopt;
  std::string data;
  char buffer[64 * 1024];
  // The last block usually fails the read at end of file; gcount() keeps its bytes.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    data.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (data.size() > kMaxMapBytes) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return parse_apkg_media_map(data);
}

}  // namespace qv::capture
