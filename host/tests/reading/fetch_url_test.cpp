// fetch_url against a real server on loopback: bodies, error statuses refused
// with their reason, failures in plain words, declared charsets, redirects and where they may lead, TLS, stalls, and
// bodies too large to keep.

#include "reading/fetch_url.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "media/command_line.h"
#include "media/temp_folder.h"
#include "reading/fetch_server.h"

namespace qv::reading {
namespace {

using namespace std::chrono_literals;
using qv::testing::FetchServer;

// Small enough that a stalled transfer ends within a couple of seconds.
const FetchTimeouts kTestTimeouts{.connect = 2000ms, .total = 20000ms, .stall = 1s};
// For transfers that must run to the body cap: a loaded machine may leave the
// server making its gzip bomb for over a second before the head goes out.
const FetchTimeouts kLongTransfer{.connect = 5000ms, .total = 60000ms, .stall = 15s};

class FetchUrl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new FetchServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static std::string url(std::string_view path) { return server_->url(path); }

  static FetchServer* server_;
};
FetchServer* FetchUrl::server_ = nullptr;

TEST_F(FetchUrl, ReturnsTheBodyDecoded) {
  struct Case {
    std::string url, text;
  } cases[] = {
      {url("/cafe"), "<p>caf\xC3\xA9</p>"},      // windows-1252 0xE9
      {url("/redirect"), "<p>caf\xC3\xA9</p>"},  // 302 to /cafe
      {" \t" + url("/cafe").replace(0, 4, "HTTP") + "\n", "<p>caf\xC3\xA9</p>"},
      {url("/agent"),
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
       "Safari/537.36"},
  };
  for (const auto& c : cases) {
    auto text = fetch_url(c.url, kTestTimeouts);
    ASSERT_TRUE(text.ok()) << c.url << ": " << text.error();
    EXPECT_EQ(*text, c.text) << c.url;
  }
}

TEST_F(FetchUrl, RefusesAnErrorStatusWithItsReason) {
  struct Case {
    std::string path, error;
  } cases[] = {
      {"/missing", "fetch: HTTP 404 Not Found"},
      {"/no-such-fixture", "fetch: HTTP 404 Not Found"},
      {"/gone-http2-style", "fetch: HTTP 410 Gone"},   // no reason sent: the usual one
      {"/teapot-reason", "fetch: HTTP 500 Out of Tea"},  // the server's own reason
  };
  for (const auto& c : cases) {
    auto text = fetch_url(url(c.path), kTestTimeouts);
    ASSERT_FALSE(text.ok()) << c.path;
    EXPECT_EQ(text.error(), c.error) << c.path;
  }
}

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // nothing listens there any more
  return ntohs(addr.sin_port);
}

TEST_F(FetchUrl, FailsBeforeTheHeadAsFetchAndAfterItAsRead) {
  struct Case {
    std::string url, prefix, detail;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", "fetch: ",
       "could not connect to 127.0.0.1; it may be down or unreachable from here"},
      {"http://no-such-host.invalid/", "fetch: ", "could not find no-such-host.invalid; check the address"},
      // A redirect may not leave http(s), not even for schemes curl would follow.
      {url("/to-file"), "fetch: ", "redirects to an address that is not a web page"},
      {url("/to-ftp"), "fetch: ", "redirects to an address that is not a web page"},
      {url("/loop"), "fetch: ", "the page redirects too many times"},  // ten redirects and no further
      {url("/stall-head"), "fetch: ", "127.0.0.1 took too long to answer"},  // no answer at all
      {url("/stall-body"), "read: ", "127.0.0.1 stopped sending the page"},  // the head, a few bytes, then nothing
  };
  for (const auto& c : cases) {
    auto text = fetch_url(c.url, kTestTimeouts);
    ASSERT_FALSE(text.ok()) << c.url;
    EXPECT_EQ(text.error().rfind(c.prefix, 0), 0u) << c.url << ": " << text.error();
    EXPECT_NE(text.error().find(c.detail), std::string::npos) << c.url << ": " << text.error();
  }
}

TEST_F(FetchUrl, StopsAtTheCapWithoutHoldingTheWholeBody) {
  struct Case {
    std::string path, what;
  } cases[] = {
      {"/huge", "200 MB body"},
      {"/bomb", "gzip body that expands to 200 MB"},
  };
  for (const auto& c : cases) {
    auto text = fetch_url(url(c.path), kLongTransfer);
    ASSERT_FALSE(text.ok()) << c.what;
    EXPECT_EQ(text.error(), "read: response body exceeds 64 MiB") << c.what;
  }
  // The transfer was abandoned near the cap rather than read to the end...
  auto sent = fetch_url(url("/huge-sent"), kLongTransfer);
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_LT(std::stoll(*sent), 120LL << 20);
  // ...and the body was never held whole (nor in a buffer twice the cap).
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 160L * 1024) << "peak resident KiB";
}

TEST(FetchUrlTls, RefusesACertificateTheSystemDoesNotTrust) {
  qv::testing::TempFolder dir;
  auto made = qv::testing::run_command(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      qv::testing::quoted(dir / "key.pem") + " -out " + qv::testing::quoted(dir / "cert.pem") + " 2>/dev/null");
  ASSERT_EQ(made.status, 0) << "openssl could not make a certificate";
  FetchServer tls({"--tls", (dir / "cert.pem").string(), (dir / "key.pem").string()});

  auto text = fetch_url(tls.url("/cafe", "https"), kTestTimeouts);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().rfind("fetch: ", 0), 0u) << text.error();
  EXPECT_EQ(text.error(), "fetch: the security certificate of 127.0.0.1 is not trusted");
}

}  // namespace
}  // namespace qv::reading
