/*
 * Decides which database file names are accepted. Two fixed names pass in any mode; a smoke-test
 * name passes only while the environment variable selects that mode and its token has the right
 * form.
 */
#include "collection/db_names.h"

#include <cstdlib>
#include <cstring>

namespace qv {

bool release_smoke_active() {
  const char* v = std::getenv("QUORVALE_RELEASE_SMOKE");
  return v && (std::strcmp(v, "seed") == 0 || std::strcmp(v, "verify") == 0);
}

Status validate_release_smoke_token(const std::string& label, const std::string& value) {
  bool ok = !value.empty() && value.size() <= 80;
  // Bytes are tested one by one, so a non-ASCII letter fails.
  for (unsigned char c : value) {
    if (!ok) break;
    ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
  }
  if (!ok) return fail("invalid release smoke " + label + ": " + value);
  return {};
}

Status validate_release_smoke_db_name(const std::string& name) {
  static const std::string prefix = "collection-release-smoke-";
  static const std::string suffix = ".db";
  // Strictly longer than prefix and suffix together (25 + 3), so the token has at least one
  // character and the subtraction below cannot wrap: collection-release-smoke-a1.db has 30
  // characters and yields a1.
  const bool shaped = name.size() > prefix.size() + suffix.size() &&
                      name.compare(0, prefix.size(), prefix) == 0 &&
                      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (!shaped) return fail("invalid release smoke db name: " + name);
  std::string token = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (!validate_release_smoke_token("db token", token)) return fail("invalid release smoke db name: " + name);
  return {};
}

bool is_allowed_db_name(const std::string& name) {
  if (name == "collection.db" || name == "collection-dev.db") return true;
  return release_smoke_active() && validate_release_smoke_db_name(name).ok();
}

}  // namespace qv
