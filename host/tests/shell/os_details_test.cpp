// Operating-system facts from an os-release file and uname fields.

#include <gtest/gtest.h>

#include <fstream>

#include "shell/os_details.h"
#include "temp_dir.h"

namespace qv::shell {
namespace {

// Gives os_details_from a small os-release file, a machine name and a kernel text, and checks
// which fields come out cleaned and which stay unset. The last test asks the running system
// through read_os_details instead, so it can only require that values are present.
TEST(OsDetails, ReadsNameVersionAndKernelAndCleansThem) {
  test::TempDir dir;
  auto file = dir.path() / "os-release";
  std::ofstream(file) << "# comment\nNAME=\"Plain\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                         "VERSION_ID='12'\nID=debian\n";
  auto os = os_details_from(file, "x86_64", "6.1.0-18-amd64 #1 SMP");
  EXPECT_EQ(os.platform, "linux");
  EXPECT_EQ(os.arch, "x86_64");
  EXPECT_EQ(os.product_name, "Debian GNULinux 12 bookworm");
  EXPECT_EQ(os.display_version, "12");
  EXPECT_EQ(os.build, "6.1.0-18-amd64 1 SMP");
}

TEST(OsDetails, FallsBackToNameAndLeavesUnreadableFieldsOut) {
  test::TempDir dir;
  auto file = dir.path() / "os-release";
  // The name cleans to nothing and becomes "Linux", but a missing version and an empty kernel text
  // leave their fields unset.
  std::ofstream(file) << "NAME=\"(((/)))\"\n";
  auto os = os_details_from(file, "aarch64", "");
  EXPECT_EQ(os.product_name, "Linux");
  EXPECT_FALSE(os.display_version.has_value());
  EXPECT_FALSE(os.build.has_value());

  // Without the file the product name is unset, not "Linux". The kernel text does not come from
  // the file and is still used.
  auto missing = os_details_from(dir.path() / "absent", "x86_64", "6.1");
  EXPECT_FALSE(missing.product_name.has_value());
  EXPECT_FALSE(missing.display_version.has_value());
  EXPECT_EQ(missing.build, "6.1");
}

TEST(OsDetails, ThisMachineReportsAKernelRelease) {
  auto os = read_os_details();
  EXPECT_FALSE(os.arch.empty());
  ASSERT_TRUE(os.build.has_value());
  EXPECT_FALSE(os.build->empty());
}

}  // namespace
}  // namespace qv::shell
