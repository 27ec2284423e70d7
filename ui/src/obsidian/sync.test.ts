// @vitest-environment jsdom
// The vault sync on a real collection through the real host: notes on disk
// in a temporary vault, rows and items read back with SQL.

import { execFileSync } from "node:child_process";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { deleteItems, deleteSource, deleteTopic } from "../storage/cascadeDelete";
import { dbSelect } from "../storage/connection";
import { useHarness } from "../test/harness";
import { newObsidianVaultConfig, type ObsidianVaultConfig } from "./config";
import { syncObsidianVault } from "./sync";

useHarness();

let root: string;
let vault: ObsidianVaultConfig;

function put(rel: string, text: string) {
  mkdirSync(dirname(join(root, rel)), { recursive: true });
  writeFileSync(join(root, rel), text);
}

const notes = () =>
  dbSelect<{ relative_path: string; status: string; source_id: string | null; eid: string | null }>(
    "SELECT relative_path, status, source_id, eid FROM obsidian_notes WHERE vault_id=$1 ORDER BY relative_path",
    [vault.id],
  );
const activeCards = () =>
  dbSelect<{ path: string; item_id: string; fields: string; queue_status: string }>(
    "SELECT n.relative_path AS path, c.item_id, i.fields, i.queue_status FROM obsidian_cards c JOIN obsidian_notes n ON n.id=c.note_id JOIN items i ON i.id=c.item_id WHERE n.vault_id=$1 AND c.status='active' ORDER BY n.relative_path, c.ordinal",
    [vault.id],
  );
const itemsByFront = async () => {
  const rows = await dbSelect<{ id: string; fields: string; queue_status: string }>(
    "SELECT i.id, i.fields, i.queue_status FROM items i JOIN obsidian_cards c ON c.item_id=i.id JOIN obsidian_notes n ON n.id=c.note_id WHERE n.vault_id=$1",
    [vault.id],
  );
  return new Map(rows.map((r) => [JSON.parse(r.fields).front ?? JSON.parse(r.fields).text, r]));
};

beforeEach(() => {
  root = mkdtempSync(join(tmpdir(), "qv-sync-vault-"));
  vault = { ...newObsidianVaultConfig(root), name: "Test vault" };
});

describe("syncObsidianVault", () => {
  it("brings notes in, and a second sync changes nothing", async () => {
    put(
      "School/Bio.md",
      "---\ntags: [quorvale]\n---\n# Cells\nWhat is a cell?\n?\nThe unit of life.\n\nA {{c1::nucleus}} holds DNA.",
    );
    put("Loose.md", "No tag here.\nQ\n?\nA");
    const first = await syncObsidianVault(vault);
    expect(first).toMatchObject({
      scanned: 2,
      createdSources: 1,
      createdCards: 3,
      removedCards: 0,
      errors: 0,
    });
    const rows = await notes();
    expect(rows.map((r) => [r.relative_path, r.status, r.source_id !== null])).toEqual([
      ["Loose.md", "active", false],
      ["School/Bio.md", "active", true],
    ]);
    const folders = await dbSelect<{ title: string; state: string }>(
      "SELECT title, state FROM topics WHERE source_id IS NULL AND json_extract(locator,'$.kind')='obsidian-folder' ORDER BY title",
    );
    expect(folders).toEqual([
      { title: "School", state: "suspended" },
      { title: "Test vault", state: "suspended" },
    ]);
    const source = await dbSelect<{ path: string }>(
      "SELECT path FROM sources WHERE type='obsidian'",
    );
    const before = { cards: await activeCards(), source };
    // Nothing changed on disk: nothing is read or written again.
    expect(await syncObsidianVault(vault)).toMatchObject({
      parsedCards: 3,
      importableTopics: 1,
      createdSources: 0,
      updatedSources: 0,
      createdCards: 0,
      updatedCards: 0,
    });
    // A save without changes is read again and matched card for card; its
    // article file stays, since its document did not change.
    utimesSync(join(root, "School/Bio.md"), new Date(), new Date(Date.now() + 5000));
    const third = await syncObsidianVault(vault);
    expect(third).toMatchObject({
      createdSources: 0,
      updatedSources: 1,
      createdCards: 0,
      updatedCards: 2,
      removedCards: 0,
    });
    expect({
      cards: await activeCards(),
      source: await dbSelect("SELECT path FROM sources WHERE type='obsidian'"),
    }).toEqual(before);
  });

  it("keeps other cards' items when a card is inserted, and makes a new item for edited text", async () => {
    put("n.md", "# One\nFirst\n?\nOne\n# Two\nSecond\n?\nTwo\n\nThird\n?\nThree");
    await syncObsidianVault(vault);
    const old = await itemsByFront();
    put(
      "n.md",
      "# One\nFirst\n?\nOne\n\nNew\n?\nZero\n# Two\nSecond\n?\nTwo\n\nThird\n?\nThree, edited",
    );
    const result = await syncObsidianVault(vault);
    expect(result).toMatchObject({ createdCards: 2, updatedCards: 2, removedCards: 1 });
    const now = await itemsByFront();
    expect(now.get("First")?.id).toBe(old.get("First")?.id);
    expect(now.get("Second")).toEqual(old.get("Second"));
    expect(now.get("Third")?.queue_status).toBe("suspended");
    expect((await activeCards()).map((c) => JSON.parse(c.fields).back)).toEqual([
      "One",
      "Zero",
      "Two",
      "Three, edited",
    ]);
  });

  it("follows a rename by content, refuses a copy, and holds a swapped pair in eid mode", async () => {
    put("a.md", "Alpha\n?\nA");
    put("b.md", "Beta\n?\nB");
    await syncObsidianVault(vault);
    const items = await itemsByFront();
    renameSync(join(root, "a.md"), join(root, "renamed.md"));
    await syncObsidianVault(vault);
    expect((await itemsByFront()).get("Alpha")?.id).toBe(items.get("Alpha")?.id);
    expect((await notes()).map((n) => [n.relative_path, n.status])).toEqual([
      ["b.md", "active"],
      ["renamed.md", "active"],
    ]);
    // A copy next to its original: the original keeps its row, the copy gets its own.
    put("b copy.md", "Beta\n?\nB");
    await syncObsidianVault(vault);
    expect((await notes()).filter((n) => n.status === "active").length).toBe(3);
    expect(
      (await activeCards()).filter((c) => c.item_id === items.get("Beta")?.id).map((c) => c.path),
    ).toEqual(["b.md"]);

    const eidVault = { ...vault, identityMode: "eid" as const };
    vault = eidVault;
    await syncObsidianVault(vault);
    const eids = new Map((await notes()).map((n) => [n.relative_path, n.eid]));
    expect([...eids.values()].every((e) => e?.startsWith("qv-"))).toBe(true);
    renameSync(join(root, "b.md"), join(root, "tmp.md"));
    renameSync(join(root, "renamed.md"), join(root, "b.md"));
    renameSync(join(root, "tmp.md"), join(root, "renamed.md"));
    await syncObsidianVault(vault);
    const after = new Map((await notes()).map((n) => [n.relative_path, n.eid]));
    expect(after.get("b.md")).toBe(eids.get("renamed.md"));
    expect(after.get("renamed.md")).toBe(eids.get("b.md"));
    expect((await itemsByFront()).get("Alpha")?.id).toBe(items.get("Alpha")?.id);
  });

  it("retires notes that leave the scope, marks a failed scan offline, and counts bad notes", async () => {
    put("keep.md", "K\n?\nk");
    put("Archive/old.md", "O\n?\no");
    await syncObsidianVault(vault);
    vault = { ...vault, excludedFolders: ["archive"] };
    put("bad.md", "");
    writeFileSync(join(root, "bad.md"), Buffer.from([0xff, 0xfe, 0x41]));
    const result = await syncObsidianVault(vault);
    expect(result).toMatchObject({ removedCards: 1, errors: 1 });
    expect((await notes()).map((n) => [n.relative_path, n.status])).toEqual([
      ["Archive/old.md", "orphaned"],
      ["keep.md", "active"],
    ]);
    expect((await itemsByFront()).get("O")?.queue_status).toBe("suspended");
    rmSync(root, { recursive: true });
    await expect(syncObsidianVault(vault)).rejects.toThrow(/vault root/);
    expect((await notes()).map((n) => n.status)).toEqual(["orphaned", "offline"]);
  });
  it("retires a deleted note and takes its row back when it returns, with nothing else changed", async () => {
    put("a.md", "A\n?\na");
    put("b.md", "B\n?\nb");
    await syncObsidianVault(vault);
    await syncObsidianVault(vault);
    // A note that cannot be read was not seen: its row keeps its times.
    const synced = () =>
      dbSelect<{ relative_path: string; last_synced: number }>(
        "SELECT relative_path, last_synced FROM obsidian_notes WHERE vault_id=$1 ORDER BY relative_path",
        [vault.id],
      );
    const [a0, b0] = await synced();
    writeFileSync(join(root, "b.md"), Buffer.from([0xff, 0xfe, 0x41]));
    await new Promise((r) => setTimeout(r, 5));
    expect(await syncObsidianVault(vault)).toMatchObject({ errors: 1 });
    const [a1, b1] = await synced();
    expect(a1?.last_synced).toBeGreaterThan(a0?.last_synced ?? 0);
    expect(b1?.last_synced).toBe(b0?.last_synced);
    put("b.md", "B\n?\nb");
    rmSync(join(root, "a.md"));
    expect(await syncObsidianVault(vault)).toMatchObject({ removedCards: 1, createdCards: 0 });
    expect((await notes()).map((n) => [n.relative_path, n.status])).toEqual([
      ["a.md", "orphaned"],
      ["b.md", "active"],
    ]);
    const ids = () =>
      dbSelect<{ id: string }>("SELECT id FROM obsidian_notes WHERE vault_id=$1 ORDER BY id", [
        vault.id,
      ]);
    const before = await ids();
    put("a.md", "A\n?\na");
    await syncObsidianVault(vault);
    expect(await ids()).toEqual(before);
    expect((await notes()).map((n) => n.status)).toEqual(["active", "active"]);
  });

  it("syncs a watched edit from the reported note alone, and scans when the report may miss one", async () => {
    const watchedSince = Date.now() - 1000;
    put("a.md", "A\n?\na0");
    put("b.md", "B\n?\nb0");
    await syncObsidianVault(vault);
    const backs = async () =>
      (await activeCards()).map((c) => `${c.path}:${JSON.parse(c.fields).back}`);
    // b changes unreported: a sync from the report reads a alone.
    put("a.md", "A\n?\na1");
    put("b.md", "B\n?\nb1");
    const edit = await syncObsidianVault(vault, { changes: { paths: ["a.md"], watchedSince } });
    expect(edit).toMatchObject({ scanned: 2, createdCards: 1, removedCards: 1, errors: 0 });
    expect(await backs()).toEqual(["a.md:a1", "b.md:b0"]);
    expect((await notes()).map((n) => n.status)).toEqual(["active", "active"]);
    // Only the note read was seen.
    const [a, b] = await dbSelect<{ last_seen: number }>(
      "SELECT last_seen FROM obsidian_notes WHERE vault_id=$1 ORDER BY relative_path",
      [vault.id],
    );
    expect(a?.last_seen).toBeGreaterThan(b?.last_seen ?? 0);

    // A note the last listing lacks or cannot read now, or a watcher newer
    // than that listing: the vault is scanned, so b's change arrives too.
    const cases: Array<[string, () => void, string[], number, string[]]> = [
      [
        "a new note",
        () => put("c.md", "C\n?\nc"),
        ["c.md"],
        watchedSince,
        ["a.md:a1", "b.md:b2", "c.md:c"],
      ],
      [
        "a deleted note",
        () => rmSync(join(root, "c.md")),
        ["c.md"],
        watchedSince,
        ["a.md:a1", "b.md:b3"],
      ],
      ["a new watcher", () => undefined, ["a.md"], Date.now() + 60_000, ["a.md:a1", "b.md:b4"]],
    ];
    for (const [i, [what, change, paths, since, after]] of cases.entries()) {
      change();
      put("b.md", `B\n?\nb${i + 2}`);
      await syncObsidianVault(vault, { changes: { paths, watchedSince: since } });
      expect(await backs(), what).toEqual(after);
    }
    expect((await notes()).map((n) => [n.relative_path, n.status])).toEqual([
      ["a.md", "active"],
      ["b.md", "active"],
      ["c.md", "orphaned"],
    ]);
  });

  it("brings back what the program deleted from a note that did not change", async () => {
    put("n.md", "---\ntags: [quorvale]\n---\nQ1\n?\nA1\n\nQ2\n?\nA2");
    await syncObsidianVault(vault);
    const first = await itemsByFront();
    await deleteItems([first.get("Q1")?.id as string]);
    expect(await syncObsidianVault(vault)).toMatchObject({ createdCards: 1, updatedCards: 1 });
    const again = await itemsByFront();
    expect(again.get("Q1")?.id).not.toBe(first.get("Q1")?.id);
    expect(again.get("Q2")?.id).toBe(first.get("Q2")?.id);
    // Nothing damaged now: the next sync leaves the note alone.
    expect(await syncObsidianVault(vault)).toMatchObject({ createdCards: 0, updatedCards: 0 });

    const sourceId = (await notes())[0]?.source_id as string;
    await deleteSource(sourceId);
    expect(await syncObsidianVault(vault)).toMatchObject({ createdSources: 1, createdCards: 2 });
    const root = await dbSelect<{ id: string }>(
      "SELECT t.id FROM topics t JOIN obsidian_notes n ON n.topic_id = t.id AND n.source_id = t.source_id WHERE n.vault_id = $1",
      [vault.id],
    );
    expect(root.length).toBe(1);
    await deleteTopic(root[0]?.id as string);
    expect(await syncObsidianVault(vault)).toMatchObject({ createdSources: 1 });
    expect(
      await dbSelect(
        "SELECT s.id FROM sources s JOIN obsidian_notes n ON n.source_id = s.id WHERE n.vault_id = $1",
        [vault.id],
      ),
    ).toHaveLength(1);
  });

  it("brings back a card deleted from an unchanged note at the scan after a watched edit", async () => {
    const watchedSince = Date.now() - 1000;
    put("a.md", "A\n?\na0");
    put("n.md", "Q1\n?\nA1");
    await syncObsidianVault(vault);
    const deleted = (await itemsByFront()).get("Q1")?.id as string;
    await deleteItems([deleted]);
    put("a.md", "A\n?\na1");
    const backs = async () =>
      (await activeCards()).map((c) => `${c.path}:${JSON.parse(c.fields).back}`);
    // The watched sync reads a alone; the scan after it finds n damaged.
    await syncObsidianVault(vault, { changes: { paths: ["a.md"], watchedSince } });
    expect(await backs()).toEqual(["a.md:a1"]);
    expect(await syncObsidianVault(vault)).toMatchObject({ createdCards: 1, errors: 0 });
    expect(await backs()).toEqual(["a.md:a1", "n.md:A1"]);
    expect((await itemsByFront()).get("Q1")?.id).not.toBe(deleted);
  });

  it("reads again at a watched edit the notes the last sync left unsure, though the report leaves them out", async () => {
    const watchedSince = Date.now() - 1000;
    put("a.md", "A\n?\na0");
    put("c.md", "C\n?\nc0");
    writeFileSync(join(root, "bad.md"), Buffer.from([0xff, 0xfe, 0x41]));
    expect(await syncObsidianVault(vault)).toMatchObject({ errors: 1 });
    put("bad.md", "B\n?\nb0");
    // The note that failed is read with the reported one.
    put("a.md", "A\n?\na1");
    expect(
      await syncObsidianVault(vault, { changes: { paths: ["a.md"], watchedSince } }),
    ).toMatchObject({ scanned: 3, errors: 0, createdCards: 2, updatedCards: 0 });
    // A note synced from a report has no known time: the next edit reads it again.
    put("c.md", "C\n?\nc1");
    expect(
      await syncObsidianVault(vault, { changes: { paths: ["c.md"], watchedSince } }),
    ).toMatchObject({ scanned: 3, errors: 0, createdCards: 1, updatedCards: 1 });
    expect((await activeCards()).map((c) => `${c.path}:${JSON.parse(c.fields).back}`)).toEqual([
      "a.md:a1",
      "bad.md:b0",
      "c.md:c1",
    ]);
  });

  it("runs one sync of a vault at a time: two at once make each note once", async () => {
    vault = { ...vault, identityMode: "eid", mode: "all" };
    for (let i = 0; i < 1000; i++) put(`f${i % 10}/n${i}.md`, `Note ${i}\n?\nAnswer ${i}`);
    const [manual, watched] = await Promise.all([
      syncObsidianVault(vault),
      syncObsidianVault(vault),
    ]);
    expect([manual.createdSources, watched.createdSources]).toEqual([1000, 0]);
    const counts = await dbSelect<{ notes: number; sources: number; items: number }>(
      "WITH s AS (SELECT id FROM sources WHERE json_extract(meta,'$.vaultId') = $1) SELECT (SELECT COUNT(*) FROM obsidian_notes WHERE vault_id = $1) AS notes, (SELECT COUNT(*) FROM s) AS sources, (SELECT COUNT(*) FROM items WHERE source_id IN (SELECT id FROM s)) AS items",
      [vault.id],
    );
    expect(counts).toEqual([{ notes: 1000, sources: 1000, items: 1000 }]);
  }, 180_000);

  it("skips a note whose identity line cannot be written, and reads one the host closed with ----", async () => {
    vault = { ...vault, identityMode: "eid" };
    put("locked.md", "L\n?\nl");
    put("dashes.md", "---\ntitle: t\n----\nD\n?\nd");
    put("ok.md", "K\n?\nk");
    const locked = join(root, "locked.md");
    try {
      execFileSync("chattr", ["+i", locked]);
    } catch {
      return; // a file system without the immutable flag
    }
    try {
      const result = await syncObsidianVault(vault);
      expect(result).toMatchObject({ errors: 1, createdCards: 2 });
    } finally {
      execFileSync("chattr", ["-i", locked]);
    }
    expect((await notes()).map((n) => n.relative_path)).toEqual(["dashes.md", "ok.md"]);
    const eid = (await notes())[0]?.eid;
    expect(readFileSync(join(root, "dashes.md"), "utf8")).toBe(
      `---\neid: ${eid}\ntitle: t\n----\nD\n?\nd`,
    );
    // The page reads the line the host wrote: the next sync asks for none.
    utimesSync(join(root, "dashes.md"), new Date(), new Date(Date.now() + 5000));
    await syncObsidianVault(vault);
    expect((await notes()).map((n) => n.eid)[0]).toBe(eid);
    expect(readFileSync(join(root, "dashes.md"), "utf8").match(/eid:/g)).toHaveLength(1);
    expect((await notes()).map((n) => n.relative_path)).toEqual([
      "dashes.md",
      "locked.md",
      "ok.md",
    ]);
  });
});
