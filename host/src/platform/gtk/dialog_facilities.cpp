/*
 * Turns a command's JSON options into a native GTK chooser and the user's choice back into JSON.
 * The command checks its options first, then await_on_main hands the chooser code a Completion;
 * the dialog's response handler calls it with one path, an array of paths or null. What one open
 * dialog needs later sits in a heap record that the response handler frees. Chosen paths enter the
 * asset scope before the answer goes out.
 */
#include "platform/gtk/dialog_facilities.h"

#include <gtk/gtk.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/schemes/asset_scheme.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/main_window.h"

namespace qv::gtk {

namespace {

// Extensions are written without a dot, because case_blind_pattern adds "*." itself: "pdf" matches
// "a.pdf", while ".pdf" would need "a..pdf".
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  std::optional<std::string> title;
  bool multiple = false;
  bool directory = false;
  std::vector<Filter> filters;
  std::optional<std::string> default_path;
};

// Missing or null options, or a missing or null key among them, keep the defaults of
// DialogOptions. A wrong type fails with the key's name in the message, and keys not read here are
// ignored.
Result<DialogOptions> read_options(const Args& a) {
  DialogOptions o;
  const Json& all = a.object();
  if (!all.is_object() || !all.contains("options") || all["options"].is_null()) return o;
  const Json& opts = all["options"];
  if (!opts.is_object()) return a.wrong_type("options", opts, "an object");
  auto bad = [&](const std::string& cause) { return a.invalid("options", cause); };
  auto text = [&](const char* key, std::optional<std::string>& out) -> Status {
    if (!opts.contains(key) || opts[key].is_null()) return {};
    if (!opts[key].is_string()) return bad(std::string("`") + key + "` must be a string");
    out = opts[key].get<std::string>();
    return {};
  };
  auto flag = [&](const char* key, bool& out) -> Status {
    if (!opts.contains(key) || opts[key].is_null()) return {};
    if (!opts[key].is_boolean()) return bad(std::string("`") + key + "` must be a boolean");
    out = opts[key].get<bool>();
    return {};
  };
  // All four reads run, in this order, while the list is built; the loop then reports the first
  // failure. If `title` and `multiple` are both wrong, the answer names `title`.
  for (Status st : {text("title", o.title), text("defaultPath", o.default_path), flag("multiple", o.multiple),
                    flag("directory", o.directory)})
    if (!st) return st.failure();
  if (opts.contains("filters") && !opts["filters"].is_null()) {
    if (!opts["filters"].is_array()) return bad("`filters` must be an array");
    for (const Json& f : opts["filters"]) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array())
        return bad("a filter needs `name` and `extensions`");
      Filter filter{f["name"].get<std::string>(), {}};
      for (const Json& e : f["extensions"]) {
        if (!e.is_string()) return bad("filter extensions must be strings");
        filter.extensions.push_back(e.get<std::string>());
      }
      o.filters.push_back(std::move(filter));
    }
  }
  return o;
}

// "*.[pP][dD][fF]": GTK's patterns are case-sensitive, file names are not.
std::string case_blind_pattern(const std::string& ext) {
  // A lone star must stay a wildcard: the loop would turn it into "*.[*]", which matches only
  // names ending in a literal ".*".
  if (ext == "*") return "*";
  std::string p = "*.";
  // "mp3" becomes "*.[mM][pP]3". Wildcard characters go into brackets to be matched literally, so
  // "a?" becomes "*.[aA][?]". The unsigned type keeps bytes above 127 within the range
  // std::isalpha accepts.
  for (unsigned char c : ext) {
    if (std::isalpha(c))
      p += std::string("[") + static_cast<char>(std::tolower(c)) + static_cast<char>(std::toupper(c)) + "]";
    else if (c == '*' || c == '?' || c == '[' || c == ']')
      p += std::string("[") + static_cast<char>(c) + "]";
    else
      p += static_cast<char>(c);
  }
  return p;
}

// An existing folder is simply opened. Otherwise the path is split: saving to "/docs/a.pdf" opens
// "/docs", if that exists, and proposes "a.pdf". A relative path sets no folder and is proposed
// whole as the name. When opening, a file is preselected only if it exists.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  g_autofree char* dir = g_path_get_dirname(path.c_str());
  g_autofree char* base = g_path_get_basename(path.c_str());
  if (g_path_is_absolute(path.c_str()) && g_file_test(dir, G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, dir);
  if (saving)
    gtk_file_chooser_set_current_name(chooser, g_path_is_absolute(path.c_str()) ? base : path.c_str());
  else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
    gtk_file_chooser_set_filename(chooser, path.c_str());
}

// Shows the chooser without blocking the loop and answers `done` with the
// chosen path(s) or null.
void show_chooser(const DialogOptions& o, bool saving, Completion done) {
  // Saving is tested first, so `directory` does not change the action of a save dialog.
  GtkFileChooserAction action = saving        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* fallback_title = saving ? "Save" : (o.directory ? "Choose folder" : "Open");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      o.title ? o.title->c_str() : fallback_title, main_window().window, action, saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!saving) gtk_file_chooser_set_select_multiple(chooser, o.multiple);
  if (!o.directory) {
    for (const Filter& f : o.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_blind_pattern(ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
  }
  if (o.default_path) apply_default_path(chooser, *o.default_path, saving);

  struct Pending {
    Completion done;
    bool list;
  };
  // `multiple` is ignored for saving, so a save answers with a single path or null, not an array.
  auto* pending = new Pending{std::move(done), !saving && o.multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     // Stays null when the dialog is cancelled or closed. After an accept, `list`
                     // decides the shape: one chosen file gives a one-element array with it, and a
                     // plain string without it.
                     Json result = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       Json paths = Json::array();
                       for (GSList* it = files; it; it = it->next) {
                         auto* name = static_cast<char*>(it->data);
                         // The scope gets the name's original bytes, before the JSON text below
                         // replaces invalid ones. It is done ahead of the answer so that the page
                         // cannot ask for a path not yet allowed.
                         platform::asset_scope().allow(name);
                         paths.push_back(name);
                       }
                       g_slist_free_full(files, g_free);
                       if (p->list)
                         result = paths;
                       else if (!paths.empty())
                         result = paths.front();
                     }
                     // File names need not be UTF-8; their bad bytes become
                     // U+FFFD rather than an exception thrown through GTK.
                     p->done(Reply{result.dump(-1, ' ', false, Json::error_handler_t::replace)});
                     delete p;
                     // Released after the key or click that answered it is handled.
                     g_idle_add(
                         [](gpointer dialog) -> gboolean {
                           g_object_unref(dialog);
                           return G_SOURCE_REMOVE;
                         },
                         d);
                   }),
                   pending);
  // Returns while the dialog is still open. From here the response handler is what frees `pending`
  // and, through its idle callback, the dialog, so nothing in it may refer to this function's
  // locals.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void add_dialog_command(CommandTable& table, const char* name, bool saving) {
  // The worker waits while the chooser is open; the main loop stays free.
  table.add({name, CommandKind::Async, [saving](const Args& a, HostContext&) -> Result<Reply> {
               auto options = read_options(a);
               // Bad options are answered here, before any dialog appears.
               if (!options) return options.failure();
               return await_on_main(
                   [o = *options, saving](Completion done) { show_chooser(o, saving, std::move(done)); });
             }});
}

}  // namespace

// Both commands share one implementation and differ only in `saving`, so a change to read_options
// affects the two alike.
void register_dialog_facilities(CommandTable& table) {
  add_dialog_command(table, "dialog_open", false);
  add_dialog_command(table, "dialog_save", true);
}

}  // namespace qv::gtk
