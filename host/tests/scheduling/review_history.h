#pragma once
// Review histories simulated from known FSRS-6 weights, for checking that the
// optimizer recovers the model that made them (tests) and for timing it
// against the reference optimizer (bench). Each card is learnt with the
// page's default same-day steps (1 and 10 minutes, a 10-minute relearning
// step), then scheduled by a scheduler that knows only the default weights,
// while recall is drawn from the true weights; learners sometimes come late.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scheduling/fsrs_kernel.h"
#include "scheduling/review_log_rows.h"

namespace qv::fsrs::fixtures {

// Plausible weights of a learner who is not the default one.
inline constexpr Weights kTrueWeights = {0.4,  1.8, 4.0,  12.0, 6.0, 0.6,  2.2, 0.02, 1.6,  0.2, 1.0,
                                         1.7, 0.08, 0.35, 1.9,  0.45, 2.4, 0.6, 0.2,  0.1, 0.25};

struct HistoryOptions {
  std::size_t cards = 1000;
  int days = 365;  // cards start evenly over the first half, reviews stop at the end
  std::uint64_t seed = 1;
  Weights truth = kTrueWeights;
  double retention = 0.9;
};

inline std::vector<ReviewLogRow> simulate_review_history(const HistoryOptions& o) {
  constexpr double kDayMs = 86400000.0;
  constexpr double kEpochMs = 1.7e12;
  const Kernel truth(o.truth, true);
  const Kernel scheduler(kDefaultWeights, true);
  std::mt19937_64 rng(o.seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  auto pick = [&](std::initializer_list<double> probs) {
    double u = uniform(rng);
    int i = 0;
    for (double p : probs) {
      if (u < p) return i;
      u -= p;
      ++i;
    }
    return i - 1;
  };

  std::vector<ReviewLogRow> rows;
  for (std::size_t c = 0; c < o.cards; ++c) {
    const std::string id = "card-" + std::to_string(c);
    int day = static_cast<int>(c * (o.days / 2) / std::max<std::size_t>(o.cards, 1));
    double minute = 480 + 720 * uniform(rng);  // within the learner's waking hours
    int last_day = day;
    MemoryState real{}, known{};
    auto log = [&](int rating, const char* state, int elapsed) {
      rows.push_back({id, static_cast<std::uint32_t>(rating), static_cast<double>(elapsed),
                      kEpochMs + day * kDayMs + minute * 60000.0, std::string(state),
                      3000.0 + 17000.0 * uniform(rng)});
    };
    // Same-day steps after `rating` until the card graduates: Again goes back
    // to the first step, Hard waits again, Good moves on, Easy leaves at once.
    auto same_day_steps = [&](const std::vector<double>& steps, int rating, const char* state) {
      std::size_t step = 0;
      for (int k = 0; k < 8 && rating != 4; ++k) {
        double wait;
        if (rating == 1) {
          step = 0;
          wait = steps[0];
        } else if (rating == 2) {
          wait = step == 0 && steps.size() > 1 ? (steps[0] + steps[1]) / 2 : steps[step] * 1.5;
        } else {
          if (++step >= steps.size()) break;
          wait = steps[step];
        }
        minute += wait;
        const bool recalled = uniform(rng) < truth.retrievability(wait / 1440.0, real.stability);
        rating = recalled ? 2 + pick({0.1, 0.85, 0.05}) : 1;
        log(rating, state, 0);
        real = truth.next(real, 0, rating);
        known = scheduler.next(known, 0, rating);
      }
    };

    int rating = 1 + pick({0.2, 0.1, 0.6, 0.1});
    log(rating, "new", 0);
    real = truth.first(rating);
    known = scheduler.first(rating);
    same_day_steps({1.0, 10.0}, rating, "learning");
    for (;;) {
      double ivl = scheduler.next_interval(known.stability, o.retention);
      if (ivl >= 3) ivl = std::max(1.0, std::round(ivl * (0.95 + 0.1 * uniform(rng))));
      day = last_day + static_cast<int>(ivl);
      if (uniform(rng) < 0.2) day += 1 + static_cast<int>(5 * uniform(rng));
      if (day >= o.days) break;
      minute = 480 + 720 * uniform(rng);
      const int t = day - last_day;
      const bool recalled = uniform(rng) < truth.retrievability(t, real.stability);
      rating = recalled ? 2 + pick({0.15, 0.75, 0.10}) : 1;
      log(rating, "review", t);
      real = truth.next(real, t, rating);
      known = scheduler.next(known, t, rating);
      last_day = day;
      if (rating == 1) same_day_steps({10.0}, 1, "relearning");
    }
  }
  return rows;
}

}  // namespace qv::fsrs::fixtures
