// @vitest-environment jsdom
// The guided tour's starter content in a real collection: one article source
// whose file marks each extract by its topic id, four topics and five cards
// in their places; a seeding that fails part-way leaves nothing behind.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { readArticleFile } from "../../media/mediaStore";
import { dbExecute, dbSelect } from "../../storage/connection";
import { listMarkerTopicsNear } from "../../storage/locatorWindows";
import { useHarness } from "../../test/harness";
import { buildStarterPlan, seedStarterCollection } from "./starterSeed";

useHarness();

const count = async (table: string) =>
  (await dbSelect<{ n: number }>(`SELECT count(*) AS n FROM ${table}`))[0]?.n ?? 0;

beforeEach(async () => {
  for (const table of ["items", "topics", "sources"]) await dbExecute(`DELETE FROM ${table}`);
});

describe("starter content", () => {
  it("marks each planned extract around exactly its content", () => {
    let n = 0;
    const plan = buildStarterPlan(() => `id-${++n}`);
    const marks = [
      ...plan.bodyHtml.matchAll(/<mark class="bw-extract" data-eid="([^"]+)">([^<]*)<\/mark>/g),
    ];
    expect(marks.map((m) => [m[1], m[2]])).toEqual(plan.extracts.map((e) => [e.id, e.content]));
    expect(plan.bodyHtml.match(/<h2>([^<]+)<\/h2>/g)).toEqual([
      "<h2>The one idea</h2>",
      "<h2>Reading</h2>",
      "<h2>Saving the useful parts</h2>",
      "<h2>Flashcards</h2>",
      "<h2>That is the whole loop</h2>",
    ]);
  });

  it("writes one source, its root, three extracts and five cards", async () => {
    const sourceId = await seedStarterCollection();
    const [source] = await dbSelect<{ type: string; title: string; path: string; meta: string }>(
      "SELECT type, title, path, meta FROM sources",
    );
    expect(source).toMatchObject({
      type: "article",
      title: "Learn Quorvale in 5 minutes",
      meta: '{"scrollY":0}',
    });
    const topics = await dbSelect<{
      id: string;
      parent_id: string | null;
      title: string;
      locator: string;
      priority: number;
      is_root: number;
    }>(
      "SELECT id, parent_id, title, locator, priority, is_root FROM topics ORDER BY priority DESC",
    );
    const [root, ...extracts] = topics;
    expect(topics).toHaveLength(4);
    expect(root).toMatchObject({
      parent_id: null,
      title: "Learn Quorvale in 5 minutes",
      locator: '{"kind":"article-root","scrollY":0}',
      priority: 0.99,
      is_root: 1,
    });
    // Each extract names the heading above it, as an extract cut in the
    // reader does, so that it stays in the reader's window of extracts.
    expect(extracts.map((e) => [e.parent_id, e.priority, JSON.parse(e.locator)])).toEqual(
      extracts.map((e, i) => [
        root?.id,
        e.priority,
        { kind: "article-extract", eid: e.id, headingIndex: [1, 3, 4][i] },
      ]),
    );
    const window = await listMarkerTopicsNear(
      sourceId,
      JSON.stringify({ kind: "article-extract", eid: "new", headingIndex: 1, order: 0.5 }),
    );
    expect(window.map((t) => t.id).sort()).toEqual(extracts.map((e) => e.id).sort());
    expect(extracts.map((e) => e.priority)).toEqual([0.96, 0.93, 0.9]);

    // The file the reader opens names the three extract topics in its marks.
    const html = await readArticleFile(source?.path ?? "");
    const eids = [...html.matchAll(/data-eid="([^"]+)"/g)].map((m) => m[1]);
    expect(eids).toEqual(extracts.map((e) => e.id));
    expect(html.startsWith("<!DOCTYPE html>")).toBe(true);
    expect(html).toContain("<title>Learn Quorvale in 5 minutes</title>");

    const cards = await dbSelect<{ parent_id: string; fields: string; source_id: string }>(
      "SELECT parent_id, fields, source_id FROM items ORDER BY created, rowid",
    );
    const where = (id: string) =>
      id === root?.id ? "root" : extracts.findIndex((e) => e.id === id);
    expect(cards.map((c) => [where(c.parent_id), JSON.parse(c.fields).kind, c.source_id])).toEqual([
      ["root", "basic", sourceId],
      [2, "basic", sourceId],
      [1, "cloze", sourceId],
      ["root", "basic", sourceId],
      [0, "cloze", sourceId],
    ]);
    expect(JSON.parse(cards[1]?.fields ?? "{}").why).toBe(
      "Your honest answer sets when the card comes back. It is a signal, not a score.",
    );
  });

  describe("when the cards cannot be written", () => {
    beforeEach(() =>
      dbExecute(
        "CREATE TRIGGER refuse_cards BEFORE INSERT ON items BEGIN SELECT RAISE(ABORT, 'cards refused'); END",
      ),
    );
    afterEach(() => dbExecute("DROP TRIGGER refuse_cards"));

    it("fails with the cause and removes what it wrote", async () => {
      const failure = await seedStarterCollection().then(
        () => "seeded",
        (error: unknown) => (error instanceof Error ? error.message : String(error)),
      );
      expect(failure).toMatch(/cards refused/);
      expect([await count("sources"), await count("topics"), await count("items")]).toEqual([
        0, 0, 0,
      ]);
    });
  });
});
