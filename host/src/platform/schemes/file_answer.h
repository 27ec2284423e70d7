#pragma once
// The answer of a scheme that serves local files (asset, pdffile), planned
// before any byte is read: a failure status with its text, or which bytes of
// which open file to send. The window streams those bytes from the open file
// (file_part_stream.h); the harness reads them at once (respond_with_bytes).
//
// Only the app's page reads these files: answers allow the app origin alone,
// and a request that says it comes from any other origin (a sandboxed frame
// says "null") is refused before its path is looked at.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"
#include "lib/scheme.h"
#include "media/unique_fd.h"
#include "platform/schemes/file_scope.h"

namespace qv::platform {

struct FileAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string text;            // the body of a failure
  std::filesystem::path file;  // the file served, links resolved
  UniqueFd fd;                 // open for reading while the answer sends the file
  std::uint64_t size = 0;      // of the whole file
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool sends_file() const { return status == 200 || status == 206; }
};

// A scheme that serves local files ("pdffile", "asset") by its planner.
struct FileScheme {
  std::string name;
  FileAnswer (*plan)(const SchemeRequest&, const AssetScope&);
};

// A failure with a plain-text body the page can read.
FileAnswer file_failure(int status, std::string text);

// Content-Type, Accept-Ranges, and the cross-origin headers that let the
// page read the answer and its range headers.
std::vector<std::pair<std::string, std::string>> file_headers(const std::string& content_type);

// The answer for a request that is not a plain read by the page: 403
// "forbidden origin: <origin>" for an Origin other than the app's, 204 for
// the app's CORS preflight (OPTIONS). nullopt for everything else.
std::optional<FileAnswer> answer_cross_origin(const SchemeRequest& request);

// Opens the file at the absolute `path` when `inside` accepts it with its
// links resolved. Status 200 with file, fd and size on success; else 404
// "not found: <path>" (no such file, or not a regular file), 403 "outside the
// file scope: <path>", 500 "stat failed".
FileAnswer open_scoped_file(const std::filesystem::path& path,
                            const std::function<bool(const std::filesystem::path&)>& inside);

// Reads exactly `length` bytes at `offset`; a short file is a failure.
Result<std::string> read_file_part(int fd, std::uint64_t offset, std::uint64_t length);

// The whole response with its bytes read (500 "read failed" when they cannot
// be), for the harness's scheme_request.
SchemeResponse respond_with_bytes(FileAnswer answer);

}  // namespace qv::platform
