/*
 * Keeps commands in registration order and finds them by a linear scan; adding a known name
 * replaces that entry in its place, so names stay unique.
 */
#include "lib/command.h"

namespace qv {

void CommandTable::add(Command command) {
  for (auto& c : commands_) {
    if (c.name == command.name) {
      c = std::move(command);
      return;
    }
  }
  commands_.push_back(std::move(command));
}

// The pointer leads into the vector, so a later add() may invalidate it.
const Command* CommandTable::find(std::string_view name) const {
  for (const auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& c : commands_) out.push_back(c.name);
  return out;
}

}  // namespace qv
