#pragma once
// The 21 FSRS-6 weights: their defaults, their valid ranges and the
// conversion of older weight lists, exactly as the page's scheduler (ts-fsrs)
// treats them, so that weights made here schedule the same in the page.

#include <array>
#include <cstddef>
#include <span>

#include "lib/result.h"

namespace qv::fsrs {

inline constexpr std::size_t kWeightCount = 21;
using Weights = std::array<double, kWeightCount>;

// The scheduler's default weights.
inline constexpr Weights kDefaultWeights = {
    0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001,  1.8722, 0.1666, 0.796,
    1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};

// Limits of the memory state.
inline constexpr double kMinStability = 0.001;
inline constexpr double kMaxStability = 36500.0;
inline constexpr double kMinDifficulty = 1.0;
inline constexpr double kMaxDifficulty = 10.0;
// Decay of the FSRS-5 forgetting curve, given to converted older lists.
inline constexpr double kFsrs5Decay = 0.5;

struct Bound {
  double lo;
  double hi;
};
using Bounds = std::array<Bound, kWeightCount>;

// The valid range of each weight. Without same-day learning the short-term
// exponent w19 may reach 0.
Bounds weight_bounds(bool enable_short_term);

// Each weight limited to its range.
Weights clip_weights(const Weights& w, bool enable_short_term);

// The names of the failures the FSRS computations report (the text of their
// Failure): "NotEnoughData", "InvalidInput", "InvalidParameters",
// "OptimalNotFound", "Interrupted", "InvalidDeckSize".
inline constexpr const char* kInvalidParameters = "InvalidParameters";
inline constexpr const char* kOptimalNotFound = "OptimalNotFound";
inline constexpr const char* kInvalidInput = "InvalidInput";

// Brings a weight list into FSRS-6 form: an empty list gives the defaults,
// 21 values stay as they are, 19 (FSRS-5) and 17 (FSRS-4.5) are converted.
// Any other length, or a value that is not finite, fails with
// "InvalidParameters".
Result<Weights> to_fsrs6_weights(std::span<const double> given);

}  // namespace qv::fsrs
