// Opening a file that the schema step already brought up to date skips the
// step, yet whatever the step would still change brings it back: the
// schema changed behind the program, an older program stamped its version,
// or the mark names another build's step. The row invariants of every open
// hold either way.

import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../platform";
import { useHarness } from "../test/harness";
import { closeCollection, dbSelect, openCollection } from "./connection";
import { SCHEMA_STEP_MARK_KEY } from "./schemaStepMark";
import { collectionPath, sqliteCli } from "./testSupport";

const harness = useHarness();
const file = collectionPath(harness.appDataDir);

/** Reopens the collection and answers the statements the open sent. */
async function reopenRecording(): Promise<string[]> {
  await closeCollection();
  const sent: string[] = [];
  const transport = harness.transport;
  setTransport({
    invoke: (cmd, args) => {
      if (cmd === "sql_execute" || cmd === "sql_select") sent.push(String(args?.query ?? ""));
      return transport.invoke(cmd, args);
    },
    listen: (event, handler) => transport.listen(event, handler),
  });
  try {
    await openCollection();
  } finally {
    setTransport(transport);
  }
  return sent;
}

const indexPresent = async (name: string) =>
  (await dbSelect("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = $1", [name]))
    .length === 1;

describe("the schema step mark", () => {
  afterEach(async () => {
    await closeCollection();
  });

  it("a second open of an unchanged file sends no schema statement", async () => {
    await openCollection();
    const sent = await reopenRecording();
    expect(sent.filter((q) => /^\s*(CREATE|ALTER|DROP)\b/i.test(q))).toEqual([]);
    expect(sent.length).toBeLessThan(10);
    expect(await indexPresent("idx_reviewlog_rev_figures")).toBe(true);
  });

  // Each change drops an index; the mark is then set again at the new schema
  // cookie where only another part of the mark is to differ.
  const remark = (id: string) =>
    `UPDATE schema_meta SET value = ${id} || ':' || (SELECT schema_version FROM pragma_schema_version) WHERE key = '${SCHEMA_STEP_MARK_KEY}';`;
  const thisStep = "substr(value, 1, instr(value, ':') - 1)";
  it.each([
    ["the schema changed by another program", ""],
    ["the mark of another build's step", remark("'other-step'")],
    [
      "an older program's version stamp",
      `${remark(thisStep)} UPDATE schema_meta SET value = '23' WHERE key = 'schema_version';`,
    ],
  ])("runs the step again after %s", async (_case, change) => {
    await openCollection();
    await closeCollection();
    sqliteCli(file, `DROP INDEX idx_reviewlog_rev_figures; ${change}`);
    await openCollection();
    expect(await indexPresent("idx_reviewlog_rev_figures")).toBe(true);
    expect(await dbSelect("SELECT value FROM schema_meta WHERE key = 'schema_version'")).toEqual([
      { value: "24" },
    ]);
    // The step leaves its own mark, so the next open skips it.
    const sent = await reopenRecording();
    expect(sent.filter((q) => /^\s*CREATE\b/i.test(q))).toEqual([]);
  });

  it("keeps the default deck and device-local keys when the step is skipped", async () => {
    await openCollection();
    await closeCollection();
    // Row changes leave the schema cookie, and so the mark, as they were.
    sqliteCli(
      file,
      `DELETE FROM decks WHERE is_default = 1;
       INSERT INTO settings(key, value, modified) VALUES ('theme', 'dark', 1);`,
    );
    const sent = await reopenRecording();
    expect(sent.filter((q) => /^\s*CREATE\b/i.test(q))).toEqual([]);
    expect(await dbSelect("SELECT name FROM decks WHERE is_default = 1")).toEqual([
      { name: "Uncategorized" },
    ]);
    expect(await dbSelect("SELECT value FROM local_settings WHERE key = 'theme'")).toEqual([
      { value: "dark" },
    ]);
    expect(await dbSelect("SELECT key FROM settings WHERE key = 'theme'")).toEqual([]);
  });
});
