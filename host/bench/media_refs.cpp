// The media reference scan on collection files: the time of
// collect_media_refs per file and, for several files, the ratio of the last
// to the first. The files come from ui/bench/mediaRefs.bench.ts, which
// generates the large collections (10,000 and 100,000 topics) and runs this
// program on them. Prints figures; never fails.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "media/reference_scan.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("media_refs: give collection files (ui/bench/mediaRefs.bench.ts does)\n");
    return 0;
  }
  constexpr int kRuns = 5;
  std::vector<double> best;
  for (int i = 1; i < argc; ++i) {
    double min_ms = 0;
    std::size_t count = 0;
    for (int run = 0; run < kRuns; ++run) {
      auto start = Clock::now();
      auto refs = qv::collect_media_refs(argv[i]);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!refs) {
        std::printf("collect_media_refs %s failed: %s\n", argv[i], refs.error().c_str());
        return 0;
      }
      count = refs->size();
      min_ms = run == 0 ? ms : std::min(min_ms, ms);
    }
    best.push_back(min_ms);
    std::printf("collect_media_refs %s: %zu refs, best of %d runs %.1f ms\n", argv[i], count, kRuns, min_ms);
  }
  if (best.size() > 1 && best.front() > 0)
    std::printf("ratio last/first %.2f\n", best.back() / best.front());
  return 0;
}
