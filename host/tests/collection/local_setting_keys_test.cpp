/*
 * Holds the host's list of local setting keys equal to the JSON list in the `ui` folder, in
 * content and in order, and checks that lookup takes whole keys with exact case.
 */
#include "collection/local_setting_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "lib/json.h"

namespace {

std::vector<std::string> page_list() {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/../ui/src/storage/local-setting-keys.json");
  return qv::Json::parse(in).get<std::vector<std::string>>();
}

TEST(LocalSettingKeys, HostListEqualsThePageList) {
  const auto expected = page_list();
  std::vector<std::string> host(qv::local_setting_keys().begin(), qv::local_setting_keys().end());
  EXPECT_EQ(host, expected);
  // Adding or removing a key means changing both lists and this count.
  EXPECT_EQ(host.size(), 71u);
}

TEST(LocalSettingKeys, MembershipIsByTheWholeKeyAndCase) {
  EXPECT_TRUE(qv::is_local_setting_key("theme"));
  EXPECT_TRUE(qv::is_local_setting_key("update_channel"));
  EXPECT_FALSE(qv::is_local_setting_key("themes"));
  EXPECT_FALSE(qv::is_local_setting_key("Theme"));
  EXPECT_FALSE(qv::is_local_setting_key("review_daily_limit"));
}

}  // namespace
