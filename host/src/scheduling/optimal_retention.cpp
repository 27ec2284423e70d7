/*
 * Searches for the retention with the lowest simulated cost per memorized card. optimal_retention
 * fixes the number of runs from the learning span, then brent_minimize calls cost_per_memorized at
 * each retention it tries. Every trial uses the same run numbers, so the trials differ only in
 * retention.
 */
#include "scheduling/optimal_retention.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv::fsrs {

std::size_t simulation_runs(double s) {
  // Shorter spans get more runs: 100 gives 16 / 0.2622, rounded to 61.
  if (s < 31) return 180;
  if (s >= 365) return 16;
  return static_cast<std::size_t>(std::round(16.0 / (8.2e-7 * s * s + 0.00241 * s + 0.013)));
}

BrentResult brent_minimize(const std::function<double(double)>& f, double a, double b, int max_iterations) {
  constexpr double kGolden = 0.381966;
  BrentResult out;
  double x = a, w = a, v = a;
  double fx = f(x);
  out.evaluations = 1;
  double fw = fx, fv = fx;
  double d = 0, e = 0;
  for (int iter = 0; iter < max_iterations; ++iter) {
    const double m = 0.5 * (a + b);
    const double tol1 = 0.01 * std::abs(x) + 1e-10;
    const double tol2 = 2 * tol1;
    // Stops once the farther end of the bracket is within tol2 of x; at x = 0.9 that is 0.018.
    if (std::abs(x - m) <= tol2 - 0.5 * (b - a)) {
      out.x = x;
      out.converged = true;
      return out;
    }
    bool golden = true;
    if (std::abs(e) > tol1) {
      // Parabola through x, w and v.
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::abs(q);
      const double previous = e;
      // The parabola's step must be under half the step before last and land inside the bracket.
      // With q = 0 the first test fails, so p / q never divides by zero.
      if (std::abs(p) < std::abs(0.5 * q * previous) && p > q * (a - x) && p < q * (b - x)) {
        e = d;
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = m > x ? tol1 : -tol1;
        golden = false;
      }
    }
    if (golden) {
      e = x >= m ? a - x : b - x;  // the larger side
      d = kGolden * e;
    }
    // Moves at least tol1, since closer points would barely differ in cost.
    const double u = std::abs(d) >= tol1 ? x + d : x + (d >= 0 ? tol1 : -tol1);
    const double fu = f(u);
    ++out.evaluations;
    if (fu <= fx) {
      (u >= x ? a : b) = x;
      v = w, fv = fw;
      w = x, fw = fx;
      x = u, fx = fu;
    } else {
      (u < x ? a : b) = u;
      // x, w and v all start at a, so the equality tests let distinct points replace the
      // duplicates.
      if (fu <= fw || w == x) {
        v = w, fv = fw;
        w = u, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
  }
  out.x = x;
  return out;
}

double cost_per_memorized(const SimulatorConfig& config, const Weights& w, double retention, std::size_t runs) {
  std::vector<double> per_run(runs);
  // Each run writes only its own slot, so the threads need no lock.
  tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t i) {
    const SimulationResult r = simulate_reviews(config, w, retention, i);
    per_run[i] = r.cost / r.memorized;
  });
  double sum = 0;
  for (double v : per_run) sum += v;  // in run order, so the mean is reproducible
  return sum / static_cast<double>(runs);
}

Result<double> optimal_retention(const SimulatorConfig& config, const Weights& w) {
  const std::size_t runs = simulation_runs(static_cast<double>(config.learn_span));
  const BrentResult found = brent_minimize(
      [&](double r) { return cost_per_memorized(config, w, r, runs); }, kLowestRetention, kHighestRetention);
  // Running out of iterations also counts as failure, even though x then holds the best point
  // tried.
  if (!found.converged || found.x < kLowestRetention || found.x > kHighestRetention) return fail(kOptimalNotFound);
  return found.x;
}

}  // namespace qv::fsrs
