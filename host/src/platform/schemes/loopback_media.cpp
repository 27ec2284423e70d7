/*
 * Serves files to local HTTP clients through a socket on 127.0.0.1. bind() opens the socket and
 * draws the token; serve() then starts one thread that accepts connections and, up to a limit,
 * gives each a detached thread of its own. That thread reads the request head, turns it back into
 * a scheme address, asks the matching scheme for its plan, sends the answer and closes the
 * connection. The answer threads work on copies of the schemes and token and share just the count
 * of active connections with the acceptor.
 */
#include "platform/schemes/loopback_media.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "lib/os_error.h"
#include "platform/schemes/file_part_stream.h"

namespace qv::platform {

namespace {

// Compared before each recv, so a head may pass it by one buffer: at 16384 bytes one more read of
// 4096 is allowed, 20480 in all.
constexpr std::size_t kMaxHead = 16 * 1024;

// Kept outside the server object because a detached answer thread lowers it, perhaps after the
// server is gone.
std::atomic<int> active_connections{0};

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
  }
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may take only part of the data; the loop goes on with what is left.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The request head up to its blank line; nullopt when the peer stops
// early, waits too long or sends more than kMaxHead.
std::optional<std::string> read_head(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxHead) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // Whatever arrived after the blank line is dropped, so a request body is not looked at. The last
  // header loses its line end here, which parse_request allows for.
  return head.substr(0, head.find("\r\n\r\n"));
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "GET /<token>/<scheme>/<rest> HTTP/1.1" and its headers, as the scheme
// request they stand for; nullopt for anything else (a wrong token too).
std::optional<SchemeRequest> parse_request(std::string_view head, const std::string& token,
                                           const std::vector<FileScheme>& schemes) {
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  // The target lies between the first and the last space. A line with a single space gives sp1 ==
  // sp2 and is refused.
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1 || line.substr(sp2 + 1).substr(0, 5) != "HTTP/") return std::nullopt;
  SchemeRequest req;
  req.method = std::string(line.substr(0, sp1));
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);

  const std::string prefix = "/" + token + "/";
  // The size test must come first, since sodium_memcmp reads prefix.size() bytes of both sides.
  // Its running time does not tell how many leading bytes of the token matched.
  if (target.size() < prefix.size() ||
      sodium_memcmp(target.data(), prefix.data(), prefix.size()) != 0)
    return std::nullopt;
  target.remove_prefix(prefix.size());
  const auto slash = target.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = target.substr(0, slash);
  if (std::none_of(schemes.begin(), schemes.end(), [&](const FileScheme& s) { return s.name == scheme; }))
    return std::nullopt;
  req.url = std::string(scheme) + "://localhost/" + std::string(target.substr(slash + 1));

  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = header.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    req.headers[std::string(trim(header.substr(0, colon)))] = std::string(trim(header.substr(colon + 1)));
  }
  return req;
}

void send_answer(int fd, const SchemeRequest& req, FileAnswer a) {
  std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n";
  for (const auto& [k, v] : a.headers) head += k + ": " + v + "\r\n";
  // Only a text answer gets its length here; a file answer goes out with just the headers its plan
  // set.
  if (!a.sends_file()) head += "Content-Length: " + std::to_string(a.text.size()) + "\r\n";
  head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  // HEAD gets the same head as other methods, including the length of a text it does not receive.
  if (req.method == "HEAD") {
    send_all(fd, head);
    return;
  }
  if (!a.sends_file()) {
    send_all(fd, head + a.text);
    return;
  }
  if (!send_all(fd, head)) return;
  // sendfile advances this offset itself, so only `left` is counted by hand. For 2.5 MiB the calls
  // ask for 1 MiB, 1 MiB and 0.5 MiB, or more calls if some send less.
  auto offset = static_cast<off_t>(a.offset);
  std::uint64_t left = a.length;
  while (left > 0) {
    const ssize_t n = ::sendfile(fd, a.fd.get(), &offset, std::min<std::uint64_t>(left, kFilePartChunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the peer left, or the file shrank: the short body tells it
    left -= static_cast<std::uint64_t>(n);
  }
}

void answer_connection(int fd, const std::vector<FileScheme>& schemes, const std::string& token) {
  // A peer that sends nothing holds no thread for long.
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  auto head = read_head(fd);
  // A peer that timed out or broke off gets no answer, only the closed connection.
  if (!head) return;
  auto req = parse_request(*head, token, schemes);
  if (!req) {
    send_answer(fd, SchemeRequest{}, file_failure(400, "bad request"));
    return;
  }
  // parse_request let through only names found in `schemes`, so the loop below finds its match.
  const std::string scheme = req->url.substr(0, req->url.find(':'));
  for (const FileScheme& s : schemes)
    if (s.name == scheme) return send_answer(fd, *req, s.plan(*req, asset_scope()));
}

}  // namespace

Result<std::unique_ptr<LoopbackMediaServer>> LoopbackMediaServer::bind(std::vector<FileScheme> schemes) {
  if (sodium_init() < 0) return fail("libsodium failed to initialise");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("socket: " + os_error_text(errno));
  // From here the server owns the socket, so each failure below closes it through the destructor.
  std::unique_ptr<LoopbackMediaServer> server(new LoopbackMediaServer());
  server->listen_fd_ = fd;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname below reads back the choice for the base address.
  // Once listen succeeds, connections queue in the kernel until serve() starts accepting.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return fail("listen: " + os_error_text(errno));
  unsigned char secret[32];
  randombytes_buf(secret, sizeof secret);
  // Two digits for each byte and the final NUL: 32 bytes need 65 characters.
  char hex[sizeof secret * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, secret, sizeof secret);
  server->token_ = hex;
  server->base_url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/" + server->token_;
  server->schemes_ = std::move(schemes);
  return server;
}

void LoopbackMediaServer::serve() {
  // A second call does nothing; assigning over a running std::thread would end the program.
  if (acceptor_.joinable()) return;
  acceptor_ = std::thread([this] { accept_loop(); });
}

void LoopbackMediaServer::accept_loop() {
  // A peer that leaves mid-answer must not end the program: answers see EPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // Answer threads inherit this mask from the acceptor. send has MSG_NOSIGNAL, but sendfile takes
  // no such flag and relies on the mask.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {  // out of descriptors: wait for answers to end
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return;  // shut down
    }
    // fetch_add returns the count before this connection: 31 admits the 32nd, while 32 is taken
    // back and answered with 503 on this thread.
    if (active_connections.fetch_add(1) >= kMaxMediaConnections) {
      active_connections.fetch_sub(1);
      send_answer(fd, SchemeRequest{}, file_failure(503, "busy"));
      ::close(fd);
      continue;
    }
    // The thread holds its own copies: it may outlive the server.
    std::thread([fd, schemes = schemes_, token = token_] {
      answer_connection(fd, schemes, token);
      ::close(fd);
      // Lowered after the close, so the count covers every descriptor still held by an answer
      // thread.
      active_connections.fetch_sub(1);
    }).detach();
  }
}

LoopbackMediaServer::~LoopbackMediaServer() {
  // The shutdown wakes the blocked accept4 and the join waits for the loop to end. Closing comes
  // last, or the number could be reused while the loop still accepts on it.
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

}  // namespace qv::platform
