/*
 * Turns package members into the bytes of a zip archive, and builds the contents they can carry:
 * SQLite files, media maps and compressed blobs. write_zip compresses each member whole, writes
 * its local header and body straight away, and collects the matching central record in memory
 * until the last body is out. Headers are assembled as strings, so archive offsets come from
 * string sizes and not from the stream position. The functions share no state: the content
 * builders return strings that a caller puts in PackageMember::data before calling write_zip.
 */
#include "capture/apkg_writer.h"

#include <lzma.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "archive/zip_format.h"

namespace qv::testing {

namespace fs = std::filesystem;
using namespace qv::archive;

namespace {

// The negative window size, -15, makes zlib leave out its own header and trailer. A zip body must
// be a bare deflate stream, because the checksum and sizes already stand in the zip headers.
std::string raw_deflate(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // deflateBound is the worst case for this stream's settings, so one Z_FINISH call can take all
  // input and end the stream; any result but Z_STREAM_END is an error.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string xz_compress(std::string_view data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  // The encoder appends at pos and moves it on, so it must start at 0 and afterwards holds the
  // compressed length.
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
    throw std::runtime_error("xz");
  out.resize(pos);
  return out;
}

std::uint16_t method_code(MemberMethod m) {
  switch (m) {
    case MemberMethod::Stored: return kMethodStored;
    case MemberMethod::Deflate: return kMethodDeflate;
    case MemberMethod::Xz: return kMethodXz;
    case MemberMethod::Zstd: return kMethodZstd;
  }
  // Reached only for a value outside the enumerators. packed falls back to the plain data in the
  // same way, so header and body still agree.
  return kMethodStored;
}

// Must stay in step with method_code: write_zip takes the header's method from that one and the
// body from here, and a reader decodes the body by the header.
std::string packed(const PackageMember& m) {
  switch (m.method) {
    case MemberMethod::Stored: return m.data;
    case MemberMethod::Deflate: return raw_deflate(m.data);
    case MemberMethod::Xz: return xz_compress(m.data);
    case MemberMethod::Zstd: return zstd_compress(m.data);
  }
  return m.data;
}

// The fields that a local header and its central record share, from the
// compression method on.
void put_entry_fields(std::string& out, std::uint16_t method, const DosDateTime& when, std::uint32_t crc,
                      std::size_t packed_size, std::size_t size, std::size_t name_size) {
  put_u16(out, method);
  put_u16(out, when.time);
  put_u16(out, when.date);
  put_u32(out, crc);
  // Packed size comes before unpacked size. Both fields hold 32 bits, so a member has to stay
  // below 4 GiB.
  put_u32(out, static_cast<std::uint32_t>(packed_size));
  put_u32(out, static_cast<std::uint32_t>(size));
  put_u16(out, static_cast<std::uint16_t>(name_size));
  put_u16(out, 0);  // no extra field
}

// Seven bits per byte, lowest group first, with the high bit set on every byte but the last. 1234
// becomes D2 09: the low bits 0x52 with 0x80 added, then 1234 >> 7 = 9. Zero still gives one byte.
void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void put_bytes_field(std::string& out, unsigned number, std::string_view bytes) {
  // The tag holds the field number above three bits of wire type; 2 means a length follows. Field
  // 1 gives 0A, field 3 gives 1A.
  put_varint(out, (number << 3) | 2);
  put_varint(out, bytes.size());
  out.append(bytes);
}

}  // namespace

void write_zip(const fs::path& out_path, const std::vector<PackageMember>& members) {
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + out_path.string());
  std::string central;
  std::uint64_t offset = 0;
  // One fixed time for every member, so the archive does not depend on the clock.
  const DosDateTime when = dos_date_time_utc(1'700'000'000);
  for (const auto& m : members) {
    const std::string body = packed(m);
    // The checksum covers the unpacked data, whatever the method, since a reader checks it after
    // decoding.
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(m.data.data()), m.data.size()));
    const std::uint16_t method = method_code(m.method);
    // Version needed to extract, as ten times the zip version: 1.0 for stored, 2.0 for deflate,
    // 6.3 for XZ and Zstandard.
    const std::uint16_t needed = method == kMethodStored ? 10 : method == kMethodDeflate ? 20 : 63;
    std::string local;
    put_u32(local, kLocalHeaderSignature);
    put_u16(local, needed);
    put_u16(local, kFlagUtf8);
    put_entry_fields(local, method, when, crc, body.size(), m.data.size(), m.name.size());
    local += m.name;
    out.write(local.data(), static_cast<std::streamsize>(local.size()));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));

    put_u32(central, kCentralHeaderSignature);
    put_u16(central, kVersionMadeByUnix);
    put_u16(central, needed);
    put_u16(central, kFlagUtf8);
    put_entry_fields(central, method, when, crc, body.size(), m.data.size(), m.name.size());
    put_u16(central, 0);  // no comment
    // Disk number, then internal attributes.
    put_u16(central, 0);
    put_u16(central, 0);
    // The upper half of the external attributes is the Unix mode, here a regular file with
    // rw-r--r--.
    put_u32(central, 0100644u << 16);
    // Points at this member's local header, so it must be stored before offset moves on. With a
    // 5-byte name and a 10-byte body the first member takes 30 + 5 + 10 bytes, and the second
    // record says 45.
    put_u32(central, static_cast<std::uint32_t>(offset));
    central += m.name;
    offset += local.size() + body.size();
  }
  std::string end;
  put_u32(end, kEndOfCentralSignature);
  put_u16(end, 0);
  put_u16(end, 0);
  put_u16(end, static_cast<std::uint16_t>(members.size()));
  put_u16(end, static_cast<std::uint16_t>(members.size()));
  put_u32(end, static_cast<std::uint32_t>(central.size()));
  // After the loop, offset is the length of all headers and bodies, which is where the central
  // directory starts.
  put_u32(end, static_cast<std::uint32_t>(offset));
  put_u16(end, 0);
  out.write(central.data(), static_cast<std::streamsize>(central.size()));
  out.write(end.data(), static_cast<std::streamsize>(end.size()));
  // A failed write leaves the stream in a failed state, so this one check after the flush covers
  // the earlier writes too.
  if (!out.flush()) throw std::runtime_error("cannot write " + out_path.string());
}

std::string zstd_compress(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  // The result is either a length or an error code in the same type, so it must be tested before
  // it is used as a size.
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

std::string sqlite_bytes(const std::vector<std::string>& statements) {
  char pattern[] = "/tmp/qv-apkg-db-XXXXXX";
  // mkstemp reserves a unique name by creating an empty file, which SQLite opens as a new
  // database. With no statements nothing is written, and the result is an empty string.
  const int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::close(fd);
  const fs::path file(pattern);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  for (const auto& sql : statements) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // The message belongs to SQLite, so it is copied before it is freed.
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      sqlite3_close(db);
      fs::remove(file);
      throw std::runtime_error("sql: " + msg + " in " + sql.substr(0, 200));
    }
  }
  // Closing comes before reading, so that changes still in a write-ahead log, if the SQL turned
  // one on, reach the main file.
  sqlite3_close(db);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(file);
  return bytes;
}

std::string legacy_media_map(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Starting from an explicit object makes an empty list give {} and not null. Insertion order is
  // kept, and a repeated member name overwrites the earlier value.
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  for (const auto& [member, file] : entries) map[member] = file;
  return map.dump();
}

// Entries carry no index, so their order alone ties them to members. For "a.png" the entry is 7
// bytes of name field, 3 of size and 22 of hash, so the message gets 0A 20 and then those 32
// bytes.
std::string modern_media_map(const std::vector<std::string>& file_names) {
  std::string message;
  for (const auto& name : file_names) {
    std::string entry;
    put_bytes_field(entry, 1, name);
    put_varint(entry, (2 << 3) | 0);  // size, a varint the reader skips
    put_varint(entry, 1234);
    put_bytes_field(entry, 3, "sha1-of-the-file-20b");
    put_bytes_field(message, 1, entry);
  }
  return zstd_compress(message);
}

std::vector<std::string> legacy_collection_sql(const std::string& models_json, const std::string& decks_json) {
  // Doubles single quotes, so it's becomes 'it''s'; an apostrophe in the JSON would otherwise end
  // the SQL literal.
  auto quoted = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) {
      if (c == '\'') q += "''";
      else q.push_back(c);
    }
    return q + "'";
  };
  return {
      "CREATE TABLE col (id integer primary key, crt integer not null, models text not null, decks text not null)",
      "CREATE TABLE notes (id integer primary key, mid integer not null, flds text not null, tags text not null)",
      "CREATE TABLE cards (id integer primary key, nid integer not null, did integer not null, ord integer not null,"
      " type integer not null, queue integer not null, due integer not null, ivl integer not null,"
      " reps integer not null, lapses integer not null)",
      "INSERT INTO col VALUES (1, 1600000000, " + quoted(models_json) + ", " + quoted(decks_json) + ")",
  };
}

}  // namespace qv::testing
