#pragma once
// The bounded diagnostics log on disk: JSON lines appended to
// diagnostics-v2.log in the `diagnostics` folder, rotated over three files of
// at most 64 KiB each, so that no file ever ends in the middle of a line.
// Writer and reader share one process-wide lock.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv::shell {

inline constexpr std::size_t kDiagnosticFileLimit = 65536;
inline constexpr const char* kDiagnosticFileName = "diagnostics-v2.log";
inline constexpr const char* kDiagnosticLogHeader =
    "Quorvale local diagnostics (copied manually; never uploaded automatically)";

// Appends one line (with its line feed) to the log in `folder`, rotating
// first when it would not fit. Failures: "diagnostic entry exceeds the
// bounded log size", or "diagnostic write: " + the operating system's text.
Status append_diagnostic_line(const std::filesystem::path& folder, std::string_view line);

// The three files oldest first, each cut to its last 64 KiB and decoded as
// UTF-8 with invalid sequences replaced; empty when nothing was recorded,
// else the header line followed by the text. Failure: "diagnostic read: " +
// the operating system's text.
Result<std::string> read_diagnostic_text(const std::filesystem::path& folder);

}  // namespace qv::shell
