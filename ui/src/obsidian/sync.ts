// The sync of one vault: every note in scope gets a row; topic notes become
// "obsidian" sources with a root topic under folder topics; every card
// written in a note becomes an item linked through a card row; notes and
// cards that disappeared are retired and their items suspended, never
// deleted. Notes are written in atomic batches of several whole notes (their
// article files first), so a sync cut anywhere leaves a consistent
// collection and the next sync carries on as if uncut. A sync started by the
// watcher reads only the notes it reported when it can trust the report.

import { withEagerMirrorHeldBack } from "../media/mediaMirror";
import { readArticleFile, startArticleSave } from "../media/mediaStore";
import { wrapArticleHtml } from "../reading/html/articleHtml";
import { sanitizeArticleHtml } from "../reading/html/sanitize";
import { obsidianRootLocator } from "../reading/locators/rootLocator";
import { runAtomicBatch } from "../storage/atomicBatch";
import { dbExecute, dbSelect } from "../storage/connection";
import { locatorIndexStatements } from "../storage/locatorIndex";
import {
  type BuiltStatement,
  getOrCreateTag,
  itemInsertStatements,
  newId,
  type SourceRow,
  sourceInsertStatement,
  type TopicRow,
  topicInsertStatements,
} from "../storage/repositories";
import { runSerialized } from "../storage/serializer";
import { initialNewCardDue } from "../study/scheduling/newItemDefaults";
import { matchCardsToExisting } from "./cardMatch";
import {
  computeNoteHashes,
  extractObsidianCards,
  hideCardsInTopicText,
  type ObsidianCardCandidate,
} from "./cards";
import { cardExtractOptions, type ObsidianVaultConfig } from "./config";
import { eventLoopTurns } from "./eventLoopTurns";
import { insertEid, readVaultNote, scanVault, type VaultNoteEntry } from "./host";
import { NoteBatch, type NoteWrites, noWrites, type TagLinks } from "./noteBatch";
import { renderObsidianNoteHtml } from "./noteHtml";
import {
  jsonList,
  loadVaultCardRows,
  loadVaultNoteRows,
  type ObsidianCardRow,
  type ObsidianNoteRow,
} from "./noteRows";
import { noteTitleFromPath, type ParsedObsidianNote, parseObsidianNote } from "./noteText";
import {
  addNoteFigures,
  figuresOf,
  folderSuggestions,
  isTopicNote,
  type NoteFigures,
  notesInScope,
  type ObsidianScanPreview,
  startPreview,
} from "./scope";

export interface ObsidianSyncResult extends ObsidianScanPreview {
  createdSources: number;
  updatedSources: number;
  createdCards: number;
  updatedCards: number;
  removedCards: number;
  ambiguousCards: number;
}

interface ReadNote {
  relativePath: string;
  text: string;
  note: ParsedObsidianNote;
  cards: ObsidianCardCandidate[];
  memo: NoteMemo;
}

/** What the sync knows of the vault's rows, kept current as batches land. */
class VaultRows {
  readonly byId = new Map<string, ObsidianNoteRow>();
  readonly cardsByNote = new Map<string, ObsidianCardRow[]>();
  readonly claimed = new Set<string>();
  // Stored rows by identity, path and content hash, newest first. Entries
  // are checked against the row's current values when used, since a sync
  // moves rows aside; rows the sync makes are claimed and never looked up.
  private readonly byEid = new Map<string, ObsidianNoteRow[]>();
  private readonly byPath = new Map<string, ObsidianNoteRow[]>();
  private readonly byHash = new Map<string, ObsidianNoteRow[]>();

  // Card rows are loaded per note when few notes are synced (one edit reads
  // only its note's cards), and all at once for a large sync.
  private allCards = false;
  private readonly cardsLoaded = new Set<string>();

  constructor(notes: ObsidianNoteRow[]) {
    const add = (map: Map<string, ObsidianNoteRow[]>, key: string | null, row: ObsidianNoteRow) => {
      if (key === null) return;
      const list = map.get(key) ?? [];
      list.push(row);
      map.set(key, list);
    };
    for (const row of [...notes].sort((a, b) => b.modified - a.modified)) {
      this.byId.set(row.id, row);
      add(this.byEid, row.eid, row);
      add(this.byPath, row.relative_path, row);
      add(this.byHash, row.content_hash, row);
    }
  }

  private addCards(cards: readonly ObsidianCardRow[]) {
    for (const card of cards) {
      const list = this.cardsByNote.get(card.note_id) ?? [];
      list.push(card);
      this.cardsByNote.set(card.note_id, list);
    }
  }

  async loadAllCards(vaultId: string): Promise<void> {
    if (this.allCards) return;
    this.cardsByNote.clear();
    this.addCards(await loadVaultCardRows(vaultId));
    this.allCards = true;
  }

  /** Makes sure the card rows of these notes are at hand. */
  async loadCards(noteIds: readonly string[]): Promise<void> {
    if (this.allCards) return;
    const missing = noteIds.filter((id) => !this.cardsLoaded.has(id));
    if (missing.length === 0) return;
    for (const id of missing) this.cardsLoaded.add(id);
    this.addCards(
      await dbSelect<ObsidianCardRow>(
        "SELECT * FROM obsidian_cards WHERE note_id IN (SELECT value FROM json_each($1)) ORDER BY ordinal, created",
        [jsonList(missing)],
      ),
    );
  }

  private free(
    map: Map<string, ObsidianNoteRow[]>,
    key: string,
    still: (row: ObsidianNoteRow) => boolean,
  ) {
    return (map.get(key) ?? []).filter((row) => !this.claimed.has(row.id) && still(row));
  }

  withEid(eid: string) {
    return this.free(this.byEid, eid, (r) => r.eid === eid);
  }
  atPath(path: string) {
    return this.free(this.byPath, path, (r) => r.relative_path === path);
  }
  withHash(hash: string) {
    return this.free(this.byHash, hash, (r) => r.content_hash === hash);
  }

  /**
   * Marks rows as taken by this sync (every unchanged note of a watched
   * edit: a loop of its own, as the sync's awaiting body runs loops slowly).
   */
  claim(ids: readonly string[]): void {
    for (const id of ids) this.claimed.add(id);
  }

  /** Whether a row other than `id` holds the path now, claimed or not. */
  pathHeldByOther(path: string, id: string): boolean {
    return (this.byPath.get(path) ?? []).some((r) => r.id !== id && r.relative_path === path);
  }
}

/**
 * The stored row of a note: by identity, else by path, else (no identity) a
 * single row with the same content whose path left the scan. A row is
 * claimed once per sync. Of rows sharing an identity, the one at the note's
 * path wins, and a row whose path still holds a note with the same identity
 * (the original of a copy) is not taken.
 */
export function findObsidianNote(
  rows: VaultRows,
  relativePath: string,
  eid: string | null,
  contentHash: string,
  scanEids: ReadonlyMap<string, string | null>,
): { row: ObsidianNoteRow | null; byIdentityOrPath: boolean } {
  if (eid) {
    const same = rows.withEid(eid);
    const here = same.find((r) => r.relative_path === relativePath);
    if (here) return { row: here, byIdentityOrPath: true };
    const moved = same.find(
      (r) => !scanEids.has(r.relative_path) || scanEids.get(r.relative_path) !== eid,
    );
    if (moved) return { row: moved, byIdentityOrPath: true };
  }
  const atPath = rows.atPath(relativePath).find((r) => !eid || !r.eid || r.eid === eid);
  if (atPath) return { row: atPath, byIdentityOrPath: true };
  if (!eid) {
    const sameContent = rows
      .withHash(contentHash)
      .filter((r) => !scanEids.has(r.relative_path))
      .slice(0, 3);
    if (sameContent.length === 1) return { row: sameContent[0] ?? null, byIdentityOrPath: false };
  }
  return { row: null, byIdentityOrPath: false };
}

function folderLocator(vault: ObsidianVaultConfig, relativePath: string): string {
  return JSON.stringify({
    kind: "obsidian-folder",
    vaultId: vault.id,
    vaultName: vault.name,
    relativePath,
  });
}

function cardLocator(
  vault: ObsidianVaultConfig,
  relativePath: string,
  card: ObsidianCardCandidate,
): string {
  return JSON.stringify({
    kind: "obsidian-card",
    vaultId: vault.id,
    vaultName: vault.name,
    relativePath,
    ...(card.heading ? { heading: card.heading.title } : {}),
    lineStart: card.lineStart,
    lineEnd: card.lineEnd,
  });
}

function cardFields(card: ObsidianCardCandidate): string {
  return card.kind === "cloze"
    ? JSON.stringify({ kind: "cloze", text: card.clozeText ?? card.front })
    : JSON.stringify({ front: card.front, back: card.back ?? "" });
}

function topicUpdate(
  topic: TopicRow,
  want: { title: string; locator: string; parent_id: string | null },
  now: number,
) {
  if (
    topic.title === want.title &&
    topic.locator === want.locator &&
    topic.parent_id === want.parent_id
  )
    return [];
  topic.title = want.title;
  topic.locator = want.locator;
  topic.parent_id = want.parent_id;
  return [
    {
      sql: "UPDATE topics SET title=$2, locator=$3, parent_id=$4, modified=$5 WHERE id=$1",
      params: [topic.id, want.title, want.locator, want.parent_id, now],
    },
    ...locatorIndexStatements(topic),
  ];
}

/**
 * Folder topics of one sync, found by their locator once and kept current.
 * They are looked up at the first topic note, so a sync of card-only notes
 * never reads them.
 */
class FolderTopics {
  private byPath = new Map<string, TopicRow>();
  private loaded = false;

  private async load(vault: ObsidianVaultConfig): Promise<void> {
    if (this.loaded) return;
    const rows = await dbSelect<TopicRow>(
      "SELECT * FROM topics WHERE source_id IS NULL AND json_valid(locator) AND json_extract(locator,'$.kind') = 'obsidian-folder' AND json_extract(locator,'$.vaultId') = $1 ORDER BY created",
      [vault.id],
    );
    for (const row of rows) {
      const path = JSON.parse(row.locator ?? "{}").relativePath;
      if (typeof path === "string" && !this.byPath.has(path)) this.byPath.set(path, row);
    }
    this.loaded = true;
  }

  /** The deepest folder topic of a note, with the statements that make or fix the chain. */
  async ensure(
    vault: ObsidianVaultConfig,
    relativePath: string,
    now: number,
  ): Promise<{ topicId: string; statements: BuiltStatement[]; commit: () => void }> {
    await this.load(vault);
    const segments = relativePath.split("/").slice(0, -1);
    const statements: BuiltStatement[] = [];
    const made: Array<[string, TopicRow]> = [];
    let parent: string | null = null;
    for (let depth = 0; depth <= segments.length; depth++) {
      const path = segments.slice(0, depth).join("/");
      const title = depth === 0 ? vault.name || "Obsidian vault" : (segments[depth - 1] as string);
      const want = { title, locator: folderLocator(vault, path), parent_id: parent };
      const found = this.byPath.get(path) ?? made.find(([p]) => p === path)?.[1];
      if (found) {
        statements.push(...topicUpdate(found, want, now));
        parent = found.id;
        continue;
      }
      const inserted = await topicInsertStatements([{ ...want, state: "suspended" }]);
      const row = inserted.rows[0] as TopicRow;
      statements.push(...inserted.statements);
      made.push([path, row]);
      parent = row.id;
    }
    return {
      topicId: parent as string,
      statements,
      commit: () => {
        for (const [path, row] of made) this.byPath.set(path, row);
      },
    };
  }
}

/** What one sync looks up once: tag ids by name and the new-card due time. */
export class SyncSession {
  private readonly tags = new Map<string, string>();
  private due: number | null = null;

  async tagIds(names: readonly string[]): Promise<string[]> {
    const ids: string[] = [];
    for (const name of names) {
      let id = this.tags.get(name);
      if (!id) {
        id = (await getOrCreateTag(name)).id;
        this.tags.set(name, id);
      }
      ids.push(id);
    }
    return ids;
  }

  async newCardDue(): Promise<number> {
    this.due ??= await initialNewCardDue(Date.now());
    return this.due;
  }
}

interface SourcePlan {
  sourceId: string;
  rootTopicId: string;
  created: boolean;
  statements: BuiltStatement[];
  /** The new article file's write, which must end before the statements run. */
  written: Promise<unknown>;
}

/**
 * The note's source and root topic. The article file is written before the
 * batch and only when its document changed: an unchanged note keeps its file.
 * The write runs while the caller goes on; the batch waits for it.
 */
export async function upsertObsidianSource(
  vault: ObsidianVaultConfig,
  row: ObsidianNoteRow,
  title: string,
  html: string,
  parentTopicId: string,
  now: number,
): Promise<SourcePlan> {
  const document = sanitizeArticleHtml(wrapArticleHtml(html, title));
  const meta = JSON.stringify({
    vaultId: vault.id,
    vaultName: vault.name,
    relativePath: row.relative_path,
    contentHash: row.content_hash,
  });
  const locator = obsidianRootLocator({
    vaultId: vault.id,
    vaultName: vault.name,
    relativePath: row.relative_path,
    contentHash: row.content_hash,
  });
  const source = row.source_id
    ? ((await dbSelect<SourceRow>("SELECT * FROM sources WHERE id = $1", [row.source_id]))[0] ??
      null)
    : null;
  let path = source?.path ?? null;
  if (path) {
    const old = await readArticleFile(path).catch(() => null);
    if (old !== document) path = null;
  }
  let written: Promise<unknown> = Promise.resolve();
  if (path === null) {
    const save = startArticleSave(document);
    save.written.catch(() => undefined); // reported when the batch waits for it
    path = save.path;
    written = save.written;
  }
  if (!source) {
    const made = sourceInsertStatement({ type: "obsidian", title, path, meta });
    const root = await topicInsertStatements([
      { source_id: made.row.id, parent_id: parentTopicId, title, locator },
    ]);
    return {
      sourceId: made.row.id,
      rootTopicId: (root.rows[0] as TopicRow).id,
      created: true,
      statements: [made.statement, ...root.statements],
      written,
    };
  }
  const statements: BuiltStatement[] = [
    {
      sql: "UPDATE sources SET title=$2, meta=$3, path=$4, modified=$5 WHERE id=$1",
      params: [source.id, title, meta, path, now],
    },
  ];
  const root = (
    await dbSelect<TopicRow>(
      "SELECT * FROM topics WHERE source_id = $1 AND is_root = 1 ORDER BY sort_order, created LIMIT 1",
      [source.id],
    )
  )[0];
  if (root) {
    statements.push(...topicUpdate(root, { title, locator, parent_id: parentTopicId }, now));
    return { sourceId: source.id, rootTopicId: root.id, created: false, statements, written };
  }
  const made = await topicInsertStatements([
    { source_id: source.id, parent_id: parentTopicId, title, locator },
  ]);
  statements.push(...made.statements);
  return {
    sourceId: source.id,
    rootTopicId: (made.rows[0] as TopicRow).id,
    created: false,
    statements,
    written,
  };
}

interface CardPlan {
  /** Its statements, new items, card rows and tag links. */
  writes: NoteWrites;
  created: number;
  updated: number;
  removed: number;
  ambiguous: number;
}

/** The card writes of one note (the steps of its card sync, as one batch's part). */
export async function syncNoteCards(
  vault: ObsidianVaultConfig,
  note: ObsidianNoteRow,
  existing: readonly ObsidianCardRow[],
  parentTopicId: string | null,
  candidates: readonly ObsidianCardCandidate[],
  tags: readonly string[],
  now: number,
  session: SyncSession = new SyncSession(),
): Promise<CardPlan> {
  const pool = existing.filter((row) => row.status === "active");
  const decisions = matchCardsToExisting(pool, candidates);
  const itemIds = existing.map((r) => r.item_id).filter((id): id is string => !!id);
  const liveItems = new Set(
    itemIds.length
      ? (
          await dbSelect<{ id: string }>(
            "SELECT id FROM items WHERE id IN (SELECT value FROM json_each($1))",
            [jsonList(itemIds)],
          )
        ).map((r) => r.id)
      : [],
  );
  const byId = new Map(existing.map((r) => [r.id, r]));
  const plan: CardPlan = {
    writes: noWrites(),
    created: 0,
    updated: 0,
    removed: 0,
    ambiguous: 0,
  };
  const reused = new Set<string>();
  const newItems: Array<{ index: number; fields: string; locator: string }> = [];
  const itemFor: Array<string | null> = candidates.map(() => null);
  decisions.forEach((decision, index) => {
    const card = candidates[index] as ObsidianCardCandidate;
    const fields = cardFields(card);
    const locator = cardLocator(vault, note.relative_path, card);
    if (decision.action === "reuse" && decision.existingId) {
      reused.add(decision.existingId);
      const item = byId.get(decision.existingId)?.item_id ?? null;
      if (item && liveItems.has(item)) {
        plan.writes.statements.push({
          sql: "UPDATE items SET fields=$2, locator=$3, modified=$4 WHERE id=$1",
          params: [item, fields, locator, now],
        });
        plan.updated++;
        itemFor[index] = item;
        return;
      }
    }
    if (decision.action === "ambiguous") {
      plan.ambiguous++;
      plan.writes.statements.push({
        sql: "UPDATE obsidian_cards SET status='ambiguous', modified=$2 WHERE id IN (SELECT value FROM json_each($1))",
        params: [jsonList(decision.existingIds ?? []), now],
      });
    }
    newItems.push({ index, fields, locator });
  });
  if (newItems.length > 0) {
    const due = await session.newCardDue();
    const inserted = await itemInsertStatements(
      newItems.map((n) => ({
        source_id: note.source_id,
        parent_id: parentTopicId,
        fields: n.fields,
        locator: n.locator,
        due,
      })),
    );
    plan.writes.items.push(...inserted.rows);
    inserted.rows.forEach((row, i) => {
      itemFor[(newItems[i] as { index: number }).index] = row.id;
    });
    const tagged = await session.tagIds(tags);
    if (tagged.length)
      plan.writes.tags.push({
        objectType: "item",
        objectIds: inserted.rows.map((r) => r.id),
        tagIds: tagged,
      });
    plan.created += inserted.rows.length;
  }
  const produced = new Set<string>();
  candidates.forEach((card, index) => {
    produced.add(card.localKey);
    const stored = existing.find((r) => r.local_key === card.localKey);
    const row: ObsidianCardRow = {
      id: stored?.id ?? newId(),
      note_id: note.id,
      item_id: itemFor[index] ?? null,
      kind: card.kind,
      local_key: card.localKey,
      content_hash: card.contentHash,
      fingerprint: card.fingerprint,
      front_hash: card.frontHash,
      back_hash: card.backHash,
      ordinal: card.ordinal,
      section_ordinal: card.sectionOrdinal,
      heading_slug: card.heading?.slug ?? null,
      heading_title: card.heading?.title ?? null,
      line_start: card.lineStart,
      line_end: card.lineEnd,
      status: "active",
      removed_at: null,
      created: stored?.created ?? now,
      modified: now,
    };
    plan.writes.cards.push(row);
  });
  // A note without card rows before (a new one) has none to retire.
  if (existing.length > 0)
    plan.writes.statements.push({
      sql: "UPDATE obsidian_cards SET status='removed', removed_at=$3, modified=$3 WHERE note_id=$1 AND status='active' AND local_key NOT IN (SELECT value FROM json_each($2))",
      params: [note.id, jsonList([...produced]), now],
    });
  const vanished = pool.filter((r) => !reused.has(r.id) && !produced.has(r.local_key));
  const suspend = vanished.map((r) => r.item_id).filter((id): id is string => !!id);
  if (suspend.length)
    plan.writes.statements.push({
      sql: "UPDATE items SET queue_status='suspended', modified=$2 WHERE id IN (SELECT value FROM json_each($1))",
      params: [jsonList(suspend), now],
    });
  plan.removed = vanished.length;
  return plan;
}

function emptyResult(preview: ObsidianScanPreview): ObsidianSyncResult {
  return {
    ...preview,
    errors: 0,
    createdSources: 0,
    updatedSources: 0,
    createdCards: 0,
    updatedCards: 0,
    removedCards: 0,
    ambiguousCards: 0,
  };
}

async function markOffline(vault: ObsidianVaultConfig): Promise<void> {
  try {
    await dbExecute(
      "UPDATE obsidian_notes SET status='offline', modified=$2 WHERE vault_id=$1 AND status='active'",
      [vault.id, Date.now()],
    );
  } catch {
    // The scan's failure is the one to report.
  }
}

/** Where a sync spends its time, in milliseconds, for the benchmarks. */
export interface SyncTimings {
  scan: number;
  read: number;
  parse: number;
  write: number;
}

/**
 * What the last sync of this session saw of each note: a note whose scan
 * entry (time, size) is unchanged, whose row is still active and whose
 * cards and source are intact is not read or written again, so one edit in a
 * large vault costs one note. A change of the vault's settings starts over.
 */
interface NoteMemo extends NoteFigures {
  modified: number;
  size: number;
  eid: string | null;
  /** Whether the note is a topic note under the settings of this memo. */
  topic: boolean;
}

interface VaultMemo {
  settings: string;
  notes: Map<string, NoteMemo>;
  rows: RowSnapshot | null;
  listing: VaultListing | null;
  /**
   * The listing's notes in scope that were not current when it was saved
   * (a failed read, an edit synced from the watcher's report): with the
   * snapshot holding, every other note of the listing is still current.
   */
  pending: Set<string> | null;
}

/**
 * The vault's notes as the last whole sync knew them, when their scan began
 * (Unix ms), and the folder suggestions of its paths.
 */
interface VaultListing {
  entries: VaultNoteEntry[];
  scannedAt: number;
  suggestions: string[];
}

/** A listing with the texts of the notes already read for it (a scan has no suggestions yet). */
type KnownNotes = Omit<VaultListing, "suggestions"> & {
  texts: Map<string, string>;
  suggestions: string[] | null;
};

/**
 * The listing without a scan, when the watcher has run since the listing's
 * scan began (so every change since was reported) and every changed note is
 * one the listing holds and reads now: an edit. Its entry takes an unknown
 * time and size, so the next scan reads it again. A new, moved or deleted
 * note (a path the listing lacks, or one that cannot be read) needs the scan.
 */
async function changedListing(
  vault: ObsidianVaultConfig,
  listing: VaultListing,
  changes: VaultChanges,
): Promise<KnownNotes | null> {
  if (changes.watchedSince > listing.scannedAt) return null;
  const changed = new Set(changes.paths);
  const held = listing.entries.filter((e) => changed.has(e.relativePath));
  if (held.length !== changed.size) return null;
  let read: string[];
  try {
    read = await Promise.all(held.map((e) => readVaultNote(vault.path, e.relativePath)));
  } catch {
    return null;
  }
  const texts = new Map(held.map((e, i) => [e.relativePath, read[i] as string]));
  return {
    entries: listing.entries.map((e) =>
      changed.has(e.relativePath) ? { ...e, modified: Number.NaN, size: Number.NaN } : e,
    ),
    scannedAt: listing.scannedAt,
    texts,
    // The same paths as the listing's, so the same folders.
    suggestions: listing.suggestions,
  };
}

const memos = new Map<string, VaultMemo>();

function memoOf(vault: ObsidianVaultConfig): VaultMemo {
  const { lastSyncedAt: _, paused: __, ...settings } = vault;
  const key = JSON.stringify(settings);
  let memo = memos.get(vault.id);
  if (!memo || memo.settings !== key) {
    memo = { settings: key, notes: new Map(), rows: null, listing: null, pending: null };
    memos.set(vault.id, memo);
  }
  return memo;
}

/**
 * The vault's active rows as the last sync of this session left them (path
 * to id and whether the row links a source and root topic), with a stamp of
 * the vault's rows. While the stamp holds, nothing outside the sync touched
 * them, and a sync looks up only the rows its changed notes can match
 * instead of loading every row.
 */
interface RowSnapshot {
  stamp: string;
  active: Map<string, { id: string; linked: boolean }>;
  /** The path of each row in `active`, by id. */
  pathOf: Map<string, string>;
}

/**
 * Counts per status, linked active rows and the newest change of the vault's
 * rows: any write to a row sets its `modified`, and a deleted source or root
 * topic clears a link, which the linked count shows.
 */
async function rowStamp(vaultId: string): Promise<string> {
  const [stamp] = await dbSelect<Record<string, number | null>>(
    "SELECT count(*) AS rows_, total(status = 'active') AS active, total(status = 'active' AND source_id IS NOT NULL AND topic_id IS NOT NULL) AS linked, max(modified) AS latest FROM obsidian_notes WHERE vault_id = $1",
    [vaultId],
  );
  return JSON.stringify(stamp ?? null);
}

/**
 * The snapshot after a sync: the rows it held in view replace their entries.
 * The snapshot before is changed in place (the sync took it from the memo,
 * so nothing else holds it), so the work follows the rows in view, not the
 * vault.
 */
function nextSnapshot(before: RowSnapshot | null, rows: VaultRows, stamp: string): RowSnapshot {
  const snapshot = before ?? { stamp, active: new Map(), pathOf: new Map() };
  snapshot.stamp = stamp;
  const { active, pathOf } = snapshot;
  for (const row of rows.byId.values()) {
    const path = pathOf.get(row.id);
    if (path === undefined) continue;
    pathOf.delete(row.id);
    if (active.get(path)?.id === row.id) active.delete(path);
  }
  for (const row of rows.byId.values()) {
    if (row.status !== "active") continue;
    const held = active.get(row.relative_path);
    if (held && held.id !== row.id) pathOf.delete(held.id);
    active.set(row.relative_path, { id: row.id, linked: !!(row.source_id && row.topic_id) });
    pathOf.set(row.id, row.relative_path);
  }
  return snapshot;
}

/**
 * The stored rows the changed notes can match (by identity, path or content)
 * and the active rows whose path left the scope: all a sync reads when the
 * snapshot holds.
 */
async function loadRowsFor(
  vaultId: string,
  notes: readonly ReadNote[],
  leaving: readonly string[],
): Promise<ObsidianNoteRow[]> {
  if (notes.length === 0 && leaving.length === 0) return [];
  const eids = notes.map((n) => n.note.eid).filter((e): e is string => !!e);
  const hashes = notes
    .filter((n) => !n.note.eid)
    .map((n) => computeNoteHashes(n.note.body, n.note.headings, n.note.tags).contentHash);
  // One lookup per kind, each by its own index (the "+" keeps the planner
  // off the vault's path index): as one OR over the vault's rows, this read
  // every row of the vault.
  return dbSelect<ObsidianNoteRow>(
    "SELECT * FROM obsidian_notes WHERE vault_id = $1 AND relative_path IN (SELECT value FROM json_each($2)) UNION SELECT * FROM obsidian_notes WHERE +vault_id = $1 AND eid IN (SELECT value FROM json_each($3)) UNION SELECT * FROM obsidian_notes WHERE +vault_id = $1 AND content_hash IN (SELECT value FROM json_each($4)) UNION SELECT * FROM obsidian_notes WHERE +vault_id = $1 AND id IN (SELECT value FROM json_each($5))",
    [
      vaultId,
      jsonList(notes.map((n) => n.relativePath)),
      jsonList(eids),
      jsonList(hashes),
      jsonList(leaving),
    ],
  );
}

/**
 * Notes whose cards lost their item in the program since their last sync:
 * the delete sets the card row "removed" after the note was synced (a sync
 * retires rows at the note's own sync time). Such a note is read and synced
 * again even when its file is unchanged, so a card it still holds comes
 * back. A deleted source or root topic clears the note row's link, which
 * sends the note through again as well.
 */
async function damagedNotes(vaultId: string): Promise<Set<string>> {
  const rows = await dbSelect<{ id: string }>(
    "SELECT DISTINCT c.note_id AS id FROM obsidian_cards c JOIN obsidian_notes n ON n.id = c.note_id LEFT JOIN items i ON i.id = c.item_id WHERE n.vault_id = $1 AND n.status = 'active' AND ((c.status = 'active' AND i.id IS NULL) OR (c.status = 'removed' AND c.removed_at > n.last_synced))",
    [vaultId],
  );
  return new Set(rows.map((r) => r.id));
}

/** Notes written by a sync beyond which its article files are mirrored in one pass. */
const MIRROR_EACH_UP_TO = 50;

// One sync per vault at a time, whoever asks ("Sync now", auto-sync, the
// watcher): a sync asked for while one runs starts when it ends, so the
// second sees the rows the first wrote and never makes them twice.
const vaultSyncs = new Map<string, Promise<unknown>>();

/**
 * What the vault's watcher reported since the sync before: the notes that
 * changed, and when the watcher was known to be running (Unix ms).
 */
export interface VaultChanges {
  paths: readonly string[];
  watchedSince: number;
}

export interface SyncOptions {
  timings?: SyncTimings;
  /** With these, a sync may read only the changed notes instead of scanning the vault. */
  changes?: VaultChanges;
}

export function syncObsidianVault(
  vault: ObsidianVaultConfig,
  options: SyncOptions = {},
): Promise<ObsidianSyncResult> {
  const before = vaultSyncs.get(vault.id) ?? Promise.resolve();
  const run = before.catch(() => undefined).then(() => syncVaultAlone(vault, options));
  vaultSyncs.set(vault.id, run);
  run.then(
    () => vaultSyncs.get(vault.id) === run && vaultSyncs.delete(vault.id),
    () => vaultSyncs.get(vault.id) === run && vaultSyncs.delete(vault.id),
  );
  return run;
}

/**
 * Reads notes a few ahead of their use, in the order given, so the host
 * reads several at once while the page parses the one before. Each note is
 * read once, when its turn comes near.
 */
function readAhead(root: string, paths: readonly string[], depth = 32) {
  const position = new Map(paths.map((p, i) => [p, i]));
  const started = new Map<string, Promise<string>>();
  let next = 0;
  return (path: string): Promise<string> => {
    const at = position.get(path) ?? -1;
    while (next < paths.length && next <= at + depth) {
      const ahead = paths[next++] as string;
      const read = readVaultNote(root, ahead);
      read.catch(() => undefined); // counted when its turn comes
      started.set(ahead, read);
    }
    const read = started.get(path) ?? readVaultNote(root, path);
    started.delete(path);
    return read;
  };
}

async function syncVaultAlone(
  vault: ObsidianVaultConfig,
  { timings, changes }: SyncOptions,
): Promise<ObsidianSyncResult> {
  const clock = timings ?? { scan: 0, read: 0, parse: 0, write: 0 };
  let mark = performance.now();
  const lap = (phase: keyof SyncTimings) => {
    const now = performance.now();
    clock[phase] += now - mark;
    mark = now;
  };
  const vaultMemo = memoOf(vault);
  const listing = vaultMemo.listing;
  // Set again only when this sync ends whole.
  vaultMemo.listing = null;
  const before = vaultMemo.rows;
  vaultMemo.rows = null;
  const pending = vaultMemo.pending;
  vaultMemo.pending = null;
  const scannedAt = Date.now();
  const edited = changes && listing ? await changedListing(vault, listing, changes) : null;
  let known: KnownNotes;
  try {
    known = edited ?? {
      entries: await scanVault(vault.path),
      scannedAt,
      texts: new Map(),
      suggestions: null,
    };
  } catch (error) {
    await markOffline(vault);
    throw error;
  }
  const all = known.entries;
  const { listed, entries } = notesInScope(vault, all);
  const suggestions = known.suggestions ?? folderSuggestions(listed);
  const result = emptyResult(startPreview(vault, listed, entries.length, suggestions));
  const options = cardExtractOptions(vault);
  const memo = vaultMemo.notes;
  const snapshot = before && before.stamp === (await rowStamp(vault.id)) ? before : null;
  // A sync from the watcher's report reads the reported notes whatever their
  // state, and trusts the others: damage to one of them waits for the next
  // scan (start-up, "Sync now", a new or deleted note, a restarted watcher),
  // which checks every note, since a watched sync leaves their rows' times.
  const damaged = edited ? new Set<string>() : await damagedNotes(vault.id);
  // Without a snapshot every row is loaded now; with one, only the rows the
  // changed notes need, once they are read.
  const allRows = snapshot ? null : new VaultRows(await loadVaultNoteRows(vault.id));
  const activeAt = snapshot?.active ?? nextSnapshot(null, allRows as VaultRows, "").active;
  lap("scan");
  const scanEids = new Map<string, string | null>();
  const notes: ReadNote[] = [];
  const unchanged: string[] = [];
  // From the watcher's report with the snapshot holding, the notes that are
  // not current are known without looking at every note's memo and row.
  const changedPaths = edited && snapshot && pending ? new Set(changes?.paths) : null;
  const current =
    changedPaths && pending
      ? entries.map((e) => !pending.has(e.relativePath) && !changedPaths.has(e.relativePath))
      : entries.map((e) => isCurrent(e, memo.get(e.relativePath), activeAt, damaged));
  const stale = entries.filter((_, i) => !current[i]);
  const readAheadNote = readAhead(
    vault.path,
    stale.filter((e) => !known.texts.has(e.relativePath)).map((e) => e.relativePath),
  );
  const readNote = (path: string) => {
    const text = known.texts.get(path);
    return text === undefined ? readAheadNote(path) : Promise.resolve(text);
  };
  // Active rows of notes that failed this time: they were not seen.
  const skipped: string[] = [];
  const skip = (path: string) => {
    result.errors++;
    const id = activeAt.get(path)?.id;
    if (id) skipped.push(id);
  };
  /**
   * Takes the unchanged notes from `from` on and answers where the next note
   * to read is. Kept apart from the loop below, which awaits: a watched edit
   * passes over every note of the vault here, and a loop that awaits ran
   * that pass several times slower.
   */
  const passUnchanged = (from: number): number => {
    let index = from;
    for (; index < entries.length; index++) {
      const entry = entries[index] as VaultNoteEntry;
      const seen = current[index] ? memo.get(entry.relativePath) : undefined;
      const row = seen && activeAt.get(entry.relativePath);
      if (!seen || !row) break;
      scanEids.set(entry.relativePath, seen.eid);
      addNoteFigures(vault, result, seen, seen.topic);
      unchanged.push(row.id);
    }
    return index;
  };
  const turns = eventLoopTurns();
  for (let index = passUnchanged(0); index < entries.length; index = passUnchanged(index + 1)) {
    if (turns.due()) await turns.take();
    const entry = entries[index] as VaultNoteEntry;
    scanEids.set(entry.relativePath, null);
    let text: string;
    try {
      text = await readNote(entry.relativePath);
    } catch {
      skip(entry.relativePath);
      continue;
    }
    let note = parseObsidianNote(text);
    if (vault.identityMode === "eid" && !note.eid) {
      // A note that cannot take its identity line (read-only, saved over
      // and over meanwhile) is skipped this time, not the whole vault.
      try {
        text = await insertEid(vault.path, entry.relativePath, `qv-${newId()}`);
      } catch (error) {
        console.warn("[obsidian] identity line not written:", entry.relativePath, error);
        skip(entry.relativePath);
        continue;
      }
      note = parseObsidianNote(text);
    }
    scanEids.set(entry.relativePath, note.eid);
    const cards = extractObsidianCards(text, options);
    const figures = figuresOf(entry.relativePath, note, cards.length);
    const topic = isTopicNote(vault, note.tags);
    addNoteFigures(vault, result, figures, topic);
    memo.delete(entry.relativePath);
    notes.push({
      relativePath: entry.relativePath,
      text,
      note,
      cards,
      memo: { ...figures, ...entry, eid: note.eid, topic },
    });
  }
  lap("read");
  const inScope = new Set(entries.map((e) => e.relativePath));
  const leaving = [...activeAt].filter(([path]) => !inScope.has(path)).map(([, e]) => e.id);
  const rows = allRows ?? new VaultRows(await loadRowsFor(vault.id, notes, leaving));
  rows.claim(unchanged);
  if (notes.length > 200) await rows.loadAllCards(vault.id);
  const folders = new FolderTopics();
  const session = new SyncSession();
  const batch = new NoteBatch();
  const writeNotes = async () => {
    for (const read of notes) {
      if (turns.due()) await turns.take();
      const remember = () => memo.set(read.relativePath, read.memo);
      await syncNote(
        vault,
        read,
        options,
        rows,
        folders,
        scanEids,
        result,
        clock,
        session,
        batch,
        remember,
      );
      if (batch.full()) await batch.send();
    }
    await batch.flush();
  };
  // Many new article files go to the backup mirror in one pass at the end,
  // instead of a settings read and a copy each while the batches are written.
  if (notes.length > MIRROR_EACH_UP_TO) await withEagerMirrorHeldBack(writeNotes);
  else await writeNotes();
  // A sync from the watcher's report did not look at the other notes: their
  // rows keep the times of the scan that last saw them.
  if (unchanged.length && !edited)
    await stampUnchanged(vault.id, snapshot, rows, unchanged, skipped);
  await retireNotes(rows, inScope, result);
  const settled = nextSnapshot(snapshot, rows, await rowStamp(vault.id));
  const none = new Set<string>();
  vaultMemo.pending = new Set(
    (changedPaths ? stale : entries)
      .filter((e) => !isCurrent(e, memo.get(e.relativePath), settled.active, none))
      .map((e) => e.relativePath),
  );
  vaultMemo.rows = settled;
  vaultMemo.listing = { entries: all, scannedAt: known.scannedAt, suggestions };
  lap("write");
  clock.write -= clock.parse; // parsing was timed inside the note loop
  return result;
}

/**
 * Whether a note needs no reading: its memo has its scan entry's time and
 * size, its row is active and intact, and a topic note's row links its
 * source and root topic.
 */
function isCurrent(
  entry: VaultNoteEntry,
  seen: NoteMemo | undefined,
  active: ReadonlyMap<string, { id: string; linked: boolean }>,
  damaged: ReadonlySet<string>,
): boolean {
  const row = active.get(entry.relativePath);
  return !!(
    seen &&
    row &&
    seen.modified === entry.modified &&
    seen.size === entry.size &&
    !damaged.has(row.id) &&
    (!seen.topic || row.linked)
  );
}

/**
 * Unchanged notes were seen: their rows take this sync's time. With a
 * snapshot, every active row is unchanged, in the sync's view (synced,
 * moved aside or leaving) or skipped, so the few others are named instead of
 * every unchanged one.
 */
async function stampUnchanged(
  vaultId: string,
  snapshot: RowSnapshot | null,
  rows: VaultRows,
  unchanged: readonly string[],
  skipped: readonly string[],
): Promise<void> {
  const now = Date.now();
  if (!snapshot) {
    await dbExecute(
      "UPDATE obsidian_notes SET last_seen=$2, last_synced=$2 WHERE id IN (SELECT value FROM json_each($1))",
      [jsonList(unchanged), now],
    );
    return;
  }
  const kept = new Set(unchanged);
  const others = [...rows.byId.keys(), ...skipped].filter((id) => !kept.has(id));
  await dbExecute(
    "UPDATE obsidian_notes SET last_seen=$3, last_synced=$3 WHERE vault_id=$1 AND status='active' AND id NOT IN (SELECT value FROM json_each($2))",
    [vaultId, jsonList(others), now],
  );
}

async function syncNote(
  vault: ObsidianVaultConfig,
  { relativePath, text, note, cards }: ReadNote,
  options: ReturnType<typeof cardExtractOptions>,
  rows: VaultRows,
  folders: FolderTopics,
  scanEids: ReadonlyMap<string, string | null>,
  result: ObsidianSyncResult,
  clock: SyncTimings,
  session: SyncSession,
  batch: NoteBatch,
  memo: () => void,
): Promise<void> {
  const now = Date.now();
  const parsing = performance.now();
  const hashes = computeNoteHashes(note.body, note.headings, note.tags);
  clock.parse += performance.now() - parsing;
  const found = findObsidianNote(rows, relativePath, note.eid, hashes.contentHash, scanEids);
  const stored = found.row;
  const row: ObsidianNoteRow = {
    id: stored?.id ?? newId(),
    vault_id: vault.id,
    vault_name: vault.name,
    relative_path: relativePath,
    identity_mode: vault.identityMode,
    eid: note.eid,
    source_id: stored?.source_id ?? null,
    topic_id: stored?.topic_id ?? null,
    content_hash: hashes.contentHash,
    heading_hash: hashes.headingHash,
    tag_hash: hashes.tagHash,
    title_hash: hashes.titleHash,
    tags: JSON.stringify([...new Set(note.tags)].sort()),
    status: "active",
    last_seen: now,
    last_synced: now,
    source_changed:
      stored && found.byIdentityOrPath && stored.content_hash !== hashes.contentHash
        ? 1
        : (stored?.source_changed ?? 0),
    created: stored?.created ?? now,
    modified: now,
  };
  // Another row holding this path (an orphan, or one of a swapped pair that
  // a later note claims) moves aside, so the path index never refuses. The
  // rows in view are all that can hold it: every row of the vault, or those
  // loaded by the paths of the notes read.
  const statements: BuiltStatement[] = rows.pathHeldByOther(relativePath, row.id)
    ? [
        {
          sql: "UPDATE obsidian_notes SET relative_path = relative_path || ' (moved ' || id || ')', modified=$4 WHERE vault_id=$1 AND relative_path=$2 AND id<>$3",
          params: [vault.id, relativePath, row.id, now],
        },
      ]
    : [];
  let commitFolders = () => {};
  let sourceCreated: boolean | null = null;
  let written: Promise<unknown> = Promise.resolve();
  if (isTopicNote(vault, note.tags)) {
    const folder = await folders.ensure(vault, relativePath, now);
    statements.push(...folder.statements);
    commitFolders = folder.commit;
    // Only a topic note's text is shown, so only its cards are hidden.
    const hiding = performance.now();
    const topicText =
      vault.hideFlashcardsInTopics === false ? text : hideCardsInTopicText(text, options);
    clock.parse += performance.now() - hiding;
    const source = await upsertObsidianSource(
      vault,
      row,
      noteTitleFromPath(relativePath),
      await renderObsidianNoteHtml(topicText),
      folder.topicId,
      now,
    );
    statements.push(...source.statements);
    row.source_id = source.sourceId;
    row.topic_id = source.rootTopicId;
    sourceCreated = source.created;
    written = source.written;
  }
  const topicTags: TagLinks[] =
    sourceCreated !== null && note.tags.length
      ? [
          {
            objectType: "topic",
            objectIds: [row.topic_id as string],
            tagIds: await session.tagIds(note.tags),
          },
        ]
      : [];
  await rows.loadCards([row.id]);
  const cardPlan = await syncNoteCards(
    vault,
    row,
    rows.cardsByNote.get(row.id) ?? [],
    row.topic_id,
    cards,
    note.tags,
    now,
    session,
  );
  const cardWrites = cardPlan.writes;
  // The writes join the sync's open batch; the in-memory view moves on at
  // once, since later notes of the same batch must see this one. A batch
  // that fails ends the whole sync, and this view with it.
  batch.add(
    {
      statements: [...statements, ...cardWrites.statements],
      items: cardWrites.items,
      notes: [row],
      cards: cardWrites.cards,
      tags: [...topicTags, ...cardWrites.tags],
    },
    memo,
    written,
  );
  for (const other of rows.atPath(relativePath))
    if (other.id !== row.id) other.relative_path = `${relativePath} (moved ${other.id})`;
  rows.byId.set(row.id, row);
  rows.claimed.add(row.id);
  commitFolders();
  const kept = (rows.cardsByNote.get(row.id) ?? []).filter(
    (c) => !cardWrites.cards.some((r) => r.local_key === c.local_key),
  );
  for (const c of kept) if (c.status === "active") c.status = "removed";
  rows.cardsByNote.set(row.id, [...kept, ...cardWrites.cards]);
  if (sourceCreated === true) result.createdSources++;
  else if (sourceCreated === false) result.updatedSources++;
  result.createdCards += cardPlan.created;
  result.updatedCards += cardPlan.updated;
  result.removedCards += cardPlan.removed;
  result.ambiguousCards += cardPlan.ambiguous;
}

/** Active rows whose path left the scope become orphaned with their cards, in one batch. */
async function retireNotes(
  rows: VaultRows,
  inScope: ReadonlySet<string>,
  result: ObsidianSyncResult,
): Promise<void> {
  const gone = [...rows.byId.values()].filter(
    (r) => r.status === "active" && !inScope.has(r.relative_path),
  );
  if (gone.length === 0) return;
  await rows.loadCards(gone.map((r) => r.id));
  const ids = jsonList(gone.map((r) => r.id));
  const cards = gone.flatMap((r) =>
    (rows.cardsByNote.get(r.id) ?? []).filter((c) => c.status === "active"),
  );
  const now = Date.now();
  await runSerialized(() =>
    runAtomicBatch(
      [
        {
          sql: "UPDATE items SET queue_status='suspended', modified=$2 WHERE id IN (SELECT item_id FROM obsidian_cards WHERE status='active' AND item_id IS NOT NULL AND note_id IN (SELECT value FROM json_each($1)))",
          params: [ids, now],
        },
        {
          sql: "UPDATE obsidian_cards SET status='orphaned', modified=$2 WHERE status='active' AND note_id IN (SELECT value FROM json_each($1))",
          params: [ids, now],
        },
        {
          sql: "UPDATE obsidian_notes SET status='orphaned', modified=$2 WHERE id IN (SELECT value FROM json_each($1))",
          params: [ids, now],
        },
      ],
      { requireAtomic: true },
    ),
  );
  for (const r of gone) r.status = "orphaned";
  for (const c of cards) c.status = "orphaned";
  result.removedCards += cards.length;
}
