/*
 * Connects three page commands to the platform's credential store, passing its failures on
 * unchanged. The handlers keep no state of their own.
 */
#include "capture/openrouter_key_commands.h"

#include "platform/credential_store.h"

namespace qv {

namespace {

Result<Reply> save_key(const Args& args, HostContext&) {
  auto key = args.string("key");
  if (!key) return key.failure();
  // An empty key finds no such character either and is refused too. Any other key is passed on as
  // given, with surrounding blanks kept.
  if (key->find_first_not_of(" \t\r\n") == std::string::npos) {
    return fail("credential store: the key is empty");
  }
  if (auto saved = platform::save_openrouter_key(*key); !saved) return saved.failure();
  return Reply::null();
}

Result<Reply> read_key(const Args&, HostContext&) {
  auto key = platform::read_openrouter_key();
  if (!key) return key.failure();
  // A failed read has returned above; an empty optional is a successful read without a key, which
  // the page receives as null.
  return *key ? Reply::of(Json(**key)) : Reply::null();
}

Result<Reply> delete_key(const Args&, HostContext&) {
  if (auto deleted = platform::delete_openrouter_key(); !deleted) return deleted.failure();
  return Reply::null();
}

}  // namespace

void register_openrouter_key_commands(CommandTable& table) {
  table.add({"openrouter_key_save", CommandKind::Async, save_key});
  table.add({"openrouter_key_read", CommandKind::Async, read_key});
  table.add({"openrouter_key_delete", CommandKind::Async, delete_key});
}

}  // namespace qv
