#pragma once
// Which database files the host acts on: "collection.db", "collection-dev.db"
// and, only in the release smoke-test mode, "collection-release-smoke-<token>.db".

#include <string>

#include "lib/result.h"

namespace qv {

// True exactly when QUORVALE_RELEASE_SMOKE is "seed" or "verify".
bool release_smoke_active();

// "invalid release smoke <label>: <value>" unless 1..80 of [A-Za-z0-9_-].
Status validate_release_smoke_token(const std::string& label, const std::string& value);

// "invalid release smoke db name: <name>" unless collection-release-smoke-<token>.db.
Status validate_release_smoke_db_name(const std::string& name);

bool is_allowed_db_name(const std::string& name);

}  // namespace qv
