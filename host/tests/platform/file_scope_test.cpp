// The one file scope of the asset and pdffile schemes: beside the app-data
// folder and the user's grants, the in-place files that the open
// collection's sources name.

#include "platform/schemes/file_scope.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>

#include "media/temp_folder.h"
#include "platform/schemes/asset_scheme.h"
#include "platform/scheme_test_support.h"
#include "platform/sql_facility.h"
#include "reading/pdffile_scheme.h"

namespace fs = std::filesystem;
using qv::Json;
using qv::platform::AssetScope;
using qv::platform::SqlFacility;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// The statuses of the same file asked for through pdffile and asset.
std::pair<int, int> statuses(const fs::path& file, const AssetScope& scope) {
  const std::string p = qv::testing::encode_uri_component(file.string());
  return {qv::answer_pdffile_request({"pdffile://localhost/?p=" + p, {}}, scope).status,
          qv::platform::answer_asset_request({"asset://localhost/" + p, {}}, scope).status};
}

const std::pair<int, int> kServed{200, 200};
const std::pair<int, int> kRefused{403, 403};

TEST(FileScope, ServesTheInPlaceFilesThatTheOpenCollectionsSourcesName) {
  TempFolder root;
  setenv("XDG_DATA_HOME", (root.path() / "data").c_str(), 1);
  const fs::path talk = root.path() / "videos" / "talk.mp4";
  const fs::path beside = root.path() / "videos" / "other.mp4";
  const fs::path book = root.path() / "library" / "book.pdf";
  const fs::path book_link = root.path() / "links" / "book.pdf";
  write_text(talk, "video");
  write_text(beside, "other");
  write_text(book, "pdf");
  fs::create_directories(book_link.parent_path());
  fs::create_symlink(book, book_link);

  AssetScope scope;
  EXPECT_EQ(statuses(talk, scope), kRefused);

  const std::string db = "sqlite:collection.db";
  SqlFacility facility;
  ASSERT_TRUE(facility.load(db).ok());
  ASSERT_TRUE(facility.execute(db, "CREATE TABLE sources (id TEXT PRIMARY KEY, path TEXT)", Json::array()).ok());
  ASSERT_TRUE(facility
                  .execute(db, "INSERT INTO sources VALUES ('v', $1), ('b', $2), ('m', 'pdfs/a.pdf'), ('n', NULL)",
                           Json::array({talk.string(), book_link.string()}))
                  .ok());
  // Another facility's load and close of the same file keeps it open here.
  SqlFacility other;
  ASSERT_TRUE(other.load(db).ok());
  ASSERT_TRUE(other.close(db).ok());
  // A loaded database without a sources table names nothing and breaks nothing.
  ASSERT_TRUE(facility.load("sqlite:collection-dev.db").ok());

  EXPECT_EQ(statuses(talk, scope), kServed);
  EXPECT_EQ(statuses(book_link, scope), kServed);  // stored by its link, served as the file it names
  EXPECT_EQ(statuses(beside, scope), kRefused);    // a neighbour of a source is not a source
  EXPECT_EQ(statuses(talk.parent_path(), scope), kRefused);
  EXPECT_EQ(statuses(book, scope), kRefused);  // only the path the source names

  // A relative source path (a media path) grants nothing outside the store.
  fs::create_directories(root.path() / "cwd" / "pdfs");
  write_text(root.path() / "cwd" / "pdfs" / "a.pdf", "x");
  EXPECT_EQ(statuses(root.path() / "cwd" / "pdfs" / "a.pdf", scope), kRefused);

  ASSERT_TRUE(facility.close(db).ok());
  EXPECT_EQ(statuses(talk, scope), kRefused);
}

}  // namespace
