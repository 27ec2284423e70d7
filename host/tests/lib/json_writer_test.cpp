#include <gtest/gtest.h>

#include <string>

#include "lib/json.h"
#include "lib/json_writer.h"

namespace {

// Our streaming text must read back as the same string and match a standard
// writer byte for byte, wherever in a long text the escapes fall.
TEST(JsonWriter, StringsEscapeLikeAStandardWriter) {
  std::string every_byte;
  for (int c = 1; c < 128; ++c) every_byte.push_back(static_cast<char>(c));
  const std::string cases[] = {
      "",
      "plain",
      std::string(15, 'a') + "\"",
      std::string(16, 'a') + "\\" + std::string(40, 'b'),
      std::string(31, 'x') + "\n" + std::string(17, 'y') + "\x01",
      "Grüße — 日本語 text with \t tabs and \"quotes\" spread over more than sixteen bytes",
      every_byte + every_byte,
  };
  for (const auto& s : cases) {
    std::string out;
    qv::json_append_string(out, s);
    EXPECT_EQ(out, qv::Json(s).dump()) << s;
    EXPECT_EQ(qv::Json::parse(out).get<std::string>(), s);
  }
}

TEST(JsonWriter, NumbersReadBackExactly) {
  for (double d : {0.1, 1.0 / 3.0, 9.223372036854776e18, -2.5e-300}) {
    std::string out;
    qv::json_append_double(out, d);
    EXPECT_EQ(qv::Json::parse(out).get<double>(), d) << out;
  }
  std::string nan;
  qv::json_append_double(nan, 0.0 / 0.0);
  EXPECT_EQ(nan, "null");
}

}  // namespace
