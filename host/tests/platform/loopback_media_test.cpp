// The loopback server that the web view's media player reads the file
// schemes from: real requests over a socket on 127.0.0.1.

#include "platform/schemes/loopback_media.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "lib/program_host.h"
#include "media/temp_folder.h"
#include "platform/schemes/loopback_address.h"
#include "platform/scheme_test_support.h"

namespace {

using qv::platform::loopback_address;
using qv::platform::LoopbackMediaServer;
using qv::testing::TempFolder;
using qv::testing::write_text;

// A raw reply split at its first blank line: the status line and headers, then what follows.
struct HttpReply {
  std::string head;
  std::string body;
};

// Sends `request` as it stands to the server of `base` and reads until the
// server closes.
HttpReply exchange(const std::string& base, const std::string& request) {
  const auto colon = base.find(':', 7);
  const int port = std::stoi(base.substr(colon + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  HttpReply reply;
  // If the connection fails, the reply stays empty and the caller's status check reports it.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    // Without a blank line everything counts as head and the body is empty; otherwise the 4 skips
    // the two line ends.
    const auto split = all.find("\r\n\r\n");
    reply.head = all.substr(0, split);
    reply.body = split == std::string::npos ? "" : all.substr(split + 4);
  }
  ::close(fd);
  return reply;
}

// Builds the request text and sends nothing; exchange() does that. Each line in `headers` has to
// bring its own \r\n, because the blank line that ends the head follows directly.
std::string get(const std::string& base, const std::string& address, const std::string& headers = "",
                const std::string& method = "GET") {
  const std::string url = loopback_address(base, address);
  // The request target is what follows host and port, so it keeps the path part of the base URL in
  // front of the scheme's name.
  const std::string target = url.substr(url.find('/', 7));
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// Runs a real server for each test. `server` is declared last and so is destroyed first, while the
// folder it reads from still exists.
class LoopbackMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    media = root.path() / "data" / "com.quorvale.app" / "media";
    // The alphabet repeats over 1000 bytes, so a shifted range shows in the body: bytes 10-19 are
    // "klmnopqrst".
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>('a' + i % 26);
    write_text(media / "pdfs" / "a.pdf", bytes);
    write_text(root.path() / "outside" / "secret.txt", "secret");
    auto bound = LoopbackMediaServer::bind(qv::file_schemes());
    // A fatal failure in SetUp keeps the test body from running, so a test does not go on without
    // a server.
    ASSERT_TRUE(bound.ok()) << bound.error();
    server = std::move(*bound);
    server->serve();
  }

  TempFolder root;
  std::filesystem::path media;
  std::string bytes;
  std::unique_ptr<LoopbackMediaServer> server;
};

TEST_F(LoopbackMediaTest, AnswersBothSchemesWithTheirOwnRangesAndRefusals) {
  const std::string& base = server->base_url();
  // The decoded value is rel:pdfs/a.pdf, a path relative to the media folder, whereas the asset
  // address carries the absolute path.
  const std::string rel = "pdffile://localhost/?p=rel%3Apdfs%2Fa.pdf";
  const std::string asset = "asset://localhost/" + qv::testing::encode_uri_component((media / "pdfs" / "a.pdf").string());
  const std::string secret =
      "pdffile://localhost/?p=" + qv::testing::encode_uri_component((root.path() / "outside" / "secret.txt").string());

  // The part of the base URL after the port, which requests must repeat in full: the row that
  // keeps just its first 10 characters is answered with 400.
  const std::string token_path = base.substr(base.find('/', 7));
  struct Case {
    std::string name, request;
    int status;
    std::string body;
    std::string header;  // one header line the answer must hold
  };
  // The open range runs to the last byte, 900 bytes from offset 100. HEAD announces the length of
  // 1000 but sends no body. A file outside the scope and a null origin get 403 with a reason,
  // while a wrong token, an unknown scheme and text that is not HTTP share one plain 400.
  const Case cases[] = {
      {"whole", get(base, rel), 200, bytes, "Content-Type: application/pdf"},
      {"open range", get(base, rel, "Range: bytes=100-\r\n"), 206, bytes.substr(100), "Content-Range: bytes 100-999/1000"},
      {"asset range", get(base, asset, "Range: bytes=10-19\r\n"), 206, bytes.substr(10, 10), "Content-Length: 10"},
      {"past the end", get(base, rel, "Range: bytes=1000-\r\n"), 416, "", ""},
      {"outside the scope", get(base, secret), 403,
       "outside the file scope: " + (root.path() / "outside" / "secret.txt").string(), ""},
      {"a sandboxed frame", get(base, rel, "Origin: null\r\n"), 403, "forbidden origin: null", ""},
      {"head", get(base, rel, "", "HEAD"), 200, "", "Content-Length: 1000"},
      {"wrong token", "GET /0000/pdffile/?p=rel%3Apdfs%2Fa.pdf HTTP/1.1\r\n\r\n", 400, "bad request", ""},
      {"token cut short", "GET " + token_path.substr(0, 10) + "/pdffile/?p=rel%3Apdfs%2Fa.pdf HTTP/1.1\r\n\r\n", 400,
       "bad request", ""},
      {"other scheme", "GET " + token_path + "/file/etc/passwd HTTP/1.1\r\n\r\n", 400, "bad request", ""},
      {"not HTTP", "hello\r\n\r\n", 400, "bad request", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = exchange(base, c.request);
    // "HTTP/1.1 " is 9 characters and the status 3, which makes 12; the reason phrase is not
    // compared.
    EXPECT_EQ(reply.head.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status));
    EXPECT_EQ(reply.body, c.body);
    // The line ends on both sides make this match a whole header line, so "Content-Length: 10"
    // does not pass for "Content-Length: 1000".
    if (!c.header.empty()) EXPECT_NE(reply.head.find("\r\n" + c.header + "\r\n"), std::string::npos) << reply.head;
  }
}

// The scheme becomes the first path segment after the base and the rest is carried over with its
// percent escapes untouched. An address that is not mapped gives an empty string.
TEST(LoopbackAddress, MapsOnlyTheFileSchemesOnLocalhost) {
  const std::string base = "http://127.0.0.1:5/t";
  const std::pair<const char*, const char*> cases[] = {
      {"pdffile://localhost/?p=rel%3Aa.mp3", "http://127.0.0.1:5/t/pdffile/?p=rel%3Aa.mp3"},
      {"asset://localhost/%2Fm%2Fa.mp3", "http://127.0.0.1:5/t/asset/%2Fm%2Fa.mp3"},
      {"asset://elsewhere/%2Fm%2Fa.mp3", ""},
      {"file:///m/a.mp3", ""},
      {"http://localhost/a.mp3", ""},
  };
  for (const auto& [address, expected] : cases) EXPECT_EQ(loopback_address(base, address), expected) << address;
}

}  // namespace
