/*
 * Checks which database file names are accepted, and that names of the smoke form pass only while
 * the environment variable `QUORVALE_RELEASE_SMOKE` holds one of its exact words. Cases set the
 * variable through a scoped guard and then ask, in one process, so the answer has to follow the
 * variable's current value. The variable belongs to the whole process, so these cases must not run
 * on parallel threads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "collection/db_names.h"

namespace {

// A null value unsets the variable, which differs from setting it to an empty text. The destructor
// unsets it too and does not bring back an earlier value.
class SmokeEnv {
 public:
  explicit SmokeEnv(const char* value) {
    if (value) setenv("QUORVALE_RELEASE_SMOKE", value, 1);
    else unsetenv("QUORVALE_RELEASE_SMOKE");
  }
  ~SmokeEnv() { unsetenv("QUORVALE_RELEASE_SMOKE"); }
};

TEST(ReleaseSmokeMode, ActiveOnlyForTheExactWords) {
  struct Case {
    const char* value;
    bool active;
  } cases[] = {{"seed", true}, {"verify", true}, {"Verify", false}, {"seed ", false},
               {" verify", false}, {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SmokeEnv env(c.value);
    EXPECT_EQ(qv::release_smoke_active(), c.active) << (c.value ? c.value : "(unset)");
  }
}

TEST(AllowedDbNames, FollowTheModeAndTheTokenRule) {
  // These two lengths sit on either side of the limit: 80 characters pass, 81 do not.
  const std::string token80(80, 'a');
  const std::string token81(81, 'a');
  struct Case {
    std::string name;
    bool normal;
    bool smoke;
  } cases[] = {
      {"collection.db", true, true},
      {"collection-dev.db", true, true},
      {"Collection.db", false, false},
      {"COLLECTION.DB", false, false},
      {"./collection.db", false, false},
      {"dir/collection.db", false, false},
      {"collection-release-smoke-Run_1-x.db", false, true},
      {"collection-release-smoke-" + token80 + ".db", false, true},
      {"collection-release-smoke-" + token81 + ".db", false, false},
      {"collection-release-smoke-.db", false, false},
      {"collection-release-smoke-a/b.db", false, false},
      {"collection-release-smoke-a.b.db", false, false},
  };
  for (const auto& c : cases) {
    {
      // Each guard has its own block, so the first has ended before the second sets the variable.
      SmokeEnv env(nullptr);
      EXPECT_EQ(qv::is_allowed_db_name(c.name), c.normal) << c.name;
    }
    {
      SmokeEnv env("seed");
      EXPECT_EQ(qv::is_allowed_db_name(c.name), c.smoke) << c.name;
    }
  }
}

TEST(AllowedDbNames, ValidationTextsNameTheValue) {
  EXPECT_EQ(qv::validate_release_smoke_token("run id", "a b").error(), "invalid release smoke run id: a b");
  EXPECT_EQ(qv::validate_release_smoke_db_name("x.db").error(), "invalid release smoke db name: x.db");
  EXPECT_TRUE(qv::validate_release_smoke_token("run id", "r-1_A").ok());
}

}  // namespace
