/*
 * Checks how answer_pdffile_request serves local files: byte ranges, the scope that decides which
 * paths may be read, content types by extension, and the origins allowed to ask. The fixture
 * builds a temporary data folder with two media files, puts a third file outside it, and points
 * XDG_DATA_HOME at the data folder. Requests go straight to the handler with the fixture's scope,
 * and respond_with_bytes turns the answer into one whose body can be compared as a string. The
 * fixture's 1,000 known bytes are the reference for what a.pdf must return.
 */
#include "reading/pdffile_scheme.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "media/temp_folder.h"
#include "platform/scheme_test_support.h"

namespace fs = std::filesystem;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// The whole path is encoded, so that characters such as & or # in it cannot be taken for URL
// syntax.
std::string url_of(const std::string& path) {
  return "pdffile://localhost/?p=" + qv::testing::encode_uri_component(path);
}

std::string header(const qv::SchemeResponse& r, const std::string& name) { return qv::testing::header_of(r, name); }

// 1,000 bytes that differ from their neighbours, so an offset error shows.
std::string thousand_bytes() {
  std::string s(1000, '\0');
  // The pattern repeats every 23 bytes: byte 100 is 'A' + 8, or 'I', and so is byte 123. A shift
  // by a multiple of 23 would therefore show only in the lengths and headers.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('A' + i % 23);
  return s;
}

class PdffileSchemeTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so the variable has to be set again for each new
  // root. The outside folder is a sibling of data, three levels up from media, which is what the
  // "../../../outside" cases rely on.
  void SetUp() override {
    setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
    media = root.path() / "data" / "com.quorvale.app" / "media";
    write_text(media / "pdfs" / "a.pdf", bytes);
    write_text(media / "audio" / "empty.mp3", "");
    write_text(root.path() / "outside" / "secret.txt", "secret");
  }

  qv::SchemeResponse get(const std::string& url, std::map<std::string, std::string> headers = {}) {
    return qv::platform::respond_with_bytes(qv::answer_pdffile_request({url, std::move(headers)}, scope));
  }

  TempFolder root;
  fs::path media;
  qv::platform::AssetScope scope;
  const std::string bytes = thousand_bytes();
};

}  // namespace

TEST_F(PdffileSchemeTest, AnswersRangesOfAThousandByteFile) {
  struct Case {
    const char* range;  // nullptr: no Range header
    int status;
    std::size_t from, count;  // the bytes expected for 200 and 206
  };
  // Ends are inclusive and clipped to the last byte, 999: "100-5000" yields 999 - 100 + 1 = 900
  // bytes. A start too large for 64 bits counts as unreadable and reads as 0, while a readable
  // start of 1000 is past the end and gives 416. A list of ranges is not split; it answers the
  // whole file as one 206. Another unit, a capital B or a control character makes the header count
  // as absent, hence 200.
  const Case cases[] = {
      {nullptr, 200, 0, 1000},
      {"bytes=100-", 206, 100, 900},
      {"bytes=100-5000", 206, 100, 900},
      {"bytes=0-99", 206, 0, 100},
      {"bytes=999-999", 206, 999, 1},
      {"bytes=+5-+9", 206, 5, 5},
      {"bytes=-500", 206, 0, 501},   // a suffix form reads as start 0, end 500
      {"bytes=x-10", 206, 0, 11},    // an unreadable start is 0
      {"bytes=10-x", 206, 10, 990},  // an unreadable end is the last byte
      {"bytes=99999999999999999999-", 206, 0, 1000},
      {"bytes=0-10,20-30", 206, 0, 1000},
      {"bytes=1000-", 416, 0, 0},
      {"bytes=500-400", 416, 0, 0},
      {"items=0-10", 200, 0, 1000},
      {"Bytes=0-10", 200, 0, 1000},
      {"bytes=0-10\x01", 200, 0, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "(no Range)");
    std::map<std::string, std::string> headers;
    if (c.range) headers["Range"] = c.range;
    auto res = get("pdffile://localhost/?p=rel%3Apdfs%2Fa.pdf", headers);
    ASSERT_EQ(res.status, c.status);
    EXPECT_EQ(header(res, "Access-Control-Allow-Origin"), "quorvale://app");
    if (c.status == 416) {
      EXPECT_EQ(res.body, "");
      continue;
    }
    EXPECT_EQ(res.body, bytes.substr(c.from, c.count));
    EXPECT_EQ(header(res, "Content-Length"), std::to_string(c.count));
    EXPECT_EQ(header(res, "Content-Type"), "application/pdf");
    EXPECT_EQ(header(res, "Accept-Ranges"), "bytes");
    // The last position is inclusive, so from 100 with count 900 must read "bytes 100-999/1000". A
    // 200 must carry no value here.
    EXPECT_EQ(header(res, "Content-Range"),
              c.status == 206 ? "bytes " + std::to_string(c.from) + "-" + std::to_string(c.from + c.count - 1) + "/1000"
                              : "");
  }
}

TEST_F(PdffileSchemeTest, AnEmptyFileIsWholeWithoutRangeAndUnsatisfiableWithOne) {
  const std::string url = url_of("rel:audio/empty.mp3");
  auto whole = get(url);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "");
  EXPECT_EQ(header(whole, "Content-Length"), "0");
  EXPECT_EQ(header(whole, "Content-Type"), "audio/mpeg");
  // Even the start 0 lies past the end of a file with no bytes, so there is no range to serve.
  EXPECT_EQ(get(url, {{"Range", "bytes=0-"}}).status, 416);
}

TEST_F(PdffileSchemeTest, NamesFilesByMediaPathOrAbsolutePathInsideTheScope) {
  const std::string a_pdf = (media / "pdfs" / "a.pdf").string();
  const std::string secret = (root.path() / "outside" / "secret.txt").string();
  // Both links have names inside the media folder but targets outside it, so a check on the path
  // text alone would let them through. One is a link to a file, the other a folder link in the
  // middle of a path.
  fs::create_symlink(root.path() / "outside" / "secret.txt", media / "pdfs" / "out.pdf");
  fs::create_symlink(root.path() / "outside", media / "linked-folder");
  struct Case {
    std::string url;
    int status;
    std::string text;  // the body of a failure
  };
  // The refusals differ by stage: no p or bytes that are not UTF-8 give 400, a path leaving the
  // scope 403, and a missing file or a folder 404. "rel:../../x" names nothing that exists and
  // still gets 403, so the scope is judged before existence. An invalid escape such as %zz is kept
  // literally. The explicit length 30 keeps the NUL in the expected text: 11 for "not found: ", 14
  // for the path, 1 for the NUL, 4 for ".txt".
  const Case cases[] = {
      {"pdffile://localhost/?x=1&p=rel%3Apdfs%2Fa.pdf", 200, ""},
      {"pdffile://localhost/?p=rel:pdfs/a.pdf&p=rel:audio/empty.mp3", 200, ""},  // the first p counts
      {url_of("rel:pdfs\\a.pdf"), 200, ""},
      {url_of(a_pdf), 200, ""},
      {url_of(a_pdf) + "#page=2", 200, ""},
      {"pdffile://localhost/", 400, "missing p"},
      {"pdffile://localhost/?x=1&pp=rel%3Apdfs%2Fa.pdf", 400, "missing p"},
      {"pdffile://localhost/?p=rel%3Apdfs%2F%FF.pdf", 400, "bad encoding"},
      {"pdffile://localhost/?p=rel%3Apdfs%2F%zz.pdf", 404, "not found: " + (media / "pdfs" / "%zz.pdf").string()},
      {url_of("rel:pdfs/missing.pdf"), 404, "not found: " + (media / "pdfs" / "missing.pdf").string()},
      {url_of("rel:pdfs"), 404, "not found: " + (media / "pdfs").string()},
      {"pdffile://localhost/?p=rel%3Apdfs%2Fa.pdf%00.txt", 404, std::string("not found: rel:pdfs/a.pdf\0.txt", 30)},
      {url_of("rel:../../x"), 403, "outside the file scope: rel:../../x"},
      {url_of("rel:../../../outside/secret.txt"), 403, "outside the file scope: rel:../../../outside/secret.txt"},
      {url_of("rel:/etc/passwd"), 403, "outside the file scope: rel:/etc/passwd"},
      {url_of("rel:pdfs/out.pdf"), 403, "outside the file scope: " + (media / "pdfs" / "out.pdf").string()},
      {url_of("rel:linked-folder/secret.txt"), 403,
       "outside the file scope: " + (media / "linked-folder" / "secret.txt").string()},
      {url_of(secret), 403, "outside the file scope: " + secret},
      {url_of((media / ".." / ".." / ".." / "outside" / "secret.txt").string()), 403, ""},
      {url_of((media / "pdfs" / "out.pdf").string()), 403, ""},
      {url_of("pdfs/a.pdf"), 403, "outside the file scope: pdfs/a.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto res = get(c.url);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(header(res, "Access-Control-Allow-Origin"), "quorvale://app");
    if (c.status == 200) EXPECT_EQ(res.body, bytes);
    // An empty text in the table means that only the status matters for that case.
    if (c.status != 200 && !c.text.empty()) EXPECT_EQ(res.body, c.text);
    EXPECT_EQ(res.body.find("secret\n"), std::string::npos);
  }
}

TEST_F(PdffileSchemeTest, ContentTypeFollowsTheExtensionInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"UPPER.PDF", "application/pdf"}, {"a.Mp3", "audio/mpeg"},   {"a.opus", "audio/ogg"},
      {"a.oga", "audio/ogg"},           {"a.wav", "audio/wav"},    {"a.aac", "audio/mp4"},
      {"a.m4v", "video/mp4"},           {"a.flac", "audio/flac"},  {"a.webm", "video/webm"},
      {"a.txt", "application/octet-stream"}, {"noext", "application/octet-stream"},
      {"a.p\xC3\xA9", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    // The file must exist before the request, since a missing one would answer 404 and show no
    // type.
    write_text(media / "files" / name, "x");
    auto res = get(url_of(std::string("rel:files/") + name));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(header(res, "Content-Type"), type);
  }
  // A link is typed by the name asked for, not by what it points at.
  fs::create_symlink(media / "files" / "noext", media / "files" / "linked.pdf");
  EXPECT_EQ(header(get(url_of("rel:files/linked.pdf")), "Content-Type"), "application/pdf");
}

TEST_F(PdffileSchemeTest, OnlyTheAppOriginReadsFiles) {
  const std::string url = url_of("rel:pdfs/a.pdf");
  struct Case {
    std::map<std::string, std::string> headers;
    std::string method;
    int status;
    std::string origin;
  };
  // The origin has to match exactly, so a longer name starting with the app's origin is refused.
  // The header name matches in any case, and a foreign origin is refused on OPTIONS as well as on
  // GET.
  const Case cases[] = {
      {{{"Origin", "quorvale://app"}}, "GET", 200, "quorvale://app"},
      {{}, "GET", 200, ""},  // media elements load without an Origin
      {{{"Origin", "null"}}, "GET", 403, "null"},
      {{{"origin", "null"}, {"Range", "bytes=0-9"}}, "GET", 403, "null"},
      {{{"Origin", "https://example.com"}}, "GET", 403, "https://example.com"},
      {{{"Origin", "quorvale://app.evil"}}, "GET", 403, "quorvale://app.evil"},
      {{{"Origin", "null"}}, "OPTIONS", 403, "null"},
      {{{"Origin", "quorvale://app"}, {"Access-Control-Request-Headers", "range"}}, "OPTIONS", 204, "quorvale://app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.origin);
    qv::SchemeRequest req{url, c.headers, c.method};
    auto res = qv::platform::respond_with_bytes(qv::answer_pdffile_request(req, scope));
    EXPECT_EQ(res.status, c.status);
    // The header names the app's origin even in a refusal and never echoes the caller's, so a
    // browser will not let another origin read the answer.
    EXPECT_EQ(header(res, "Access-Control-Allow-Origin"), "quorvale://app");
    if (c.status == 403) EXPECT_EQ(res.body, "forbidden origin: " + c.origin);
    if (c.status == 204) {
      EXPECT_EQ(res.body, "");
      EXPECT_EQ(header(res, "Access-Control-Allow-Headers"), "Range");
    }
    if (c.status == 200) {
      EXPECT_EQ(res.body, bytes);
      // Script reading a cross-origin response sees only a few basic headers unless the rest are
      // exposed, so without this the page could not learn which range it got.
      EXPECT_NE(header(res, "Access-Control-Expose-Headers").find("Content-Range"), std::string::npos);
    }
  }
}
