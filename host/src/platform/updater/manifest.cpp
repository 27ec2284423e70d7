/*
 * Reads a release feed's JSON text into an UpdateManifest and decides whether one version is newer
 * than another. Parsing stops at the first member that fails its check, so a returned manifest has
 * a semantic version, an address that check_update_address accepted and a signature text for
 * kPlatformKey. The signature is only carried along here.
 */
#include "platform/updater/manifest.h"

#include "lib/json.h"
#include "platform/updater/semver.h"
#include "platform/updater/update_source.h"

namespace qv::updater {

namespace {

// An absent member and a null one both give an empty optional, while a wrong type is a failure.
// Callers that need the member therefore test twice: the Result, then the optional inside it.
Result<std::optional<std::string>> optional_text(const Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string("manifest: ") + key + " must be text");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  // The false turns parser exceptions off: malformed text comes back as a discarded value, tested
  // next.
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail("manifest: not a JSON object");
  UpdateManifest m;
  m.raw_json = std::string(text);
  auto version = optional_text(doc, "version");
  if (!version) return version.failure();
  if (!*version || !parse_semver(**version)) return fail("manifest: version is not a semantic version");
  m.version = **version;
  auto notes = optional_text(doc, "notes");
  if (!notes) return notes.failure();
  m.notes = *notes;
  auto date = optional_text(doc, "pub_date");
  if (!date) return date.failure();
  m.pub_date = *date;
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail("manifest: no platforms");
  auto entry = platforms->find(kPlatformKey);
  if (entry == platforms->end() || !entry->is_object()) return fail(std::string("manifest: no package for ") + kPlatformKey);
  auto url = optional_text(*entry, "url");
  auto signature = optional_text(*entry, "signature");
  if (!url || !*url || !signature || !*signature)
    return fail(std::string("manifest: the ") + kPlatformKey + " package needs url and signature");
  if (auto st = check_update_address(**url); !st) return fail("manifest: package " + st.error());
  m.url = **url;
  m.signature = **signature;
  return m;
}

bool is_newer_version(const std::string& offered, const std::string& running) {
  // A text that does not parse on either side answers false, so it never counts as an update.
  auto a = parse_semver(offered);
  auto b = parse_semver(running);
  return a && b && compare_semver(*a, *b) > 0;
}

}  // namespace qv::updater
