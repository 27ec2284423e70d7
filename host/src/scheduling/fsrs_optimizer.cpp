#include "scheduling/fsrs_optimizer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "scheduling/fsrs_kernel.h"

namespace qv::fsrs {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Initial stabilities are searched in log space, where the loss is smooth and
// the range of 0.001..100 days is evenly covered.
constexpr bool is_log_weight(std::size_t i) { return i < 4; }

// The typical size of a useful change of each weight (in log units for the
// initial stabilities). It sets Adam's step for the weight and the width of
// the weak pull towards the starting point that keeps small histories sane.
constexpr Weights kScale = {1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 0.5, 0.1, 0.5, 0.1, 0.5,
                            0.5, 0.05, 0.1, 0.5, 0.1, 0.5, 0.2, 0.2, 0.1, 0.1};

// Strength of that pull, in items' worth of loss.
constexpr double kPrior = 1.0;
constexpr double kLearningRate = 0.08;
constexpr double kBeta1 = 0.9;
constexpr double kBeta2 = 0.999;
constexpr double kEpsilon = 1e-10;

// Loss of the forgetting curve with stability s over the outcomes, with the
// default decay, plus the pull of log s towards the default.
double first_interval_loss(const std::map<std::uint32_t, std::pair<double, double>>& counts, double log_s,
                           double log_default, const Kernel& kernel) {
  const double s = std::exp(log_s);
  double loss = 0.5 * (log_s - log_default) * (log_s - log_default);
  for (const auto& [t, n] : counts) {
    const Kernel::Curve c = kernel.at(t, s);
    loss -= n.first * c.log_p + n.second * std::log(-std::expm1(c.log_p));
  }
  return loss;
}

// The stability that best explains the first intervals after rating g.
double estimate_initial_stability(const TrainingSet& set, std::uint32_t g, const Kernel& kernel) {
  std::map<std::uint32_t, std::pair<double, double>> counts;  // delta_t -> (recalled, forgotten)
  for (const auto& o : set.first_intervals(g)) (o.recalled ? counts[o.delta_t].first : counts[o.delta_t].second) += 1;
  const double log_default = std::log(kDefaultWeights[g - 1]);
  if (counts.empty()) return kDefaultWeights[g - 1];

  // Coarse grid, then golden-section search around the best grid point.
  const double lo = std::log(kMinStability), hi = std::log(100.0);
  constexpr int kGrid = 64;
  const double step = (hi - lo) / kGrid;
  int best = 0;
  double best_loss = INFINITY;
  for (int i = 0; i <= kGrid; ++i) {
    const double l = first_interval_loss(counts, lo + i * step, log_default, kernel);
    if (l < best_loss) best_loss = l, best = i;
  }
  double a = lo + std::max(0, best - 1) * step, b = lo + std::min(kGrid, best + 1) * step;
  const double golden = 0.5 * (std::sqrt(5.0) - 1.0);
  double c = b - golden * (b - a), d = a + golden * (b - a);
  double fc = first_interval_loss(counts, c, log_default, kernel), fd = first_interval_loss(counts, d, log_default, kernel);
  for (int i = 0; i < 40; ++i) {
    if (fc < fd) {
      b = d, d = c, fd = fc;
      c = b - golden * (b - a);
      fc = first_interval_loss(counts, c, log_default, kernel);
    } else {
      a = c, c = d, fc = fd;
      d = a + golden * (b - a);
      fd = first_interval_loss(counts, d, log_default, kernel);
    }
  }
  return std::exp(0.5 * (a + b));
}

}  // namespace

Result<Weights> fit_parameters(std::span<const FsrsItem> items, const FitOptions& options) {
  return fit_parameters(TrainingSet(items), options);
}

Result<Weights> fit_parameters(const TrainingSet& set, const FitOptions& options) {
  if (set.item_count() == 0) return fail("NotEnoughData");
  const bool short_term = options.enable_short_term;
  const Bounds bounds = weight_bounds(short_term);

  Weights start = clip_weights(kDefaultWeights, short_term);
  {
    const Kernel kernel(start, short_term);
    for (std::uint32_t g = 1; g <= 4; ++g) start[g - 1] = estimate_initial_stability(set, g, kernel);
    start = clip_weights(start, short_term);
  }

  // Adam on theta: log w for the initial stabilities, w itself otherwise.
  Weights theta{}, theta0{}, lo{}, hi{};
  for (std::size_t i = 0; i < kWeightCount; ++i) {
    const bool lg = is_log_weight(i);
    theta[i] = lg ? std::log(start[i]) : start[i];
    lo[i] = lg ? std::log(bounds[i].lo) : bounds[i].lo;
    hi[i] = lg ? std::log(bounds[i].hi) : bounds[i].hi;
  }
  theta0 = theta;
  auto weights_of = [&](const Weights& th) {
    Weights w{};
    for (std::size_t i = 0; i < kWeightCount; ++i) w[i] = is_log_weight(i) ? std::exp(th[i]) : th[i];
    return w;
  };

  // The first steps only need a rough direction: while there is enough data,
  // each of them looks at a rotating quarter of the items.
  const std::size_t parts = set.chunk_count() >= 32 ? 4 : 1;
  Weights m{}, v{};
  ChunkPasses passes;
  double b1t = 1.0, b2t = 1.0;
  const int iterations = std::max(1, options.iterations);
  for (int it = 0; it < iterations; ++it) {
    const Weights w = weights_of(theta);
    const TrainingSet::Subset subset =
        it < iterations * 3 / 5 ? TrainingSet::Subset{parts, static_cast<std::size_t>(it) % parts} : TrainingSet::Subset{};
    const LossAndGradient lg = set.loss_and_gradient(w, short_term, subset, passes);
    const double n = static_cast<double>(set.item_count(subset));
    const double lr = kLearningRate * 0.5 * (1.0 + std::cos(kPi * it / iterations));
    b1t *= kBeta1;
    b2t *= kBeta2;
    for (std::size_t i = 0; i < kWeightCount; ++i) {
      double g = lg.gradient[i] * (is_log_weight(i) ? w[i] : 1.0);
      g += 2.0 * kPrior * (theta[i] - theta0[i]) / (kScale[i] * kScale[i]);
      g /= n;
      m[i] = kBeta1 * m[i] + (1 - kBeta1) * g;
      v[i] = kBeta2 * v[i] + (1 - kBeta2) * g * g;
      const double step = lr * kScale[i] * (m[i] / (1 - b1t)) / (std::sqrt(v[i] / (1 - b2t)) + kEpsilon);
      theta[i] = std::clamp(theta[i] - step, lo[i], hi[i]);
    }
  }

  if (options.pass_stats) *options.pass_stats = passes.stats();
  const Weights fitted = weights_of(theta);
  for (double x : fitted)
    if (!std::isfinite(x)) return fail(kInvalidParameters);
  return clip_weights(fitted, short_term);
}

}  // namespace qv::fsrs
