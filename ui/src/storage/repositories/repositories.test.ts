import { describe, expect, it } from "vitest";
import { useHarness } from "../../test/harness";
import { dbExecute, dbSelect } from "../connection";
import { setSetting } from "../settings";
import { bulkInsertStatements } from "./common";
import { getItem, insertItem, insertItems, moveItem } from "./items";
import { findDuplicateSource, insertSource, searchSourcesByTitle } from "./sources";
import { addTags, listObjectTags, suggestTags, tagAssignmentStatements, tagObjects } from "./tags";
import {
  countSubtreeTopics,
  getTopic,
  insertTopic,
  insertTopics,
  listChildTopicsPage,
  setSubtreePriority,
  TOPIC_COLUMNS,
  updateTopicText,
} from "./topics";
import { applyTreeMoves } from "./treeMoves";

useHarness();

const ids = (rows: Array<{ id: string }>) => rows.map((r) => r.id);

describe("bulk statements", () => {
  it.each([
    { what: "topics", columns: 16, rows: 57, chunks: [56, 1] },
    { what: "cards", columns: 20, rows: 46, chunks: [45, 1] },
    { what: "locator index rows", columns: 9, rows: 250, chunks: [100, 100, 50] },
  ])("$what: $rows rows of $columns columns in chunks of $chunks", ({ columns, rows, chunks }) => {
    const cols = Array.from({ length: columns }, (_, i) => `c${i}`);
    const data = Array.from({ length: rows }, (_, r) => cols.map((_, c) => r * 100 + c));
    const statements = bulkInsertStatements("t", cols, data);
    expect(statements.map((s) => s.params.length / columns)).toEqual(chunks);
    const last = statements.at(-1);
    expect(last?.params.at(-1)).toBe((rows - 1) * 100 + columns - 1);
    expect(last?.sql.endsWith(`$${(chunks.at(-1) as number) * columns})`)).toBe(true);
  });

  it("puts 300 tag assignments in one statement", () => {
    const objects = Array.from({ length: 301 }, (_, i) => `o${i}`);
    const statements = tagAssignmentStatements("item", objects, ["t1"]);
    expect(statements.map((s) => s.params.length)).toEqual([900, 3]);
    expect(statements[1]?.params).toEqual(["t1", "item", "o300"]);
  });
});

describe("topics", () => {
  it("marks root locators and stores the default deck as NULL", async () => {
    const root = await insertTopic({
      locator: '{"kind":"pdf-root","page":1}',
      deck_id: "deck-default",
    });
    const plain = await insertTopic({ locator: '{"kind":"pdf","page":1}', title: "p" });
    expect(
      await dbSelect(
        "SELECT id, is_root, deck_id FROM topics WHERE id IN ($1, $2) ORDER BY is_root DESC",
        [root.id, plain.id],
      ),
    ).toEqual([
      { id: root.id, is_root: 1, deck_id: null },
      { id: plain.id, is_root: 0, deck_id: null },
    ]);
    expect(root.a_factor).toBeGreaterThanOrEqual(1.1);
    expect(root.a_factor).toBeLessThanOrEqual(9);
  });

  it("indexes the locator of a topic with a source", async () => {
    const source = await insertSource({ type: "video", title: "Lecture" });
    const topic = await insertTopic({ source_id: source.id, locator: '{"start":12.5,"end":20}' });
    const bulk = await insertTopics([
      { source_id: source.id, locator: '{"kind":"pdf-root","page":7.9}' },
      { source_id: source.id, locator: "[1,2]" },
      { locator: '{"page":3}' },
    ]);
    expect(
      await dbSelect(
        "SELECT topic_id, kind, time_start, time_end, page FROM topic_locator_index WHERE source_id = $1 ORDER BY page",
        [source.id],
      ),
    ).toEqual([
      { topic_id: topic.id, kind: "time", time_start: 12.5, time_end: 20, page: null },
      { topic_id: bulk[0]?.id, kind: "pdf-root", time_start: null, time_end: null, page: 7 },
    ]);
  });

  it("pages children at the limit: overflow only past it", async () => {
    const parent = await insertTopic({ title: "parent" });
    await insertTopics(
      Array.from({ length: 5000 }, (_, i) => ({ parent_id: parent.id, sort_order: i })),
    );
    const exact = await listChildTopicsPage(parent.id);
    expect(exact.rows).toHaveLength(5000);
    expect(exact.overflow).toBe(false);
    await insertTopic({ parent_id: parent.id, sort_order: 9999, content: "x".repeat(500) });
    const over = await listChildTopicsPage(parent.id);
    expect(over.rows).toHaveLength(5000);
    expect(over.overflow).toBe(true);
    expect(over.rows[0]).not.toHaveProperty("is_root");
    const longest = await listChildTopicsPage(parent.id, 6000);
    expect(longest.rows.at(-1)?.content).toHaveLength(200);
  });

  it("updates text only of topics that exist, and subtree priorities", async () => {
    await updateTopicText("missing", { title: "x" });
    expect(await getTopic("missing")).toBeNull();
    const top = await insertTopic({ title: "old", content: "body" });
    await updateTopicText(top.id, { title: "new" });
    expect(await getTopic(top.id)).toMatchObject({ title: "new", content: "body" });
    const child = await insertTopic({ parent_id: top.id });
    await insertTopic({ parent_id: child.id });
    expect(await setSubtreePriority(top.id, 0.9)).toBe(3);
    expect(await countSubtreeTopics(child.id)).toBe(2);
    expect((await getTopic(child.id))?.priority).toBe(0.9);
  });
});

describe("cards", () => {
  it("fall due after the new-card delay unless a due is given", async () => {
    await setSetting("fsrs_new_card_initial_delay_days", "0");
    const before = Date.now();
    const now = await insertItem({});
    expect(now.due).toBeGreaterThanOrEqual(before);
    expect(now.due).toBeLessThanOrEqual(Date.now());
    await setSetting("fsrs_new_card_initial_delay_days", "3");
    const later = await insertItem({ deck_id: "deck-default" });
    expect(later.due).toBeGreaterThan(Date.now() + 2 * 86_400_000 - 1);
    expect(await getItem(later.id)).toMatchObject({ deck_id: null, state: "new", fields: "{}" });
    expect((await insertItem({ due: 42 })).due).toBe(42);
  });

  it("keep an imported schedule but restart their step counters", async () => {
    const [card] = await insertItems([
      {
        state: "review",
        stability: 12,
        reps: 4,
        lapses: 1,
        last_review: 5,
        due: 9,
        learning_steps: 2,
        scheduled_days: 7,
      },
    ]);
    expect(await getItem(card?.id as string)).toMatchObject({
      state: "review",
      stability: 12,
      reps: 4,
      lapses: 1,
      last_review: 5,
      due: 9,
      learning_steps: 0,
      scheduled_days: 0,
    });
  });

  it("take the source of the topic they move under", async () => {
    const source = await insertSource({ type: "pdf", title: "Moves" });
    const withSource = await insertTopic({ source_id: source.id });
    const without = await insertTopic({});
    const card = await insertItem({});
    expect(await moveItem(card.id, withSource.id)).toBe(source.id);
    expect(await moveItem(card.id, without.id)).toBeNull();
  });
});

describe("sources", () => {
  it("search titles literally", async () => {
    const a = await insertSource({ type: "article", title: "Save 50% now" });
    await insertSource({ type: "article", title: "Top 50 tips" });
    await insertSource({ type: "article", title: "path\\to_file" });
    expect(ids(await searchSourcesByTitle("50%"))).toEqual([a.id]);
    expect((await searchSourcesByTitle("h\\to_")).map((s) => s.title)).toEqual(["path\\to_file"]);
    expect(await searchSourcesByTitle("h_t")).toEqual([]);
  });

  it("find the oldest duplicate, a url before a title", async () => {
    const byTitle = await insertSource({ type: "web", title: "Dup" });
    const byUrl = await insertSource({ type: "web", title: "Other", url: "https://x.test/a" });
    expect(
      (await findDuplicateSource({ type: "web", title: "Dup", url: " https://x.test/a " }))?.id,
    ).toBe(byUrl.id);
    expect(
      (await findDuplicateSource({ type: "web", title: "Dup", url: "https://none" }))?.id,
    ).toBe(byTitle.id);
    expect(
      await findDuplicateSource({ type: "web", title: "Dup", excludeId: byTitle.id }),
    ).toBeNull();
  });
});

describe("tags", () => {
  it("attach one tag for names that differ only in case and blanks", async () => {
    const card = await insertItem({});
    const tags = await addTags("item", card.id, [" Math ", "", "math"]);
    expect(tags.map((t) => t.name)).toEqual(["Math", "Math"]);
    expect(tags[0]?.id).toBe(tags[1]?.id);
    expect((await listObjectTags("item", card.id)).map((t) => t.name)).toEqual(["Math"]);
    expect(await dbSelect("SELECT name FROM tags WHERE name LIKE 'math'")).toHaveLength(1);
  });

  it("suggest with the prefix's wildcards live", async () => {
    await addTags("topic", "t-x", ["a_b", "ab", "b"]);
    expect((await suggestTags("a_")).map((t) => t.name)).toEqual(["a_b", "ab"]);
  });

  it("tag many objects once each, whatever is repeated", async () => {
    const objects = Array.from({ length: 310 }, (_, i) => `obj-${i}`);
    await tagObjects("topic", objects, ["Bulk", " bulk ", "  "]);
    await tagObjects("topic", objects.slice(0, 5), ["Bulk"]);
    expect(
      await dbSelect(
        "SELECT COUNT(*) AS n FROM object_tags ot JOIN tags t ON t.id = ot.tag_id WHERE t.name = 'Bulk'",
      ),
    ).toEqual([{ n: 310 }]);
  });
});

describe("tree moves", () => {
  it("move everything or nothing", async () => {
    const source = await insertSource({ type: "pdf", title: "Tree" });
    const target = await insertTopic({ source_id: source.id });
    const a = await insertTopic({});
    const card = await insertItem({});
    await applyTreeMoves({
      topics: [
        { id: a.id, parentId: target.id, sortOrder: 2.5 },
        { id: "no-such-topic", parentId: target.id, sortOrder: 1 },
      ],
      items: [{ id: card.id, parentId: target.id }],
    });
    expect(await getTopic(a.id)).toMatchObject({ parent_id: target.id, sort_order: 2.5 });
    expect(await getItem(card.id)).toMatchObject({ parent_id: target.id, source_id: source.id });

    await expect(
      applyTreeMoves({
        topics: [
          { id: a.id, parentId: null, sortOrder: 0 },
          { id: target.id, parentId: "missing-parent", sortOrder: 0 },
        ],
        items: [{ id: card.id, parentId: null }],
      }),
    ).rejects.toMatch(/^atomic-sql: statement 1: /);
    expect(await getTopic(a.id)).toMatchObject({ parent_id: target.id, sort_order: 2.5 });
    expect(await getItem(card.id)).toMatchObject({ parent_id: target.id });
  });

  it("write nothing for an empty batch", async () => {
    await applyTreeMoves({ topics: [], items: [] });
  });
});

it("topic columns follow the table's order", async () => {
  await dbExecute("SELECT 1");
  const cols = await dbSelect<{ name: string }>("SELECT name FROM pragma_table_info('topics')");
  expect(cols.map((c) => c.name)).toEqual([...TOPIC_COLUMNS]);
});
