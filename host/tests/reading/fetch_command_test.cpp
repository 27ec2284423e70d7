// The fetch_url command through the real host harness: registered as a
// command, refusing other schemes and error statuses with the exact text,
// answering a page.

#include <gtest/gtest.h>

#include <string>

#include "backups/stdio_host.h"
#include "media/temp_folder.h"
#include "reading/fetch_server.h"

namespace qv {
namespace {

TEST(FetchCommand, AnswersPagesAndRefusesOtherSchemesAndErrorStatuses) {
  qv::testing::TempFolder home;
  qv::testing::FetchServer server;
  qv::testing::StdioHost host(home.path());

  auto page = host.call("fetch_url", {{"url", "  HTTP://127.0.0.1:" + std::to_string(server.port()) + "/cafe"}});
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.value, "<p>caf\xC3\xA9</p>");

  auto missing = host.call("fetch_url", {{"url", server.url("/missing")}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "fetch: HTTP 404 Not Found");

  for (std::string url : {"ftp://x", "file:///etc/passwd", "data:text/html,hi", "javascript:alert(1)"}) {
    auto refused = host.call("fetch_url", {{"url", url}});
    EXPECT_FALSE(refused.ok) << url;
    EXPECT_EQ(refused.error, "refusing non-http(s) url: " + url);
  }
}

}  // namespace
}  // namespace qv
