#pragma once
#include "lib/command.h"

namespace qv {

// updater_check_channel {channel}: the stable, beta or internal manifest
// checked like the updater's own, its update kept for the page by id.
void register_update_channel_command(CommandTable& table);

}  // namespace qv
