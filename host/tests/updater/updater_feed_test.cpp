// Checking a release feed through the harness, against a loopback feed
// server: channels, newer-only, and every way a feed or its configuration
// can be wrong, each with its one line.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "backups/stdio_host.h"
#include "media/temp_folder.h"
#include "reading/fetch_server.h"
#include "updater/signing.h"

namespace fs = std::filesystem;
using nlohmann::json;
using qv::testing::FetchServer;
using qv::testing::SigningKey;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// Follows an update check from updater.json to a manifest on a loopback feed server and back
// through the harness as a value, null or an error line. FeedTest owns the folder, the signing key
// and the server, and writes a valid configuration before each test. The tests then place
// manifests built here in the feed folder, or spoil the configuration, before they start a harness
// and call its updater commands.
std::string manifest(const std::string& version, const std::string& channel,
                     const std::string& url = "http://127.0.0.1:1/pkg.zip", const std::string& notes = "Notes") {
  return json{{"version", version},
              {"notes", notes},
              {"pub_date", "2026-12-01T00:00:00Z"},
              {"channel", channel},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", "c2ln"}}}}}}
      .dump();
}

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the feed folder is created before the server is given its path, and the
    // server must be running before its address can go into the configuration.
    key = SigningKey::make(home / "keys");
    fs::create_directories(feed);
    server = std::make_unique<FetchServer>(fs::path(__FILE__).parent_path() / "feed_server.py",
                                           std::vector<std::string>{feed.string()});
    configure(server->url("/"), key.public_text());
  }
  // Rewrites the whole file, so a test that changes one value has to pass the other again.
  void configure(const std::string& endpoint, const std::string& pubkey) {
    write_text(home / "com.quorvale.app/updater.json", json{{"endpoint", endpoint}, {"pubkey", pubkey}}.dump());
  }
  // Members are built in this order and destroyed in reverse. The feed path needs home to exist
  // first, and the server is gone before the folder is removed.
  TempFolder home;
  fs::path feed = home / "feed";
  SigningKey key;
  std::unique_ptr<FetchServer> server;
};

}  // namespace

TEST_F(FeedTest, OffersANewerVersionOnItsChannelOnly) {
  // The beta channel has its own file name, while stable uses the plain latest.json. 99.0.0 is
  // meant to be above the running version and 0.0.1 below it.
  write_text(feed / "latest-beta.json", manifest("99.0.0", "beta"));
  write_text(feed / "latest.json", manifest("0.0.1", "stable"));
  StdioHost host(home.path());

  auto beta = host.call("updater_check_channel", {{"channel", "beta"}});
  ASSERT_TRUE(beta.ok) << beta.error;
  EXPECT_EQ(beta.value["version"], "99.0.0");
  EXPECT_EQ(beta.value["currentVersion"], QV_VERSION);
  EXPECT_EQ(beta.value["date"], "2026-12-01T00:00:00Z");
  EXPECT_EQ(beta.value["body"], "Notes");
  EXPECT_EQ(beta.value["rawJson"]["channel"], "beta");
  // The rid is the handle by which the install call further down refers to this offer.
  EXPECT_TRUE(beta.value["rid"].is_number_integer());

  // Finding nothing newer is a success with a null value, not an error, for both commands.
  for (const char* cmd : {"updater_check", "updater_check_channel"}) {
    auto stable = host.call(cmd, {{"channel", "stable"}});
    ASSERT_TRUE(stable.ok) << stable.error;
    EXPECT_TRUE(stable.value.is_null()) << cmd << ": an older version is no update";
  }

  // Channel names are case-sensitive, and the error repeats the name as it was given.
  auto capital = host.call("updater_check_channel", {{"channel", "Beta"}});
  EXPECT_EQ(capital.error, "unknown update channel: Beta");

  // This copy is the harness, not an installed release.
  auto install = host.call("updater_download_and_install", {{"rid", beta.value["rid"]}});
  // The rid is known, so the call fails for the kind of installation and not for the handle. The
  // rest of the text is left open: rfind from position 0 compares only the start.
  EXPECT_EQ(install.error.rfind("update install: not an installed release: ", 0), 0u) << install.error;
  EXPECT_EQ(host.call("updater_download_and_install", {{"rid", 77}}).error, "unknown update resource: 77");
}

TEST_F(FeedTest, HostileFeedsAndConfigurationsFailWithTheirLine) {
  struct Case {
    const char* name;
    std::string body;       // latest.json on the feed ("" for none)
    std::string endpoint;   // "" keeps the feed server; "{" writes a broken updater.json
    std::string pubkey;     // "" keeps the key
    std::string error;      // the whole text, or its start when it ends with "…"
  };
  // 10 << 20 is 10,485,760 characters, ten times the 1,048,576 bytes named in the expected error.
  const std::string big_notes(10 << 20, 'n');
  // The start of each error names the stage that failed. Plain http is accepted for the loopback
  // server, but refused elsewhere, whether the address is configured directly or reached through a
  // redirect.
  const Case cases[] = {
      {"a version that is a path", manifest("1.0.0/../x", "stable"), "", "",
       "update check: manifest: version is not a semantic version"},
      {"a package on file:", manifest("99.0.0", "stable", "file:///etc/passwd"), "", "",
       "update check: manifest: package refusing file address (https, or http to this computer only): file:///etc/passwd"},
      {"10 MB of notes", manifest("99.0.0", "stable", "http://127.0.0.1:1/p.zip", big_notes), "", "",
       "update check: response larger than 1048576 bytes"},
      {"not JSON", "<html>", "", "", "update check: manifest: not a JSON object"},
      {"no manifest", "", "", "", "update check: HTTP 404"},
      {"plain http elsewhere", manifest("99.0.0", "stable"), "http://example.com/feed/", "",
       "update endpoint: refusing http address (https, or http to this computer only): http://example.com/feed/latest.json"},
      {"a redirect to plain http elsewhere", manifest("99.0.0", "stable"), "redirect", "",
       "update check: refusing http address (https, or http to this computer only): http://example.com/latest.json"},
      {"no key", manifest("99.0.0", "stable"), "", "-", "updater build: not a minisign public key"},
      {"an unreadable updater.json", manifest("99.0.0", "stable"), "{", "", "update endpoints: updater.json: not a JSON object"},
  };
  for (const Case& c : cases) {
    // The feed folder is shared by the cases, so without this the "no manifest" case would find
    // the body of the one before it.
    fs::remove(feed / "latest.json");
    if (!c.body.empty()) write_text(feed / "latest.json", c.body);
    if (c.endpoint == "{") {
      write_text(home / "com.quorvale.app/updater.json", "{");
    } else {
      // In the redirect address %3A and %2F stand for ":" and "/", which keeps the target in one
      // path segment. The manifest's file name is added behind it and therefore appears in the
      // expected error.
      const std::string endpoint = c.endpoint.empty()   ? server->url("/")
                                   : c.endpoint == "redirect" ? server->url("/redirect/http%3A%2F%2Fexample.com")
                                                              : c.endpoint;
      // An empty table entry keeps the valid key, so "-" is needed to ask for an empty one.
      configure(endpoint, c.pubkey == "-" ? "" : key.public_text());
    }
    // A new process for each case, started once its files are in place, carries no state over from
    // the case before.
    StdioHost host(home.path());
    auto r = host.call("updater_check");
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

TEST_F(FeedTest, NoFeedConfiguredOffersNothing) {
  // A newer stable version is ready on the feed, so a null answer for that channel comes from the
  // missing configuration.
  write_text(feed / "latest.json", manifest("99.0.0", "stable"));
  // A missing updater.json means no offer, while the unreadable one in the test above is an error.
  fs::remove(home / "com.quorvale.app/updater.json");
  StdioHost host(home.path());
  for (const char* channel : {"stable", "beta"}) {
    auto r = host.call("updater_check_channel", {{"channel", channel}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.value.is_null());
  }
}
