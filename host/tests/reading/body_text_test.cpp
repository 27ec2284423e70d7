// Bodies to text as a browser decodes them: the charset of the Content-Type,
// byte order marks, unknown labels and bytes that do not decode.

#include "reading/body_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::reading {
namespace {

TEST(BodyText, ReadsTheCharsetParameter) {
  struct Case {
    std::string content_type, charset;
  } cases[] = {
      {"text/html; charset=windows-1252", "windows-1252"},
      {"text/html;charset=\"ISO-8859-1\"", "ISO-8859-1"},
      {"text/html; q=1; CHARSET=koi8-r ; x=y", "koi8-r"},
      {"text/html; charsets=utf-16", ""},
      {"text/html", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(charset_parameter(c.content_type), c.charset) << c.content_type;
}

TEST(BodyText, DecodesByLabel) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string label, bytes, text;
  } cases[] = {
      {"windows-1252", "caf\xE9", "caf\xC3\xA9"},
      // Latin-1 and ASCII labels mean windows-1252, as in browsers.
      {"ISO-8859-1", "\x80 \xE9", "\xE2\x82\xAC \xC3\xA9"},
      {" Latin1\t", "\xE9", "\xC3\xA9"},
      {"us-ascii", "\xE9", "\xC3\xA9"},
      {"windows-1252", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"koi8-r", "\xC1", "\xD0\xB0"},
      {"sjis", "\x82\xA0", "\xE3\x81\x82"},
      {"shift_jis", "a\x82", "a" + fffd},  // cut short at the end
      {"gb2312", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"iso-2022-jp", "\x1B$B$\"\x1B(Bx", "\xE3\x81\x82x"},
      {"utf-16le", std::string("A\0\xAC\x20", 4), "A\xE2\x82\xAC"},
      {"utf-16be",
       std::string("\xD8\x00\x00"
                   "A",
                   4),
       fffd + "A"},  // lone surrogate
      {"x-user-defined", "a\x80", "a\xEF\x9E\x80"},
      {"iso-2022-kr", "abc", fffd},
      {"replacement", "", ""},
      // UTF-8, named, unnamed or unknown: invalid sequences are replaced.
      {"utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"",
       "a\xFF"
       "b\xE2\x82",
       "a" + fffd + "b" + fffd},
      {"no-such-charset", "caf\xC3\xA9\xC0", "caf\xC3\xA9" + fffd},
      {"windows-1252 x", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"utf-8",
       "1234567\xE2\x82\xAC"
       "123456789\xED\xA0\x80"
       "12345678",
       "1234567\xE2\x82\xAC"
       "123456789" +
           fffd + fffd + fffd + "12345678"},  // long ASCII runs, a sequence across 8 bytes, an encoded surrogate
      // A byte order mark wins over the label and is dropped.
      {"windows-1252",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\xC3\xA9"},
      {"windows-1252",
       std::string("\xFF\xFE"
                   "A\0",
                   4),
       "A"},
      {"", std::string("\xFE\xFF\0A", 4), "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_body(c.bytes, c.label), c.text) << "label " << c.label;
}

TEST(BodyText, DecodesLongBodiesWholly) {
  std::string body;
  for (int i = 0; i < 100000; ++i) body += "\xE9\x80";
  std::string text = decode_body(body, "windows-1252");
  ASSERT_EQ(text.size(), 100000u * 5);
  EXPECT_EQ(text.substr(text.size() - 5), "\xC3\xA9\xE2\x82\xAC");
}

}  // namespace
}  // namespace qv::reading
