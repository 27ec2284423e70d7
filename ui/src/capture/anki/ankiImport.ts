// Anki package import: the host stages the package and places its media;
// the page reads the staged database through the SQL facility, shows a
// preview and writes one suspended container topic with a folder per deck
// and a card per Anki card, batch by batch. A failed import removes what it
// wrote (one atomic delete, as its undo does) and its media folder.

import { syncMediaMirror } from "../../media/mediaMirror";
import { failureText, invoke } from "../../platform";
import { undoStack } from "../../shell/undoStack";
import { runAtomicBatch } from "../../storage/atomicBatch";
import { deleteTopic } from "../../storage/cascadeDelete";
import {
  analyzeCollection,
  type DatabaseFile,
  dbExecute,
  dbSelect,
  openDatabaseFile,
} from "../../storage/connection";
import { placeholderList } from "../../storage/repositories/common";
import { insertItemsStatements, type NewItem } from "../../storage/repositories/items";
import { getOrCreateTag, tagAssignmentStatements } from "../../storage/repositories/tags";
import { insertTopic } from "../../storage/repositories/topics";
import { runSerialized } from "../../storage/serializer";
import { serializeCardFields } from "../editor/cardFields";
import { planDeckFolders } from "./ankiDeckFolders";
import {
  type AnkiNoteType,
  deckDisplayName,
  deckNamesFromJson,
  deckNamesFromRows,
  type NoteTypeMap,
  noteTypesFromModels,
  noteTypesFromTables,
} from "./ankiNoteTypes";
import { ankiSchedule } from "./ankiSchedule";
import { ankiCardFields } from "./ankiTemplates";

export interface StagedAnkiPackage {
  dbRelPath: string;
  mediaCount: number;
}

export interface AnkiDeckPreview {
  notes: number;
  cards: number;
  decks: string[];
}

export interface AnkiImportOptions {
  dbRelPath: string;
  containerTitle: string;
  keepScheduling: boolean;
  tagWithDeck: boolean;
  extraTags: string[];
  /** null = the default deck. */
  deckId: string | null;
  onProgress?: (notesDone: number, notesTotal: number) => void;
}

export interface AnkiImportResult {
  notes: number;
  mediaFiles: number;
  containerId: string;
}

/** A failed import; `kept` when what it wrote could not be removed (its undo entry then stays). */
export class AnkiImportError extends Error {
  constructor(
    message: string,
    readonly kept: boolean,
  ) {
    super(message);
    this.name = "AnkiImportError";
  }
}

const NOTE_BATCH = 1000;
// Cards are written 5,000 notes at a time. Card ids are random, so each
// write touches pages all over the id, full-text and tag indexes; past some
// 20,000 cards a 1,000-note write dirties nearly as many pages as a 5,000-note
// one, and the larger write needs a fifth of the commits.
const WRITE_NOTES = 5000;
const ANALYZE_AFTER_NOTES = 5000;
const EXISTING_MEDIA = "refusing existing media destination:";
const MAX_MEDIA_FOLDER_TRIES = 1000;

export async function stageAnkiPackage(srcPath: string): Promise<StagedAnkiPackage> {
  const staged = await invoke<{ db_rel_path: string; media_count: number }>("stage_apkg", {
    srcPath,
  });
  return { dbRelPath: staged.db_rel_path, mediaCount: staged.media_count };
}

export async function discardAnkiStaging(): Promise<void> {
  await invoke("discard_apkg_staging");
}

async function withStagedDb<T>(
  dbRelPath: string,
  work: (db: DatabaseFile) => Promise<T>,
): Promise<T> {
  const db = await openDatabaseFile(`sqlite:${dbRelPath}`);
  try {
    return await work(db);
  } finally {
    await db.close();
  }
}

const countOf = async (db: DatabaseFile, table: string) =>
  Number((await db.select<{ n: number }>(`SELECT count(*) AS n FROM ${table}`))[0]?.n ?? 0);

/** Deck id -> raw name: `col.decks`, else the newer `decks` table; unreadable data gives none. */
async function readDeckNames(db: DatabaseFile, decksJson: unknown): Promise<Map<string, string>> {
  const fromJson = deckNamesFromJson(decksJson);
  if (fromJson.size > 0) return fromJson;
  try {
    return deckNamesFromRows(await db.select("SELECT id, name FROM decks"));
  } catch {
    return new Map();
  }
}

async function readNoteTypes(db: DatabaseFile, modelsJson: unknown): Promise<NoteTypeMap> {
  const fromJson = noteTypesFromModels(modelsJson);
  if (fromJson.size > 0) return fromJson;
  try {
    return noteTypesFromTables({
      notetypes: await db.select("SELECT id, name, config FROM notetypes"),
      fields: await db.select("SELECT ntid, ord, name FROM fields"),
      templates: await db.select("SELECT ntid, ord, config FROM templates"),
    });
  } catch {
    return new Map();
  }
}

export async function previewAnkiDeck(dbRelPath: string): Promise<AnkiDeckPreview> {
  return withStagedDb(dbRelPath, async (db) => {
    const notes = await countOf(db, "notes");
    const cards = await countOf(db, "cards");
    let decksJson: unknown = null;
    try {
      decksJson = (await db.select<{ decks: unknown }>("SELECT decks FROM col LIMIT 1"))[0]?.decks;
    } catch {
      decksJson = null;
    }
    const names = await readDeckNames(db, decksJson);
    return { notes, cards, decks: [...names.values()].map(deckDisplayName) };
  });
}

interface AnkiNote {
  id: number;
  mid: unknown;
  flds: unknown;
  tags: unknown;
}

interface AnkiCard {
  nid: number;
  ord: unknown;
  did: unknown;
  queue: unknown;
  type: unknown;
  due: unknown;
  ivl: unknown;
  reps: unknown;
  lapses: unknown;
}

const unknownType = (mid: unknown): AnkiNoteType => ({
  name: `model ${String(mid)}`,
  type: 0,
  fields: [],
  templates: [],
});

/** Which of a note's cards become cards here (null: one card without an Anki card). */
function cardsToCreate(type: AnkiNoteType, cards: readonly AnkiCard[]): Array<AnkiCard | null> {
  let chosen: AnkiCard[];
  if (type.type !== 1 && type.templates.length > 1) {
    chosen = cards.filter((c) => Number(c.ord) < type.templates.length);
  } else {
    chosen = cards.slice(0, 1);
  }
  if (chosen.length === 0) return [cards[0] ?? null];
  return chosen;
}

/** Cards converted and not yet written, with their ids grouped by tag set. */
interface PendingWrite {
  notes: number;
  rows: NewItem[];
  groups: Map<string, { tags: string[]; ids: string[] }>;
}

const newPendingWrite = (): PendingWrite => ({ notes: 0, rows: [], groups: new Map() });

interface CardContext {
  keepScheduling: boolean;
  tagWithDeck: boolean;
  extraTags: string[];
  deckId: string | null;
  crt: number;
  now: number;
  mediaDir: string;
  containerId: string;
  noteTypes: NoteTypeMap;
  deckNames: Map<string, string>;
  folderOfDeck: (did: unknown) => string;
}

function addNotes(
  pending: PendingWrite,
  notes: readonly AnkiNote[],
  cards: readonly AnkiCard[],
  ctx: CardContext,
): void {
  const cardsOf = new Map<number, AnkiCard[]>();
  for (const c of cards) {
    const list = cardsOf.get(c.nid);
    if (list) list.push(c);
    else cardsOf.set(c.nid, [c]);
  }
  for (const note of notes) {
    const type = ctx.noteTypes.get(String(note.mid)) ?? unknownType(note.mid);
    const values = String(note.flds ?? "").split("\u001f");
    const noteTags = String(note.tags ?? "")
      .split(/[ \t\n\r]+/)
      .map((t) => t.split("::").join("/"));
    for (const card of cardsToCreate(type, cardsOf.get(note.id) ?? [])) {
      const fields = ankiCardFields(type, values, card ? Number(card.ord) || 0 : 0, ctx.mediaDir);
      const schedule = ankiSchedule(ctx.keepScheduling ? card : null, ctx.crt, ctx.now);
      const id = crypto.randomUUID();
      pending.rows.push({
        id,
        source_id: null,
        parent_id: card ? ctx.folderOfDeck(card.did) : ctx.containerId,
        deck_id: ctx.deckId,
        fields: serializeCardFields(fields),
        locator: null,
        ...schedule,
        queue_status: card?.queue === -1 ? "suspended" : "normal",
      });
      const deckTag =
        ctx.tagWithDeck && card ? deckDisplayName(ctx.deckNames.get(String(card.did)) ?? "") : "";
      const tags = cleanTags([...noteTags, ...ctx.extraTags, deckTag]);
      const key = tags.join("\u0000");
      const group = pending.groups.get(key);
      if (group) group.ids.push(id);
      else pending.groups.set(key, { tags, ids: [id] });
    }
  }
  pending.notes += notes.length;
}

/**
 * The pending cards and their tags go in one atomic batch: a kill or a
 * failure leaves the batch whole or absent.
 */
async function writePending(
  pending: PendingWrite,
  tagIdsByName: ReturnType<typeof tagIdCache>,
): Promise<void> {
  const { statements } = await insertItemsStatements(pending.rows);
  for (const group of pending.groups.values()) {
    const tagIds: string[] = [];
    for (const name of group.tags) tagIds.push(await tagIdsByName.of(name));
    statements.push(...tagAssignmentStatements("item", group.ids, tagIds));
  }
  await runSerialized(() => runAtomicBatch(statements, { requireAtomic: true }));
}

function cleanTags(names: Iterable<string>): string[] {
  const set = new Set<string>();
  for (const n of names) {
    const t = n.trim();
    if (t !== "") set.add(t);
  }
  return [...set].sort();
}

/** Tag ids by name, each tag looked up or created once per import. */
function tagIdCache() {
  const ids = new Map<string, string>();
  return {
    async of(name: string): Promise<string> {
      const key = name.toLowerCase();
      const known = ids.get(key);
      if (known) return known;
      const id = (await getOrCreateTag(name)).id;
      ids.set(key, id);
      return id;
    },
  };
}

/** What the import has written so far, for removal when it fails. */
interface Written {
  mediaDir: string | null;
  containerId: string | null;
  newTagIds: Set<string>;
}

async function commitMedia(
  secs: number,
  written: Written,
): Promise<{ dir: string; placed: number }> {
  for (let k = 1; k <= MAX_MEDIA_FOLDER_TRIES; k++) {
    const dir = k === 1 ? `anki/${secs}` : `anki/${secs}-${k}`;
    written.mediaDir = dir;
    try {
      const placed = await invoke<number>("commit_apkg_media", { destSubdir: dir });
      return { dir, placed };
    } catch (error) {
      written.mediaDir = null;
      if (!failureText(error).startsWith(EXISTING_MEDIA)) {
        written.mediaDir = dir; // a partly filled folder of ours
        throw error;
      }
    }
  }
  throw new Error(`${EXISTING_MEDIA} anki/${secs}`);
}

/** Removes what a failed import wrote; false when that failed. */
async function removeWritten(written: Written): Promise<boolean> {
  let removed = true;
  try {
    if (written.containerId) await deleteTopic(written.containerId);
    if (written.newTagIds.size > 0) {
      const ids = [...written.newTagIds];
      await dbExecute(
        `DELETE FROM tags WHERE id IN (${placeholderList(ids.length)}) AND NOT EXISTS (SELECT 1 FROM object_tags WHERE tag_id = tags.id)`,
        ids,
      );
    }
  } catch (error) {
    console.warn("[storage] could not remove the failed Anki import", error);
    removed = false;
  }
  try {
    await invoke("discard_apkg_staging", written.mediaDir ? { mediaSubdir: written.mediaDir } : {});
  } catch (error) {
    console.warn("[media] could not remove the failed Anki import's media", error);
  }
  return removed;
}

function pushUndo(title: string, containerId: string): void {
  undoStack.push({
    label: `Import “${title}”`,
    undo: () => deleteTopic(containerId),
  });
}

export async function importAnkiDeck(options: AnkiImportOptions): Promise<AnkiImportResult> {
  const now = Date.now();
  const title = options.containerTitle.trim() || "Anki import";
  const written: Written = { mediaDir: null, containerId: null, newTagIds: new Set() };
  const knownTags = new Set(
    (await dbSelect<{ id: string }>("SELECT id FROM tags")).map((r) => r.id),
  );
  let result: AnkiImportResult;
  try {
    result = await runImport(options, title, now, written);
  } catch (error) {
    const message = failureText(error);
    for (const row of await dbSelect<{ id: string }>("SELECT id FROM tags").catch(() => [])) {
      if (!knownTags.has(row.id)) written.newTagIds.add(row.id);
    }
    const removed = await removeWritten(written);
    if (removed)
      throw new AnkiImportError(
        `Import failed: ${message} — pick the .apkg again to retry.`,
        false,
      );
    if (written.containerId) pushUndo(title, written.containerId);
    throw new AnkiImportError(
      `Import failed: ${message} — pick the .apkg again to retry. Cards imported before the failure were kept.`,
      true,
    );
  }
  pushUndo(title, result.containerId);
  try {
    await discardAnkiStaging();
  } catch {
    // The next stage wipes it anyway.
  }
  if (result.notes > ANALYZE_AFTER_NOTES) await analyzeCollection();
  return result;
}

async function runImport(
  options: AnkiImportOptions,
  title: string,
  now: number,
  written: Written,
): Promise<AnkiImportResult> {
  const secs = Math.floor(now / 1000);
  const media = await commitMedia(secs, written);
  // The backup mirror copies the package's media (one durable copy per file,
  // seconds for thousands) while the cards go in; the import ends when both
  // have, so a failed import removes the folder only after the mirror read it.
  const mirrored = media.placed > 0 ? syncMediaMirror() : Promise.resolve();
  try {
    return await writeCards(options, title, now, written, media);
  } finally {
    await mirrored;
  }
}

async function writeCards(
  options: AnkiImportOptions,
  title: string,
  now: number,
  written: Written,
  media: { dir: string; placed: number },
): Promise<AnkiImportResult> {
  return withStagedDb(options.dbRelPath, async (db) => {
    const col = (
      await db.select<{ crt: unknown; models: unknown; decks: unknown }>(
        "SELECT crt, models, decks FROM col LIMIT 1",
      )
    )[0];
    if (!col) throw new Error("staged Anki DB has no col row — not a valid deck export");
    const crt = Number(col.crt) || 0;
    const noteTypes = await readNoteTypes(db, col.models);
    const deckNames = await readDeckNames(db, col.decks);
    const total = await countOf(db, "notes");

    const container = await insertTopic({ title, state: "suspended" });
    written.containerId = container.id;

    const usedDecks = await db.select<{ did: unknown }>(
      "SELECT DISTINCT did FROM cards WHERE did != 1",
    );
    const folderNames = usedDecks
      .map((r) => deckNames.get(String(r.did)) ?? "")
      .filter((name) => name.trim() !== "");
    const plan = planDeckFolders(folderNames);
    const folderIds: string[] = [];
    for (const f of plan.folders) {
      const parent = f.parent < 0 ? container.id : folderIds[f.parent];
      const row = await insertTopic({
        parent_id: parent,
        title: f.title,
        sort_order: f.sortOrder,
        state: "suspended",
      });
      folderIds.push(row.id);
    }
    const folderOfDeck = (did: unknown): string => {
      const index = plan.byDeck.get(deckNames.get(String(did)) ?? "");
      return index === undefined ? container.id : (folderIds[index] ?? container.id);
    };

    const tagIdsByName = tagIdCache();
    const ctx: CardContext = {
      keepScheduling: options.keepScheduling,
      tagWithDeck: options.tagWithDeck,
      extraTags: options.extraTags,
      deckId: options.deckId,
      crt,
      now,
      mediaDir: media.dir,
      containerId: container.id,
      noteTypes,
      deckNames,
      folderOfDeck,
    };
    let pending = newPendingWrite();
    let done = 0;
    const write = async () => {
      await writePending(pending, tagIdsByName);
      done += pending.notes;
      pending = newPendingWrite();
      options.onProgress?.(done, total);
    };
    // The first batch has no lower bound: no number sent could lie below every int64 id.
    let lastId: number | null = null;
    for (;;) {
      const notes: AnkiNote[] = await db.select<AnkiNote>(
        lastId === null
          ? "SELECT id, mid, flds, tags FROM notes ORDER BY id LIMIT $1"
          : "SELECT id, mid, flds, tags FROM notes WHERE id > $2 ORDER BY id LIMIT $1",
        lastId === null ? [NOTE_BATCH] : [NOTE_BATCH, lastId],
      );
      const last = notes[notes.length - 1];
      if (!last) break;
      lastId = last.id;
      const ids = notes.map((n) => n.id);
      const cards = await db.select<AnkiCard>(
        `SELECT nid, ord, did, queue, type, due, ivl, reps, lapses FROM cards WHERE nid IN (${placeholderList(ids.length)}) ORDER BY nid, ord`,
        ids,
      );
      addNotes(pending, notes, cards, ctx);
      if (pending.notes >= WRITE_NOTES) await write();
    }
    if (pending.notes > 0) await write();
    return { notes: done, mediaFiles: media.placed, containerId: container.id };
  });
}
