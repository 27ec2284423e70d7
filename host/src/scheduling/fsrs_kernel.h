#pragma once
// The FSRS-6 memory model, one review at a time, computed the way the page's
// scheduler (ts-fsrs) computes it, down to its rounding to eight decimals.
// The same code optionally carries the derivatives of the state with respect
// to the 21 weights forward through a review sequence (forward-mode: the state
// is two numbers, so propagating its Jacobian costs a few dozen multiply-adds
// a review and needs no tape). The rounding is treated as the identity when
// differentiating.

#include <algorithm>
#include <array>
#include <cmath>

#include "scheduling/fsrs_params.h"

namespace qv::fsrs {

// JavaScript's Math.round: halves go up, also for negative numbers.
inline double js_round(double x) {
  double r = std::floor(x);
  if (x - r >= 0.5) r += 1.0;
  return r;
}
inline double round8(double x) { return js_round(x * 1e8) / 1e8; }

struct MemoryState {
  double stability = 0.0;
  double difficulty = 0.0;
};

// Derivatives of the memory state with respect to the weights: all 21 for the
// stability (padded with zeros to a whole number of vector registers, so
// that updating them vectorises); the difficulty depends on w4..w7 only.
inline constexpr std::size_t kTangentWidth = 24;
struct Tangent {
  alignas(32) std::array<double, kTangentWidth> s{};
  std::array<double, 4> d{};
};

class Kernel {
 public:
  Kernel(const Weights& w, bool enable_short_term) : w_(w), short_term_(enable_short_term) {
    w20_ = w[20];
    decay_ = -w20_;
    const double unrounded = std::exp((1.0 / decay_) * std::log(0.9)) - 1.0;
    factor_ = round8(unrounded);
    dfactor_dw20_ = (unrounded + 1.0) * std::log(0.9) / (w20_ * w20_);
    exp_w8_ = std::exp(w[8]);
    exp3w5_ = std::exp(3.0 * w[5]);
    init_d_easy_ = round8(w[4] - exp3w5_ + 1.0);
    const double w17 = short_term_ ? w[17] : 0.0;
    const double w18 = short_term_ ? w[18] : 0.0;
    forget_floor_divisor_ = std::exp(w17 * w18);
    for (int g = 1; g <= 4; ++g) same_day_growth_[g] = std::exp(w[17] * (g - 3 + w[18]));
  }

  const Weights& weights() const { return w_; }
  bool short_term() const { return short_term_; }
  double factor() const { return factor_; }
  double decay() const { return decay_; }

  // Retrievability after t days at stability s, rounded as the scheduler does.
  double retrievability(double t, double s) const { return at(t, s).rounded; }

  // The forgetting curve at t days: the retrievability as the scheduler
  // rounds it, the unrounded probability of recall p and its logarithm,
  // and what its derivatives need.
  struct Curve {
    double rounded = 1.0;
    double p = 1.0;
    double log_p = 0.0;
    double x = 0.0;      // factor x t / s
    double log_u = 0.0;  // log(1 + x)
  };
  Curve at(double t, double s) const {
    Curve c;
    if (t == 0) return c;
    c.x = factor_ * t / s;
    c.log_u = std::log1p(c.x);
    c.log_p = decay_ * c.log_u;
    c.p = std::exp(c.log_p);
    c.rounded = round8(c.p);
    return c;
  }
  // Derivatives of p with respect to s and to w20.
  double dp_ds(const Curve& c, double s) const { return w20_ * c.p * c.x / ((1.0 + c.x) * s); }
  double dp_dw20(const Curve& c, double t, double s) const {
    return c.p * (-c.log_u - w20_ * (t / s) * dfactor_dw20_ / (1.0 + c.x));
  }

  // Whole days until retrievability falls to `retention`, at least 1.
  double next_interval(double s, double retention) const {
    return std::max(js_round(s / factor_ * (std::pow(retention, 1.0 / decay_) - 1.0)), 1.0);
  }

  // The state after the first review with rating g (1..4).
  template <bool Grad>
  MemoryState first(int g, Tangent* tg) const {
    const double s_raw = w_[g - 1];
    const double s = std::clamp(s_raw, kMinStability, kMaxStability);
    const double e = std::exp((g - 1) * w_[5]);
    const double d_raw = round8(w_[4] - e + 1.0);
    const double d = std::clamp(d_raw, kMinDifficulty, kMaxDifficulty);
    if constexpr (Grad) {
      *tg = Tangent{};
      if (s == s_raw) tg->s[g - 1] = 1.0;
      if (d == d_raw) {
        tg->d[0] = 1.0;
        tg->d[1] = -(g - 1) * e;
      }
    }
    return {s, d};
  }

  // The state after a later review with rating g (1..4), t whole days after
  // the previous one. With Grad, `tg` goes in as the derivatives of `m` and
  // comes out as those of the result.
  // `c` is the forgetting curve of m at t. Always inlined, so that a caller
  // built for wider instructions carries it along.
  template <bool Grad>
  [[gnu::always_inline]] MemoryState next(const MemoryState& m, double t, int g, const Curve& c, Tangent* tg) const {
    const double S = m.stability;
    const double D = m.difficulty;
    const double R = c.rounded;
    const auto& w = w_;

    // Partial derivatives of the new stability (ds_*) and difficulty (dd_*).
    double ds_s = 0, ds_d = 0, ds_r = 0;
    // Those with respect to the weights (at most six are ever non-zero).
    alignas(32) std::array<double, kTangentWidth> ds_w{};
    double new_s;

    if (t == 0 && short_term_) {
      const double log_s = std::log(S);
      const double sinc = std::exp(-w[19] * log_s) * same_day_growth_[g];
      const bool floored = g >= 2 && sinc < 1.0;
      const double masked = floored ? 1.0 : sinc;
      const double raw = S * masked;
      new_s = round8(std::clamp(raw, kMinStability, kMaxStability));
      if constexpr (Grad) {
        if (raw >= kMinStability && raw <= kMaxStability) {
          if (floored) {
            ds_s = 1.0;
          } else {
            ds_s = sinc * (1.0 - w[19]);
            ds_w[17] = raw * (g - 3 + w[18]);
            ds_w[18] = raw * w[17];
            ds_w[19] = -raw * log_s;
          }
        }
      }
    } else if (g == 1) {
      const double log_d = std::log(D);
      const double log_s1 = std::log1p(S);
      const double A = std::exp(-w[12] * log_d);
      const double P13 = std::exp(w[13] * log_s1);
      const double B = P13 - 1.0;
      const double C = std::exp((1.0 - R) * w[14]);
      const double raw = w[11] * A * B * C;
      const double after_fail = round8(std::clamp(raw, kMinStability, kMaxStability));
      const double floor_raw = S / forget_floor_divisor_;
      const double floor = std::max(round8(floor_raw), kMinStability);
      new_s = std::min(floor, after_fail);
      if constexpr (Grad) {
        if (after_fail < floor) {
          if (raw >= kMinStability && raw <= kMaxStability) {
            ds_s = w[11] * A * C * w[13] * P13 / (S + 1.0);
            ds_d = raw * (-w[12] / D);
            ds_r = raw * (-w[14]);
            ds_w[11] = A * B * C;
            ds_w[12] = -raw * log_d;
            ds_w[13] = w[11] * A * C * P13 * log_s1;
            ds_w[14] = raw * (1.0 - R);
          }
        } else if (floor_raw >= kMinStability) {
          ds_s = 1.0 / forget_floor_divisor_;
          if (short_term_) {
            ds_w[17] = -w[18] * floor_raw;
            ds_w[18] = -w[17] * floor_raw;
          }
        }
      }
    } else {
      const double hard = g == 2 ? w[15] : 1.0;
      const double easy = g == 4 ? w[16] : 1.0;
      const double log_s = std::log(S);
      const double P = std::exp(-w[9] * log_s);
      const double X = std::exp((1.0 - R) * w[10]);
      const double E = X - 1.0;
      const double inc = exp_w8_ * (11.0 - D) * P * E * hard * easy;
      const double raw = S * (1.0 + inc);
      new_s = round8(std::clamp(raw, kMinStability, kMaxStability));
      if constexpr (Grad) {
        if (raw >= kMinStability && raw <= kMaxStability) {
          const double base = S * exp_w8_ * P;  // S' = S + base * (11 - D) * E * hard * easy
          ds_s = 1.0 + inc * (1.0 - w[9]);
          ds_d = -base * E * hard * easy;
          ds_r = -base * (11.0 - D) * hard * easy * w[10] * X;
          ds_w[8] = S * inc;
          ds_w[9] = -S * inc * log_s;
          ds_w[10] = base * (11.0 - D) * hard * easy * (1.0 - R) * X;
          if (g == 2) ds_w[15] = base * (11.0 - D) * E;
          if (g == 4) ds_w[16] = base * (11.0 - D) * E;
        }
      }
    }

    const double delta = -w[6] * (g - 3);
    const double damped = D + round8(delta * (10.0 - D) / 9.0);
    const double reverted = round8(w[7] * init_d_easy_ + (1.0 - w[7]) * damped);
    const double new_d = std::clamp(reverted, kMinDifficulty, kMaxDifficulty);

    if constexpr (Grad) {
      // The retrievability that fed the stability depends on S and w20.
      if (ds_r != 0.0 && t > 0) {
        ds_s += ds_r * dp_ds(c, S);
        ds_w[20] = 0.0 + ds_r * dp_dw20(c, t, S);  // as added to a cleared value
      }
      // s' = ds_s s + ds_w (+ ds_d d for w4..w7, where ds_w is 0), then d'.
      for (std::size_t i = 0; i < kTangentWidth; ++i) tg->s[i] = ds_s * tg->s[i] + ds_w[i];
      for (std::size_t j = 0; j < 4; ++j) tg->s[4 + j] += ds_d * tg->d[j];
      if (reverted >= kMinDifficulty && reverted <= kMaxDifficulty) {
        const double dd_d = (1.0 - w[7]) * (1.0 - delta / 9.0);
        tg->d[0] = dd_d * tg->d[0] + w[7];
        tg->d[1] = dd_d * tg->d[1] + w[7] * (-3.0 * exp3w5_);
        tg->d[2] = dd_d * tg->d[2] + (1.0 - w[7]) * (-(g - 3)) * (10.0 - D) / 9.0;
        tg->d[3] = dd_d * tg->d[3] + (init_d_easy_ - damped);
      } else {
        tg->d = {};
      }
    }
    return {new_s, new_d};
  }

  MemoryState first(int g) const { return first<false>(g, nullptr); }
  MemoryState next(const MemoryState& m, double t, int g) const {
    return next<false>(m, t, g, at(t, m.stability), nullptr);
  }

 private:
  Weights w_;
  bool short_term_;
  double w20_;
  double decay_;
  double factor_;
  double dfactor_dw20_;
  double exp_w8_;
  double exp3w5_;
  double init_d_easy_;
  double forget_floor_divisor_;
  // exp(w17 (g - 3 + w18)) for each rating g, as same-day reviews use it.
  std::array<double, 5> same_day_growth_{};
};

}  // namespace qv::fsrs
