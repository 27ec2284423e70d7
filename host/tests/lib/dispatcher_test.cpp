/*
 * Sends commands through the dispatcher on a pool of four workers and checks how their answers
 * come back. A test registers lambdas in a table, dispatches a name with arguments, and receives a
 * `Result` in a callback, whether the body replied, failed or threw. Async answers are awaited
 * through a promise, while a Sync answer must be there when `dispatch` returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "lib/dispatcher.h"

namespace {

using qv::Args;
using qv::CommandKind;
using qv::HostContext;
using qv::Json;
using qv::Reply;
using qv::Result;

struct Fixture {
  // The context only points to the pool. Declared first, the pool is destroyed last and outlives
  // that pointer.
  qv::WorkerPool pool{4};
  HostContext context;
  qv::CommandTable table;
  Fixture() { context.pool = &pool; }

  // Blocks until the callback has run, which keeps the dispatcher and the promise it refers to
  // alive long enough. The callback must come exactly once: without it the wait never ends, and a
  // second `set_value` would throw.
  Result<Reply> call(const std::string& name, Json args) {
    qv::Dispatcher d(table, context);
    std::promise<Result<Reply>> done;
    auto f = done.get_future();
    d.dispatch(name, std::move(args), [&](Result<Reply> r) { done.set_value(std::move(r)); });
    return f.get();
  }
};

TEST(Dispatcher, UnknownCommandIsNotFound) {
  Fixture fx;
  auto r = fx.call("no_such_command", Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Command no_such_command not found");
}

TEST(Dispatcher, BadArgumentsNeverReachTheBody) {
  Fixture fx;
  // Counts the runs that get past both argument checks. It is atomic because an async body may run
  // on a worker thread.
  std::atomic<int> ran{0};
  fx.table.add({"save_media_file", CommandKind::Async, [&](const Args& a, HostContext&) -> Result<Reply> {
                  auto subpath = a.string("subpath");
                  if (!subpath) return subpath.failure();
                  auto b64 = a.string("b64");
                  if (!b64) return b64.failure();
                  ++ran;
                  return Reply::null();
                }});
  struct Case {
    Json args;
    std::string text;
  } cases[] = {
      {{{"subpath", "a.png"}},
       "invalid args `b64` for command `save_media_file`: command save_media_file missing required key b64"},
      {{{"subpath", 5}, {"b64", ""}},
       "invalid args `subpath` for command `save_media_file`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = fx.call("save_media_file", c.args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
  }
  EXPECT_EQ(ran.load(), 0);
}

TEST(Dispatcher, SyncCommandsAnswerBeforeDispatchReturns) {
  Fixture fx;
  fx.table.add({"status", CommandKind::Sync,
                [](const Args&, HostContext&) -> Result<Reply> { return Reply::of(Json{{"ok", true}}); }});
  qv::Dispatcher d(fx.table, fx.context);
  bool answered = false;
  // A plain bool is enough, since a Sync command has to call back before `dispatch` returns.
  d.dispatch("status", Json::object(), [&](Result<Reply> r) {
    answered = true;
    EXPECT_EQ(r->json, R"({"ok":true})");
  });
  EXPECT_TRUE(answered);
}

TEST(Dispatcher, LongAsyncCommandDoesNotBlockOthers) {
  Fixture fx;
  std::promise<void> release;
  // The shared future is copied into the body, which holds its worker until the test opens the
  // gate.
  auto gate = release.get_future().share();
  fx.table.add({"slow", CommandKind::Async, [gate](const Args&, HostContext&) -> Result<Reply> {
                  gate.wait();
                  return Reply::null();
                }});
  fx.table.add({"fast", CommandKind::Async,
                [](const Args&, HostContext&) -> Result<Reply> { return Reply::of(1); }});
  qv::Dispatcher d(fx.table, fx.context);
  std::promise<void> slow_done;
  d.dispatch("slow", Json::object(), [&](Result<Reply>) { slow_done.set_value(); });
  // Uses a second dispatcher over the same table and pool. If the slow body held up the others,
  // this call would never return, as the gate opens only afterwards.
  auto fast = fx.call("fast", Json::object());
  EXPECT_EQ(fast->json, "1");
  release.set_value();
  // The slow callback refers to local variables, so the test must not end before it has run.
  slow_done.get_future().wait();
}

TEST(Dispatcher, AThrowingBodyBecomesAFailureText) {
  Fixture fx;
  fx.table.add({"boom", CommandKind::Async, [](const Args&, HostContext&) -> Result<Reply> {
                  throw std::runtime_error("bad state");
                }});
  auto r = fx.call("boom", Json::object());
  ASSERT_FALSE(r.ok());
  // The text is the command's name followed by the exception's message.
  EXPECT_EQ(r.error(), "boom: bad state");
}

}  // namespace
