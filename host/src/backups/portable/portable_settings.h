#pragma once
// Making a collection file portable: what belongs to one installation
// leaves it. Every user trigger and view is dropped (the program recreates
// its own full-text triggers when it opens a collection), `local_settings`
// is emptied and the device-local keys are deleted from `settings`. Shared
// by the portable export (on its copy) and the import (on the staged file).

#include <filesystem>

#include "lib/result.h"

namespace qv {

// Cleans the file in place in one transaction: a failure before the commit
// leaves it unchanged. Failure texts name the step, for instance "drop
// portable view <name>: ..." or "commit portable-settings cleanup: ...".
Status clean_portable_settings(const std::filesystem::path& db);

}  // namespace qv
