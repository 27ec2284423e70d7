// Decks: groups of topics and cards that the queue can mix by weight, with an
// optional cap of new cards a day. Rows of the default deck store deck_id NULL.

import { runAtomicBatch } from "../../storage/atomicBatch";
import { dbExecute, dbSelect } from "../../storage/connection";
import { DEFAULT_DECK_ID } from "../../storage/migrations";
import { runSerialized } from "../../storage/serializer";
import { ScopedSql } from "../scheduling/dueQueries";
import { studyDayStart } from "../scheduling/studyDay";

export interface DeckRow {
  id: string;
  name: string;
  weight: number;
  new_per_day: number;
  is_default: number;
  created: number;
  modified: number;
}

export interface DeckDueCounts {
  deckId: string;
  topicDue: number;
  reviewItemDue: number;
  newItemDue: number;
  learningItemDue: number;
}

let rememberedDefault: string | null = null;

/** The default deck's id ("deck-default" when no deck is flagged), remembered until it changes. */
export async function defaultDeckId(): Promise<string> {
  if (rememberedDefault !== null) return rememberedDefault;
  const rows = await dbSelect<{ id: string }>("SELECT id FROM decks WHERE is_default = 1 LIMIT 1");
  rememberedDefault = rows[0]?.id ?? DEFAULT_DECK_ID;
  return rememberedDefault;
}

export function forgetDefaultDeckId(): void {
  rememberedDefault = null;
}

export function listDecks(): Promise<DeckRow[]> {
  return dbSelect<DeckRow>(
    "SELECT * FROM decks ORDER BY is_default DESC, name COLLATE NOCASE ASC, created ASC",
  );
}

const wholeAtLeastZero = (n: number) => Math.max(0, Math.trunc(Number.isFinite(n) ? n : 0));
const weightAtLeastZero = (w: number) => Math.max(0, Number.isFinite(w) ? w : 0);

export async function createDeck(input: {
  name: string;
  weight?: number;
  newPerDay?: number;
}): Promise<DeckRow> {
  const now = Date.now();
  const row: DeckRow = {
    id: crypto.randomUUID(),
    name: input.name.trim(),
    weight: weightAtLeastZero(input.weight ?? 1),
    new_per_day: wholeAtLeastZero(input.newPerDay ?? 0),
    is_default: 0,
    created: now,
    modified: now,
  };
  await dbExecute(
    "INSERT INTO decks(id, name, weight, new_per_day, is_default, created, modified) VALUES($1, $2, $3, $4, $5, $6, $7)",
    [row.id, row.name, row.weight, row.new_per_day, row.is_default, row.created, row.modified],
  );
  return row;
}

async function updateDeck(id: string, column: "name" | "weight" | "new_per_day", value: unknown) {
  await dbExecute(`UPDATE decks SET ${column} = $1, modified = $2 WHERE id = $3`, [
    value,
    Date.now(),
    id,
  ]);
}

export const renameDeck = (id: string, name: string) => updateDeck(id, "name", name.trim());
export const setDeckWeight = (id: string, weight: number) =>
  updateDeck(id, "weight", weightAtLeastZero(weight));
export const setDeckNewPerDay = (id: string, n: number) =>
  updateDeck(id, "new_per_day", wholeAtLeastZero(n));
export const setDeckMuted = (id: string, muted: boolean) => updateDeck(id, "weight", muted ? 0 : 1);

/** The default deck cannot be deleted; a deleted deck's rows fall back to it (deck_id NULL). */
export async function deleteDeck(id: string): Promise<void> {
  await dbExecute("DELETE FROM decks WHERE id = $1 AND is_default = 0", [id]);
}

/**
 * Makes another deck the default: rows without a deck move to the old default,
 * rows of the new default lose their deck id, then the flags swap. The steps
 * run as one batch so that a failure never leaves rows between two defaults.
 */
export async function setDefaultDeck(id: string): Promise<void> {
  await runSerialized(async () => {
    const [target] = await dbSelect<{ is_default: number }>(
      "SELECT is_default FROM decks WHERE id = $1",
      [id],
    );
    if (!target || Number(target.is_default) === 1) return;
    forgetDefaultDeckId();
    const old = await defaultDeckId();
    const now = Date.now();
    await runAtomicBatch([
      {
        sql: "UPDATE items SET deck_id = $1, modified = $2 WHERE deck_id IS NULL",
        params: [old, now],
      },
      {
        sql: "UPDATE topics SET deck_id = $1, modified = $2 WHERE deck_id IS NULL",
        params: [old, now],
      },
      {
        sql: "UPDATE items SET deck_id = NULL, modified = $1 WHERE deck_id = $2",
        params: [now, id],
      },
      {
        sql: "UPDATE topics SET deck_id = NULL, modified = $1 WHERE deck_id = $2",
        params: [now, id],
      },
      { sql: "UPDATE decks SET is_default = 0, modified = $1 WHERE id = $2", params: [now, old] },
      { sql: "UPDATE decks SET is_default = 1, modified = $1 WHERE id = $2", params: [now, id] },
    ]);
  });
  forgetDefaultDeckId();
}

const FORCED_INDEX = {
  topics: "INDEXED BY idx_topics_deck_keyset",
  items: "INDEXED BY idx_items_deck_keyset",
  itemStates: "INDEXED BY idx_items_deck_state",
};

async function deckCount(
  now: number,
  deck: DeckRow,
  scope: { sourceId?: string; topicId?: string },
  table: "topics" | "items",
  condition: string,
  index: string,
): Promise<number> {
  const q = new ScopedSql(
    now,
    {
      ...scope,
      deck: deck.is_default ? { isDefault: true } : { isDefault: false, deckId: deck.id },
    },
    table,
  );
  const unscoped = scope.sourceId === undefined && scope.topicId === undefined;
  const sql = [
    q.prefix,
    `SELECT COUNT(*) AS n FROM ${table}${unscoped ? ` ${index}` : ""} WHERE ${condition}`,
    q.filters,
  ]
    .filter((p) => p.length > 0)
    .join(" ");
  const rows = await dbSelect<{ n: number }>(sql, q.params);
  return Number(rows[0]?.n ?? 0);
}

/** Due work per deck of `listDecks`; without a source or topic scope the deck indexes are forced. */
export async function countDueByDeck(
  now: number,
  options: { sourceId?: string; topicId?: string; includeLearning?: boolean } = {},
): Promise<DeckDueCounts[]> {
  const decks = await listDecks();
  const scope = { sourceId: options.sourceId, topicId: options.topicId };
  const cards = "queue_status = 'normal' AND due <= $1";
  return Promise.all(
    decks.map(async (deck) => {
      const [topicDue, allDue, newDue, learningDue] = await Promise.all([
        deckCount(
          now,
          deck,
          scope,
          "topics",
          "state = 'active' AND due <= $1",
          FORCED_INDEX.topics,
        ),
        deckCount(now, deck, scope, "items", cards, FORCED_INDEX.items),
        deckCount(now, deck, scope, "items", `${cards} AND state = 'new'`, FORCED_INDEX.itemStates),
        options.includeLearning
          ? deckCount(
              now,
              deck,
              scope,
              "items",
              `${cards} AND state IN ('learning','relearning')`,
              FORCED_INDEX.itemStates,
            )
          : Promise.resolve(0),
      ]);
      return {
        deckId: deck.id,
        topicDue,
        reviewItemDue: Math.max(0, allDue - newDue),
        newItemDue: newDue,
        learningItemDue: learningDue,
      };
    }),
  );
}

/** New cards graded since the study-day start, per deck (the default deck under its own id). */
export async function countNewCardsServedByDeckToday(now: number): Promise<Map<string, number>> {
  const [rows, fallback] = await Promise.all([
    dbSelect<{ deck_id: string | null; n: number }>(
      "SELECT i.deck_id AS deck_id, COUNT(*) AS n FROM review_log rl JOIN items i ON i.id = rl.item_id WHERE rl.review >= $1 AND rl.state = 'new' GROUP BY i.deck_id",
      [studyDayStart(now)],
    ),
    defaultDeckId(),
  ]);
  const out = new Map<string, number>();
  for (const row of rows) {
    const id = row.deck_id ?? fallback;
    out.set(id, (out.get(id) ?? 0) + Number(row.n));
  }
  return out;
}
