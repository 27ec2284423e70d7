// Small study collections for tests, built through the storage repositories
// on the real host (each test file runs its own harness).

import { dbExecute } from "../../storage/connection";
import { type ItemRow, insertItems, type NewItem } from "../../storage/repositories/items";
import { insertSource } from "../../storage/repositories/sources";
import { insertTopic, type NewTopic, type TopicRow } from "../../storage/repositories/topics";
import { forgetDefaultDeckId } from "../decks/decks";

/** Empties every study table and puts the built-in default deck back. */
export async function resetCollection(): Promise<void> {
  for (const table of ["review_log", "items", "topics", "sources", "study_plans", "settings"]) {
    await dbExecute(`DELETE FROM ${table}`);
  }
  await dbExecute("DELETE FROM decks WHERE id <> 'deck-default'");
  await dbExecute("UPDATE decks SET is_default = 1, weight = 1, new_per_day = 0");
  forgetDefaultDeckId();
}

export async function addSource(title: string): Promise<string> {
  return (await insertSource({ type: "article", title })).id;
}

export function addTopic(fields: NewTopic & { id: string }): Promise<TopicRow> {
  return insertTopic({ priority: 0.5, due: 0, interval: 1, ...fields });
}

/** Cards with a given schedule (state, due, stability ...), as an import writes them. */
export async function addCards(...cards: (NewItem & { id: string })[]): Promise<ItemRow[]> {
  return insertItems(cards.map((c) => ({ due: 0, ...c })));
}

export async function addDeck(id: string, weight: number, newPerDay = 0): Promise<void> {
  await dbExecute(
    "INSERT INTO decks(id, name, weight, new_per_day, is_default, created, modified) VALUES($1, $1, $2, $3, 0, 0, 0)",
    [id, weight, newPerDay],
  );
}
