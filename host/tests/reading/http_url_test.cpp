// Which addresses fetch_url agrees to request, and the form it requests them in.

#include "reading/http_url.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::reading {
namespace {

TEST(HttpUrl, AcceptsHttpAndHttpsAfterWhiteSpaceInAnyCase) {
  // The escaped prefixes are UTF-8 white space beyond ASCII: U+00A0 with U+3000, then U+202F, then
  // U+2028 followed by a plain space. The scheme has to be found after them.
  for (std::string url : {"http://a.example/", "https://a.example/x?y", "HTTP://A", "hTtPs://a", "  \t\r\nhttp://a",
                          "\xC2\xA0\xE3\x80\x80https://a", "\xE2\x80\xAFhttp://a", "\xE2\x80\xA8 http://a"}) {
    EXPECT_TRUE(check_http_scheme(url).ok()) << url;
  }
}

TEST(HttpUrl, RefusesOtherSchemesNamingTheUrlAsGiven) {
  for (std::string url : {"ftp://x", "file:///etc/passwd", "  FILE:///etc/passwd", "data:text/html,<b>hi</b>",
                          "javascript:alert(1)", "http:/a", "http:a", "httpx://a", "ws://a", "//a.example/", "", " ",
                          "\xE2\x80\x8Bhttp://a" /* a zero-width space is not white space */}) {
    auto st = check_http_scheme(url);
    ASSERT_FALSE(st.ok()) << url;
    EXPECT_EQ(st.error(), "refusing non-http(s) url: " + url);
  }
}

TEST(HttpUrl, RequestsTheUrlWithoutControlsAndSpacesAround) {
  EXPECT_EQ(request_url("  \t\nHTTP://a.example/p q\r\n "), "HTTP://a.example/p q");
  // The length 11 is passed because the literal starts with a NUL, which would otherwise end the
  // string at once. It counts NUL, 0x1F, eight address characters and 0x7F; the trailing DEL is
  // expected to stay.
  EXPECT_EQ(request_url(std::string("\0\x1Fhttp://a\x7F", 11)), "http://a\x7F");
}

}  // namespace
}  // namespace qv::reading
