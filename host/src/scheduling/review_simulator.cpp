/*
 * Turns a learner's review history into the settings of a study simulation, then plays that
 * simulation day by day. The first step averages ratings, times and same-day steps and blends them
 * with the defaults. The second draws ratings from the resulting shares, moves each card's memory
 * state through the kernel and files the card under its next due day. The seeded generator is the
 * only source of chance, so equal inputs give equal runs.
 */
#include "scheduling/review_simulator.h"

#include <algorithm>
#include <cmath>

#include "scheduling/fsrs_kernel.h"

namespace qv::fsrs {

namespace {

// xoshiro256**: small, fast and the same on every platform.
class Rng {
 public:
  // Expands the seed with splitmix64. Its mixing step is one-to-one and the four inputs differ, so
  // at most one state word can be zero; an all-zero state would make next() return zero for ever.
  explicit Rng(std::uint64_t seed) {
    for (auto& s : s_) {
      seed += 0x9e3779b97f4a7c15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      s = z ^ (z >> 31);
    }
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // An index drawn with the given weights (which sum to 1).
  template <std::size_t N>
  std::size_t pick(const std::array<double, N>& p) {
    // With the default review shares, a draw of 0.9 fails 0.224, leaves 0.676, fails 0.631 and
    // ends at index 2. The last index is not tested, so rounding in the shares cannot push a draw
    // past the end.
    double u = uniform();
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (u < p[i]) return i;
      u -= p[i];
    }
    return N - 1;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  std::uint64_t s_[4];
};

// Rounds down where plain division rounds towards zero: -1 second falls on day -1, not day 0.
// Without this the days on both sides of the cutoff would merge into one.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// A mean that leans on the default while there are few samples.
struct Mean {
  double sum = 0;
  double n = 0;
  void add(double v) { sum += v, n += 1; }
  // One sample of 10 with fallback 4 and weight 5 gives (10 + 20) / 6 = 5.
  double smoothed(double fallback, double weight) const {
    return n == 0 ? fallback : (sum + weight * fallback) / (n + weight);
  }
};

// If the fallback sums to 1, so does the result, as pick() needs, even without counts. Ten first
// ratings, all Again, move its default share from 0.24 to (10 + 2.4) / 20 = 0.62.
template <std::size_t N>
std::array<double, N> smoothed_shares(const std::array<double, N>& counts, const std::array<double, N>& fallback) {
  constexpr double kWeight = 10.0;
  double total = 0;
  for (double c : counts) total += c;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = (counts[i] + kWeight * fallback[i]) / (total + kWeight);
  return out;
}

// The stability after a same-day session of `len` steps whose ratings sum to
// `offset` + 3 x len, in the closed form of the model's short-term update.
double after_session(const Weights& w, double s, double offset, double len) {
  if (len <= 0) return s;
  const double sinc = std::exp(w[17] * (offset + len * w[18])) * std::pow(s, -w[19]);
  // A session whose ratings average 3 or more cannot lower the stability; a negative offset can.
  const double grown = s * (offset >= 0 ? std::max(sinc, 1.0) : sinc);
  return std::clamp(grown, kMinStability, kMaxStability);
}

}  // namespace

// Each run of equal card numbers is taken as one card, so the history must arrive sorted by card
// and then by time. Buttons must lie in 1..4, as they index the arrays unchecked.
SimulatorConfig simulator_config_from_history(const std::vector<SimulatorEntry>& history, std::int64_t day_cutoff_s) {
  const SimulatorConfig defaults;
  std::array<double, 4> first_counts{};
  std::array<double, 3> recall_counts{};
  std::array<Mean, 4> learn_cost, session_len, session_offset, review_cost;
  Mean forget_len, forget_offset;
  auto day_of = [&](const SimulatorEntry& e) { return floor_div(e.review_ms / 1000 - day_cutoff_s, 86400); };

  for (std::size_t begin = 0; begin < history.size();) {
    std::size_t end = begin;
    while (end < history.size() && history[end].card == history[begin].card) ++end;
    const SimulatorEntry& first = history[begin];
    if (first.kind == ReviewKind::Learning) {
      const std::size_t g = first.button - 1;
      first_counts[g] += 1;
      double cost = first.taken_ms, offset = 0;
      std::size_t i = begin + 1;
      for (; i < end && history[i].kind == ReviewKind::Learning && day_of(history[i]) == day_of(first); ++i) {
        cost += history[i].taken_ms;
        offset += static_cast<double>(history[i].button) - 3;
      }
      const double len = static_cast<double>(i - begin - 1);
      session_len[g].add(len);
      session_offset[g].add(offset);
      // A zero sum means that no time was recorded, and counting it would pull the mean cost down.
      // The session's length and offset count regardless.
      if (cost > 0) learn_cost[g].add(cost / 1000.0);
    }
    for (std::size_t i = begin; i < end; ++i) {
      const SimulatorEntry& e = history[i];
      if (e.kind != ReviewKind::Review) continue;
      double cost = e.taken_ms;
      if (e.button > 1) {
        recall_counts[e.button - 2] += 1;
      } else {
        double offset = 0, len = 0;
        // Relearning steps that directly follow on the same day are charged to the lapse, so
        // review_cost[0] covers the whole session.
        for (std::size_t j = i + 1;
             j < end && history[j].kind == ReviewKind::Relearning && day_of(history[j]) == day_of(e); ++j) {
          cost += history[j].taken_ms;
          offset += static_cast<double>(history[j].button) - 3;
          len += 1;
        }
        forget_len.add(len);
        forget_offset.add(offset);
      }
      if (cost > 0) review_cost[e.button - 1].add(cost / 1000.0);
    }
    begin = end;
  }

  // Few samples lean on the defaults: shares as if 10 more reviews had
  // followed them, means as if 5 more had.
  constexpr double kMeanWeight = 5.0;
  SimulatorConfig c;
  c.first_rating_prob = smoothed_shares(first_counts, defaults.first_rating_prob);
  c.review_rating_prob = smoothed_shares(recall_counts, defaults.review_rating_prob);
  for (std::size_t g = 0; g < 4; ++g) {
    c.learn_costs[g] = learn_cost[g].smoothed(defaults.learn_costs[g], kMeanWeight);
    c.review_costs[g] = review_cost[g].smoothed(defaults.review_costs[g], kMeanWeight);
    c.first_session_lens[g] = session_len[g].smoothed(defaults.first_session_lens[g], kMeanWeight);
    c.first_rating_offsets[g] = session_offset[g].smoothed(defaults.first_rating_offsets[g], kMeanWeight);
  }
  c.forget_session_len = forget_len.smoothed(defaults.forget_session_len, kMeanWeight);
  c.forget_rating_offset = forget_offset.smoothed(defaults.forget_rating_offset, kMeanWeight);
  return c;
}

SimulationResult simulate_reviews(const SimulatorConfig& config, const Weights& w, double desired_retention,
                                  std::uint64_t seed) {
  const Kernel kernel(w, true);
  Rng rng(seed);
  const std::size_t span = config.learn_span;
  std::vector<MemoryState> state(config.deck_size);
  std::vector<std::uint32_t> last(config.deck_size, 0);
  std::vector<std::vector<std::uint32_t>> due_on(span);
  SimulationResult result;

  auto schedule = [&](std::uint32_t card, std::size_t day) {
    last[card] = static_cast<std::uint32_t>(day);
    const double ivl = std::min(kernel.next_interval(state[card].stability, desired_retention), config.max_interval);
    const double due = static_cast<double>(day) + ivl;
    // The fraction of a day is cut off. A card due at or past the span gets no further review, but
    // still counts in the final total.
    if (due < static_cast<double>(span)) due_on[static_cast<std::size_t>(due)].push_back(card);
  };

  std::uint32_t introduced = 0;
  for (std::size_t day = 0; day < span; ++day) {
    std::vector<std::uint32_t> today;
    // Taken out of its bucket first, since schedule() appends to due_on while the loop runs.
    today.swap(due_on[day]);
    for (std::uint32_t card : today) {
      MemoryState& m = state[card];
      const double t = static_cast<double>(day - last[card]);
      const bool recalled = rng.uniform() < kernel.retrievability(t, m.stability);
      const int rating = recalled ? 2 + static_cast<int>(rng.pick(config.review_rating_prob)) : 1;
      result.cost += config.review_costs[rating - 1];
      ++result.reviews;
      m = kernel.next(m, t, rating);
      if (rating == 1)
        m.stability = after_session(w, m.stability, config.forget_rating_offset, config.forget_session_len);
      schedule(card, day);
    }
    for (std::size_t k = 0; k < config.new_per_day && introduced < config.deck_size; ++k, ++introduced) {
      const std::size_t g = rng.pick(config.first_rating_prob);
      MemoryState& m = state[introduced];
      m = kernel.first(static_cast<int>(g) + 1);
      m.stability = after_session(w, m.stability, config.first_rating_offsets[g], config.first_session_lens[g]);
      result.cost += config.learn_costs[g];
      schedule(introduced, day);
    }
  }
  // Adds up probabilities rather than drawing outcomes. A card last seen on the final day has one
  // day elapsed, as span is one past that day.
  for (std::uint32_t card = 0; card < introduced; ++card)
    result.memorized += kernel.retrievability(static_cast<double>(span - last[card]), state[card].stability);
  return result;
}

}  // namespace qv::fsrs
