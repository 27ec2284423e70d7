#include "platform/gtk/process_facilities.h"

#include <gtk/gtk.h>

#include "platform/gtk/main_thread.h"
#include "platform/gtk/main_window.h"

namespace qv::gtk {

void register_process_facilities(CommandTable& table) {
  table.add({"process_relaunch", CommandKind::Sync, [](const Args&, HostContext&) -> Result<Reply> {
               // From the loop, so that this call's answer is sent first.
               post_to_main([] {
                 main_window().relaunch_requested = true;
                 gtk_main_quit();
               });
               return Reply::null();
             }});
}

}  // namespace qv::gtk
