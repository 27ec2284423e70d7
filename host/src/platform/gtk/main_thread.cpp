/*
 * Workers hand callables to the GLib loop as heap-allocated idle sources, which the source's
 * destroy callback frees. A worker that needs an answer shares a slot with the completion and
 * sleeps on it; shared ownership keeps the slot alive if the worker gives up before the answer
 * arrives.
 */
#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qv::gtk {

namespace {
std::thread::id main_thread_id;
std::atomic<bool> loop_ended{false};
}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> fn) {
  auto* task = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void mark_main_loop_ended() { loop_ended = true; }

Result<Reply> await_on_main(std::function<void(Completion)> start) {
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<Reply>> result;
  };
  auto slot = std::make_shared<Slot>();
  post_to_main([slot, start = std::move(start)] {
    start([slot](Result<Reply> r) {
      std::lock_guard lock(slot->mu);
      // The first answer wins; later calls of the completion change nothing.
      if (!slot->result) slot->result.emplace(std::move(r));
      slot->cv.notify_all();
    });
  });
  std::unique_lock lock(slot->mu);
  while (!slot->result) {
    if (loop_ended) return fail("window closed");
    // Ending the loop notifies nobody, so this timeout is what lets a waiter see the flag, within
    // about 200 ms.
    slot->cv.wait_for(lock, std::chrono::milliseconds(200));
  }
  return std::move(*slot->result);
}

}  // namespace qv::gtk
