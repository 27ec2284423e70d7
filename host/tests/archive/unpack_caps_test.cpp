// The unpacking caps weigh a member's output against the compressed bytes
// the decoder has read so far, so a bomb is refused early in its output and
// not only once it has nearly all been written.

#include "archive/unpack_caps.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "archive/zip_reader.h"
#include "media/command_line.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::Status;
using qv::UniqueFd;
using qv::archive::UnpackBudget;
using qv::archive::UnpackCaps;
using qv::archive::ZipReader;
using qv::testing::quoted;
using qv::testing::run_command;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// One deflated member of `mib` MiB of zeros: about 1,030 times smaller.
fs::path zeros_zip(const TempFolder& dir, int mib) {
  const fs::path zip = dir / "zeros.zip";
  const std::string py = "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:\n"
                         "    z.writestr('zeros.bin', bytes(int(sys.argv[2]) << 20))\n";
  write_text(dir / "zeros.py", py);
  EXPECT_EQ(run_command("python3 " + quoted(dir / "zeros.py") + " " + quoted(zip) + " " + std::to_string(mib)).status, 0);
  return zip;
}

}  // namespace

TEST(UnpackCaps, ABombIsRefusedEarlyInItsOutput) {
  TempFolder dir;
  const fs::path path = zeros_zip(dir, 256);
  auto zip = ZipReader::read(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  ASSERT_TRUE(zip) << zip.error();
  const auto& entry = zip->entries().at(0);
  ASSERT_GT(entry.uncompressed_size / entry.compressed_size, 1000u) << "the fixture must pass the ratio";

  UnpackBudget budget(UnpackCaps{}, 1ull << 40);
  std::uint64_t written = 0;
  bool refused = false;
  Status st = budget.extract(*zip, entry, "zip entry: zeros.bin",
                             [&](const char*, std::size_t n) -> Status {
                               written += n;
                               return {};
                             },
                             &refused);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(refused);
  EXPECT_EQ(st.error(), "zip entry: zeros.bin: unpacks to more than 1000 times its packed size");
  // Weighed against the whole member, the refusal would come after about
  // 250 MiB; weighed against what was read, after at most one read buffer's
  // worth times the ratio.
  EXPECT_LE(written, 1000u * qv::archive::ByteSource::kBufferSize + (1u << 20)) << written;
}
