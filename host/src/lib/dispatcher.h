#pragma once
// Routes one call from the page to its command: synchronous commands answer
// before dispatch returns, asynchronous ones run on the worker pool and answer
// from there. `done` is called exactly once, on whichever thread finished;
// the caller marshals the answer back to the page.

#include <functional>
#include <memory>
#include <string>

#include "lib/command.h"

namespace qv {

class Dispatcher {
 public:
  using Done = std::function<void(Result<Reply>)>;

  Dispatcher(const CommandTable& table, HostContext& context) : table_(table), context_(context) {}

  // Arguments as a tree: calls made inside the host.
  void dispatch(const std::string& name, Json args, Done done) const;
  // Arguments as parsed by a transport from the call's text; they are read in
  // place and convert to trees only where a command asks for one.
  void dispatch(const std::string& name, std::shared_ptr<const JsonDocValue> args, Done done) const;

  const CommandTable& table() const { return table_; }
  HostContext& context() const { return context_; }

 private:
  // Runs the command where its kind says; `make_args` builds its arguments
  // on the thread that runs it.
  template <class MakeArgs>
  void route(const Command& command, MakeArgs make_args, Done done) const;

  const CommandTable& table_;
  HostContext& context_;
};

// Runs a body and turns a stray exception into a failure text instead of
// ending the process.
Result<Reply> run_command_body(const Command& command, const Args& args, HostContext& context);
inline Result<Reply> run_command_body(const Command& command, const Json& args, HostContext& context) {
  return run_command_body(command, Args(command.name, args), context);
}

}  // namespace qv
