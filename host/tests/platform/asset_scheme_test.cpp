#include "platform/schemes/asset_scheme.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "media/temp_folder.h"
#include "platform/scheme_test_support.h"

namespace fs = std::filesystem;
using qv::platform::answer_asset_request;
using qv::platform::AssetScope;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

std::string asset_url(const std::string& path) {
  return "asset://localhost/" + qv::testing::encode_uri_component(path);
}

std::string header(const qv::SchemeResponse& r, const std::string& name) { return qv::testing::header_of(r, name); }

class AssetSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the first request, so that the app-data folder is looked up inside the
    // temporary folder and not in the user's home.
    setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    app = root.path() / "data" / "com.quorvale.app";
    // The space and the é force percent-encoding in the URL, so a 200 also shows that the path is
    // decoded properly.
    write_text(app / "media" / "a b é.txt", "0123456789");
    write_text(root.path() / "outside" / "secret.txt", "secret");
    write_text(root.path() / "granted" / "book.epub", "epub");
    write_text(root.path() / "granted-not" / "other.txt", "other");
  }

  qv::SchemeResponse get(const std::string& url, const std::string& range = "") {
    // An empty range means that no Range header is sent at all, which differs from sending an
    // empty one.
    qv::SchemeRequest req{url, {}};
    if (!range.empty()) req.headers["Range"] = range;
    // The answer names a file to send, so it is turned into a response with a body that the tests
    // can compare.
    return qv::platform::respond_with_bytes(answer_asset_request(req, qv::platform::asset_scope()));
  }

  TempFolder root;
  fs::path app;
};

}  // namespace

TEST_F(AssetSchemeTest, ServesFilesOfTheAppDataFolderOnly) {
  fs::create_symlink(root.path() / "outside" / "secret.txt", app / "media" / "link-out.txt");
  // A link is judged by where it leads: this one stays inside the app folder and is served, while
  // link-out.txt leads outside and gets 403.
  fs::create_symlink(app / "media" / "a b é.txt", app / "link-in.txt");
  struct Case {
    std::string url;
    int status;
  };
  const Case cases[] = {
      {asset_url((app / "media" / "a b é.txt").string()), 200},
      {asset_url((app / "link-in.txt").string()), 200},
      {asset_url((root.path() / "outside" / "secret.txt").string()), 403},
      {asset_url((app / ".." / ".." / "outside" / "secret.txt").string()), 403},
      {asset_url((app / "media" / "link-out.txt").string()), 403},
      {asset_url((app / "media" / "missing.txt").string()), 404},
      {asset_url((app / "media").string()), 404},
      {asset_url("media/a.txt"), 400},
      {"asset://localhost/%2Ftmp%zz", 400},
      {"asset://localhost/%2Ftmp%00x", 400},
      {"asset://elsewhere/" + asset_url((app / "media" / "a b é.txt").string()).substr(18), 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto res = get(c.url);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(header(res, "Access-Control-Allow-Origin"), "quorvale://app");
    if (c.status == 200) EXPECT_EQ(res.body, "0123456789");
    if (c.status == 403) EXPECT_EQ(res.body.find("secret\n"), std::string::npos);
  }
  // A query is not part of the file name. A question mark in the name itself would arrive as %3F.
  auto ok = get(asset_url((app / "media" / "a b é.txt").string()) + "?v=2");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(header(ok, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(header(ok, "Content-Length"), "10");
}

TEST_F(AssetSchemeTest, GrantsWhatTheUserHandedOverAndNothingBeside) {
  AssetScope scope;
  const auto book = asset_url((root.path() / "granted" / "book.epub").string());
  const auto beside = asset_url((root.path() / "granted-not" / "other.txt").string());
  // Refused before the grant, so the 200 below can come only from allow().
  EXPECT_EQ(answer_asset_request({book, {}}, scope).status, 403);
  scope.allow(root.path() / "granted");
  auto granted = answer_asset_request({book, {}}, scope);
  EXPECT_EQ(granted.status, 200);
  EXPECT_EQ(granted.file, fs::canonical(root.path() / "granted" / "book.epub"));
  // A folder whose name only starts like the granted one stays outside.
  EXPECT_EQ(answer_asset_request({beside, {}}, scope).status, 403);
}

TEST_F(AssetSchemeTest, AnswersByteRanges) {
  const auto url = asset_url((app / "media" / "a b é.txt").string());
  // Both ends are inclusive, so 2-4 is three bytes. A suffix range such as -2 counts from the end
  // and gives "89".
  auto part = get(url, "bytes=2-4");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "234");
  EXPECT_EQ(header(part, "Content-Range"), "bytes 2-4/10");
  EXPECT_EQ(header(part, "Accept-Ranges"), "bytes");
  auto tail = get(url, "bytes=-2");
  EXPECT_EQ(tail.body, "89");
  // The last byte of the file is at offset 9, so a range from 10 has nothing to send; the 416
  // still reports the size.
  auto past = get(url, "bytes=10-");
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(header(past, "Content-Range"), "bytes */10");
  EXPECT_TRUE(past.body.empty());
}
