/*
 * Serves the two updater commands and keeps the state they share. A check fetches and parses the
 * manifest, compares versions and stores a newer one in UpdaterState under a number, the rid. An
 * install gets only that rid back, looks up the stored manifest, downloads the package into the
 * versions folder, verifies its signature and signed release name, and only then installs it. The
 * state's mutex guards each access, and an install flag keeps a second install out while the first
 * runs.
 */
#include "platform/updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "lib/json.h"
#include "lib/os_error.h"
#include "media/unique_fd.h"
#include "platform/paths.h"
#include "platform/updater/minisign.h"
#include "platform/updater/package_install.h"
#include "platform/updater/update_source.h"

namespace qv::updater {

namespace fs = std::filesystem;

namespace {

// The sizes are 1 MiB for a manifest and 1 GiB for a package. http_get stops a transfer that goes
// past them.
constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
constexpr const char* kProgressEvent = "quorvale://updater-progress";

// Finds the context's UpdaterState or puts a new one there, so that a check and a later install on
// the same context share the rids and the install flag.
std::shared_ptr<UpdaterState> state_of(HostContext& context) {
  auto state = context.state.get<UpdaterState>();
  if (!state) {
    context.state.put(std::make_shared<UpdaterState>());
    state = context.state.get<UpdaterState>();
  }
  return state;
}

Result<UpdaterConfig> config() {
  auto dir = platform::app_data_dir();
  if (!dir) return fail("app data folder: " + dir.error());
  return read_updater_config(*dir);
}

// Progress for the page, at most every 100 ms: the chunk lengths between two
// reports are added up, so the page's sum stays exact.
class ProgressReporter {
 public:
  ProgressReporter(HostContext& context, std::int64_t rid) : context_(context), rid_(rid) {}
  void started(std::optional<std::uint64_t> length) {
    emit({{"event", "Started"}, {"contentLength", length ? Json(*length) : Json(nullptr)}});
  }
  // Suppose chunks of 1000 bytes arrive at 0, 40 and 110 ms, the first being reported at once. The
  // second is held back, and the third sends one report of 2000.
  void chunk(std::size_t n) {
    pending_ += n;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ >= kProgressEvery) flush(now);
  }
  void finished() {
    // Bytes still held back must go out before "Finished", or the page's sum would fall short of
    // the file's size.
    flush(std::chrono::steady_clock::now());
    emit({{"event", "Finished"}});
  }

 private:
  void flush(std::chrono::steady_clock::time_point now) {
    if (pending_ > 0) emit({{"event", "Progress"}, {"chunkLength", pending_}});
    pending_ = 0;
    last_ = now;
  }
  // Each event carries the rid, so the page can tell which update it belongs to. Without an event
  // sink in the context, progress is dropped and the download goes on.
  void emit(Json payload) {
    payload["rid"] = rid_;
    if (context_.events) context_.events->emit(kProgressEvent, payload);
  }
  HostContext& context_;
  std::int64_t rid_;
  std::uint64_t pending_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

Status download(const std::string& url, const fs::path& to, ProgressReporter& progress) {
  // O_EXCL makes the open fail if the name already exists, so the download never writes into a
  // file or link that was there before.
  UniqueFd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail("write package: " + os_error_text(errno));
  GetLimits limits{.max_bytes = kMaxPackageBytes};
  auto st = http_get(
      url, limits,
      [&](std::string_view bytes) -> Status {
        // write may take only part of the bytes, or be interrupted by a signal, so the loop goes
        // on from done until the whole piece is written. Only then is it counted as progress.
        for (std::size_t done = 0; done < bytes.size();) {
          ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return fail("write package: " + os_error_text(errno));
          done += static_cast<std::size_t>(n);
        }
        progress.chunk(bytes.size());
        return {};
      },
      [&](std::optional<std::uint64_t> length) { progress.started(length); });
  if (!st) return st;
  // Delayed write errors can surface here, so the package counts as downloaded only after the sync
  // succeeds.
  if (::fsync(fd.get()) != 0) return fail("write package: " + os_error_text(errno));
  return {};
}

// The install folder, key and signature text are all checked before the download, so a copy that
// cannot be updated fails without fetching anything. Each error's prefix names the step that
// failed.
Result<fs::path> download_verify_install(HostContext& context, std::int64_t rid, const UpdateManifest& m) {
  std::error_code ec;
  // The kernel gives the path of the real file, with links resolved. A program started through
  // current is thus seen under versions/<version>/, the form installed_root looks for.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("update install: cannot find the running program: " + ec.message());
  auto root = installed_root(program);
  if (!root) return fail("update install: " + root.error());
  auto cfg = config();
  if (!cfg) return fail("updater build: " + cfg.error());
  auto key = parse_minisign_key(cfg->pubkey);
  if (!key) return fail("updater build: " + key.error());
  auto sig = parse_minisign_signature(m.signature);
  if (!sig) return fail("update signature: " + sig.error());

  // The clock count gives each attempt its own name, so a file left by an interrupted attempt does
  // not block the next one through O_EXCL.
  const fs::path package =
      *root / "versions" /
      (".download-" + m.version + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Removes the downloaded package on every return from here on, success included. It is set up
  // before the download so that a partly written file goes too; if no file was made, the unlink
  // just fails.
  struct Cleanup {
    fs::path path;
    ~Cleanup() { ::unlink(path.c_str()); }
  } cleanup{package};

  ProgressReporter progress(context, rid);
  if (auto st = download(m.url, package, progress); !st) return fail("update download: " + st.error());
  // "Finished" tells the page that the download is complete. Verification and installation follow
  // and can still fail.
  progress.finished();

  auto comment = verify_minisign_file(*key, *sig, package);
  if (!comment) return fail("update signature: " + comment.error());
  // A valid signature alone is not enough, since older packages carry one too. If the manifest
  // offers 1.4.0 but the package's comment names 1.3.0, or another platform, the install stops
  // here.
  const std::string expected = "quorvale " + m.version + " " + kPlatformKey;
  if (*comment != expected) return fail("update signature: the signed release is \"" + *comment + "\", not \"" + expected + "\"");

  auto installed = install_package(*root, m.version, package);
  if (!installed) return fail("update install: " + installed.error());
  return *installed;
}

Result<Reply> updater_check(const Args&, HostContext& context) { return check_manifest(context, "latest.json"); }

Result<Reply> updater_download_and_install(const Args& args, HostContext& context) {
  auto rid = args.integer("rid");
  if (!rid) return rid.failure();
  auto state = state_of(context);
  // find hands out a copy, so the long install needs no lock and later checks can add manifests
  // meanwhile.
  auto manifest = state->find(*rid);
  if (!manifest) return fail("unknown update resource: " + std::to_string(*rid));
  // The flag is taken only after the rid is known to be good. From here to end_install there must
  // be no early return, or later installs would be refused.
  if (!state->begin_install()) return fail("an update is already being installed");
  auto installed = download_verify_install(context, *rid, *manifest);
  // Released before the result is looked at, so a failed install can be tried again with the same
  // rid.
  state->end_install();
  if (!installed) return installed.failure();
  state->set_installed_program(*installed);
  return Reply::null();
}

}  // namespace

// Rids count up from 1 and are not reused. No method removes an entry, so a rid stays valid as
// long as the state lives.
std::int64_t UpdaterState::keep(UpdateManifest manifest) {
  std::lock_guard lock(mu_);
  const std::int64_t rid = next_rid_++;
  found_.emplace(rid, std::move(manifest));
  return rid;
}

std::optional<UpdateManifest> UpdaterState::find(std::int64_t rid) const {
  std::lock_guard lock(mu_);
  auto it = found_.find(rid);
  if (it == found_.end()) return std::nullopt;
  return it->second;
}

void UpdaterState::set_installed_program(fs::path path) {
  std::lock_guard lock(mu_);
  installed_ = std::move(path);
}

std::optional<fs::path> UpdaterState::installed_program() const {
  std::lock_guard lock(mu_);
  return installed_;
}

// Test and set happen under one lock, so of two simultaneous calls only one gets true. Each true
// must be paired with one end_install.
bool UpdaterState::begin_install() {
  std::lock_guard lock(mu_);
  if (installing_) return false;
  installing_ = true;
  return true;
}

void UpdaterState::end_install() {
  std::lock_guard lock(mu_);
  installing_ = false;
}

Result<Reply> check_manifest(HostContext& context, const std::string& manifest_name) {
  auto cfg = config();
  if (!cfg) return fail("update endpoints: " + cfg.error());
  // A build that carries no feed (and a device that names none) offers no
  // update; that is no failure of the check.
  if (cfg->endpoint.empty()) return Reply::null();
  auto address = manifest_address(cfg->endpoint, manifest_name);
  if (!address) return fail("update endpoint: " + address.error());
  // The key is not used in this function. Checking it now means an update that could not be
  // verified later is not offered at all.
  if (auto key = parse_minisign_key(cfg->pubkey); !key) return fail("updater build: " + key.error());

  std::string body;
  // A manifest is small, so unlike the package download it also gets an overall limit of 30
  // seconds.
  GetLimits limits{.max_bytes = kMaxManifestBytes, .total_timeout_ms = 30'000};
  auto got = http_get(*address, limits, [&](std::string_view bytes) -> Status {
    body.append(bytes);
    return {};
  });
  if (!got) return fail("update check: " + got.error());
  auto manifest = parse_update_manifest(body);
  if (!manifest) return fail("update check: " + manifest.error());
  // Null is the answer for "nothing to offer", and no rid is handed out for such a manifest.
  if (!is_newer_version(manifest->version, QV_VERSION)) return Reply::null();

  Json raw = Json::parse(manifest->raw_json, nullptr, false);
  Json out = Json::object();
  out["currentVersion"] = QV_VERSION;
  out["version"] = manifest->version;
  out["date"] = manifest->pub_date ? Json(*manifest->pub_date) : Json(nullptr);
  out["body"] = manifest->notes ? Json(*manifest->notes) : Json(nullptr);
  out["rawJson"] = raw;
  // keep takes the manifest by move, so this must stay after the lines that read its fields.
  out["rid"] = state_of(context)->keep(std::move(*manifest));
  return Reply::of(out);
}

void register_updater_facilities(CommandTable& table, HostContext& context) {
  // The state is created before the commands are added, so they find it in place and do not have
  // to create it on first use.
  state_of(context);
  table.add({"updater_check", CommandKind::Async, updater_check});
  table.add({"updater_download_and_install", CommandKind::Async, updater_download_and_install});
}

}  // namespace qv::updater
