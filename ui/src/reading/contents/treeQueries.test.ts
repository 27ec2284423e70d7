// The tree's page queries read through an index in tree order: no full scan
// of a table and no temporary B-tree for the ORDER BY.

import { describe, expect, it } from "vitest";
import { dbSelect } from "../../storage/connection";
import { TOPIC_TREE_COLUMNS } from "../../storage/repositories/common";
import { useHarness } from "../../test/harness";

useHarness();

// The statements of listChildTopics, listChildItems, listTopLevelTopics and topLevelMaxSortOrder.
const TOPIC_COLUMNS = TOPIC_TREE_COLUMNS;

const queries: Array<[string, string, unknown[]]> = [
  [
    "child topics",
    `SELECT ${TOPIC_COLUMNS} FROM topics WHERE parent_id = $1 ORDER BY sort_order ASC, created ASC LIMIT $2`,
    ["p", 5001],
  ],
  [
    "child cards",
    "SELECT * FROM items WHERE parent_id = $1 ORDER BY created ASC LIMIT $2",
    ["p", 5001],
  ],
  [
    "top level",
    `SELECT ${TOPIC_COLUMNS} FROM topics WHERE parent_id IS NULL ORDER BY sort_order ASC, created ASC LIMIT $1 OFFSET $2`,
    [251, 250],
  ],
  [
    "largest top-level order",
    "SELECT MAX(sort_order) AS m FROM topics WHERE parent_id IS NULL",
    [],
  ],
];

describe("tree page plans", () => {
  it.each(queries)("%s: an index, no scan, no temporary sort", async (_name, sql, values) => {
    const plan = (await dbSelect<{ detail: string }>(`EXPLAIN QUERY PLAN ${sql}`, values)).map(
      (r) => r.detail,
    );
    expect(plan.some((d) => /USING (COVERING )?INDEX/.test(d))).toBe(true);
    expect(
      plan.filter((d) => /^SCAN (topics|items)\b(?! USING)/.test(d) || /TEMP B-TREE/.test(d)),
    ).toEqual([]);
  });
});
