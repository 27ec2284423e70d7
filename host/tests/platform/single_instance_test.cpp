/*
 * Checks that one holder at a time can claim a folder and that later launches reach it. A claim on
 * a taken folder succeeds with a null guard, and signal_running then makes the holder's listen
 * callback run. That callback needs the main context, so the tests signal from a second thread
 * while their own thread keeps iterating it.
 */
#include "platform/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::platform::InstanceGuard;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// Runs the default main context until `done` or two seconds pass.
bool spin_until(const std::atomic<bool>& done) {
  const gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (!done && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  return done;
}

// Signals from another thread (as a second process would) while this thread
// runs the loop the guard listens on.
bool second_launch_reaches(const fs::path& folder, std::atomic<int>& calls) {
  // Set after `status` is written, and `status` is read only after the join, so the two threads do
  // not race on it.
  std::atomic<bool> signalled{false};
  qv::Status status;
  std::thread second([&] {
    status = InstanceGuard::signal_running(folder);
    signalled = true;
  });
  // The callback counts from the main loop, which this thread has not run since starting the
  // other, so no call is missed here.
  const int before = calls;
  std::atomic<bool> arrived{false};
  const gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  // Waits for both the return of the signal and the callback, since either may come first.
  while (!(signalled && calls > before) && g_get_monotonic_time() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  arrived = calls > before;
  // join() does not run the loop, so a signaller that is still busy gets up to two more seconds of
  // it first.
  spin_until(signalled);
  second.join();
  return arrived && status.ok();
}

}  // namespace

TEST(SingleInstance, TheFirstClaimWinsAndHearsLaterLaunches) {
  TempFolder dir;
  const fs::path folder = dir.path() / "run" / "com.quorvale.app";
  auto first = InstanceGuard::claim(folder);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_NE(*first, nullptr);
  // Neither "run" nor the folder existed before, so claim creates the whole path and leaves the
  // folder open to its owner alone.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  // The lock holds even against a second claim in the same process.
  auto second = InstanceGuard::claim(folder);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, nullptr) << "the lock is taken";

  std::atomic<int> calls{0};
  (*first)->listen([&] { ++calls; });
  EXPECT_TRUE(second_launch_reaches(folder, calls));
  EXPECT_TRUE(second_launch_reaches(folder, calls));
  // Each launch is heard exactly once.
  EXPECT_EQ(calls, 2);
}

TEST(SingleInstance, ReleaseHandsTheLockOn) {
  TempFolder dir;
  auto first = InstanceGuard::claim(dir.path());
  ASSERT_TRUE(first.ok() && *first);
  (*first)->release();
  // The first guard object still exists here; release() alone gives up the lock.
  auto next = InstanceGuard::claim(dir.path());
  ASSERT_TRUE(next.ok()) << next.error();
  ASSERT_NE(*next, nullptr);
  std::atomic<int> calls{0};
  (*next)->listen([&] { ++calls; });
  EXPECT_TRUE(second_launch_reaches(dir.path(), calls));
}

TEST(SingleInstance, AStaleSocketAndALongPathDoNotStopIt) {
  TempFolder dir;
  // Longer than a Unix socket address can hold.
  fs::path folder = dir.path();
  while (folder.string().size() < 140) folder /= "deeper-folder-name";
  fs::create_directories(folder);
  // A leftover file under this name must not pass for a running instance: the claim still succeeds
  // and later launches still get through.
  write_text(folder / "instance.sock", "left by a crashed instance");
  auto guard = InstanceGuard::claim(folder);
  ASSERT_TRUE(guard.ok()) << guard.error();
  ASSERT_NE(*guard, nullptr);
  std::atomic<int> calls{0};
  (*guard)->listen([&] { ++calls; });
  EXPECT_TRUE(second_launch_reaches(folder, calls));
}
