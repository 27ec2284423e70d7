// The updater's rules on real files: versions and their order, minisign
// signatures made by the minisign tool, and installing a package made by the
// zip tool into a versions/current layout.

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>

#include "media/command_line.h"
#include "media/temp_folder.h"
#include "platform/updater/minisign.h"
#include "platform/updater/package_install.h"
#include "platform/updater/semver.h"
#include "updater/signing.h"

namespace fs = std::filesystem;
using namespace qv::updater;
using qv::testing::names_in;
using qv::testing::quoted;
using qv::testing::read_text;
using qv::testing::run_command;
using qv::testing::SigningKey;
using qv::testing::TempFolder;
using qv::testing::write_text;

// Parsing accepts only full versions, and the order is checked in both directions, so a comparison
// that ignored its argument order would fail.
TEST(UpdaterVersions, OnlySemanticVersionsAndTheirOrder) {
  // The samples cover a missing patch number, leading zeros in the core and in a numeric
  // pre-release part, empty pre-release parts, a prefix, a trailing space and path characters.
  for (const char* bad : {"1.0", "1.0.0/../x", "01.0.0", "1.0.0-", "1.0.0-a..b", "v1.0.0", "1.0.0 ", "", "1.0.0-01"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
  // Each entry must rank below the next, because the loop compares neighbours only. The list holds
  // the pairs that plain text order gets wrong: beta.2 comes before beta.11 since numeric parts
  // compare as numbers, and 1.0.0 comes after all its pre-releases.
  const char* ascending[] = {"0.9.9",        "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.0.1",
                             "1.10.0",       "99.0.0"};
  // Stopping at i + 1 keeps the second index in range: twelve entries give eleven pairs.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]);
    auto b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(compare_semver(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_semver(*b, *a), 0);
  }
  // Build metadata after the plus sign takes no part in the order, so these two count as equal.
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+build.1"), *parse_semver("1.0.0+other")), 0);
}

class MinisignTest : public ::testing::Test {
 protected:
  // sodium_init returns 1 when the library is already initialised, as happens from the second test
  // on in one process, so any result from 0 up is a success.
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    key = SigningKey::make(dir / "keys");
    other = SigningKey::make(dir / "other");
    write_text(file, std::string(200000, 'p') + "package bytes");
  }
  // dir must stay declared before file, whose initialiser uses it; members are built in
  // declaration order.
  TempFolder dir;
  SigningKey key, other;
  fs::path file = dir / "package.zip";
};

TEST_F(MinisignTest, AcceptsTheKeysOwnSignaturesInEveryWrapping) {
  for (bool legacy : {false, true}) {
    const std::string sig_text = key.sign(file, "quorvale 99.0.0 linux-x86_64", legacy);
    ASSERT_FALSE(sig_text.empty());
    auto sig = parse_minisign_signature(sig_text);
    ASSERT_TRUE(sig) << sig.error();
    // The legacy form signs the file itself, while the newer one signs a hash of it; the parser
    // has to tell them apart from the signature text.
    EXPECT_EQ(sig->prehashed, !legacy);
    // As feeds carry them: the whole texts once more in base64.
    std::string wrapped(sodium_base64_ENCODED_LEN(sig_text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(wrapped.data(), wrapped.size(), reinterpret_cast<const unsigned char*>(sig_text.data()),
                      sig_text.size(), sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_ENCODED_LEN counts the terminating zero byte, which must not stay in the
    // string handed to the parser.
    wrapped.pop_back();
    auto sig2 = parse_minisign_signature(wrapped);
    ASSERT_TRUE(sig2) << sig2.error();
    // The key is tried as the whole text and as what follows its first newline, that is, without
    // the comment line.
    for (const std::string& key_text : {key.public_text(), key.public_text().substr(key.public_text().find('\n') + 1)}) {
      auto k = parse_minisign_key(key_text);
      ASSERT_TRUE(k) << k.error();
      // On success the verifier returns the trusted comment, so a caller can read the version from
      // text that the signature covers.
      auto comment = verify_minisign_file(*k, *sig2, file);
      ASSERT_TRUE(comment) << comment.error();
      EXPECT_EQ(*comment, "quorvale 99.0.0 linux-x86_64");
    }
  }
}

TEST_F(MinisignTest, RefusesOtherKeysChangedFilesAndChangedComments) {
  const std::string sig_text = key.sign(file, "quorvale 99.0.0 linux-x86_64");
  auto k = parse_minisign_key(key.public_text());
  ASSERT_TRUE(k);

  // This signature is well formed and covers the same file, so parsing succeeds and only the key
  // check can refuse it.
  auto theirs = parse_minisign_signature(other.sign(file, "quorvale 99.0.0 linux-x86_64"));
  ASSERT_TRUE(theirs);
  EXPECT_EQ(verify_minisign_file(*k, *theirs, file).error(), "signature made by another key");

  auto sig = parse_minisign_signature(sig_text);
  ASSERT_TRUE(sig);
  // Only the last byte changes and the length stays the same, so the whole content has to be
  // checked up to its end.
  write_text(file, std::string(200000, 'p') + "package bytez");
  EXPECT_EQ(verify_minisign_file(*k, *sig, file).error(), "signature does not match the file");
  // The original bytes go back so that the next refusal can come only from the altered comment.
  write_text(file, std::string(200000, 'p') + "package bytes");

  // An old signed release cannot pose as a new one: its comment is signed.
  std::string forged = sig_text;
  // Six characters replace six, leaving the signature over the file untouched and the text still
  // parseable.
  forged.replace(forged.find("99.0.0"), 6, "99.9.9");
  auto forged_sig = parse_minisign_signature(forged);
  ASSERT_TRUE(forged_sig);
  EXPECT_EQ(verify_minisign_file(*k, *forged_sig, file).error(), "trusted comment is not signed");

  EXPECT_FALSE(parse_minisign_signature("not a signature"));
  // AAAA is valid base64 but decodes to just three bytes, too short for a key.
  EXPECT_FALSE(parse_minisign_key("untrusted comment: x\nAAAA"));
}

// The members of a release package, as scripts/release.sh writes them.
const std::string kGood = "quorvale THIRD-PARTY-NOTICES.txt gstreamer-1.0/libgstqvschemes.so";

class InstallTest : public ::testing::Test {
 protected:
  // The link target is relative, so it resolves from root, and the version folder is written first
  // because the link needs root to exist.
  void SetUp() override {
    write_text(root / "versions/1.0.0/quorvale", "old program");
    fs::create_directory_symlink("versions/1.0.0", root / "current");
    write_text(pkg / "quorvale", "#!/bin/sh\necho new\n");
    write_text(pkg / "THIRD-PARTY-NOTICES.txt", "notices");
    write_text(pkg / "gstreamer-1.0/libgstqvschemes.so", "plugin");
  }
  // Zipping from inside pkg stores member names relative to it. The members string is left
  // unquoted so that the shell splits it at spaces, which means member names cannot contain any.
  // Use a new archive name per call, as zip adds to an existing archive.
  fs::path make_zip(const std::string& name, const std::string& members, const std::string& flags = "") {
    const fs::path zip = dir / name;
    run_command("cd " + quoted(pkg) + " && zip -q " + flags + " " + quoted(zip) + " " + members);
    return zip;
  }
  // Everything below root but the package folder, to compare before/after.
  std::string layout() { return run_command("cd " + quoted(root) + " && find . | sort && readlink current").output; }
  TempFolder dir;
  fs::path root = dir / "root";
  fs::path pkg = dir / "pkg";
};

TEST_F(InstallTest, UnpacksBesideTheOldVersionAndSwitchesCurrent) {
  const fs::path zip = make_zip("good.zip", kGood);
  auto program = install_package(root, "99.0.0", zip);
  ASSERT_TRUE(program) << program.error();
  // The returned path goes through current, not through the version folder.
  EXPECT_EQ(*program, root / "current/quorvale");
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/99.0.0");
  EXPECT_EQ(read_text(root / "current/quorvale"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(fs::status(root / "versions/99.0.0/quorvale").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(read_text(root / "current/gstreamer-1.0/libgstqvschemes.so"), "plugin")
      << "the media plugin is installed beside the program, where it loads it from";
  EXPECT_EQ(read_text(root / "versions/1.0.0/quorvale"), "old program");
  // The exact list also shows that no temporary folder is left behind in versions.
  EXPECT_EQ(names_in(root / "versions"), (std::vector<std::string>{"1.0.0", "99.0.0"}));
  // The lookup works back from a program inside its version folder to the root that holds versions
  // and current.
  auto found = installed_root(root / "versions/99.0.0/quorvale");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, root);
}

TEST_F(InstallTest, RefusesAnyOtherPackageLeavingTheLayoutAsItWas) {
  write_text(pkg / "extra.txt", "x");
  fs::create_symlink("/etc/passwd", pkg / "link");
  struct Case {
    std::string zip;
    std::string version;
    std::string error_part;
  };
  // The first two archives have the wrong number of members. The next two keep the count at three
  // but swap one name, so they reach the check for a missing member; -y stores the link as a link
  // instead of the file it points to. The last two are good archives with a refused version: one
  // has its folder already, and the other would resolve to versions/x.
  const Case cases[] = {
      {make_zip("extra.zip", kGood + " extra.txt").string(), "99.0.0", "exactly"},
      {make_zip("lacking.zip", "quorvale THIRD-PARTY-NOTICES.txt").string(), "99.0.0", "exactly"},
      {make_zip("renamed.zip", "quorvale extra.txt gstreamer-1.0/libgstqvschemes.so").string(), "99.0.0", "lacks THIRD-PARTY-NOTICES.txt"},
      {make_zip("link.zip", "link THIRD-PARTY-NOTICES.txt gstreamer-1.0/libgstqvschemes.so", "-y").string(), "99.0.0", "lacks quorvale"},
      {make_zip("good.zip", kGood).string(), "1.0.0", "already installed"},
      {make_zip("good2.zip", kGood).string(), "1.0.0/../x", "not a version"},
  };
  write_text(dir / "notzip.zip", "not a zip");
  // The snapshot holds paths and the target of current, not file contents. The archives lie beside
  // root, so they do not appear in it.
  const std::string before = layout();
  for (const Case& c : cases) {
    auto r = install_package(root, c.version, c.zip);
    ASSERT_FALSE(r) << c.zip;
    // Matching part of the message proves that each case fails for its own reason and not an
    // earlier one.
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.zip << ": " << r.error();
    EXPECT_EQ(layout(), before) << c.zip;
  }
  // For a file that is no archive, only the refusal and the unchanged layout matter, not the
  // wording.
  EXPECT_FALSE(install_package(root, "99.0.0", dir / "notzip.zip"));
  EXPECT_EQ(layout(), before);
}

TEST(UpdaterLayout, AnyOtherCopyIsNoInstalledRelease) {
  TempFolder dir;
  write_text(dir / "build/quorvale", "x");
  // The program's parent folder here is build, not a version folder under versions, so no root can
  // be derived and the error names the path given.
  auto r = installed_root(dir / "build/quorvale");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "not an installed release: " + (dir / "build/quorvale").string());
}
