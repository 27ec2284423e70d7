/*
 * Holds the steps shared by the schemes that serve local files. A planner first calls
 * answer_cross_origin(), then open_scoped_file(), and may afterwards narrow the offset and length
 * and set the headers. The FileAnswer owns the open descriptor all the way, and failures travel in
 * the same type with a status and text but no descriptor. respond_with_bytes() ends the path by
 * reading the planned part into memory.
 */
#include "platform/schemes/file_answer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/os_error.h"
#include "platform/schemes/app_origin.h"

namespace qv::platform {

namespace fs = std::filesystem;

FileAnswer file_failure(int status, std::string text) {
  FileAnswer a;
  a.status = status;
  a.text = std::move(text);
  a.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Access-Control-Allow-Origin", kAppOrigin}};
  return a;
}

std::vector<std::pair<std::string, std::string>> file_headers(const std::string& content_type) {
  return {{"Content-Type", content_type},
          {"Accept-Ranges", "bytes"},
          {"Access-Control-Allow-Origin", kAppOrigin},
          // pdf.js reads these to load a document in ranges.
          {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length"}};
}

std::optional<FileAnswer> answer_cross_origin(const SchemeRequest& request) {
  // A missing Origin header is let through, because browsers leave it out of many plain loads.
  if (const std::string* origin = request.header("Origin"); origin && *origin != kAppOrigin)
    return file_failure(403, "forbidden origin: " + *origin);
  if (request.method != "OPTIONS") return std::nullopt;
  FileAnswer a;
  a.status = 204;
  // Range is listed because the page's ranged reads may need a preflight; the answer may be reused
  // for 600 seconds.
  a.headers = {{"Access-Control-Allow-Origin", kAppOrigin},
               {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
               {"Access-Control-Allow-Headers", "Range"},
               {"Access-Control-Max-Age", "600"}};
  return a;
}

FileAnswer open_scoped_file(const fs::path& path, const std::function<bool(const fs::path&)>& inside) {
  const std::string shown = path.string();
  std::error_code ec;
  // Fails when the file does not exist. Otherwise every link is resolved, so `inside` judges the
  // real target, and that same resolved path is opened.
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return file_failure(404, "not found: " + shown);
  if (!inside(canonical)) return file_failure(403, "outside the file scope: " + shown);
  // Non-blocking, so that a FIFO cannot hold the worker; it is refused below.
  UniqueFd fd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return file_failure(404, "not found: " + shown);
  struct stat st {};
  // Asked of the descriptor, not the path, so type and size belong to the file that was opened
  // even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) return file_failure(500, "stat failed");
  if (!S_ISREG(st.st_mode)) return file_failure(404, "not found: " + shown);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  FileAnswer a;
  a.file = std::move(canonical);
  a.fd = std::move(fd);
  a.size = static_cast<std::uint64_t>(st.st_size);
  // The default part is the whole file; the headers are left empty for the caller to set.
  a.length = a.size;
  return a;
}

Result<std::string> read_file_part(int fd, std::uint64_t offset, std::uint64_t length) {
  // The whole part is allocated up front, so memory use follows `length`.
  std::string out(length, '\0');
  std::uint64_t done = 0;
  while (done < length) {
    // pread may return fewer bytes than asked, hence the loop, and it leaves the descriptor's own
    // position alone.
    const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) return fail("the file ended early");  // it shrank meanwhile
    done += static_cast<std::uint64_t>(n);
  }
  return out;
}

SchemeResponse respond_with_bytes(FileAnswer answer) {
  SchemeResponse res{answer.status, std::move(answer.headers), std::move(answer.text)};
  if (answer.sends_file()) {
    auto bytes = read_file_part(answer.fd.get(), answer.offset, answer.length);
    // The planned headers are replaced, since their Content-Length and Content-Range describe file
    // bytes that are not sent.
    if (!bytes) return SchemeResponse{500, file_failure(500, "").headers, "read failed"};
    res.body = std::move(*bytes);
  }
  return res;
}

}  // namespace qv::platform
