// The totals over every synced note and card that the vault settings show.

import { dbSelect } from "../storage/connection";
import { loadObsidianVaults } from "./config";

export interface ObsidianSyncSummary {
  vaults: number;
  activeNotes: number;
  offlineNotes: number;
  orphanedNotes: number;
  activeCards: number;
  removedCards: number;
  orphanedCards: number;
  sourceChangedNotes: number;
  lastSynced: number | null;
}

export async function getObsidianSyncSummary(): Promise<ObsidianSyncSummary> {
  const [notes, cards, vaults] = await Promise.all([
    dbSelect<{ status: string; n: number; changed: number; last: number | null }>(
      "SELECT status, COUNT(*) AS n, SUM(source_changed) AS changed, MAX(CASE WHEN last_synced > 0 THEN last_synced END) AS last FROM obsidian_notes GROUP BY status",
    ),
    dbSelect<{ status: string; n: number }>(
      "SELECT CASE WHEN c.status = 'active' AND i.id IS NULL THEN 'removed' ELSE c.status END AS status, COUNT(*) AS n FROM obsidian_cards c LEFT JOIN items i ON i.id = c.item_id GROUP BY 1",
    ),
    loadObsidianVaults(),
  ]);
  const noteCount = (s: string) => Number(notes.find((r) => r.status === s)?.n ?? 0);
  const cardCount = (s: string) => Number(cards.find((r) => r.status === s)?.n ?? 0);
  const last = notes.map((r) => Number(r.last ?? 0)).filter((v) => v > 0);
  return {
    vaults: vaults.length,
    activeNotes: noteCount("active"),
    offlineNotes: noteCount("offline"),
    orphanedNotes: noteCount("orphaned"),
    activeCards: cardCount("active"),
    removedCards: cardCount("removed"),
    orphanedCards: cardCount("orphaned"),
    sourceChangedNotes: notes.reduce((sum, r) => sum + Number(r.changed ?? 0), 0),
    lastSynced: last.length ? Math.max(...last) : null,
  };
}
