#pragma once
// A small separate drive for the external backup folder: a tmpfs of a given
// size mounted on a fresh folder (the tests run as root), unmounted when the
// test ends. Where mounting is not allowed it stays a plain folder and says
// so, so tests that need a full drive can skip.

#include <sys/mount.h>

#include <filesystem>
#include <string>

#include "media/temp_folder.h"

namespace qv::testing {

class SmallDrive {
 public:
  explicit SmallDrive(std::size_t bytes) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDrive() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  SmallDrive(const SmallDrive&) = delete;
  SmallDrive& operator=(const SmallDrive&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  bool mounted() const { return mounted_; }

 private:
  TempFolder folder_;
  bool mounted_ = false;
};

}  // namespace qv::testing
