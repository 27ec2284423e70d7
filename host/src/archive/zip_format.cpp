/*
 * Packs a UTC time into the zip date and time fields.
 */
#include "archive/zip_format.h"

namespace qv::archive {

DosDateTime dos_date_time_utc(std::time_t t) {
  std::tm tm{};
  if (!gmtime_r(&t, &tm) || tm.tm_year < 80) return DosDateTime{0, (0u << 9) | (1u << 5) | 1u};
  if (tm.tm_year > 207) return DosDateTime{(23u << 11) | (59u << 5) | 29u, (127u << 9) | (12u << 5) | 31u};
  DosDateTime out;
  out.time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  // tm_mon counts from 0, hence the + 1: 5 March 2024 packs 44, 3 and 5 into 22629.
  out.date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return out;
}

}  // namespace qv::archive
