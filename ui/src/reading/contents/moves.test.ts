// Moves in the Contents tree against a real collection: each re-checked on
// rows read just before the write, one atomic batch, and an undo that leaves
// the file exactly as it was (compared through the sqlite3 CLI's .dump).

import { execFileSync } from "node:child_process";
import { beforeEach, describe, expect, it } from "vitest";
import { undoStack, undoToastEvent } from "../../shell/undoStack";
import { dbExecute, dbSelect } from "../../storage/connection";
import { getTopicTreeRows, type TopicTreeRow } from "../../storage/repositories/topics";
import { collectionPath, sqliteCli } from "../../storage/testSupport";
import { useHarness } from "../../test/harness";
import { moveGroupOnto, moveTexts, moveTopicOnto, moveTopicsToTopLevel } from "./moves";
import { preflightTexts } from "./preflight";

const harness = useHarness();
const file = collectionPath(harness.appDataDir);

// Toasts the moves send, as the frame would receive them.
const toasts: string[] = [];
const events = new EventTarget();
events.addEventListener(undoToastEvent, (e) => toasts.push((e as CustomEvent).detail.message));
// Only the event target of `window` is used here; the transport asks for its location.
Object.assign(events, { location: { protocol: "file:" } });
(globalThis as { window?: unknown }).window = events;

const dump = () =>
  execFileSync("sqlite3", [file, ".dump"], { encoding: "utf8", maxBuffer: 1 << 28 });

async function topics(...ids: string[]): Promise<TopicTreeRow[]> {
  const rows = await getTopicTreeRows(ids);
  return ids.map((id) => rows.find((r) => r.id === id) as TopicTreeRow);
}

const orders = async () =>
  Object.fromEntries(
    (
      await dbSelect<{ id: string; parent_id: string | null; sort_order: number | null }>(
        "SELECT id, parent_id, sort_order FROM topics ORDER BY id",
      )
    ).map((r) => [r.id, [r.parent_id, r.sort_order]]),
  );

beforeEach(async () => {
  toasts.length = 0;
  undoStack.clear();
  await dbExecute("DELETE FROM topics");
  // F (1) holds a (1), b (2), c (3); G (2) holds t1 and t2 tied at 3 and n without order; x (5) alone.
  await dbExecute(
    `INSERT INTO topics(id, parent_id, title, sort_order, created, modified) VALUES
      ('F', NULL, 'Folder', 1, 1, 11), ('G', NULL, 'Other', 2, 2, 12), ('x', NULL, 'Loose', 5, 3, 13),
      ('a', 'F', 'Alpha', 1, 4, 14), ('b', 'F', 'Beta', 2, 5, 15), ('c', 'F', 'Gamma', 3, 6, 16),
      ('t1', 'G', 'Tie one', 3, 7, 17), ('t2', 'G', 'Tie two', 3, 8, 18)`,
  );
});

describe("a group moved to the top level", () => {
  it("takes consecutive orders after the largest, in one batch, and its undo restores the file", async () => {
    const before = dump();
    const outcome = await moveTopicsToTopLevel(await topics("a", "b", "c"), true);
    expect(outcome?.reveal.map((r) => r.id)).toEqual(["a", "b", "c"]);
    const after = await orders();
    expect([after.a, after.b, after.c]).toEqual([
      [null, 6],
      [null, 7],
      [null, 8],
    ]);
    expect(undoStack.peekLabel()).toBe("Move 3 items to top level");
    await undoStack.undo();
    expect(dump()).toBe(before);
  });
});

describe("moves re-checked on fresh rows", () => {
  it("refuses a drop whose target the sqlite3 CLI deleted meanwhile", async () => {
    const [x, b] = await topics("x", "b");
    sqliteCli(file, "DELETE FROM topics WHERE id = 'b';");
    const before = dump();
    expect(await moveTopicOnto(x as TopicTreeRow, b as TopicTreeRow, "after")).toBeNull();
    expect(toasts).toEqual([`${moveTexts.targetChanged} Nothing was changed.`]);
    expect(dump()).toBe(before);
  });

  it.each([
    ["between tied siblings", "t1", "after", moveTexts.tied],
    // The column is NOT NULL; text in it is what a damaged file holds instead.
    ["inside a parent with an unordered child", "G", "inside", moveTexts.tied],
    ["inside its own descendant", "a", "inside", moveTexts.tied],
  ] as const)("refuses a drop %s", async (_name, targetId, placement, message) => {
    sqliteCli(
      file,
      "INSERT INTO topics(id, parent_id, title, sort_order) VALUES ('n', 'G', 'No order', 'none');",
    );
    const dragged = targetId === "a" ? "F" : "x";
    const [d, t] = await topics(dragged, targetId);
    const before = dump();
    expect(await moveTopicOnto(d as TopicTreeRow, t as TopicTreeRow, placement)).toBeNull();
    expect(toasts).toEqual([`${message} Nothing was changed.`]);
    expect(dump()).toBe(before);
  });

  it("refuses a move inside a member of the moved topic's own parent cycle", async () => {
    sqliteCli(
      file,
      "INSERT INTO topics(id, parent_id, title, sort_order) VALUES ('p', NULL, 'P', 1), ('q', 'p', 'Q', 1); UPDATE topics SET parent_id = 'q' WHERE id = 'p';",
    );
    const [p, q] = await topics("p", "q");
    expect(await moveTopicOnto(q as TopicTreeRow, p as TopicTreeRow, "inside")).toBeNull();
    expect(toasts).toEqual([`${moveTexts.tied} Nothing was changed.`]);
  });

  it("places a group between two siblings and undoes it", async () => {
    const before = dump();
    const [x, G, b] = await topics("x", "G", "b");
    const outcome = await moveGroupOnto(
      [x as TopicTreeRow, G as TopicTreeRow],
      [],
      b as TopicTreeRow,
      "before",
    );
    expect(outcome).not.toBeNull();
    const after = await orders();
    expect([after.x, after.G]).toEqual([
      ["F", 1 + 1 / 3],
      ["F", 1 + 2 / 3],
    ]);
    await undoStack.undo();
    expect(dump()).toBe(before);
  });

  it("refuses a destination that is gone", async () => {
    const [x, a] = await topics("x", "a");
    sqliteCli(file, "DELETE FROM topics WHERE id = 'a';");
    expect(await moveTopicOnto(x as TopicTreeRow, a as TopicTreeRow, "inside")).toBeNull();
    expect(toasts).toEqual([`${preflightTexts.destinationGone} Nothing was changed.`]);
  });
});
