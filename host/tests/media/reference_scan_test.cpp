// The media reference scan over collection files written by the sqlite3 tool:
// references in every form the page stores them, compared as a set.

#include "media/reference_scan.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "media/command_line.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::MediaRefSet;
using qv::testing::quoted;
using qv::testing::run_command;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// The script goes through a file, so the SQL needs no shell quoting. With -bail the tool stops at
// the first failing statement and exits with an error, and 2>&1 brings its message into
// run.output. A failed ASSERT leaves only this helper, not the test that called it.
void sqlite(const fs::path& db, const std::string& sql) {
  TempFolder tmp;
  write_text(tmp / "script.sql", sql);
  auto run = run_command("sqlite3 -batch -bail " + quoted(db) + " < " + quoted(tmp / "script.sql") + " 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
}

// The columns the scan reads, as the collection has them.
const char* kTables = R"(
CREATE TABLE sources (id TEXT PRIMARY KEY, path TEXT, meta TEXT);
CREATE TABLE media (id TEXT PRIMARY KEY, path TEXT);
CREATE TABLE topics (id TEXT PRIMARY KEY, locator TEXT, content TEXT);
CREATE TABLE items (id TEXT PRIMARY KEY, locator TEXT, fields TEXT);
)";

}  // namespace

TEST(CollectMediaRefs, FindsEveryFormOfReference) {
  TempFolder tmp;
  const fs::path db = tmp / "snapshot.db";
  // The raw string needs the sql delimiter because row i5 contains a closing parenthesis followed
  // by a quote, which would end a plain one. WAL mode is recorded in the database file, so the
  // scan has to open a file marked that way. In the rows, printf('%.*c', 100000, '[') yields
  // 100,000 brackets, and replace() turns each x of t6 into an opened object.
  sqlite(db, std::string("PRAGMA journal_mode=WAL;") + kTables + R"sql(
CREATE TABLE templates (id TEXT PRIMARY KEY, front TEXT, back TEXT);
INSERT INTO sources(id, path, meta) VALUES
  ('s1', 'pdfs/x.pdf', NULL),
  ('s2', 'articles/x.html', '{"mediaPath":"images/meta.png","n":1}'),
  ('s3', 'markdown/x.md', 'plain words'),
  ('s4', 'other/x.png', NULL),
  ('s5', 'C:\films\x.mp4', NULL),
  ('s6', '/home/me/x.mp4', NULL),
  ('s7', 'images\win.png', NULL),
  ('s8', '', '');
INSERT INTO media(id, path) VALUES ('m1', 'anki/1700000000/a.jpg'), ('m2', NULL);
INSERT INTO topics(id, locator, content) VALUES
  ('t1', '{"kind":"markdown-root","file":"markdown/x.md"}', '<p><img src="media:images/a.png">caption</p>'),
  ('t2', '1234', '![](media:images/a b.png) and ![t](media:images/t.png "Title")'),
  ('t3', NULL, '[a](media:../x) and [b](media:media/images/m.png)'),
  ('t4', '{"kind":"pdf-region","file":"pdfs/y.pdf","page":3}', 'images/bare-in-content.png'),
  ('t5', printf('%.*c', 100000, '[') || '"media:images/deep.png"' || printf('%.*c', 100000, ']'), NULL),
  ('t6', replace(printf('%.*c', 100000, 'x'), 'x', '{"k":') || '"audio/deep-object.mp3"' || printf('%.*c', 100000, '}'), NULL),
  ('t7', printf('%.*c', 100000, '[') || '"media:images/unclosed.png"', NULL);
INSERT INTO items(id, locator, fields) VALUES
  ('i1', NULL, '{"image":"images/x.png","n":3}'),
  ('i2', NULL, '{"front":"Q","note":"Listen to media:audio/y.mp3"}'),
  ('i3', NULL, '{"front":"Q","audioFront":"audio/f.mp3","audioBack":null}'),
  ('i4', NULL, '{"front":"images/no-filter-match.png"}'),
  ('i5', '"pdfs/item-locator.pdf"', '{"front":"![](media:images/card.png)","back":["media:audio/list.mp3", 7, true]}');
INSERT INTO templates(id, front, back) VALUES
  ('tp1', '<img src=''media:images/tpl-front.png''>', 'media:images/tpl-back.png'),
  ('tp2', 'no refs', 'none');
)sql");

  auto refs = qv::collect_media_refs(db);
  ASSERT_TRUE(refs) << refs.error();
  // Comparing whole sets also catches references that should not be found. Left out are the
  // unknown folder in s4, the absolute paths in s5 and s6, the parent step in t3, and the bare
  // paths in t4's content and i4's "front". The bare paths under "image" in i1 and "audioFront" in
  // i3 do count. The file markdown/x.md is named by both s3 and t1 but is listed once, and t7
  // still yields its reference although its brackets never close.
  const MediaRefSet expected = {
      "pdfs/x.pdf",         "articles/x.html",     "images/meta.png",     "markdown/x.md",
      "images/win.png",     "anki/1700000000/a.jpg", "images/a.png",      "images/a b.png",
      "images/t.png",       "images/m.png",        "pdfs/y.pdf",          "images/deep.png",
      "audio/deep-object.mp3", "images/unclosed.png", "images/x.png",     "audio/y.mp3",
      "audio/f.mp3",        "pdfs/item-locator.pdf", "images/card.png",   "audio/list.mp3",
      "images/tpl-front.png", "images/tpl-back.png",
  };
  EXPECT_EQ(*refs, expected);
}

TEST(CollectMediaRefs, SkipsTablesAFileDoesNotHave) {
  TempFolder tmp;
  const fs::path db = tmp / "old.db";
  // Only sources exists here, so the scan has to pass over media, topics, items and templates
  // without treating their absence as an error.
  sqlite(db, "CREATE TABLE sources (id TEXT, path TEXT, meta TEXT); INSERT INTO sources VALUES ('s', 'pdfs/a.pdf', NULL);");
  auto refs = qv::collect_media_refs(db);
  ASSERT_TRUE(refs) << refs.error();
  EXPECT_EQ(*refs, MediaRefSet{"pdfs/a.pdf"});
}

TEST(CollectMediaRefs, FailsWholeWithOneLine) {
  TempFolder tmp;
  const fs::path not_db = tmp / "notes.db";
  write_text(not_db, std::string(4096, 'x'));
  const fs::path blob_db = tmp / "blob.db";
  // Row a holds a good reference ahead of the blob in row b, yet the result is an error and not a
  // partial set. TEXT affinity does not convert blobs, so the value reaches the scan as a blob.
  sqlite(blob_db, std::string(kTables) +
                      "INSERT INTO sources VALUES ('a', 'pdfs/first.pdf', NULL), ('b', x'696d616765732f612e706e67', NULL);");
  const fs::path bad_text_db = tmp / "latin1.db";
  // CAST to TEXT relabels the bytes without checking them. E9 opens a three-byte sequence in UTF-8
  // and nothing follows it, so the stored text is invalid.
  sqlite(bad_text_db, std::string(kTables) + "INSERT INTO media VALUES ('a', CAST(x'696dE9' AS TEXT));");

  const struct {
    fs::path file;
    std::string failure;
  } cases[] = {
      {not_db, "inspect sqlite schema: file is not a database"},
      {tmp / "missing.db", "open sqlite snapshot " + (tmp / "missing.db").string() + ": unable to open database file"},
      {blob_db, "read media ref column: a blob value is not text"},
      {bad_text_db, "read media ref column: the text value is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto refs = qv::collect_media_refs(c.file);
    ASSERT_FALSE(refs) << c.file;
    EXPECT_EQ(refs.error(), c.failure);
  }
  EXPECT_FALSE(fs::exists(tmp / "missing.db"));  // read only: nothing created
}

TEST(CollectRefsFromValue, ReadsJsonOrText) {
  struct Case {
    const char* value;
    MediaRefSet refs;
  };
  // A value that parses as JSON gives up its strings, so the number 1234 yields nothing. Other
  // text is searched for the media: prefix. If the text begins with it, the whole rest is one
  // reference, blanks included; inside parentheses each reference ends at the closing one. Only
  // one prefix is dropped, so "media:media:media:" leaves "media:media:".
  const Case cases[] = {
      {"images/x.png", {"images/x.png"}},
      {"\"images/x.png\"", {"images/x.png"}},
      {"1234", {}},
      {"{\"images/key.png\": 1}", {}},  // keys are not read
      {"media:images/a.png media:audio/b.mp3", {"images/a.png media:audio/b.mp3"}},
      {"(media:images/a.png)(media:audio/b.mp3)", {"images/a.png", "audio/b.mp3"}},
      {"media:", {}},
      {"media:media:media:", {"media:media:"}},
      {"<a href=\"media:https://x\">", {}},
  };
  for (const auto& c : cases) {
    // The scan adds to the set it is given, so each row starts with a fresh one.
    MediaRefSet refs;
    qv::collect_refs_from_value(c.value, refs);
    EXPECT_EQ(refs, c.refs) << c.value;
  }
}

namespace {

// Runs `body` on a thread whose stack is `bytes` large: a walk or parse that
// recursed once per nesting level would overflow it long before 100,000.
void on_small_stack(std::size_t bytes, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  // The lambda captures nothing, which lets it convert to the plain function pointer
  // pthread_create takes. The body travels through the void pointer instead.
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  // The new thread uses `body` by address, along with whatever the caller's lambda captured by
  // reference, so this function must not return before the thread has ended.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

TEST(CollectRefsFromValue, WalksJson100000LevelsDeepOnASmallStack) {
  constexpr int kDepth = 100000;
  // With 256 KiB of stack, 100,000 levels leave under three bytes for each, far less than any call
  // frame needs.
  const std::string arrays = repeat("[", kDepth) + "\"media:images/deep.png\"" + repeat("]", kDepth);
  // Each repetition opens an object and an array inside it, so this text nests 200,000 containers
  // and makes the walk alternate between the two kinds.
  const std::string objects = repeat("{\"k\":[", kDepth) + "\"audio/deep.mp3\"" + repeat("]}", kDepth);
  MediaRefSet refs;
  on_small_stack(256 * 1024, [&] {
    qv::collect_refs_from_value(arrays, refs);
    qv::collect_refs_from_value(objects, refs);
  });
  // Both calls filled the same set. Reading it here needs no lock because on_small_stack joined
  // the thread before returning.
  EXPECT_EQ(refs, (MediaRefSet{"images/deep.png", "audio/deep.mp3"}));
}
