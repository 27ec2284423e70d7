#pragma once
#include "lib/command.h"

namespace qv {

// save_media_file, save_text_file, copy_file: the commands that put files
// into the media store.
void register_media_commands(CommandTable& table);

}  // namespace qv
