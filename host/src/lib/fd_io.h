#pragma once
// Writing a whole buffer to a file descriptor, retrying short and
// interrupted writes; the failure is the operating system's text.

#include <cstddef>

#include "lib/result.h"

namespace qv {

Status write_all(int fd, const char* data, std::size_t size);

}  // namespace qv
