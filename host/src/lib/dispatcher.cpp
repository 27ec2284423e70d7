#include "lib/dispatcher.h"

#include <exception>
#include <memory>
#include <thread>

namespace qv {

Result<Reply> run_command_body(const Command& command, const Args& args, HostContext& context) {
  try {
    return command.body(args, context);
  } catch (const std::exception& e) {
    return fail(command.name + ": " + e.what());
  } catch (...) {
    return fail(command.name + ": unexpected failure");
  }
}

template <class MakeArgs>
void Dispatcher::route(const Command& command, MakeArgs make_args, Done done) const {
  switch (command.kind) {
    case CommandKind::Sync:
      done(run_command_body(command, make_args(command.name), context_));
      return;
    case CommandKind::SyncOffloaded: {
      // A long synchronous computation gets a thread of its own so that it
      // neither freezes the event loop nor starves the worker pool. The thread
      // is not joined, so it keeps its own copy of the command: closing the
      // window mid-computation must not leave it reading a destroyed table.
      std::thread([command, make_args = std::move(make_args), done = std::move(done), &ctx = context_] {
        done(run_command_body(command, make_args(command.name), ctx));
      }).detach();
      return;
    }
    case CommandKind::Async:
    case CommandKind::Query: {
      WorkerPool* lane = command.kind == CommandKind::Query && context_.queries ? context_.queries : context_.pool;
      lane->submit([command = &command, make_args = std::move(make_args), done = std::move(done),
                             &ctx = context_] { done(run_command_body(*command, make_args(command->name), ctx)); });
      return;
    }
  }
}

void Dispatcher::dispatch(const std::string& name, Json args, Done done) const {
  const Command* command = table_.find(name);
  if (!command) {
    done(fail("Command " + name + " not found"));
    return;
  }
  auto tree = std::make_shared<const Json>(std::move(args));
  route(*command, [tree](const std::string& command_name) { return Args(command_name, *tree); }, std::move(done));
}

void Dispatcher::dispatch(const std::string& name, std::shared_ptr<const JsonDocValue> args, Done done) const {
  const Command* command = table_.find(name);
  if (!command) {
    done(fail("Command " + name + " not found"));
    return;
  }
  route(*command, [args = std::move(args)](const std::string& command_name) { return Args(command_name, args); },
        std::move(done));
}

}  // namespace qv
