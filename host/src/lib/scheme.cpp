/*
 * Scans the headers one by one, because the map's own lookup respects case.
 */
#include "lib/scheme.h"

#include <strings.h>

namespace qv {

const std::string* SchemeRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return &v;
  return nullptr;
}

}  // namespace qv
