/*
 * Exposes the vault functions as commands: a handler reads its arguments in order, returns the
 * first failure it meets, calls into the obsidian namespace and wraps the result as a Reply. The
 * two watcher handlers share one ObsidianWatcherState kept in the context's state, so
 * register_obsidian_state has to run before either can succeed. The others keep nothing between
 * calls.
 */
#include "obsidian/commands.h"

#include "lib/json_writer.h"
#include "obsidian/note_access.h"
#include "obsidian/vault_discovery.h"
#include "obsidian/vault_scan.h"
#include "obsidian/vault_watchers.h"
#include "platform/uri_launcher.h"

namespace qv {

namespace {

constexpr std::string_view kObsidianPrefix = "obsidian://";

Result<Reply> discover_vaults(const Args&, HostContext&) {
  Json out = Json::array();
  for (const auto& vault : obsidian::discover_vaults()) out.push_back({{"name", vault.name}, {"path", vault.path}});
  return Reply::of(out);
}

Result<Reply> scan_vault(const Args& a, HostContext&) {
  auto root = a.string("root");
  if (!root) return root.failure();
  auto entries = obsidian::scan_vault(*root);
  if (!entries) return entries.failure();
  // The entries are already JSON text here, so they go into the reply as they are; passing them
  // through text_reply would quote them a second time.
  return Reply{obsidian::vault_notes_json(*entries)};
}

// Starts from empty JSON text and appends the note as one escaped string literal.
Result<Reply> text_reply(const Result<std::string>& text) {
  if (!text) return text.failure();
  Reply reply{""};
  json_append_string(reply.json, *text);
  return reply;
}

Result<Reply> read_note(const Args& a, HostContext&) {
  auto root = a.string("root");
  if (!root) return root.failure();
  auto rel = a.string("relativePath");
  if (!rel) return rel.failure();
  return text_reply(obsidian::read_note(*root, *rel));
}

Result<Reply> insert_eid(const Args& a, HostContext&) {
  auto root = a.string("root");
  if (!root) return root.failure();
  auto rel = a.string("relativePath");
  if (!rel) return rel.failure();
  auto eid = a.string("eid");
  if (!eid) return eid.failure();
  return text_reply(obsidian::insert_eid(*root, *rel, *eid));
}

// The handler holds a shared_ptr, so the state stays alive until the call ends even if the context
// lets go of it.
Result<std::shared_ptr<obsidian::ObsidianWatcherState>> watcher_state(HostContext& context) {
  auto state = context.state.get<obsidian::ObsidianWatcherState>();
  if (!state) return fail("watcher state is not registered");
  return state;
}

Result<Reply> start_watcher(const Args& a, HostContext& context) {
  auto root = a.string("root");
  if (!root) return root.failure();
  auto state = watcher_state(context);
  if (!state) return state.failure();
  if (Status s = (*state)->start(*root); !s) return s.failure();
  return Reply::null();
}

// Without a root, stop() receives nullopt and ends every watch. A root that is not being watched
// still gets the null reply.
Result<Reply> stop_watcher(const Args& a, HostContext& context) {
  auto root = a.optional_string("root");
  if (!root) return root.failure();
  auto state = watcher_state(context);
  if (!state) return state.failure();
  (*state)->stop(*root);
  return Reply::null();
}

Result<Reply> open_uri(const Args& a, HostContext&) {
  auto uri = a.string("uri");
  if (!uri) return uri.failure();
  if (uri->size() < kObsidianPrefix.size() || !uri->starts_with(kObsidianPrefix) ||
      !platform::is_openable_uri(*uri, "obsidian"))
    return fail("refusing to open non-Obsidian URI");
  if (Status s = platform::launch_default_for_uri(*uri, "open Obsidian"); !s) return s.failure();
  return Reply::null();
}

}  // namespace

// The state keeps the raw events pointer and its watch threads emit through it, so the sink must
// outlive the state.
void register_obsidian_state(HostContext& context) {
  context.state.put(std::make_shared<obsidian::ObsidianWatcherState>(context.events));
}

void register_obsidian_commands(CommandTable& table) {
  table.add({"obsidian_discover_vaults", CommandKind::Async, discover_vaults});
  table.add({"obsidian_scan_vault", CommandKind::Async, scan_vault});
  table.add({"obsidian_read_note", CommandKind::Async, read_note});
  table.add({"obsidian_insert_eid", CommandKind::Async, insert_eid});
  table.add({"obsidian_start_watcher", CommandKind::Async, start_watcher});
  table.add({"obsidian_stop_watcher", CommandKind::Async, stop_watcher});
  table.add({"obsidian_open_uri", CommandKind::Async, open_uri});
}

}  // namespace qv
