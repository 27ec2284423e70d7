#include "lib/run.h"

#include <gtk/gtk.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backups/restore/startup_recovery.h"
#include "collection/db_names.h"
#include "lib/dispatcher.h"
#include "lib/program_host.h"
#include "lib/setup_hook.h"
#include "platform/gtk/app_context.h"
#include "platform/gtk/dialog_facilities.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/main_window.h"
#include "platform/gtk/media_schemes.h"
#include "platform/gtk/opener.h"
#include "platform/gtk/process_facilities.h"
#include "platform/gtk/web_events.h"
#include "platform/gtk/web_view.h"
#include "platform/gtk/window_facilities.h"
#include "platform/paths.h"
#include "platform/updater/updater.h"
#include "shell/release_smoke.h"
#include "platform/single_instance.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fatal(const std::string& cause) {
  std::fprintf(stderr, "error while running application: %s\n", cause.c_str());
  std::exit(1);
}

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return true;
  return false;
}

// The single-instance guard. Null when this launch should end because
// another instance runs (it has been told to come forward), or when no guard
// could be set up (start-up then goes on without one).
struct InstanceCheck {
  std::unique_ptr<platform::InstanceGuard> guard;
  bool other_instance_runs = false;
};

InstanceCheck check_single_instance() {
  InstanceCheck check;
  auto folder = platform::instance_folder();
  if (!folder) {
    std::fprintf(stderr, "single instance: %s\n", folder.error().c_str());
    return check;
  }
  auto claimed = platform::InstanceGuard::claim(*folder);
  if (!claimed) {
    std::fprintf(stderr, "%s\n", claimed.error().c_str());
    return check;
  }
  if (*claimed) {
    check.guard = std::move(*claimed);
    return check;
  }
  check.other_instance_runs = true;
  if (Status st = platform::InstanceGuard::signal_running(*folder); !st)
    std::fprintf(stderr, "%s\n", st.error().c_str());
  return check;
}

GtkWindow* build_main_window(const gtk::AppContext& app, WebKitWebView* view) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const gtk::WindowConfig& config = app.main_window;
  gtk_widget_set_name(GTK_WIDGET(window), config.label.c_str());
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_decorated(window, config.decorated);
  gtk_window_set_resizable(window, config.resizable);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     gtk::main_window().window = nullptr;
                     gtk::main_window().view = nullptr;
                     gtk_main_quit();
                   }),
                   nullptr);
  // The web view asks to close when an automation session ends.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  gtk::main_window().window = window;
  gtk::main_window().view = view;
  gtk_widget_show_all(GTK_WIDGET(window));
  return window;
}

// Runs the program anew in this process: this same binary, or after an
// update the newly installed one (this process's own file is the old
// version then).
[[noreturn]] void relaunch(std::vector<std::string> args, const std::string& program) {
  if (!args.empty() && program != "/proc/self/exe") args[0] = program;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "relaunch failed: %s\n", std::strerror(errno));
  std::exit(1);
}

}  // namespace

int run(int argc, char** argv) {
  const std::vector<std::string> launch_args(argv, argv + argc);
  const bool automation = has_flag(argc, argv, "--automation");
  if (sodium_init() < 0) fatal("libsodium failed to initialise");
  // Before any thread starts: these set variables the web processes inherit.
  gtk::skip_unused_gpu_renderer();
  gtk::enable_media_on_file_schemes();

  // 1. The release smoke-test mode decides whether a guard exists.
  const bool smoke = release_smoke_active();

  // 2. One instance per user; a later launch brings the first window forward.
  InstanceCheck instance;
  if (!smoke) {
    instance = check_single_instance();
    if (instance.other_instance_runs) return 0;
    if (instance.guard) instance.guard->listen(gtk::focus_main_window);
    // Only this instance runs now: put right what a killed restore, export
    // or import left behind. (Without the guard, as in the release
    // smoke-test mode, another instance may be in the middle of such work.)
    run_backups_startup_step();
  }

  // 3. The setup hook (run_setup_hook) runs when the app is built, step 9.
  bool relaunch_requested = false;
  std::string relaunch_program = "/proc/self/exe";
  {
    gtk::WebViewEvents events;
    HostContext context;
    CommandTable table;
    // Declared last so that it is destroyed first: running commands finish
    // while the table and the context they use still exist.
    WorkerPool pool;
    WorkerPool queries(kQueryLaneThreads);
    context.events = &events;
    context.pool = &pool;
    context.queries = &queries;

    // 4.-5. Managed state, then the plugins in order: opener, SQL (with the
    // program's commands and the window-free facilities), dialog, process;
    // and the window's own facilities.
    gtk::register_opener_facilities(table);
    assemble_host(table, context);
    gtk::register_dialog_facilities(table);
    gtk::register_process_facilities(table);
    gtk::register_window_facilities(table);
    // A finished release smoke run ends the loop, then the process.
    auto smoke_exit = std::make_shared<ReleaseSmokeExit>();
    auto loop_running = std::make_shared<std::atomic<bool>>(true);
    auto smoke_exit_asked = std::make_shared<std::atomic<bool>>(false);
    smoke_exit->quit_loop = [loop_running, smoke_exit_asked] {
      if (!loop_running->load()) return false;
      smoke_exit_asked->store(true);
      gtk::post_to_main([] { gtk_main_quit(); });
      return true;
    };
    context.state.put(smoke_exit);

    // 6. The pdffile scheme (and the app and asset schemes) are attached to
    // the web context when it is built (gtk/schemes.cpp).
    // 7. The dispatcher.
    const Dispatcher dispatcher(table, context);

    // 8. The application context, on its own 8 MiB thread.
    const gtk::AppContext app = gtk::create_app_context_on_big_stack();

    // 9. Build the app: toolkit, setup hook, window "main" with the page.
    gtk::mark_main_thread();
    if (!gtk_init_check(&argc, &argv)) fatal("cannot open the display");
    g_set_prgname("quorvale");
    g_set_application_name(app.product_name.c_str());
    if (Status hook = run_setup_hook(); !hook) fatal("error encountered during setup hook: " + hook.error());

    auto data_dir = platform::app_data_dir();
    if (!data_dir) fatal("app data folder: " + data_dir.error());
    gtk::WebViewSetup setup{&dispatcher,
                            &pool,
                            &events,
                            automation,
                            *data_dir / "webview",
                            fs::path(g_get_user_cache_dir()) / app.identifier};
    WebKitWebView* view = gtk::create_web_view(setup);
    build_main_window(app, view);

    // 10. Until the window closes (or a relaunch ends the loop).
    gtk_main();
    loop_running->store(false);
    gtk::mark_main_loop_ended();
    // The report is written; nothing of this run needs tearing down.
    if (smoke_exit_asked->load()) ::_exit(0);
    relaunch_requested = gtk::main_window().relaunch_requested;
    if (auto updater = context.state.get<updater::UpdaterState>())
      if (auto installed = updater->installed_program()) relaunch_program = installed->string();
    if (GtkWindow* window = gtk::main_window().window) gtk_widget_destroy(GTK_WIDGET(window));
  }
  if (relaunch_requested) {
    instance.guard.reset();  // gives up the lock for the new process
    relaunch(launch_args, relaunch_program);
  }
  return 0;
}

}  // namespace qv
