import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { useHarness } from "../test/harness";
import { closeCollection, dbExecute, dbSelect, openCollection } from "./connection";
import {
  collectionPath,
  listDir,
  olderCollectionSql,
  sqliteCli,
  writeCollectionFile,
} from "./testSupport";

const harness = useHarness();
const file = collectionPath(harness.appDataDir);
const backups = join(harness.appDataDir, "backups");

function backupFiles(): string[] {
  return listDir(backups).filter((n) => n.endsWith(".db"));
}

async function reopen(): Promise<void> {
  await closeCollection();
  await openCollection();
}

describe("opening an older collection", () => {
  it("fails without touching the file when the backup cannot be written", async () => {
    writeCollectionFile(file, olderCollectionSql("21"));
    writeFileSync(backups, "a file where the backup folder belongs");
    const before = readFileSync(file);

    await expect(openCollection()).rejects.toBeTruthy();

    expect(readFileSync(file).equals(before)).toBe(true);
    expect(listDir(harness.appDataDir)).toEqual(["backups", "collection.db"]);
    rmSync(backups);
  });

  it("keeps a plain copy of the old version, then migrates to 24", async () => {
    await reopen();

    const [copy] = backupFiles();
    expect(backupFiles()).toHaveLength(1);
    expect(copy).toMatch(/^\d+-pre-migration-v21-to-v24\.db$/);
    const copied = join(backups, copy as string);
    expect(sqliteCli(copied, "SELECT value FROM schema_meta WHERE key='schema_version';")).toBe(
      "21\n",
    );
    expect(
      sqliteCli(copied, "SELECT count(*) FROM pragma_table_info('topics') WHERE name='title';"),
    ).toBe("0\n");

    expect(await dbSelect("SELECT value FROM schema_meta WHERE key = 'schema_version'")).toEqual([
      { value: "24" },
    ]);
    expect(
      await dbSelect(
        "SELECT id, title, a_factor, is_root, deck_id, sort_order FROM topics ORDER BY created",
      ),
    ).toEqual([
      { id: "root", title: "", a_factor: 3.5, is_root: 1, deck_id: null, sort_order: 0 },
      { id: "ext", title: "", a_factor: 3.5, is_root: 0, deck_id: null, sort_order: 0 },
      { id: "bad", title: "", a_factor: 3.5, is_root: 0, deck_id: null, sort_order: 0 },
      { id: "arr", title: "", a_factor: 3.5, is_root: 0, deck_id: null, sort_order: 0 },
    ]);
    expect(await dbSelect("SELECT id, predicted_recall FROM review_log")).toEqual([
      { id: "r1", predicted_recall: null },
    ]);
    expect(await dbSelect("SELECT id FROM decks WHERE is_default = 1")).toEqual([
      { id: "deck-default" },
    ]);
  });

  it("backfills the locator index, skipping locators that are not JSON", async () => {
    expect(
      await dbSelect(
        "SELECT topic_id, kind, time_start, page, order_index, anchor FROM topic_locator_index ORDER BY created",
      ),
    ).toEqual([
      {
        topic_id: "root",
        kind: "pdf-root",
        time_start: null,
        page: 3,
        order_index: null,
        anchor: null,
      },
      {
        topic_id: "ext",
        kind: "article-extract",
        time_start: null,
        page: null,
        order_index: 3,
        anchor: null,
      },
      {
        topic_id: "arr",
        kind: null,
        time_start: null,
        page: null,
        order_index: null,
        anchor: null,
      },
    ]);
  });

  it("backfills full text for old topics and cards, a card with broken fields included", async () => {
    expect(
      await dbSelect("SELECT id FROM topics_fts WHERE topics_fts MATCH $1", ["glacier*"]),
    ).toEqual([{ id: "ext" }]);
    expect(await dbSelect("SELECT id FROM items_fts WHERE items_fts MATCH $1", ["norway"])).toEqual(
      [{ id: "c1" }],
    );
    expect(await dbSelect("SELECT id, text FROM items_fts WHERE id = 'c2'")).toEqual([
      { id: "c2", text: "" },
    ]);
  });

  it("moves device keys out of the shared settings", async () => {
    expect(await dbSelect("SELECT key, value FROM settings")).toEqual([
      { key: "review_daily_limit", value: "40" },
    ]);
    expect(await dbSelect("SELECT key, value FROM local_settings")).toEqual([
      { key: "theme", value: "light" },
    ]);
  });

  it("drops the per-card figures index an earlier file carries, and reads the (item, review) index instead", async () => {
    await dbExecute(
      "CREATE INDEX IF NOT EXISTS idx_reviewlog_item_figures ON review_log(item_id, review, rating, predicted_recall)",
    );
    await reopen();
    expect(
      await dbSelect("SELECT name FROM sqlite_master WHERE name = 'idx_reviewlog_item_figures'"),
    ).toEqual([]);
    const plan = await dbSelect<{ detail: string }>(
      "EXPLAIN QUERY PLAN SELECT item_id, COUNT(*), SUM(rating = 1) FROM review_log GROUP BY item_id",
    );
    expect(plan.map((p) => p.detail).join("\n")).toMatch(
      /COVERING INDEX idx_reviewlog_item_review/,
    );
  });

  it("takes no second backup when the migrated file opens again", async () => {
    await reopen();
    expect(backupFiles()).toHaveLength(1);
  });
});

describe("the stored version decides the backup", () => {
  it.each([
    { stored: "abc", backup: null },
    { stored: " +19 beta", backup: "pre-migration-v19-to-v24" },
    // A file from a newer program is about to be stamped 24: keep it first.
    { stored: "30", backup: "pre-migration-v30-to-v24" },
    { stored: "24", backup: null },
  ])("version $stored", async ({ stored, backup }) => {
    await closeCollection();
    writeCollectionFile(file, olderCollectionSql(stored));
    const before = new Set(backupFiles());
    await openCollection();
    const added = backupFiles().filter((n) => !before.has(n));
    if (backup === null) expect(added).toEqual([]);
    else expect(added.map((n) => n.replace(/^\d+-/, ""))).toEqual([`${backup}.db`]);
    expect(await dbSelect("SELECT value FROM schema_meta WHERE key = 'schema_version'")).toEqual([
      { value: "24" },
    ]);
  });
});
