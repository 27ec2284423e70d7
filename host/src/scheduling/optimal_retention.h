#pragma once
// The desired retention with the least simulated review time per card
// remembered, found with Brent's method over 0.70..0.95.

#include <cstddef>
#include <functional>

#include "lib/result.h"
#include "scheduling/fsrs_params.h"
#include "scheduling/review_simulator.h"

namespace qv::fsrs {

inline constexpr double kLowestRetention = 0.70;
inline constexpr double kHighestRetention = 0.95;

// Simulated runs averaged for each evaluated retention, by learn span: many
// for short spans, whose runs vary more.
std::size_t simulation_runs(double learn_span_days);

struct BrentResult {
  double x = 0;
  bool converged = false;
  int evaluations = 0;
};

// Minimises f over [a, b] with Brent's method, starting from x = w = v = a,
// to the tolerance 0.01 |x| + 1e-10, in at most `max_iterations` steps.
BrentResult brent_minimize(const std::function<double(double)>& f, double a, double b, int max_iterations = 64);

// Simulated cost per card remembered at `retention`: the mean over `runs`
// runs with the seeds 0..runs-1, computed in parallel.
double cost_per_memorized(const SimulatorConfig& config, const Weights& w, double retention, std::size_t runs);

// The recommended retention. Fails with "OptimalNotFound" when the search
// does not settle inside the bounds; a search that ends on a value that is
// not finite returns it as it is, for the caller to report.
Result<double> optimal_retention(const SimulatorConfig& config, const Weights& w);

}  // namespace qv::fsrs
