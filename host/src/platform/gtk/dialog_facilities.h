#pragma once
// dialog_open and dialog_save: the system's file chooser (GtkFileChooserNative).
// A chosen file or folder joins the asset scope, so the page can read what
// the user picked through its asset address.

#include "lib/command.h"

namespace qv::gtk {

void register_dialog_facilities(CommandTable& table);

}  // namespace qv::gtk
