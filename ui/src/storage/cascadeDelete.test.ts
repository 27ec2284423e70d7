// @vitest-environment jsdom
// (mark cleaning parses HTML with the document parser)

import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { useHarness } from "../test/harness";
import {
  deleteItems,
  deleteSource,
  deleteTopic,
  getDeleteImpact,
  restoreDeleteSnapshot,
  snapshotItemDelete,
  snapshotTopicDelete,
} from "./cascadeDelete";
import { dbExecute, dbSelect } from "./connection";
import { insertItem, insertItems } from "./repositories/items";
import { insertMedia } from "./repositories/mediaRows";
import { insertSource } from "./repositories/sources";
import { addTags } from "./repositories/tags";
import { countSubtreeTopics, insertTopic } from "./repositories/topics";
import { checkCollectionFile, collectionPath, dumpTables } from "./testSupport";

const harness = useHarness();
const file = collectionPath(harness.appDataDir);

function writeMedia(path: string, text: string): void {
  const target = join(harness.appDataDir, "media", path);
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, text);
}

const readMedia = (path: string) => readFileSync(join(harness.appDataDir, "media", path), "utf8");

const extractLocator = (eid: string, order: number) =>
  JSON.stringify({ kind: "article-extract", eid, order });

/**
 * Source A, an article, with its root and three extracts; source B, a PDF,
 * was imported beneath A's extract e1, so B's root hangs under e1. Cards,
 * tags, media rows, reviews and bookmarks on both sides; one card of B hangs
 * under A's e2 and one card of A under B's b1.
 */
async function nestedSources() {
  const a = await insertSource({
    type: "article",
    title: "Atlas",
    path: `articles/${Date.now()}.html`,
  });
  const b = await insertSource({ type: "pdf", title: "Glaciers", path: "pdfs/glaciers.pdf" });
  const rA = await insertTopic({
    source_id: a.id,
    title: "Atlas",
    locator: '{"kind":"article-root","scrollY":0}',
  });
  const topic = (parent: string, source: string, title: string, locator: string) =>
    insertTopic({ source_id: source, parent_id: parent, title, content: `${title} text`, locator });
  const e1 = await topic(rA.id, a.id, "Ice ages", extractLocator("e1", 1.5));
  const e1a = await topic(e1.id, a.id, "Ice sheets", extractLocator("e1a", 1.7));
  const e2 = await topic(rA.id, a.id, "Rivers", extractLocator("e2", 2.5));
  const e3 = await topic(rA.id, a.id, "Deltas", extractLocator("e3", 3.5));
  const rB = await topic(
    e1.id,
    b.id,
    "Glaciers",
    '{"file":"pdfs/glaciers.pdf","kind":"pdf-root","page":1}',
  );
  const b1 = await topic(rB.id, b.id, "Moraines", '{"file":"pdfs/glaciers.pdf","page":3}');
  const b2 = await topic(b1.id, b.id, "Drumlins", '{"file":"pdfs/glaciers.pdf","page":4}');

  const card = (parent: string, source: string, front: string) =>
    insertItem({
      source_id: source,
      parent_id: parent,
      fields: JSON.stringify({ front, back: "x" }),
    });
  const cA = await card(e1.id, a.id, "Which age?");
  const cA2 = await card(e2.id, a.id, "Which river?");
  const cB = await card(b1.id, b.id, "What is a moraine?");
  const cBx = await card(e2.id, b.id, "Glacier under a river?");
  const cAy = await card(b1.id, a.id, "Atlas card under b1");

  await addTags("topic", b1.id, ["geo"]);
  await addTags("item", cB.id, ["geo"]);
  await addTags("topic", e2.id, ["geo"]);
  await addTags("item", cA2.id, ["geo"]);
  for (const [owner_type, owner_id] of [
    ["topic", b1.id],
    ["item", cB.id],
    ["source", b.id],
    ["topic", e2.id],
  ] as const) {
    await insertMedia({ owner_type, owner_id, kind: "image", path: `images/${owner_id}.png` });
  }
  await dbExecute(
    "INSERT INTO review_log(id, item_id, rating, state, review) VALUES ($1, $2, 3, 'review', 1000), ($3, $4, 1, 'learning', 2000)",
    [`rv-${cB.id}`, cB.id, `rv-${cA2.id}`, cA2.id],
  );
  await dbExecute(
    "INSERT INTO bookmarks(id, source_id, title, locator) VALUES ($1, $2, 'p9', '{\"kind\":\"pdf-page\",\"page\":9}'), ($3, $4, 'top', NULL)",
    [`bm-${b.id}`, b.id, `bm-${a.id}`, a.id],
  );
  writeMedia(
    a.path as string,
    `<!DOCTYPE html><html><head><title>Atlas</title></head><body><p><mark class="bw-extract" data-eid="${e1.id}">Ice <mark class="bw-extract" data-eid="${e1a.id}">sheets</mark> and <mark class="bw-cloze" data-iid="${cA.id}">ages</mark></mark> shaped the valleys. <mark class="bw-extract" data-eid="${e2.id}">Rivers</mark> followed.</p></body></html>`,
  );
  return { a, b, rA, e1, e1a, e2, e3, rB, b1, b2, cA, cA2, cB, cBx, cAy };
}

const ORPHANS = {
  object_tags:
    "SELECT * FROM object_tags WHERE (object_type = 'topic' AND object_id NOT IN (SELECT id FROM topics)) OR (object_type = 'item' AND object_id NOT IN (SELECT id FROM items))",
  media:
    "SELECT * FROM media WHERE (owner_type = 'topic' AND owner_id NOT IN (SELECT id FROM topics)) OR (owner_type = 'item' AND owner_id NOT IN (SELECT id FROM items)) OR (owner_type = 'source' AND owner_id NOT IN (SELECT id FROM sources))",
  review_log: "SELECT * FROM review_log WHERE item_id NOT IN (SELECT id FROM items)",
  topic_locator_index:
    "SELECT * FROM topic_locator_index WHERE topic_id NOT IN (SELECT id FROM topics)",
  topics_fts: "SELECT id FROM topics_fts WHERE id NOT IN (SELECT id FROM topics)",
  items_fts: "SELECT id FROM items_fts WHERE id NOT IN (SELECT id FROM items)",
  bookmarks: "SELECT * FROM bookmarks WHERE source_id NOT IN (SELECT id FROM sources)",
  topics:
    "SELECT id FROM topics WHERE parent_id IS NOT NULL AND parent_id NOT IN (SELECT id FROM topics)",
};

async function expectNoOrphans(): Promise<void> {
  for (const [table, sql] of Object.entries(ORPHANS)) {
    expect(await dbSelect(sql), table).toEqual([]);
  }
}

const present = async (table: string, ids: string[]) =>
  (
    await dbSelect<{ id: string }>(
      `SELECT id FROM ${table} WHERE id IN (${ids.map((_, i) => `$${i + 1}`).join(",")})`,
      ids,
    )
  )
    .map((r) => r.id)
    .sort();

const topicHits = async (q: string) =>
  (
    await dbSelect<{ id: string }>(
      "SELECT t.id FROM topics_fts f JOIN topics t ON t.id = f.id WHERE topics_fts MATCH $1",
      [q],
    )
  ).map((r) => r.id);

describe("deleting a topic that holds another source's root", () => {
  it("removes that whole source and the subtree, keeps the rest, and cleans the marks", async () => {
    const f = await nestedSources();
    expect(await getDeleteImpact(f.e1.id)).toEqual({ sources: 1, topics: 5, cards: 4 });

    await deleteTopic(f.e1.id);

    expect(await present("sources", [f.a.id, f.b.id])).toEqual([f.a.id]);
    expect(
      await present(
        "topics",
        [f.rA, f.e1, f.e1a, f.e2, f.e3, f.rB, f.b1, f.b2].map((t) => t.id),
      ),
    ).toEqual([f.rA.id, f.e2.id, f.e3.id].sort());
    expect(
      await present(
        "items",
        [f.cA, f.cA2, f.cB, f.cBx, f.cAy].map((c) => c.id),
      ),
    ).toEqual([f.cA2.id]);
    expect(
      await dbSelect("SELECT id FROM bookmarks WHERE source_id IN ($1, $2)", [f.a.id, f.b.id]),
    ).toEqual([{ id: `bm-${f.a.id}` }]);
    expect(await topicHits("drumlins")).toEqual([]);
    expect(await topicHits("rivers")).toEqual([f.e2.id]);
    await expectNoOrphans();
    expect(checkCollectionFile(file)).toBe("ok");

    expect(readMedia(f.a.path as string)).toBe(
      `<!DOCTYPE html>\n<html><head><title>Atlas</title></head><body><p>Ice sheets and ages shaped the valleys. <mark class="bw-extract" data-eid="${f.e2.id}">Rivers</mark> followed.</p></body></html>`,
    );
  });

  it("comes back whole from its snapshot, searchable again; a second restore writes nothing", async () => {
    const f = await nestedSources();
    const before = dumpTables(file);

    const snapshot = await snapshotTopicDelete(f.e1.id);
    expect(snapshot.sources.map((s) => s.id)).toEqual([f.b.id]);
    expect(snapshot.topics).toHaveLength(5);
    expect(snapshot.items).toHaveLength(4);
    expect(snapshot.review_log.map((r) => r.id)).toEqual([`rv-${f.cB.id}`]);
    expect(snapshot.bookmarks.map((r) => r.id)).toEqual([`bm-${f.b.id}`]);
    expect(snapshot.object_tags).toHaveLength(2);
    expect(snapshot.media).toHaveLength(3);

    await deleteTopic(f.e1.id);
    expect(dumpTables(file)).not.toEqual(before);
    await restoreDeleteSnapshot(snapshot);

    expect(dumpTables(file)).toEqual(before);
    expect(await topicHits("drumlins")).toEqual([f.b2.id]);
    expect(
      await dbSelect("SELECT id FROM items_fts WHERE items_fts MATCH $1", ["moraine"]),
    ).toEqual([{ id: f.cB.id }]);

    await expect(restoreDeleteSnapshot(snapshot)).rejects.toMatch(/^atomic-sql: statement 1: /);
    expect(dumpTables(file)).toEqual(before);
    expect(checkCollectionFile(file)).toBe("ok");
  });

  it("refuses, deleting nothing, when a corrupt root flag would take its own parent's source", async () => {
    const f = await nestedSources();
    // A root locator on an extract's child: the subtree of e2 now "holds" A's root.
    await insertTopic({
      source_id: f.a.id,
      parent_id: f.e2.id,
      title: "stray root",
      locator: '{"kind":"article-root","scrollY":0}',
    });
    const before = dumpTables(file);

    await expect(deleteTopic(f.e2.id)).rejects.toThrow(
      `Refusing to delete topic ${f.e2.id}: the cascade would also remove its parent ${f.rA.id} (source ${f.a.id}), which sits above it in the tree — a sign of a corrupt is_root flag. Aborting to protect the parent source and its other extracts.`,
    );
    expect(dumpTables(file)).toEqual(before);
  });
});

describe("deleting a source", () => {
  it("takes its cards under other sources' topics and other sources' cards under its topics", async () => {
    const f = await nestedSources();
    await deleteSource(f.b.id);
    expect(
      await present(
        "topics",
        [f.e1, f.rB, f.b1, f.b2].map((t) => t.id),
      ),
    ).toEqual([f.e1.id]);
    expect(
      await present(
        "items",
        [f.cA, f.cB, f.cBx, f.cAy].map((c) => c.id),
      ),
    ).toEqual([f.cA.id]);
    await expectNoOrphans();
  });
});

describe("a parent cycle in a damaged file", () => {
  it("ends every subtree walk, and the delete comes back from its snapshot", async () => {
    const x = await insertTopic({ title: "loop x" });
    const y = await insertTopic({ title: "loop y", parent_id: x.id });
    await dbExecute("UPDATE topics SET parent_id = $1 WHERE id = $2", [y.id, x.id]);
    const card = await insertItem({ parent_id: y.id, fields: '{"front":"looped"}' });
    const before = dumpTables(file);

    expect(await countSubtreeTopics(x.id)).toBe(2);
    expect(await getDeleteImpact(x.id)).toEqual({ sources: 0, topics: 2, cards: 1 });
    const snapshot = await snapshotTopicDelete(x.id);
    await deleteTopic(x.id);
    expect(await present("topics", [x.id, y.id])).toEqual([]);
    expect(await present("items", [card.id])).toEqual([]);

    await restoreDeleteSnapshot(snapshot);
    expect(dumpTables(file)).toEqual(before);
  });
});

describe("deleting cards", () => {
  it("runs every chunk of 400 in one transaction", async () => {
    const cards = await insertItems(
      Array.from({ length: 401 }, (_, i) => ({ id: `bulk-${i}`, fields: `{"front":"bulk ${i}"}` })),
    );
    const ids = cards.map((c) => c.id);
    await dbExecute(
      "CREATE TRIGGER refuse_last_card BEFORE DELETE ON items WHEN old.id = 'bulk-400' BEGIN SELECT RAISE(ABORT, 'refused'); END",
    );
    await expect(deleteItems(ids)).rejects.toMatch(/^atomic-sql: statement 9: .*refused/);
    expect(await present("items", ids)).toHaveLength(401);

    await dbExecute("DROP TRIGGER refuse_last_card");
    await deleteItems([...ids, "", ids[0] as string]);
    expect(await present("items", ids)).toEqual([]);
  });

  it("marks vault cards removed and unwraps their cloze marks in the article and the parent note", async () => {
    const src = await insertSource({
      type: "book",
      title: "Notes",
      path: `articles/n-${Date.now()}.html`,
    });
    const parent = await insertTopic({ source_id: src.id, title: "Term" });
    const card = await insertItem({ parent_id: parent.id, fields: '{"text":"{{c1::term}}"}' });
    const other = await insertItem({ parent_id: parent.id, fields: '{"text":"{{c1::kept}}"}' });
    const marked = (id: string, word: string) =>
      `<mark class="bw-cloze" data-iid="${id}">${word}</mark>`;
    const note = `<p><mark class="bw-extract" data-eid="${parent.id}">${marked(card.id, "term")}</mark> and ${marked(other.id, "kept")}</p>`;
    await dbExecute("UPDATE topics SET content = $1, modified = 0 WHERE id = $2", [
      note,
      parent.id,
    ]);
    writeMedia(src.path as string, note);
    await dbExecute("INSERT INTO obsidian_notes(id) VALUES ('note-1')");
    await dbExecute(
      "INSERT INTO obsidian_cards(id, note_id, item_id, status, local_key) VALUES ('oc-1', 'note-1', $1, 'active', 'a'), ('oc-2', 'note-1', $1, 'orphaned', 'b')",
      [card.id],
    );

    await deleteItems([card.id]);

    const cleaned = `<p><mark class="bw-extract" data-eid="${parent.id}">term</mark> and ${marked(other.id, "kept")}</p>`;
    expect(readMedia(src.path as string)).toBe(cleaned);
    const [topic] = await dbSelect<{ content: string; modified: number }>(
      "SELECT content, modified FROM topics WHERE id = $1",
      [parent.id],
    );
    expect(topic?.content).toBe(cleaned);
    expect(topic?.modified).toBeGreaterThan(0);
    const vault = await dbSelect<{ id: string; status: string; removed_at: number | null }>(
      "SELECT id, status, removed_at FROM obsidian_cards ORDER BY id",
    );
    expect(vault.map((r) => [r.id, r.status, r.removed_at !== null])).toEqual([
      ["oc-1", "removed", true],
      ["oc-2", "orphaned", false],
    ]);
  });

  it("comes back with its tags, media rows and review history", async () => {
    const card = await insertItem({ fields: '{"front":"Paris","back":"France"}' });
    await addTags("item", card.id, ["capitals"]);
    await insertMedia({
      owner_type: "item",
      owner_id: card.id,
      kind: "image",
      path: "images/p.png",
    });
    await dbExecute(
      "INSERT INTO review_log(id, item_id, rating, state, review, predicted_recall) VALUES ($1, $2, 4, 'review', 5, 0.9)",
      [`rv-${card.id}`, card.id],
    );
    const before = dumpTables(file);
    const snapshot = await snapshotItemDelete(card.id);
    await deleteItems([card.id]);
    await restoreDeleteSnapshot(snapshot);
    expect(dumpTables(file)).toEqual(before);
  });
});

describe("mark cleaning", () => {
  it("only logs when the article file is missing", async () => {
    const src = await insertSource({
      type: "article",
      title: "Gone",
      path: "articles/missing.html",
    });
    const root = await insertTopic({
      source_id: src.id,
      locator: '{"kind":"article-root","scrollY":0}',
    });
    const extract = await insertTopic({ source_id: src.id, parent_id: root.id, title: "gone" });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      await deleteTopic(extract.id);
      expect(warn.mock.calls.map((c) => String(c[0]))).toContain(
        `[storage] failed to clean extract highlight marks for source ${src.id}`,
      );
    } finally {
      warn.mockRestore();
    }
    expect(await present("topics", [root.id, extract.id])).toEqual([root.id]);
  });
});
