#pragma once
// The operating-system facts of a diagnostics record, read on Linux: the
// distribution's name and version from os-release and the kernel release as
// the build. Every value is cleaned to a short run of safe characters.

#include <filesystem>
#include <string>

#include "shell/diagnostic_record.h"

namespace qv::shell {

// Reads /etc/os-release (else /usr/lib/os-release) and uname.
OsDetails read_os_details();

// The same from an os-release file of the caller's choice and the given
// uname fields; an unreadable file leaves product name and version out.
OsDetails os_details_from(const std::filesystem::path& os_release, const std::string& machine,
                          const std::string& kernel_release);

}  // namespace qv::shell
