#pragma once
// The settings keys that belong to this installation and live in the
// collection's `local_settings` table; the same list the page uses.

#include <span>
#include <string_view>

namespace qv {

// In the page's order (which numbers the parameters of the device-key move).
std::span<const std::string_view> local_setting_keys();

// Exact, case-sensitive membership by the whole key.
bool is_local_setting_key(std::string_view key);

}  // namespace qv
