#pragma once
// Text of an operating-system error as the host reports it everywhere:
// the platform's message followed by " (os error N)".

#include <string>
#include <system_error>

namespace qv {

std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);

}  // namespace qv
