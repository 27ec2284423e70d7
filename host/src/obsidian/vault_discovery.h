#pragma once
// Finds vaults (folders holding ".obsidian") in the usual places of the
// user's profile, down to four levels below each search root.

#include <string>
#include <vector>

namespace qv::obsidian {

struct DiscoveredVault {
  std::string name;
  std::string path;  // canonical, or as found when that fails
};

// Sorted by name, then path, byte by byte; never fails.
std::vector<DiscoveredVault> discover_vaults();

}  // namespace qv::obsidian
