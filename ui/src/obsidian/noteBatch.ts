// The atomic batches a sync writes its notes in: several whole notes per
// batch, each batch all-or-nothing.

import { runAtomicBatch } from "../storage/atomicBatch";
import {
  type BuiltStatement,
  bulkInsertStatements,
  type ItemRow,
  itemRowInsertStatements,
} from "../storage/repositories";
import { runSerialized } from "../storage/serializer";
import {
  type ObsidianCardRow,
  type ObsidianNoteRow,
  upsertObsidianCards,
  upsertObsidianNotes,
} from "./noteRows";

/** Tags given to objects of one kind. */
export interface TagLinks {
  objectType: "topic" | "item";
  objectIds: readonly string[];
  tagIds: readonly string[];
}

/**
 * What one note writes: statements that run in their order, and new rows
 * that join the batch's multi-row statements after every ordered statement
 * of the batch. Those rows depend on nothing a later note's ordered
 * statements write, and those statements touch none of them: their items
 * are new, their note and card rows are that note's own (a note row's
 * update sets every column a path move-aside touches), and tag links only
 * ever add.
 */
export interface NoteWrites {
  statements: BuiltStatement[];
  items: ItemRow[];
  notes: ObsidianNoteRow[];
  cards: ObsidianCardRow[];
  tags: TagLinks[];
}

export const noWrites = (): NoteWrites => ({
  statements: [],
  items: [],
  notes: [],
  cards: [],
  tags: [],
});

const TAG_COLUMNS = ["tag_id", "object_type", "object_id"] as const;

/** The batch's statements: the ordered ones, then items, notes, cards and tag links, each in note order. */
function batchStatements(notes: readonly NoteWrites[]): BuiltStatement[] {
  const tagRows = notes.flatMap((n) =>
    n.tags.flatMap((t) =>
      t.objectIds.flatMap((id) => t.tagIds.map((tag) => [tag, t.objectType, id])),
    ),
  );
  return [
    ...notes.flatMap((n) => n.statements),
    ...itemRowInsertStatements(notes.flatMap((n) => n.items)),
    ...upsertObsidianNotes(notes.flatMap((n) => n.notes)),
    ...upsertObsidianCards(notes.flatMap((n) => n.cards)),
    ...bulkInsertStatements("object_tags", TAG_COLUMNS, tagRows, "INSERT OR IGNORE"),
  ];
}

/** Rough statement weight of a note's writes, for the batch's size limit. */
const weight = (w: NoteWrites) =>
  w.statements.length + w.items.length + w.notes.length + w.cards.length + w.tags.length;

/**
 * Several notes' writes in one atomic batch: one commit for many notes keeps
 * a first sync of a large vault fast, and each batch stays all-or-nothing.
 * A full batch is sent while the next one is made, at most one in flight:
 * sending the next waits for it, and a batch that failed ends the sync
 * there. A note is remembered as synced only once its batch landed.
 */
export class NoteBatch {
  private notes: NoteWrites[] = [];
  private size = 0;
  private landed: Array<() => void> = [];
  private files: Promise<unknown>[] = [];
  private inFlight: Promise<void> = Promise.resolve();
  // Batches start small, so the first notes land soon, and grow while the
  // sync goes on.
  private limit = 25;

  add(writes: NoteWrites, onLanded: () => void, file: Promise<unknown>): void {
    this.notes.push(writes);
    this.size += weight(writes);
    this.landed.push(onLanded);
    this.files.push(file);
  }

  full(): boolean {
    return this.landed.length >= this.limit || this.size >= 8000;
  }

  /** Sends the open batch once the one before it landed, and returns without waiting for it. */
  async send(): Promise<void> {
    await this.inFlight;
    if (this.landed.length === 0) return;
    const statements = batchStatements(this.notes);
    const landed = this.landed;
    const files = this.files;
    this.notes = [];
    this.size = 0;
    this.landed = [];
    this.files = [];
    this.limit = Math.min(this.limit * 2, 400);
    this.inFlight = (async () => {
      // Article files first: a batch never stores the path of a file not written.
      await Promise.all(files);
      await runSerialized(() => runAtomicBatch(statements, { requireAtomic: true }));
      for (const done of landed) done();
    })();
    // Its failure is reported by the next send or by flush.
    this.inFlight.catch(() => undefined);
  }

  /** Sends the open batch and waits until every batch landed. */
  async flush(): Promise<void> {
    await this.send();
    await this.inFlight;
  }
}
