#include "scheduling/pass_team.h"

#include <chrono>
#include <system_error>

namespace qv::fsrs {

namespace {

constexpr auto kLinger = std::chrono::microseconds(100);

}  // namespace

PassTeam::PassTeam(unsigned size) {
  threads_.reserve(size);
  for (unsigned i = 0; i < size; ++i) {
    try {
      threads_.emplace_back([this] { member(); });
    } catch (const std::system_error&) {
      break;  // the passes need no helper to finish; fewer only take longer
    }
  }
}

PassTeam::~PassTeam() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  generation_.add_one(generation_.load() + 1);
  for (std::thread& t : threads_) t.join();
}

void PassTeam::start(std::shared_ptr<const std::function<void()>> job) {
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
  }
  // Only this thread moves the generation on, so the new count is known.
  generation_.add_one(generation_.load() + 1);
}

void PassTeam::member() {
  std::uint32_t seen = 0;
  for (;;) {
    std::uint32_t now = generation_.load();
    // A job ends with its pass; the next pass starts a few microseconds
    // later. Watching for it that long costs little, where sleeping costs
    // a wake-up on the next pass's clock.
    const auto linger = std::chrono::steady_clock::now() + kLinger;
    while (now == seen && std::chrono::steady_clock::now() < linger) {
      spin_pause();
      now = generation_.load();
    }
    while (now == seen) {
      generation_.sleep_while(seen, std::chrono::seconds(1));
      now = generation_.load();
    }
    seen = now;
    std::shared_ptr<const std::function<void()>> job;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      job = job_;
    }
    if (job) (*job)();
  }
}

}  // namespace qv::fsrs
