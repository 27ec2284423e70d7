/*
 * Checks the text of the page's Content-Security-Policy. An inline script is admitted by its
 * SHA-256 hash in script-src, and an empty script adds no hash, which leaves 'self' alone there.
 */
#include "platform/page_policy.h"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

TEST(PagePolicy, NamesAScriptByTheBase64OfItsSha256) {
  // The example of the CSP specification's hash sources.
  EXPECT_EQ(script_hash_source("alert('Hello, world.');"), "sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng=");
}

TEST(PagePolicy, AllowsTheArticleBridgeByItsHashAndNoOtherInlineScript) {
  const std::string policy = page_content_security_policy("alert('Hello, world.');");
  EXPECT_NE(policy.find("script-src 'self' 'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='; "), std::string::npos)
      << policy;
  const auto from = policy.find("script-src");
  // Cuts out the script-src directive up to its semicolon, so that the word "unsafe" in another
  // directive would not fail the check.
  const std::string scripts = policy.substr(from, policy.find(';', from) - from);
  EXPECT_EQ(scripts.find("unsafe"), std::string::npos) << scripts;
  const std::string bare = page_content_security_policy("");
  EXPECT_NE(bare.find("script-src 'self'; "), std::string::npos) << bare;
  EXPECT_NE(bare.find("frame-src https://www.youtube.com;"), std::string::npos) << bare;
  EXPECT_NE(bare.find("base-uri 'none'"), std::string::npos);
}

}  // namespace
}  // namespace qv::platform
