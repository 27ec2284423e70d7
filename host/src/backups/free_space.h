#pragma once
// Refusing work that cannot fit: an archive declares how much it unpacks to,
// and that is compared with the free space before anything is written.

#include <cstdint>
#include <filesystem>

#include "lib/result.h"

namespace qv {

// Fails with "not enough free space: it needs X MB, Y MB are free" when the
// file system of `folder` has less than `needed` bytes free for this user.
// A failure to ask the file system is the system's text.
Status ensure_free_space(const std::filesystem::path& folder, std::uint64_t needed);

}  // namespace qv
