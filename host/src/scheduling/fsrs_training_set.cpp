#include "scheduling/fsrs_training_set.h"

#include <algorithm>

#include "scheduling/fsrs_kernel.h"

namespace qv::fsrs {

namespace {

// Reviews per chunk: about 256 chunks, so that the threads stay balanced,
// but not so small that scheduling costs more than the work. The chunks
// depend on the data only, never on the number of threads.
std::size_t chunk_steps(std::size_t total) { return std::clamp<std::size_t>(total / 256, 512, 8192); }

}  // namespace

void TrainingSetBuilder::append(std::span<const FsrsReview> reviews) {
  for (const FsrsReview& r : reviews)
    set_.steps_.push_back({r.delta_t, static_cast<std::uint8_t>(std::clamp<std::uint32_t>(r.rating, 1, 4)), false});
}

void TrainingSetBuilder::add_item(std::span<const FsrsReview> item) {
  if (item.size() < 2 || item.back().delta_t == 0) return;
  auto& steps = set_.steps_;
  auto& seq_begin = set_.seq_begin_;
  const std::size_t begin = open_ ? seq_begin.back() : steps.size();
  const std::size_t have = steps.size() - begin;
  bool extends = open_ && item.size() > have;
  for (std::size_t i = 0; extends && i < have; ++i)
    extends = steps[begin + i].rating == item[i].rating && steps[begin + i].delta_t == item[i].delta_t;
  std::size_t from = have;
  if (!extends) {
    seq_begin.push_back(static_cast<std::uint32_t>(steps.size()));
    from = 0;
  }
  append(item.subspan(from));
  steps.back().scored = true;
  ++set_.item_count_;
  open_ = true;
}

void TrainingSetBuilder::add_card(std::span<const FsrsReview> reviews) {
  // The card's first item is packed as any item (it may extend the sequence
  // before it); each later one is known to extend the previous, so only its
  // new reviews are added, in one pass over the card.
  bool first = true;
  std::size_t packed = 0;
  for (std::size_t i = 1; i < reviews.size(); ++i) {
    if (reviews[i].delta_t == 0) continue;
    if (first) {
      add_item(reviews.first(i + 1));
      first = false;
    } else {
      append(reviews.subspan(packed, i + 1 - packed));
      set_.steps_.back().scored = true;
      ++set_.item_count_;
    }
    packed = i + 1;
  }
}

TrainingSet TrainingSetBuilder::finish() && {
  TrainingSet set = std::move(set_);
  open_ = false;
  set.seq_begin_.push_back(static_cast<std::uint32_t>(set.steps_.size()));

  const std::size_t sequences = set.seq_begin_.size() - 1;
  set.chunk_begin_.push_back(0);
  const std::size_t per_chunk = chunk_steps(set.steps_.size());
  std::size_t since = 0;
  for (std::size_t i = 0; i < sequences; ++i) {
    since += set.seq_begin_[i + 1] - set.seq_begin_[i];
    if (since >= per_chunk) {
      set.chunk_begin_.push_back(static_cast<std::uint32_t>(i + 1));
      since = 0;
    }
  }
  if (set.chunk_begin_.back() != sequences) set.chunk_begin_.push_back(static_cast<std::uint32_t>(sequences));
  for (std::size_t c = 0; c + 1 < set.chunk_begin_.size(); ++c) {
    std::uint32_t scored = 0;
    for (std::size_t i = set.seq_begin_[set.chunk_begin_[c]]; i < set.seq_begin_[set.chunk_begin_[c + 1]]; ++i)
      scored += set.steps_[i].scored;
    set.chunk_items_.push_back(scored);
  }
  return set;
}

TrainingSet::TrainingSet(std::span<const FsrsItem> items) {
  TrainingSetBuilder builder;
  for (const FsrsItem& item : items) builder.add_item(item);
  *this = std::move(builder).finish();
}

std::size_t TrainingSet::item_count(Subset subset) const {
  std::size_t n = 0;
  for (std::size_t c = subset.index; c < chunk_items_.size(); c += subset.parts) n += chunk_items_[c];
  return n;
}

template <bool Grad>
[[gnu::always_inline]] inline bool TrainingSet::walk_chunk(const Kernel& kernel, std::size_t c, LossAndGradient& acc,
                                                           const ChunkStop& stop) const {
  // The gradient is summed as wide as the tangent, so that adding to it
  // vectorises.
  alignas(32) std::array<double, kTangentWidth> gradient{};
  for (std::size_t q = chunk_begin_[c]; q < chunk_begin_[c + 1]; ++q) {
    if (stop.requested()) return false;
    const Step* s = steps_.data() + seq_begin_[q];
    const std::size_t n = seq_begin_[q + 1] - seq_begin_[q];
    Tangent tg;
    MemoryState m = kernel.first<Grad>(s[0].rating, &tg);
    for (std::size_t i = 1; i < n; ++i) {
      const double t = s[i].delta_t;
      const Kernel::Curve curve = kernel.at(t, m.stability);
      if (s[i].scored) {
        const bool recalled = s[i].rating > 1;
        // 1 - p without cancellation near certain recall.
        const double q = recalled ? 0.0 : -std::expm1(curve.log_p);
        acc.loss -= recalled ? curve.log_p : std::log(q);
        if constexpr (Grad) {
          const double dl_dp = recalled ? -1.0 / curve.p : 1.0 / q;
          const double dl_ds = dl_dp * kernel.dp_ds(curve, m.stability);
          for (std::size_t k = 0; k < kTangentWidth; ++k) gradient[k] += dl_ds * tg.s[k];
          gradient[20] += dl_dp * kernel.dp_dw20(curve, t, m.stability);
        }
      }
      if (i + 1 == n) break;  // the state after the last scored review is not needed
      m = kernel.next<Grad>(m, t, s[i].rating, curve, &tg);
    }
  }
  std::copy_n(gradient.begin(), kWeightCount, acc.gradient.begin());
  return true;
}

// The walk built for processors with AVX2 as well: there each rounding's
// floor is one instruction and the loops are wider. Neither build contracts
// a multiply and an add into one, so both give the same bits.
template <bool Grad>
[[gnu::target("avx2")]] bool TrainingSet::walk_chunk_avx2(const Kernel& kernel, std::size_t c, LossAndGradient& acc,
                                                          const ChunkStop& stop) const {
  return walk_chunk<Grad>(kernel, c, acc, stop);
}

template <bool Grad>
LossAndGradient TrainingSet::evaluate(const Weights& w, bool enable_short_term, Subset subset,
                                      ChunkPasses& passes) const {
  const std::size_t parts = std::max<std::size_t>(subset.parts, 1);
  const std::size_t first = subset.index % parts;
  const std::size_t chunks = (chunk_items_.size() + parts - 1 - first) / parts;
  static const bool avx2 = __builtin_cpu_supports("avx2");

  // One task per chunk. What the computation reads is held by value or
  // outlives `passes`: a thread that lost its core may still finish a chunk
  // after the pass is over, and then throws its result away.
  const std::vector<LossAndGradient> partial =
      passes.run<LossAndGradient>(chunks, [this, kernel = Kernel(w, enable_short_term), parts, first](
                                              std::size_t j, LossAndGradient& acc, const ChunkStop& stop) {
        const std::size_t c = j * parts + first;
        return avx2 ? walk_chunk_avx2<Grad>(kernel, c, acc, stop) : walk_chunk<Grad>(kernel, c, acc, stop);
      });

  // Added in chunk order, so the same input always gives the same bits.
  LossAndGradient total;
  for (const LossAndGradient& p : partial) {
    total.loss += p.loss;
    if constexpr (Grad)
      for (std::size_t k = 0; k < kWeightCount; ++k) total.gradient[k] += p.gradient[k];
  }
  return total;
}

LossAndGradient TrainingSet::loss_and_gradient(const Weights& w, bool enable_short_term, Subset subset,
                                               ChunkPasses& passes) const {
  return evaluate<true>(w, enable_short_term, subset, passes);
}

LossAndGradient TrainingSet::loss_and_gradient(const Weights& w, bool enable_short_term, Subset subset) const {
  ChunkPasses passes;
  return evaluate<true>(w, enable_short_term, subset, passes);
}

double TrainingSet::loss(const Weights& w, bool enable_short_term) const {
  ChunkPasses passes;
  return evaluate<false>(w, enable_short_term, {}, passes).loss;
}

std::vector<TrainingSet::FirstInterval> TrainingSet::first_intervals(std::uint32_t first_rating) const {
  std::vector<FirstInterval> out;
  for (std::size_t q = 0; q + 1 < seq_begin_.size(); ++q) {
    const Step* s = steps_.data() + seq_begin_[q];
    const std::size_t n = seq_begin_[q + 1] - seq_begin_[q];
    if (s[0].rating != first_rating) continue;
    std::size_t i = 1;
    while (i < n && s[i].delta_t == 0) ++i;
    if (i < n && s[i].scored) out.push_back({s[i].delta_t, s[i].rating > 1});
  }
  return out;
}

}  // namespace qv::fsrs
