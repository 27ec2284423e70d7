#pragma once
// The learner's OpenRouter key in the system keyring (the Secret Service on
// the session bus, through libsecret). One entry per user. When no session
// bus is reachable or no Secret Service owns its name on it, every call fails
// at once with "credential store: no system keyring is running: <cause>":
// no bus is started, no keyring is activated and nothing falls back to a file.

#include <optional>
#include <string>

#include "lib/result.h"

namespace qv::platform {

Status save_openrouter_key(const std::string& key);
// The stored key, or nullopt when none is stored.
Result<std::optional<std::string>> read_openrouter_key();
// Removing a key that is not stored succeeds.
Status delete_openrouter_key();

}  // namespace qv::platform
