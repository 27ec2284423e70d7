import { describe, expect, it, vi } from "vitest";
import { useHarness } from "../test/harness";
import { closeCollection, dbExecute, dbSelect } from "./connection";
import {
  locatorIndexRow,
  normalizeIndexableTopics,
  updateTopicLocator,
  upsertLocatorIndexRows,
} from "./locatorIndex";
import { listMarkerTopicsNear, nearWindow } from "./locatorWindows";
import { relinkSource } from "./relink";
import { insertItem } from "./repositories/items";
import { insertSource } from "./repositories/sources";
import { insertTopic, insertTopics } from "./repositories/topics";

useHarness();

const topic = (locator: string | null, source_id: string | null = "s") => ({
  id: "t",
  source_id,
  locator,
  created: 7,
});

describe("index rows and near windows from a locator", () => {
  it.each([
    {
      locator: '{"start":12.5,"end":20}',
      row: ["t", "s", "time", 12.5, 20, null, null, null, 7],
      window: { kind: "time", start: 0, end: 620 },
    },
    {
      locator: '{"file":"a.pdf","kind":"pdf-root","page":7.9}',
      row: ["t", "s", "pdf-root", null, null, 7, null, null, 7],
      window: { kind: "page", start: 1, end: 19 },
    },
    {
      locator: '{"kind":"article-extract","eid":"t","headingIndex":3,"anchor":"ch2"}',
      row: ["t", "s", "article-extract", null, null, null, 3, "ch2", 7],
      window: { kind: "order", start: 0, end: 103 },
    },
    {
      locator: '{"kind":"markdown-root"}',
      row: ["t", "s", "markdown-root", null, null, null, null, null, 7],
      window: { kind: "created", start: 0, end: 0 },
    },
    { locator: "[1,2]", row: null, window: { kind: "created", start: 0, end: 0 } },
    { locator: "not json", row: null, window: { kind: "created", start: 0, end: 0 } },
    { locator: '{"start":"12"}', row: null, window: { kind: "created", start: 0, end: 0 } },
  ])("$locator", ({ locator, row, window }) => {
    expect(locatorIndexRow(topic(locator))).toEqual(row);
    expect(nearWindow(locator)).toEqual(window);
  });

  it("clamps the page radius and can span every page", () => {
    const pdf = '{"kind":"pdf-root","page":7.9}';
    expect(nearWindow(pdf, { pageRadius: 80 })).toEqual({ kind: "page", start: 1, end: 57 });
    expect(nearWindow(pdf, { pageRadius: Number.NaN })).toEqual({
      kind: "page",
      start: 1,
      end: 19,
    });
    expect(nearWindow(pdf, { allPages: true })).toEqual({
      kind: "page",
      start: 1,
      end: 9_007_199_254_740_991,
    });
  });

  it("gives no row to a topic without a source", () => {
    expect(locatorIndexRow(topic('{"page":3}', null))).toBeNull();
  });
});

describe("marker reads", () => {
  it("answer topics inside the window, in position order", async () => {
    const src = await insertSource({ type: "pdf", title: "Pages" });
    const pages = [30, 2, 14, 19, 20];
    const topics = await insertTopics(
      pages.map((page) => ({
        source_id: src.id,
        title: `p${page}`,
        locator: JSON.stringify({ file: "x.pdf", page }),
      })),
    );
    const near = await listMarkerTopicsNear(src.id, '{"page":8}');
    expect(near.map((t) => t.title)).toEqual(["p2", "p14", "p19", "p20"]);
    expect(near[0]?.content).toBe("");

    await updateTopicLocator(topics[0]?.id as string, '{"file":"x.pdf","page":9}');
    expect((await listMarkerTopicsNear(src.id, '{"page":8}')).map((t) => t.title)).toEqual([
      "p2",
      "p30",
      "p14",
      "p19",
      "p20",
    ]);
  });

  it("fall back to the oldest topics when the index hint's index is missing", async () => {
    const src = await insertSource({ type: "video", title: "Fallback" });
    await insertTopic({ source_id: src.id, title: "first", locator: '{"start":5000}' });
    await insertTopic({ source_id: src.id, title: "second", locator: '{"start":5}' });
    await dbExecute("DROP INDEX idx_topics_marker_lookup");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const rows = await listMarkerTopicsNear(src.id, '{"start":10}');
    expect(rows.map((t) => t.title)).toEqual(["first", "second"]);
    expect(String(warn.mock.calls[0]?.[0])).toContain("topic locator index window read failed");
    warn.mockRestore();
    await closeCollection();
  });
});

describe("relinking a source", () => {
  it("rewrites the file of every locator that named the old path, and nothing else", async () => {
    const src = await insertSource({ type: "pdf", title: "Moved", path: "pdfs/book.pdf" });
    const named = await insertTopic({
      source_id: src.id,
      locator: '{"file":"pdfs/book.pdf","kind":"pdf-root","page":4}',
    });
    const other = await insertTopic({
      source_id: src.id,
      locator: '{"file":"pdfs/other.pdf","page":2}',
    });
    const card = await insertItem({
      source_id: src.id,
      locator: '{"file":"pdfs/book.pdf","page":4}',
    });
    await dbExecute(
      'INSERT INTO bookmarks(id, source_id, locator) VALUES (\'bm\', $1, \'{"kind":"pdf-page","file":"pdfs/book.pdf","page":9}\')',
      [src.id],
    );

    await relinkSource(src.id, "/home/me/Books/book.pdf");

    const locatorOf = async (table: string, id: string) =>
      (await dbSelect<{ locator: string }>(`SELECT locator FROM ${table} WHERE id = $1`, [id]))[0]
        ?.locator;
    expect(await locatorOf("topics", named.id)).toBe(
      '{"file":"/home/me/Books/book.pdf","kind":"pdf-root","page":4}',
    );
    expect(await locatorOf("topics", other.id)).toBe('{"file":"pdfs/other.pdf","page":2}');
    expect(await locatorOf("items", card.id)).toBe('{"file":"/home/me/Books/book.pdf","page":4}');
    expect(await locatorOf("bookmarks", "bm")).toBe(
      '{"kind":"pdf-page","file":"/home/me/Books/book.pdf","page":9}',
    );
    expect(
      await dbSelect("SELECT kind, page FROM topic_locator_index WHERE topic_id = $1", [named.id]),
    ).toEqual([{ kind: "pdf-root", page: 4 }]);

    const before = await dbSelect(
      "SELECT id, locator, modified FROM topics WHERE source_id = $1 ORDER BY id",
      [src.id],
    );
    await relinkSource(src.id, "/home/me/Books/book.pdf");
    expect(
      await dbSelect("SELECT id, locator, modified FROM topics WHERE source_id = $1 ORDER BY id", [
        src.id,
      ]),
    ).toEqual(before);
    expect(await dbSelect("SELECT path FROM sources WHERE id = $1", [src.id])).toEqual([
      { path: "/home/me/Books/book.pdf" },
    ]);
  });
});

describe("index rows of restored topics", () => {
  it("hold restored rows to the shapes the index needs", () => {
    expect(
      normalizeIndexableTopics([
        { id: "a", source_id: "s", locator: '{"page":2}', created: 5, title: "kept apart" },
        { id: "", source_id: "s", locator: '{"page":2}', created: 5 },
        { id: 7, source_id: "s", locator: '{"page":2}', created: 5 },
        { id: "b", source_id: 3, locator: { page: 1 }, created: Number.POSITIVE_INFINITY },
        { id: "c", created: "12" },
      ]),
    ).toEqual([
      { id: "a", source_id: "s", locator: '{"page":2}', created: 5 },
      { id: "b", source_id: null, locator: null, created: 0 },
      { id: "c", source_id: null, locator: null, created: 0 },
    ]);
  });

  it("are written for topics that have one; other topics keep the rows they have", async () => {
    const src = await insertSource({ type: "pdf", title: "Restored" });
    const [a, c] = await insertTopics([
      { source_id: src.id, locator: '{"page":2}' },
      { source_id: src.id, locator: '{"page":5}' },
    ]);
    const ids = [a?.id as string, c?.id as string];
    await dbExecute("DELETE FROM topic_locator_index WHERE topic_id = $1", [ids[0]]);

    await upsertLocatorIndexRows(
      normalizeIndexableTopics([
        { id: ids[0], source_id: src.id, locator: '{"page":3}', created: 1 },
        { id: ids[1], source_id: src.id, locator: "not json", created: 1 },
      ]),
    );
    expect(
      await dbSelect(
        "SELECT topic_id, page, created FROM topic_locator_index WHERE source_id = $1 ORDER BY page",
        [src.id],
      ),
    ).toEqual([
      { topic_id: ids[0], page: 3, created: 1 },
      { topic_id: ids[1], page: 5, created: c?.created },
    ]);

    // A locator update that leaves nothing to index takes the row away.
    await updateTopicLocator(ids[1] as string, "not json");
    expect(
      await dbSelect("SELECT topic_id FROM topic_locator_index WHERE topic_id = $1", [ids[1]]),
    ).toEqual([]);
  });
});
