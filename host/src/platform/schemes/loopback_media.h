#pragma once
// The file schemes over loopback HTTP, for the web view's media player (see
// loopback_address.h). Requests name <base>/<scheme>/<rest>, where <base> is
// http://127.0.0.1:<port>/<token> and the token is 32 random bytes for each
// run: a page or program that merely finds the port reads nothing. Answers
// are the schemes' own plans (the same file scope, origin and range rules),
// with the file sent by sendfile straight from the open file. One short-lived
// thread per connection, at most kMaxMediaConnections at once.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/result.h"
#include "platform/schemes/file_answer.h"

namespace qv::platform {

inline constexpr int kMaxMediaConnections = 32;

class LoopbackMediaServer {
 public:
  // Listens on a free port of 127.0.0.1; accepts nothing before serve().
  static Result<std::unique_ptr<LoopbackMediaServer>> bind(std::vector<FileScheme> schemes);
  ~LoopbackMediaServer();  // stops accepting; answers under way finish on their own
  LoopbackMediaServer(const LoopbackMediaServer&) = delete;
  LoopbackMediaServer& operator=(const LoopbackMediaServer&) = delete;

  const std::string& base_url() const { return base_url_; }
  void serve();

 private:
  LoopbackMediaServer() = default;
  void accept_loop();

  int listen_fd_ = -1;
  std::string token_;
  std::string base_url_;
  std::vector<FileScheme> schemes_;
  std::thread acceptor_;
};

}  // namespace qv::platform
