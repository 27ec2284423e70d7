#pragma once
// A named host command: its kind decides where the dispatcher runs it, its
// body reads the arguments and answers a JSON reply or one line of failure.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/args.h"
#include "lib/host_context.h"
#include "lib/json.h"
#include "lib/result.h"

namespace qv {

enum class CommandKind {
  Sync,           // runs inside the dispatcher, on the event-loop thread
  SyncOffloaded,  // synchronous for the page, but computed off the event loop
  Async,          // a task on the worker pool
  Query,          // a page query (SQL, atomic batch) on the query lane, which
                  // long jobs on the worker pool can never occupy
};

// The reply as JSON text, so that large results can be streamed into a
// string instead of being built as a tree.
struct Reply {
  std::string json = "null";
  static Reply of(const Json& value) { return Reply{value.dump()}; }
  static Reply null() { return Reply{}; }
};

using CommandBody = std::function<Result<Reply>(const Args&, HostContext&)>;

struct Command {
  std::string name;
  CommandKind kind;
  CommandBody body;
};

class CommandTable {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::vector<Command> commands_;
};

// The program's named commands, in registration order. Each subsystem adds
// its own through a register_*_commands function called from here.
void register_program_commands(CommandTable& table);

}  // namespace qv
