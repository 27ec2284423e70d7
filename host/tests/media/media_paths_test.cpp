// Reading media references and subpaths, and the strict base64 of the store
// commands. The reference table is shared with the page's own reading.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "lib/white_space.h"
#include "media/media_paths.h"
#include "media/media_ref.h"
#include "media/strict_base64.h"

namespace fs = std::filesystem;

// Each table row pairs an "input" with a "host" result. A null result means the input has to be
// refused, and a string is the exact reference expected back.
TEST(NormalizeMediaRef, FollowsTheTableSharedWithThePage) {
  std::ifstream in(fs::path(QV_SOURCE_DIR) / "../ui/src/media/media-ref-cases.json");
  ASSERT_TRUE(in) << "shared case table missing";
  auto cases = nlohmann::json::parse(in);
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string input = c["input"];
    auto got = qv::normalize_media_ref(input);
    if (c["host"].is_null())
      EXPECT_FALSE(got) << input << " -> " << got.value_or("");
    else
      EXPECT_EQ(got.value_or("<none>"), c["host"].get<std::string>()) << input;
  }
}

TEST(NormalizeMediaRef, RefusesPathsLongerThan4096Bytes) {
  // The prefix "images/" takes 7 bytes, so 4096 - 7 further ones make exactly 4096, the longest
  // accepted length. One more byte tips it over.
  std::string longest = "images/" + std::string(4096 - 7, 'x');
  EXPECT_EQ(qv::normalize_media_ref(longest), longest);
  EXPECT_FALSE(qv::normalize_media_ref(longest + "x"));
  // The limit applies after the prefix is dropped and the blanks trimmed.
  EXPECT_EQ(qv::normalize_media_ref("  media:" + longest + "  "), longest);
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  // U+00A0, U+2003 and U+3000 take two or three bytes in UTF-8, so trimming has to work on whole
  // characters. The blank between a and b is inside the text and stays.
  EXPECT_EQ(qv::trim_white_space("\t\u00A0\u2003 a b \u3000\n"), "a b");
  EXPECT_EQ(qv::trim_white_space("\uFEFFa"), "\uFEFFa");  // no White_Space property
  EXPECT_EQ(qv::trim_white_space(" \xFF "), "\xFF");      // invalid bytes stay
  EXPECT_EQ(qv::trim_white_space("\u2028"), "");
}

TEST(StrictBase64, DecodesOnlyCanonicalStandardBase64) {
  struct Case {
    const char* text;
    const char* bytes;  // nullptr: refused with `cause`
    const char* cause;
  };
  // Symbols are reported by byte value and zero-based offset. In "QR==" the R stands for 17,
  // binary 010001, and its low four bits fall outside the one decoded byte. They must be zero, so
  // symbol 82 (R) at offset 1 is refused, while Q, binary 010000, passes. In "QUJ=" the two spare
  // bits of J, binary 001001, are not zero either.
  const Case cases[] = {
      {"", "", nullptr},
      {"QUJD", "ABC", nullptr},
      {"QQ==", "A", nullptr},
      {"QUI=", "AB", nullptr},
      {"+/+/", "\xfb\xff\xbf", nullptr},
      {"QQ", nullptr, "Invalid padding"},
      {"QUI", nullptr, "Invalid padding"},
      {"QQ=", nullptr, "Invalid padding"},
      {"QUJD=", nullptr, "Invalid padding"},
      {"QR==", nullptr, "Invalid last symbol 82, offset 1."},
      {"QUJ=", nullptr, "Invalid last symbol 74, offset 2."},
      {"Q", nullptr, "Invalid input length"},
      {"QU JD", nullptr, "Invalid symbol 32, offset 2."},
      {"QUJD\n", nullptr, "Invalid symbol 10, offset 4."},
      {"-_-_", nullptr, "Invalid symbol 45, offset 0."},
      {"QQ==QUJD", nullptr, "Invalid symbol 81, offset 4."},
  };
  for (const auto& c : cases) {
    auto got = qv::decode_base64_strict(c.text);
    if (c.bytes) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      // The expected bytes are a C string that ends at the first zero byte, so a row whose decoded
      // data contains one cannot be written this way.
      EXPECT_EQ(*got, c.bytes) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.cause) << c.text;
    }
  }
}

TEST(ResolveMediaPath, KeepsEverySubpathInsideTheStore) {
  // The test never creates this folder, so the results may not depend on its existence.
  const fs::path app = "/data/com.quorvale.app";
  const fs::path media = app / "media";
  struct Case {
    const char* subpath;
    std::optional<fs::path> target;
    const char* failure;
  };
  // A backslash separates names just as a slash does, which is why "images\..\..\x" is caught by
  // its parent steps. Blanks count only when the subpath has nothing else: "  \t\n" is refused as
  // empty, but " a.png" keeps its leading space. Failure texts repeat the subpath as it was given.
  const Case cases[] = {
      {"images/a.png", media / "images" / "a.png", nullptr},
      {"images\\a.png", media / "images" / "a.png", nullptr},
      {"pdfs//x.pdf", media / "pdfs" / "x.pdf", nullptr},
      {" a.png", media / " a.png", nullptr},  // joined as given
      {"", std::nullopt, "invalid empty media path"},
      {"  \t\n", std::nullopt, "invalid empty media path"},
      {"..", std::nullopt, "unsafe media path: .."},
      {"../x.png", std::nullopt, "unsafe media path: ../x.png"},
      {"/etc/passwd", std::nullopt, "unsafe media path: /etc/passwd"},
      {"C:\\x", std::nullopt, "unsafe media path: C:\\x"},
      {"images\\..\\..\\x", std::nullopt, "unsafe media path: images\\..\\..\\x"},
      {".", std::nullopt, "unsafe media path: ."},
  };
  for (const auto& c : cases) {
    auto got = qv::resolve_media_path(app, c.subpath);
    if (c.target) {
      ASSERT_TRUE(got) << c.subpath << ": " << got.error();
      EXPECT_EQ(*got, *c.target);
    } else {
      ASSERT_FALSE(got) << c.subpath;
      EXPECT_EQ(got.error(), c.failure);
    }
  }
}
