/*
 * Stores, reads and deletes one secret through libsecret. Each operation first asks the session
 * bus whether a Secret Service already owns its name, and goes on to libsecret only if it does,
 * because libsecret's own calls could start a bus or activate a keyring. The three operations
 * share one schema and one pair of attributes, which together identify the entry.
 */
#include "platform/credential_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace qv::platform {

namespace {

// The schema name takes part in matching, as SECRET_SCHEMA_NONE leaves it on. Changing it, or the
// service and account values, would make keys already stored impossible to find.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.quorvale.app.OpenRouterKey",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

constexpr const char* kService = "com.quorvale.app";
constexpr const char* kAccount = "openrouter";
constexpr const char* kSecretsName = "org.freedesktop.secrets";

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};

Failure no_keyring(const std::string& cause) {
  return fail("credential store: no system keyring is running: " + cause);
}

// Takes ownership of the error and frees it on return, after the message has been copied into the
// failure.
Failure store_failure(GError* error) {
  ErrorPtr owned(error);
  return fail(std::string("credential store: ") + (error ? error->message : "unknown failure"));
}

// The session bus address the way GLib finds it, minus its last resort of
// launching a bus: the environment's address, else the per-user socket.
std::optional<std::string> session_bus_address() {
  const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An address that is set but empty counts as unset and falls through to the socket.
  if (env && *env) return std::string(env);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return std::nullopt;
  std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  // The socket has to exist before its address is offered: with XDG_RUNTIME_DIR at /run/user/1000,
  // the result is unix:path=/run/user/1000/bus only if that file is a socket.
  if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return "unix:path=" + socket;
}

// Checks that a Secret Service is already running, without activating one.
Status keyring_running() {
  auto address = session_bus_address();
  if (!address) return no_keyring("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
  GError* error = nullptr;
  // A private connection to the given address, since the shared GLib getter could launch a bus.
  // The message-bus flag makes GLib send the Hello call that a bus expects before other calls.
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus) {
    ErrorPtr owned(error);
    return no_keyring(std::string("cannot reach the session bus: ") + error->message);
  }
  // Asking for the owner of a name does not start its service. The call gives up after 5000 ms, so
  // a silent bus ends in a failure and not a hang.
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kSecretsName), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error));
  if (!reply) {
    ErrorPtr owned(error);
    return no_keyring(std::string("session bus did not answer: ") + error->message);
  }
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  if (!owned) return no_keyring(std::string(kSecretsName) + " is not on the session bus");
  return {};
}

}  // namespace

Status save_openrouter_key(const std::string& key) {
  if (auto running = keyring_running(); !running) return running;
  GError* error = nullptr;
  // An entry with the same attributes is replaced, which keeps it to one key.
  gboolean stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                               "Quorvale OpenRouter API key", key.c_str(), nullptr,
                                               &error, "service", kService, "account", kAccount,
                                               nullptr);
  if (!stored) return store_failure(error);
  return {};
}

Result<std::optional<std::string>> read_openrouter_key() {
  if (auto running = keyring_running(); !running) return running.failure();
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(key_schema(), nullptr, &error, "service", kService,
                                             "account", kAccount, nullptr);
  // A null result means either a failure or no stored key; only the error tells them apart, so it
  // is tested first.
  if (error) return store_failure(error);
  if (!found) return std::optional<std::string>{};
  std::string key(found);
  secret_password_free(found);  // wipes the copy libsecret made
  return std::optional<std::string>{std::move(key)};
}

Status delete_openrouter_key() {
  if (auto running = keyring_running(); !running) return running;
  GError* error = nullptr;
  // The return value is ignored because it is also false when nothing was there to remove; only a
  // set error counts as failure.
  secret_password_clear_sync(key_schema(), nullptr, &error, "service", kService, "account",
                             kAccount, nullptr);
  if (error) return store_failure(error);
  return {};
}

}  // namespace qv::platform
