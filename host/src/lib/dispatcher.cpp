#include "lib/dispatcher.h"

#include <exception>
#include <memory>
#include <thread>

namespace qv {

Result<Reply> run_command_body(const Command& command, const Json& args, HostContext& context) {
  try {
    Args a(command.name, args);
    return command.body(a, context);
  } catch (const std::exception& e) {
    return fail(command.name + ": " + e.what());
  } catch (...) {
    return fail(command.name + ": unexpected failure");
  }
}

void Dispatcher::dispatch(const std::string& name, Json args, Done done) const {
  const Command* command = table_.find(name);
  if (!command) {
    done(fail("Command " + name + " not found"));
    return;
  }
  switch (command->kind) {
    case CommandKind::Sync:
      done(run_command_body(*command, args, context_));
      return;
    case CommandKind::SyncOffloaded: {
      // A long synchronous computation gets a thread of its own so that it
      // neither freezes the event loop nor starves the worker pool. The thread
      // is not joined, so it keeps its own copy of the command: closing the
      // window mid-computation must not leave it reading a destroyed table.
      std::thread([command = *command, args = std::move(args), done = std::move(done), &ctx = context_] {
        done(run_command_body(command, args, ctx));
      }).detach();
      return;
    }
    case CommandKind::Async:
      context_.pool->submit([command, args = std::move(args), done = std::move(done), &ctx = context_] {
        done(run_command_body(*command, args, ctx));
      });
      return;
  }
}

}  // namespace qv
