// @vitest-environment jsdom
// Bookmarks on the real host: the repository's order and blank renames, rows
// gone with their source (read by the sqlite3 tool), and a reader's list that
// is put back when a background write fails.

import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { deleteSource } from "../../storage/cascadeDelete";
import { dbExecute } from "../../storage/connection";
import { insertSource } from "../../storage/repositories/sources";
import { useHarness } from "../../test/harness";
import { type BookmarkRow, createBookmark, listBookmarks, renameBookmark } from "./bookmarks";
import { useBookmarkList } from "./useBookmarkList";

const harness = useHarness();
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const pdfPage = (page: number) => ({
  title: `p.${page}`,
  locator: `{"kind":"pdf-page","page":${page}}`,
});
const sqliteCount = (sql: string) =>
  execFileSync("sqlite3", [join(harness.appDataDir, "collection.db"), sql], {
    encoding: "utf8",
  }).trim();

describe("bookmark repository", () => {
  it("lists oldest first, keeps the title on a blank rename, and leaves no row behind its source", async () => {
    const source = await insertSource({ type: "pdf", title: "Atlas" });
    const a = await createBookmark({ source_id: source.id, ...pdfPage(3) });
    await new Promise((r) => setTimeout(r, 3));
    const b = await createBookmark({ source_id: source.id, ...pdfPage(1) });
    expect((await listBookmarks(source.id)).map((r) => r.id)).toEqual([a.id, b.id]);

    await renameBookmark(a.id, "   ");
    await renameBookmark(b.id, "Maps");
    expect((await listBookmarks(source.id)).map((r) => r.title)).toEqual(["p.3", "Maps"]);

    await deleteSource(source.id);
    expect(sqliteCount(`SELECT count(*) FROM bookmarks WHERE source_id = '${source.id}'`)).toBe(
      "0",
    );
  });
});

function Probe(props: {
  sourceId: string;
  flash: (text: string) => void;
  expose: (api: ReturnType<typeof useBookmarkList>) => void;
}) {
  props.expose(useBookmarkList(props.sourceId, props.flash));
  return null;
}

describe("a reader's bookmark list", () => {
  it("puts a rename or delete back, refuses a failed add, and says so when a write fails", async () => {
    const source = await insertSource({ type: "pdf", title: "Refusing" });
    const flashes: string[] = [];
    let api: ReturnType<typeof useBookmarkList> | null = null;
    const root = createRoot(document.createElement("div"));
    await act(async () =>
      root.render(
        <Probe
          sourceId={source.id}
          flash={(text) => flashes.push(text)}
          expose={(a) => {
            api = a;
          }}
        />,
      ),
    );
    const current = () => api as unknown as ReturnType<typeof useBookmarkList>;
    await act(async () => {
      await current().add(pdfPage(7));
    });
    const [row] = current().bookmarks as [BookmarkRow];

    await dbExecute(
      "CREATE TRIGGER refuse_bookmark_update BEFORE UPDATE ON bookmarks BEGIN SELECT RAISE(ABORT, 'bookmarks are read-only'); END",
      [],
    );
    await dbExecute(
      "CREATE TRIGGER refuse_bookmark_delete BEFORE DELETE ON bookmarks BEGIN SELECT RAISE(ABORT, 'bookmarks are read-only'); END",
      [],
    );
    await act(async () => {
      current().rename(row.id, "Renamed");
      current().remove(row.id);
      await new Promise((r) => setTimeout(r, 200));
    });
    expect(current().bookmarks).toEqual([row]);
    expect(flashes.sort()).toEqual([
      expect.stringMatching(/^Couldn't delete the bookmark: .*read-only/),
      expect.stringMatching(/^Couldn't rename the bookmark: .*read-only/),
    ]);
    expect((await listBookmarks(source.id)).map((b) => b.title)).toEqual(["p.7"]);
    await dbExecute("DROP TRIGGER refuse_bookmark_update", []);
    await dbExecute("DROP TRIGGER refuse_bookmark_delete", []);

    // An add that cannot be written answers false and says so; the next one works.
    await dbExecute(
      "CREATE TRIGGER refuse_bookmark_insert BEFORE INSERT ON bookmarks BEGIN SELECT RAISE(ABORT, 'bookmarks are full'); END",
      [],
    );
    flashes.length = 0;
    let added: boolean | null = null;
    await act(async () => {
      added = await current().add(pdfPage(8));
    });
    expect(added).toBe(false);
    expect(flashes).toEqual([expect.stringMatching(/^Bookmark failed: .*bookmarks are full/)]);
    expect(current().bookmarks).toEqual([row]);
    await dbExecute("DROP TRIGGER refuse_bookmark_insert", []);
    await act(async () => {
      added = await current().add(pdfPage(9));
    });
    expect(added).toBe(true);
    await act(async () => root.unmount());
  });
});
