#pragma once
// A year of studying a deck under FSRS-6, simulated: new cards are learnt at
// a fixed pace, each due card is recalled with the model's retrievability and
// rescheduled for the desired retention. The result is what it cost and how
// much is remembered at the end; the learner's habits (rating shares, time
// per review, same-day steps) come from their own history.

#include <array>
#include <cstdint>
#include <vector>

#include "scheduling/fsrs_params.h"
#include "scheduling/simulator_history.h"

namespace qv::fsrs {

struct SimulatorConfig {
  std::size_t deck_size = 3650;
  std::size_t learn_span = 365;  // days
  std::size_t new_per_day = 10;
  double max_interval = 36500;
  // Shares of the first rating (Again..Easy) and of Hard, Good, Easy among
  // recalled reviews.
  std::array<double, 4> first_rating_prob = {0.24, 0.094, 0.495, 0.171};
  std::array<double, 3> review_rating_prob = {0.224, 0.631, 0.145};
  // Seconds: the first day's session by first rating; a review by button,
  // with Again including its relearning steps.
  std::array<double, 4> learn_costs = {33.79, 24.3, 13.68, 6.5};
  std::array<double, 4> review_costs = {23.0, 11.68, 7.33, 5.6};
  // Same-day steps after the first rating: their number and the sum of their
  // ratings minus 3; likewise after a lapse.
  std::array<double, 4> first_session_lens = {2.02, 1.28, 0.81, 0.0};
  std::array<double, 4> first_rating_offsets = {-0.72, -0.15, -0.01, 0.0};
  double forget_session_len = 1.05;
  double forget_rating_offset = -0.28;
};

// The learner's habits estimated from the history (smoothed towards the
// defaults above where it says little). `day_cutoff_s` is the end of the
// history in seconds; days are counted back from it.
SimulatorConfig simulator_config_from_history(const std::vector<SimulatorEntry>& history, std::int64_t day_cutoff_s);

struct SimulationResult {
  double cost = 0;       // seconds spent
  double memorized = 0;  // expected number of cards recalled at the end
  std::size_t reviews = 0;
};

// One simulated run; the same seed gives the same run.
SimulationResult simulate_reviews(const SimulatorConfig& config, const Weights& w, double desired_retention,
                                  std::uint64_t seed);

}  // namespace qv::fsrs
