/*
 * Maps a channel name from the page to a fixed manifest file name and hands that to the updater's
 * own check.
 */
#include "shell/update_channel.h"

#include "platform/updater/updater.h"

namespace qv {

namespace {

const char* manifest_for(const std::string& channel) {
  if (channel == "stable") return "latest.json";
  if (channel == "beta") return "latest-beta.json";
  if (channel == "internal") return "latest-internal.json";
  // Null marks an unknown channel; the caller must test for it before using the name, and turns it
  // into a failure.
  return nullptr;
}

Result<Reply> updater_check_channel(const Args& args, HostContext& context) {
  auto channel = args.string("channel");
  if (!channel) return channel.failure();
  const char* manifest = manifest_for(*channel);
  if (!manifest) return fail("unknown update channel: " + *channel);
  return updater::check_manifest(context, manifest);
}

}  // namespace

void register_update_channel_command(CommandTable& table) {
  table.add({"updater_check_channel", CommandKind::Async, updater_check_channel});
}

}  // namespace qv
