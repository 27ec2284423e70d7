// A group move cut short by the host dying mid-write leaves the old tree
// whole: the move is one atomic batch.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { startHarness } from "../../platform/stdioTransport";
import { dbExecute, dbSelect } from "../../storage/connection";
import { startLimitedHarness, withHost } from "../../storage/interruptedHost";
import type { TopicTreeRow } from "../../storage/repositories/topics";
import { checkCollectionFile, collectionPath, dumpTables } from "../../storage/testSupport";
import { moveTopicsToTopLevel } from "./moves";

const dataHome = mkdtempSync(join(tmpdir(), "qv-group-move-"));
const file = collectionPath(join(dataHome, "com.quorvale.app"));
const TREE = { topics: "SELECT id, parent_id, sort_order, modified FROM topics ORDER BY id" };
let before: Record<string, string>;

beforeAll(async () => {
  await withHost(startHarness({ dataHome }), async () => {
    // 3,000 topics under one folder, each with enough text that the move's
    // pages outgrow the limit below.
    await dbExecute("INSERT INTO topics(id, title, sort_order) VALUES ('folder', 'Folder', 1)");
    await dbExecute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
       INSERT INTO topics(id, parent_id, title, content, sort_order)
       SELECT 'k-' || i, 'folder', 'topic ' || i, printf('%.300c', 'x'), i FROM n`,
    );
  });
  before = dumpTables(file, TREE);
});

afterAll(() => rmSync(dataHome, { recursive: true, force: true }));

it("leaves every row where it was when the host dies mid group move", async () => {
  const outcome = await withHost(startLimitedHarness(dataHome, 256, false), async () => {
    const rows = await dbSelect<TopicTreeRow>("SELECT * FROM topics WHERE parent_id = 'folder'");
    return moveTopicsToTopLevel(rows, true);
  });
  // The failed batch is reported as a refusal; nothing moved.
  expect(outcome).toBeNull();
  expect(checkCollectionFile(file)).toBe("ok");
  expect(dumpTables(file, TREE)).toEqual(before);
});
