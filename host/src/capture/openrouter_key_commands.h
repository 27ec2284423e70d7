#pragma once
#include "lib/command.h"

namespace qv {

// openrouter_key_save {key}, openrouter_key_read (the key or null) and
// openrouter_key_delete: the learner's OpenRouter key in the system keyring.
// The key never appears in a failure text.
void register_openrouter_key_commands(CommandTable& table);

}  // namespace qv
