#pragma once
#include "lib/command.h"

namespace qv {

// save_media_file, save_text_file, copy_file: the commands that put files
// into the media store; preview_media_cleanup and clean_unused_media: the
// unused-media cleanup, dry and real.
void register_media_commands(CommandTable& table);

}  // namespace qv
