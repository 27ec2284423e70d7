/*
 * Converts raw review rows into compact entries with values in range, then sorts them so that each
 * card's reviews stand together in time order. The estimate of the learner's habits depends on
 * that order and on the button limits, and counts its days from the cutoff computed here.
 */
#include "scheduling/simulator_history.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace qv::fsrs {

namespace {

// The limits come before the cast because converting an out-of-range double to an integer is
// undefined.
std::int64_t saturating_ms(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kMax = 9223372036854775807.0;  // rounds up to 2^63
  if (v >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (v <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);  // truncates towards zero
}

std::uint32_t taken_ms(const std::optional<double>& duration) {
  // The negated test also sends NaN to 0.
  if (!duration || !(*duration > 0)) return 0;
  if (*duration >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(*duration);
}

ReviewKind kind_of(const std::optional<std::string>& state) {
  if (state == "review") return ReviewKind::Review;
  if (state == "relearning") return ReviewKind::Relearning;
  return ReviewKind::Learning;
}

}  // namespace

SimulatorEntry simulator_entry(const ReviewLogRow& row, std::uint32_t card) {
  return {saturating_ms(row.review), card, std::clamp<std::uint32_t>(row.rating, 1, 4), taken_ms(row.duration),
          kind_of(row.state)};
}

std::vector<SimulatorEntry> simulator_history(const std::vector<ReviewLogRow>& rows) {
  std::unordered_map<std::string_view, std::uint32_t> card_of;
  std::vector<SimulatorEntry> out;
  out.reserve(rows.size());
  for (const ReviewLogRow& row : rows) {
    // The size is read before the insertion, so ids b, a, b become cards 0, 1, 0. The keys view
    // strings in `rows`, which outlive the map.
    auto [it, fresh] = card_of.try_emplace(row.item_id, static_cast<std::uint32_t>(card_of.size()));
    (void)fresh;
    out.push_back(simulator_entry(row, it->second));
  }
  std::stable_sort(out.begin(), out.end(), [](const SimulatorEntry& a, const SimulatorEntry& b) {
    return a.card != b.card ? a.card < b.card : a.review_ms < b.review_ms;
  });
  return out;
}

std::int64_t history_day_cutoff(const std::vector<SimulatorEntry>& history) {
  std::int64_t latest = std::numeric_limits<std::int64_t>::min();
  for (const SimulatorEntry& e : history) latest = std::max(latest, e.review_ms);
  if (history.empty()) latest = 0;
  // The extra second puts the latest review strictly before the cutoff, on day -1; an empty
  // history gives 1.
  return latest / 1000 + 1;
}

}  // namespace qv::fsrs
