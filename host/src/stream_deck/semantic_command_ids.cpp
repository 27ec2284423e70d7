/*
 * Answers lookups from the generated id table by a linear scan over whole strings, so a mere
 * prefix of an id does not match.
 */
#include "stream_deck/semantic_command_ids.h"

#include <algorithm>

#include "stream_deck/semantic_command_ids_list.h"

namespace qv::stream_deck {

std::span<const std::string_view> semantic_command_ids() { return generated::kSemanticCommandIds; }

bool is_semantic_command_id(std::string_view id) {
  const auto& ids = generated::kSemanticCommandIds;
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace qv::stream_deck
