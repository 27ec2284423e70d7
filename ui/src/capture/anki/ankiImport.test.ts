// Anki packages through the real host: staged by stage_apkg, previewed and
// imported into the collection, undone as a whole; a newer collection with
// only the new tables; two imports in one second get two media folders; a
// failure in the third batch leaves every table as it was and no media.

import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { undoStack } from "../../shell/undoStack";
import { dbExecute, dbSelect } from "../../storage/connection";
import { useHarness } from "../../test/harness";
import {
  cardInsert,
  legacyTables,
  noteInsert,
  type PackageSpec,
  writePackage,
} from "./ankiFixtures";
import {
  AnkiImportError,
  type AnkiImportOptions,
  discardAnkiStaging,
  importAnkiDeck,
  previewAnkiDeck,
  stageAnkiPackage,
} from "./ankiImport";

const harness = useHarness();
const mediaDir = () => join(harness.appDataDir, "media");
const staging = () => join(harness.appDataDir, "apkg-staging");

beforeEach(async () => {
  for (const table of ["object_tags", "tags", "items", "topics"])
    await dbExecute(`DELETE FROM ${table}`);
});
afterEach(() => {
  vi.restoreAllMocks();
});

const NOW = 1_700_000_000_000;
const SECS = NOW / 1000;

const models = {
  "10": {
    name: "Basic (3 cards)",
    type: 0,
    flds: [
      { name: "Back", ord: 1 },
      { name: "Front", ord: 0 },
    ],
    tmpls: [
      { qfmt: "{{Front}}", afmt: "{{FrontSide}}<hr id=answer>{{Back}}" },
      { qfmt: "{{Back}}", afmt: "{{Front}}" },
      { qfmt: "{{Front}} & {{Back}}?", afmt: "{{Front}} & {{Back}}?<br>yes" },
    ],
  },
  "20": {
    name: "Cloze",
    type: 1,
    flds: [
      { name: "Text", ord: 0 },
      { name: "Extra", ord: 1 },
    ],
    tmpls: [{ qfmt: "{{cloze:Text}}", afmt: "{{cloze:Text}}<br>{{Extra}}" }],
  },
};
const decks = {
  "1": { id: 1, name: "Default" },
  "2": { id: 2, name: "Lang::Spanish" },
  "3": { id: 3, name: "Lang::French" },
};

function legacyPackage(): PackageSpec {
  return {
    format: "legacy",
    sql: [
      ...legacyTables(models, decks),
      noteInsert({ id: 101, mid: 10, fields: ["hola", "hello"], tags: " verb  Lang::es " }),
      cardInsert({
        nid: 101,
        did: 2,
        ord: 0,
        type: 2,
        queue: 2,
        due: 100,
        ivl: 20,
        reps: 4,
        lapses: 1,
      }),
      cardInsert({ nid: 101, did: 2, ord: 2, type: 1, queue: 1, reps: 2 }),
      noteInsert({
        id: 102,
        mid: 20,
        fields: ['{{c1::Paris::city}} <img src="pic.png">[sound:s.mp3]', "capital"],
      }),
      cardInsert({ nid: 102, did: 3, ord: 0, queue: -1 }),
      noteInsert({ id: 103, mid: 20, fields: ["no marker here", "x"] }),
      cardInsert({ nid: 103, did: 1, ord: 0 }),
      noteInsert({ id: 104, mid: 99, fields: ["<b>q</b>", "a"] }),
    ],
    media: [
      { name: "pic.png", text: "PNG", zstd: false },
      { name: "s.mp3", text: "ID3" },
    ],
  };
}

const options = (dbRelPath: string, extra: Partial<AnkiImportOptions> = {}): AnkiImportOptions => ({
  dbRelPath,
  containerTitle: "  Spanish deck  ",
  keepScheduling: true,
  tagWithDeck: true,
  extraTags: ["imported"],
  deckId: null,
  ...extra,
});

interface ItemLine {
  id: string;
  parent_id: string;
  fields: string;
  state: string;
  due: number;
  stability: number;
  reps: number;
  lapses: number;
  last_review: number | null;
  queue_status: string;
}

const tagsOf = async (id: string) =>
  (
    await dbSelect<{ name: string }>(
      "SELECT t.name FROM tags t JOIN object_tags o ON o.tag_id = t.id WHERE o.object_id = $1 ORDER BY t.name",
      [id],
    )
  ).map((r) => r.name);

describe("a legacy package", () => {
  it("stages, previews, imports and undoes as a whole", async () => {
    vi.spyOn(Date, "now").mockReturnValue(NOW);
    const staged = await stageAnkiPackage(writePackage(legacyPackage()));
    expect(staged).toEqual({ dbRelPath: "apkg-staging/collection.anki2", mediaCount: 2 });
    expect(await previewAnkiDeck(staged.dbRelPath)).toEqual({
      notes: 4,
      cards: 4,
      decks: ["Default", "Lang/Spanish", "Lang/French"],
    });

    const progress: Array<[number, number]> = [];
    const result = await importAnkiDeck(
      options(staged.dbRelPath, { onProgress: (d, t) => progress.push([d, t]) }),
    );
    expect(result.notes).toBe(4);
    expect(result.mediaFiles).toBe(2);
    expect(progress).toEqual([[4, 4]]);
    expect(existsSync(staging())).toBe(false);
    const dir = `anki/${SECS}`;
    expect(readFileSync(join(mediaDir(), dir, "pic.png"), "utf8")).toBe("PNG");

    const topics = await dbSelect<{
      id: string;
      parent_id: string | null;
      title: string;
      state: string;
      sort_order: number;
    }>("SELECT id, parent_id, title, state, sort_order FROM topics ORDER BY title");
    const byTitle = new Map(topics.map((t) => [t.title, t]));
    const container = byTitle.get("Spanish deck");
    expect(container).toMatchObject({
      id: result.containerId,
      parent_id: null,
      state: "suspended",
    });
    expect(topics.map((t) => [t.title, t.state, t.sort_order])).toEqual([
      ["French", "suspended", 0],
      ["Lang", "suspended", 0],
      ["Spanish", "suspended", 1],
      ["Spanish deck", "suspended", 0],
    ]);
    expect(byTitle.get("Lang")?.parent_id).toBe(result.containerId);
    expect(byTitle.get("French")?.parent_id).toBe(byTitle.get("Lang")?.id);

    const items = await dbSelect<ItemLine>("SELECT * FROM items ORDER BY fields");
    const fieldsOf = (i: ItemLine) => JSON.parse(i.fields) as Record<string, unknown>;
    expect(items).toHaveLength(5);
    const byFront = new Map(items.map((i) => [String(fieldsOf(i).front ?? fieldsOf(i).kind), i]));

    // The three-template note gives its ord 0 and ord 2 cards, in the Spanish folder.
    const review = byFront.get("hola");
    expect(review).toMatchObject({
      parent_id: byTitle.get("Spanish")?.id,
      state: "review",
      due: (1_600_000_000 + 100 * 86_400) * 1000,
      stability: 20,
      reps: 4,
      lapses: 1,
      queue_status: "normal",
    });
    expect(review?.last_review).toBe((1_600_000_000 + 100 * 86_400) * 1000 - 20 * 86_400_000);
    expect(byFront.get("hola & hello?")).toMatchObject({ state: "learning", due: NOW, reps: 2 });
    expect(await tagsOf(review?.id ?? "")).toEqual(["Lang/Spanish", "Lang/es", "imported", "verb"]);

    const cloze = byFront.get("cloze");
    expect(fieldsOf(cloze as ItemLine)).toEqual({
      kind: "cloze",
      text: `{{c1::Paris}}\n![](media:${dir}/pic.png)`,
      audioFront: `${dir}/s.mp3`,
      why: "capital",
    });
    expect(cloze).toMatchObject({
      parent_id: byTitle.get("French")?.id,
      queue_status: "suspended",
      state: "new",
    });
    // Deck 1 gets no folder; a note without cards lands in the container.
    expect(byFront.get("no marker here")?.parent_id).toBe(result.containerId);
    expect(byFront.get("**q**")).toMatchObject({
      parent_id: result.containerId,
      state: "new",
      due: NOW,
    });
    expect(await tagsOf(byFront.get("**q**")?.id ?? "")).toEqual(["imported"]);

    expect(undoStack.peekLabel()).toBe("Import “Spanish deck”");
    await undoStack.undo();
    expect(await dbSelect("SELECT id FROM topics")).toEqual([]);
    expect(await dbSelect("SELECT id FROM items")).toEqual([]);
  });

  it("keeps no schedule when asked and tags no deck", async () => {
    const staged = await stageAnkiPackage(writePackage(legacyPackage()));
    await importAnkiDeck(
      options(staged.dbRelPath, { keepScheduling: false, tagWithDeck: false, extraTags: [] }),
    );
    const items = await dbSelect<ItemLine>("SELECT * FROM items");
    expect(new Set(items.map((i) => i.state))).toEqual(new Set(["new"]));
    const hola = items.find((i) => i.fields.includes('"hola"'));
    expect(await tagsOf(hola?.id ?? "")).toEqual(["Lang/es", "verb"]);
  });
});

// Protocol-buffers bytes as an SQL blob literal.
const blob = (bytes: number[]) =>
  `X'${bytes.map((b) => b.toString(16).padStart(2, "0")).join("")}'`;
const pbString = (field: number, text: string) => {
  const bytes = [...new TextEncoder().encode(text)];
  return [(field << 3) | 2, bytes.length, ...bytes];
};

it("imports a collection that has only the newer tables", async () => {
  const spec: PackageSpec = {
    format: "modern",
    method: "zstd",
    sql: [
      "CREATE TABLE col (id INTEGER PRIMARY KEY, crt INTEGER, models TEXT, decks TEXT)",
      "INSERT INTO col VALUES (1, 1600000000, '', '')",
      "CREATE TABLE notes (id INTEGER PRIMARY KEY, mid INTEGER, flds TEXT, tags TEXT)",
      "CREATE TABLE cards (id INTEGER PRIMARY KEY, nid INTEGER, did INTEGER, ord INTEGER, type INTEGER, queue INTEGER, due INTEGER, ivl INTEGER, reps INTEGER, lapses INTEGER)",
      "CREATE TABLE notetypes (id INTEGER PRIMARY KEY, name TEXT, config BLOB)",
      "CREATE TABLE fields (ntid INTEGER, ord INTEGER, name TEXT)",
      "CREATE TABLE templates (ntid INTEGER, ord INTEGER, config BLOB)",
      "CREATE TABLE decks (id INTEGER PRIMARY KEY, name TEXT)",
      `INSERT INTO notetypes VALUES (7, 'Two-way', ${blob([0x08, 0x00])}), (8, 'Cloze', ${blob([0x08, 0x01])})`,
      "INSERT INTO fields VALUES (7, 1, 'Back'), (7, 0, 'Front'), (8, 0, 'Text')",
      `INSERT INTO templates VALUES (7, 0, ${blob([...pbString(1, "{{Front}}"), ...pbString(2, "{{Back}}")])}), (7, 1, ${blob([...pbString(1, "{{Back}}"), ...pbString(2, "{{Front}}")])})`,
      "INSERT INTO decks VALUES (1, 'Default'), (5, 'Top' || char(31) || 'Sub')",
      noteInsert({ id: 1, mid: 7, fields: ["sol", "sun"] }),
      cardInsert({ nid: 1, did: 5, ord: 0 }),
      cardInsert({ nid: 1, did: 5, ord: 1 }),
      noteInsert({ id: 2, mid: 8, fields: ["The {{c1::sun}} shines"] }),
      cardInsert({ nid: 2, did: 5, ord: 0 }),
    ],
    media: [{ name: "z.png", text: "zstd picture", zstd: true }],
  };
  const staged = await stageAnkiPackage(writePackage(spec));
  expect(staged).toEqual({ dbRelPath: "apkg-staging/collection.anki21", mediaCount: 1 });
  expect(await previewAnkiDeck(staged.dbRelPath)).toEqual({
    notes: 2,
    cards: 3,
    decks: ["Default", "Top/Sub"],
  });
  const result = await importAnkiDeck(options(staged.dbRelPath, { containerTitle: "" }));
  expect(result.mediaFiles).toBe(1);
  const fields = (
    await dbSelect<{ fields: string }>("SELECT fields FROM items ORDER BY fields")
  ).map((r) => JSON.parse(r.fields));
  expect(fields).toEqual([
    { front: "sol", back: "sun" },
    { front: "sun", back: "sol" },
    { kind: "cloze", text: "The {{c1::sun}} shines" },
  ]);
  const titles = (await dbSelect<{ title: string }>("SELECT title FROM topics ORDER BY title")).map(
    (r) => r.title,
  );
  expect(titles).toEqual(["Anki import", "Sub", "Top"]);
  const folder = readdirSync(join(mediaDir(), "anki")).find((d) =>
    existsSync(join(mediaDir(), "anki", d, "z.png")),
  );
  expect(readFileSync(join(mediaDir(), "anki", folder ?? "", "z.png"), "utf8")).toBe(
    "zstd picture",
  );
});

it("gives two imports in one second two media folders", async () => {
  const now = NOW + 7_000;
  vi.spyOn(Date, "now").mockReturnValue(now);
  const imported: string[] = [];
  for (let i = 0; i < 2; i++) {
    const staged = await stageAnkiPackage(writePackage(legacyPackage()));
    const result = await importAnkiDeck(options(staged.dbRelPath));
    expect(result.mediaFiles).toBe(2);
    const cloze = await dbSelect<{ fields: string }>(
      "SELECT i.fields FROM items i WHERE i.fields LIKE '%cloze%' AND i.parent_id IN (SELECT id FROM topics WHERE parent_id IN (SELECT id FROM topics WHERE parent_id = $1))",
      [result.containerId],
    );
    imported.push(String(JSON.parse(cloze[0]?.fields ?? "{}").audioFront));
  }
  const secs = now / 1000;
  expect(imported).toEqual([`anki/${secs}/s.mp3`, `anki/${secs}-2/s.mp3`]);
  expect(readFileSync(join(mediaDir(), `anki/${secs}-2/pic.png`), "utf8")).toBe("PNG");
});

// Every ordinary table of the collection as the sqlite3 tool reads it.
function collectionSnapshot(): string {
  const db = join(harness.appDataDir, "collection.db");
  const run = (sql: string) =>
    execFileSync("sqlite3", ["-batch", db], { input: sql, encoding: "utf8" });
  const tables = run(
    "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name;",
  )
    .split("\n")
    .filter((t) => t !== "" && !/_(data|idx|docsize|config|content)$/.test(t));
  return tables.map((t) => `${t}:\n${run(`SELECT * FROM "${t}" ORDER BY 1;`)}`).join("\n");
}

it("removes everything a failed import wrote, media included", async () => {
  const now = NOW + 60_000;
  const clock = vi.spyOn(Date, "now").mockReturnValue(now - 5_000);
  const spec: PackageSpec = {
    format: "legacy",
    sql: [
      ...legacyTables(models, decks),
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) INSERT INTO notes SELECT i, 10, 'q' || i || char(31) || 'a' || i, 'bulk t' || (i % 7) FROM n",
      "INSERT INTO cards SELECT id, id, 2, 0, 2, 2, 10, 3, 1, 0 FROM notes",
    ],
    media: [{ name: "m.png", text: "PNG" }],
  };
  // A first import warms up what the collection creates on first use.
  const warm = await stageAnkiPackage(writePackage(legacyPackage()));
  await importAnkiDeck(options(warm.dbRelPath));
  await undoStack.undo();

  clock.mockReturnValue(now);
  const before = collectionSnapshot();
  const staged = await stageAnkiPackage(writePackage(spec));
  const failure = await importAnkiDeck(
    options(staged.dbRelPath, {
      onProgress: (done) => {
        if (done > 10_000) throw new Error("forced failure in the third batch");
      },
    }),
  ).catch((e: unknown) => e);
  expect(failure).toBeInstanceOf(AnkiImportError);
  expect((failure as AnkiImportError).message).toBe(
    "Import failed: forced failure in the third batch — pick the .apkg again to retry.",
  );
  expect((failure as AnkiImportError).kept).toBe(false);
  expect(collectionSnapshot()).toBe(before);
  expect(existsSync(join(mediaDir(), `anki/${now / 1000}`))).toBe(false);
  expect(existsSync(staging())).toBe(false);
  await discardAnkiStaging();
});
