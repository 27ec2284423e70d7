/*
 * Reads minisign keys and signatures and verifies a file against them with libsodium. Both parsers
 * unwrap an optional outer base64 layer, split the text into lines and decode fixed layouts: two
 * algorithm letters, eight bytes of key id, then the key or signature. The verifier compares key
 * ids, checks the file's bytes, then checks the global signature, and hands back the trusted
 * comment only when all three pass.
 */
#include "platform/updater/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "lib/os_error.h"
#include "media/unique_fd.h"

namespace qv::updater {

namespace {

// Files signed the legacy way are read whole; packages are far smaller.
constexpr std::uint64_t kMaxLegacySignedBytes = std::uint64_t{512} << 20;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The <= lets a final newline yield one last empty line: "a\n" gives "a" and "". Empty text
  // gives a single empty line, so the result always has at least one element.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  text = trim(text);
  // Decoded bytes never outnumber the base64 characters, so this size is enough; len cuts it down
  // afterwards.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  // With no ignore set and no end pointer, a stray character inside or after the base64 fails the
  // whole decode instead of ending it early.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return fail("not base64");
  out.resize(len);
  return out;
}

// A feed may carry the file's text once more in base64: unwrap it.
std::string unwrapped(std::string_view text) {
  // The marker shows that the text is already plain. A bare base64 key line lacks it before and
  // after decoding, so it falls through to the last return unchanged.
  if (text.find("untrusted comment:") != std::string_view::npos) return std::string(text);
  auto decoded = base64_decode(text);
  if (decoded && decoded->find("untrusted comment:") != std::string::npos) return *decoded;
  return std::string(text);
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view raw) {
  const std::string text = unwrapped(raw);
  std::string_view key_line;
  for (auto line : lines_of(text)) {
    line = trim(line);
    if (line.empty() || line.starts_with("untrusted comment:")) continue;
    key_line = line;
    break;
  }
  // 42 bytes are 2 letters, 8 of key id and 32 of key. When no key line was found, key_line is
  // empty, decodes to nothing and fails the size test.
  auto bytes = base64_decode(key_line);
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return fail("not a minisign public key");
  MinisignKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.public_key.data(), bytes->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view raw) {
  const std::string text = unwrapped(raw);
  auto lines = lines_of(text);
  // untrusted comment, signature, trusted comment, global signature.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with("trusted comment: "))
    return fail("not a minisign signature");
  auto sig = base64_decode(lines[1]);
  // 74 bytes are 2 letters, 8 of key id and 64 of signature. The second letter picks the form: 'D'
  // for a prehashed file, 'd' for the legacy one.
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return fail("not a minisign signature");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail("not a minisign signature");
  MinisignSignature out;
  out.prehashed = (*sig)[1] == 'D';
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  // Kept byte for byte after the prefix, without trimming, because the global signature covers
  // exactly these bytes.
  out.trusted_comment = std::string(lines[2].substr(std::strlen("trusted comment: ")));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

Result<std::string> verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig,
                                         const std::filesystem::path& file) {
  // The id is only a label that gives a clearer failure early; the proof comes from the two
  // signature checks below.
  if (key.key_id != sig.key_id) return fail("signature made by another key");
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail("read " + file.filename().string() + ": " + os_error_text(errno));

  std::vector<unsigned char> message;
  crypto_generichash_state hash;
  if (sig.prehashed) crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read " + file.filename().string() + ": " + os_error_text(errno));
    if (n == 0) break;
    // A prehashed file is hashed as it arrives, so memory use stays at one buffer. The legacy form
    // signs the content itself, which must be gathered whole.
    if (sig.prehashed) {
      crypto_generichash_update(&hash, buf.data(), static_cast<std::size_t>(n));
    } else {
      // Tested before the insert, so message never grows past the limit; a file of exactly 512 MiB
      // still passes.
      if (message.size() + static_cast<std::size_t>(n) > kMaxLegacySignedBytes)
        return fail("file too large for a legacy signature");
      message.insert(message.end(), buf.begin(), buf.begin() + n);
    }
  }
  // The 64-byte digest takes the place of the content, so one verify call serves both forms.
  if (sig.prehashed) {
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&hash, message.data(), message.size());
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.public_key.data()) != 0)
    return fail("signature does not match the file");

  // The global signature is made over the 64 signature bytes followed by the comment, which ties
  // the comment to this very signature. The order matters.
  std::vector<unsigned char> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return fail("trusted comment is not signed");
  return sig.trusted_comment;
}

}  // namespace qv::updater
