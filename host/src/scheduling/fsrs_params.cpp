/*
 * Supplies the weight ranges and converts shorter weight lists to 21 values. Conversion and
 * clipping are separate steps: to_fsrs6_weights rejects non-finite values but does not limit the
 * others, so weights that must lie in range still have to go through clip_weights.
 */
#include "scheduling/fsrs_params.h"

#include <algorithm>
#include <cmath>

namespace qv::fsrs {

Bounds weight_bounds(bool enable_short_term) {
  return {{
      {kMinStability, 100.0},
      {kMinStability, 100.0},
      {kMinStability, 100.0},
      {kMinStability, 100.0},
      {kMinDifficulty, kMaxDifficulty},
      {0.001, 4.0},
      {0.001, 4.0},
      {0.001, 0.75},
      {0.0, 4.5},
      {0.0, 0.8},
      {0.001, 3.5},
      {0.001, 5.0},
      {0.001, 0.25},
      {0.001, 0.9},
      {0.0, 4.0},
      {0.0, 1.0},
      {1.0, 6.0},
      {0.0, 2.0},
      {0.0, 2.0},
      {enable_short_term ? 0.01 : 0.0, 0.8},
      {0.1, 0.8},
  }};
}

// std::clamp returns a NaN unchanged, so finiteness has to be checked separately.
Weights clip_weights(const Weights& w, bool enable_short_term) {
  const Bounds bounds = weight_bounds(enable_short_term);
  Weights out{};
  for (std::size_t i = 0; i < kWeightCount; ++i) out[i] = std::clamp(w[i], bounds[i].lo, bounds[i].hi);
  return out;
}

namespace {

// JavaScript's (x).toFixed(8) read back as a number, which the scheduler uses
// when it converts FSRS-4.5 weights.
double fixed8(double x) { return std::round(x * 1e8) / 1e8; }

}  // namespace

Result<Weights> to_fsrs6_weights(std::span<const double> given) {
  for (double v : given)
    if (!std::isfinite(v)) return fail(kInvalidParameters);
  Weights w{};
  switch (given.size()) {
    case 0: return kDefaultWeights;
    case 21: std::copy(given.begin(), given.end(), w.begin()); return w;
    case 19:
      std::copy(given.begin(), given.end(), w.begin());
      // This is below the 0.01 minimum that applies with short-term learning on; clipping with
      // that flag raises it.
      w[19] = 0.0;
      w[20] = kFsrs5Decay;
      return w;
    case 17:
      std::copy(given.begin(), given.end(), w.begin());
      // Given [4] = 5 and [5] = 1, w[4] becomes 7 and w[5] becomes ln(4) / 3 = 0.46209812.
      w[4] = fixed8(given[5] * 2 + given[4]);
      w[5] = fixed8(std::log(given[5] * 3 + 1) / 3);
      w[6] = fixed8(given[6] + 0.5);
      w[17] = 0.0;
      w[18] = 0.0;
      w[19] = 0.0;
      w[20] = kFsrs5Decay;
      return w;
    default: return fail(kInvalidParameters);
  }
}

}  // namespace qv::fsrs
