// The tree's loaded state on a damaged file (rows written by the sqlite3
// CLI): tied or unusable orders and parent cycles show each row once, and
// revealing a row of a cycle ends instead of walking forever.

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
     UPDATE topics SET parent_id = 's' WHERE id = 's';`,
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
