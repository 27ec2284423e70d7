// The tree's loaded state on a damaged file (rows written by the sqlite3
// CLI): tied or unusable orders and parent cycles show each row once, and
// revealing a row of a cycle ends instead of walking forever. Children of a
// large parent arrive in two reads and end in the same rows and order as one.

import { beforeAll, describe, expect, it } from "vitest";
import { dbExecute } from "../../storage/connection";
import { collectionPath, sqliteCli } from "../../storage/testSupport";
import { useHarness } from "../../test/harness";
import { TreeModel } from "./treeModel";

const harness = useHarness();

beforeAll(async () => {
  await dbExecute("SELECT 1");
  // 300 top-level topics tied at one order and one creation time, one with text for an
  // order; a child under t-1 twice over by a parent cycle p <-> q and a self-parented s.
  sqliteCli(
    collectionPath(harness.appDataDir),
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
       INSERT INTO topics(id, title, sort_order, created) SELECT 't-' || i, 'tied ' || i, 7, 5 FROM n;
     UPDATE topics SET sort_order = 'bad' WHERE id = 't-300';
     INSERT INTO topics(id, parent_id, title, sort_order) VALUES ('c', 't-1', 'child', 1), ('c2', 't-1', 'child two', 1);
     INSERT INTO topics(id, parent_id, title, sort_order) VALUES ('p', NULL, 'P', 1), ('q', 'p', 'Q', 1), ('s', NULL, 'S', 1);
     UPDATE topics SET parent_id = 'q' WHERE id = 'p';
     UPDATE topics SET parent_id = 's' WHERE id = 's';
     INSERT INTO topics(id, parent_id, title, sort_order) VALUES ('big', 't-2', 'Big', 0), ('small', 't-2', 'Small', 1);
     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
       INSERT INTO topics(id, parent_id, title, sort_order, created)
       SELECT printf('b-%04d', i), 'big', 'b ' || i, (i * 7919) % 300, 600 - i FROM n;
     INSERT INTO topics(id, parent_id, title, sort_order) VALUES ('s-1', 'small', 'one', 2), ('s-2', 'small', 'two', 1);
     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
       INSERT INTO items(id, parent_id, fields, created) SELECT printf('k-%04d', i), 'big', '{}', 1000 - i FROM n;`,
  );
});

describe("the tree on a damaged file", () => {
  it("lists every top-level row once across pages of tied orders", async () => {
    const model = new TreeModel();
    await model.loadTopLevel();
    expect(model.topLevel).toHaveLength(250);
    expect(model.topLevelMore).toBe(true);
    await model.loadMoreTopLevel();
    const ids = model.topLevel.map((t) => t.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.sort()).toEqual(Array.from({ length: 300 }, (_, i) => `t-${i + 1}`).sort());
    await model.toggle("t-1");
    const keys = model.rows().map((r) => r.key);
    expect(keys.filter((k) => k === "topic:c")).toHaveLength(1);
    expect(new Set(keys).size).toBe(keys.length);
  });

  it("reports rows of a parent cycle as not shown instead of walking forever", async () => {
    const model = new TreeModel();
    await model.loadTopLevel(300);
    const out = await model.reveal([
      { kind: "topic", id: "p" },
      { kind: "topic", id: "q" },
      { kind: "topic", id: "s" },
      { kind: "topic", id: "c" },
    ]);
    expect(out.hidden.sort()).toEqual(["topic:p", "topic:q", "topic:s"]);
    expect(out.shown).toEqual(["topic:c"]);
  });
});

describe("children of a parent", () => {
  const orderOf = (parent: string, table: "topics" | "items", order: string) =>
    sqliteCli(
      collectionPath(harness.appDataDir),
      `SELECT id FROM ${table} WHERE parent_id = '${parent}' ORDER BY ${order};`,
    )
      .trim()
      .split("\n")
      .filter((l) => l !== "");

  it.each([
    ["big", 250],
    ["small", 2],
  ])(
    "shows the %s parent's rows in the stored order, complete and counted",
    async (id, firstShown) => {
      const model = new TreeModel();
      await model.loadTopLevel(400);
      await model.toggle("t-2");
      // What each change showed under the parent while it loaded.
      const seen: Array<{ topics: number; state: string }> = [];
      model.subscribe(() => {
        const p = model.parent(id);
        if (p && p.topics.length > 0) seen.push({ topics: p.topics.length, state: p.topicsState });
      });
      await model.toggle(id);
      const p = model.parent(id);
      expect(p?.topics.map((t) => t.id)).toEqual(orderOf(id, "topics", "sort_order, created"));
      expect(p?.cards.map((c) => c.id)).toEqual(orderOf(id, "items", "created"));
      expect([p?.topicsState, p?.cardsState, p?.loading]).toEqual(["complete", "complete", false]);
      // The first rows painted before the whole page; the count waits for it.
      expect(seen[0]).toEqual({
        topics: firstShown,
        state: firstShown === 2 ? "complete" : "unknown",
      });
      const keys = model.rows().map((r) => r.key);
      expect(keys.slice(keys.indexOf(`topic:${id}`) + 1, keys.indexOf(`topic:${id}`) + 3)).toEqual(
        orderOf(id, "topics", "sort_order, created")
          .slice(0, 2)
          .map((t) => `topic:${t}`),
      );
    },
  );
});
