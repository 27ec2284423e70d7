#pragma once
// The 33 semantic command ids a Stream Deck button may name. The list lives in
// the page's ui/src/stream_deck/semantic-command-ids.json; the host keeps a
// generated copy so that the bridge refuses any other id before it reaches
// the page.

#include <span>
#include <string_view>

namespace qv::stream_deck {

// In catalogue order.
std::span<const std::string_view> semantic_command_ids();

// Exact, case-sensitive membership.
bool is_semantic_command_id(std::string_view id);

}  // namespace qv::stream_deck
