#pragma once
// Fixed numbers of the zip container (PKWARE APPNOTE) shared by the writer
// and the reader, the MS-DOS date and time fields, and little-endian packing.

#include <cstdint>
#include <ctime>
#include <string>

namespace qv::archive {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndOfCentralSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndOfCentralSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndOfCentralSize = 22;
inline constexpr std::size_t kZip64EndOfCentralSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
// The ZIP64 extended-information extra field.
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
// Where CRC-32, compressed and uncompressed size sit in a local header.
inline constexpr std::size_t kLocalCrcOffset = 14;

// Largest value of a 32-bit size or offset field; anything above needs ZIP64.
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
inline constexpr std::uint64_t kMaxEntries16 = 0xFFFFu;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kMethodDeflate64 = 9;
inline constexpr std::uint16_t kMethodBzip2 = 12;
inline constexpr std::uint16_t kMethodLzma = 14;
inline constexpr std::uint16_t kMethodZstd = 93;
inline constexpr std::uint16_t kMethodXz = 95;
inline constexpr std::uint16_t kMethodAes = 99;  // WinZip AES: always encrypted

// General-purpose flag bits: 0 encrypted, 3 sizes in a data descriptor,
// 6 strong encryption, 11 the name is UTF-8.
inline constexpr std::uint16_t kFlagEncrypted = 1u << 0;
inline constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;
inline constexpr std::uint16_t kFlagStrongEncryption = 1u << 6;
inline constexpr std::uint16_t kFlagUtf8 = 1u << 11;

// "Version made by": host system 3 (Unix) in the high byte, so readers take
// the upper half of the external attributes as st_mode; spec version 2.0.
inline constexpr std::uint16_t kVersionMadeByUnix = (3u << 8) | 20u;
inline constexpr std::uint16_t kVersionNeededStored = 10;
inline constexpr std::uint16_t kVersionNeededDeflate = 20;
inline constexpr std::uint16_t kVersionNeededZip64 = 45;
// The host-system byte of "version made by" for Unix.
inline constexpr std::uint8_t kHostUnix = 3;

// MS-DOS attribute bit for a folder, in the low byte of the external attributes.
inline constexpr std::uint32_t kDosDirectoryAttribute = 0x10;

struct DosDateTime {
  std::uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// The zip date and time fields for a UTC time; times outside the fields'
// range (1980 to 2107) are clamped to its ends.
DosDateTime dos_date_time_utc(std::time_t t);

inline void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

inline void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::uint16_t get_u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t get_u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t get_u64(const unsigned char* p) {
  return static_cast<std::uint64_t>(get_u32(p)) | (static_cast<std::uint64_t>(get_u32(p + 4)) << 32);
}

}  // namespace qv::archive
