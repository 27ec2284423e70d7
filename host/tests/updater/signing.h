#pragma once
// Release signing for tests, with the real minisign tool: a key pair without
// password in a folder, and signatures of files with a trusted comment.

#include <filesystem>
#include <string>

#include "media/command_line.h"
#include "media/temp_folder.h"

namespace qv::testing {

struct SigningKey {
  std::filesystem::path pub, sec;

  static SigningKey make(const std::filesystem::path& folder) {
    SigningKey key{folder / "minisign.pub", folder / "minisign.key"};
    std::filesystem::create_directories(folder);
    run_command("minisign -G -W -f -p " + quoted(key.pub) + " -s " + quoted(key.sec) + " >/dev/null 2>&1");
    return key;
  }

  // The signature file's text ("" when minisign failed).
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const {
    const std::filesystem::path sig = file.string() + ".minisig";
    std::filesystem::remove(sig);
    run_command("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(sec) + " -m " + quoted(file) +
                " -x " + quoted(sig) + " -t '" + trusted_comment + "'" + " </dev/null >/dev/null 2>&1");
    return read_text(sig);
  }

  std::string public_text() const { return read_text(pub); }
};

}  // namespace qv::testing
