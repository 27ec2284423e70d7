#pragma once
#include <nlohmann/json.hpp>

namespace qv {
using Json = nlohmann::json;
}
