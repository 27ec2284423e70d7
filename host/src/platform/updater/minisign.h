#pragma once
// Checking a downloaded file against a minisign signature with the
// publisher's public key (libsodium's Ed25519): the signature must be by
// that key (its key id), over the file (BLAKE2b-512 prehash for "ED", the
// whole file for the legacy "Ed"), and its global signature must cover the
// trusted comment, which the caller then compares with what it expects.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv::updater {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// The key as minisign writes it: the base64 line alone, or the whole
// public-key file with its "untrusted comment:" line, or that file's text
// once more in base64 (as update feeds carry it).
Result<MinisignKey> parse_minisign_key(std::string_view text);

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The four lines of a .minisig file, or that text in base64.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Verifies `file` and the trusted comment; answers the trusted comment.
// Failures: "signature made by another key", "signature does not match the
// file", "trusted comment is not signed", or a read error.
Result<std::string> verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig,
                                         const std::filesystem::path& file);

}  // namespace qv::updater
