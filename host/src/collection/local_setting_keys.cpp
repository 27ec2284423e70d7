/*
 * Serves the generated list of settings keys, as a view in its own order and as a linear whole-key
 * lookup.
 */
#include "collection/local_setting_keys.h"

#include <algorithm>

#include "collection/local_setting_keys_list.h"

namespace qv {

std::span<const std::string_view> local_setting_keys() { return generated::kLocalSettingKeys; }

bool is_local_setting_key(std::string_view key) {
  const auto& keys = generated::kLocalSettingKeys;
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace qv
