// The Anki panel's texts: the preview lines, progress and result.

import type { AnkiDeckPreview } from "./ankiImport";

const n = (value: number) => value.toLocaleString();
const SHOWN_DECKS = 6;

/** The file name without ".apkg" or ".colpkg" (any letter case), else "Anki import". */
export function titleFromPackagePath(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? "";
  const stem = name.replace(/\.(apkg|colpkg)$/i, "").trim();
  return stem || "Anki import";
}

export function previewCountsText(preview: AnkiDeckPreview, mediaCount: number): string {
  return `${n(preview.notes)} notes · ${n(preview.cards)} cards · ${n(mediaCount)} media files`;
}

export function previewDecksText(decks: readonly string[]): string {
  const shown = decks.slice(0, SHOWN_DECKS).join(" · ");
  const more = decks.length > SHOWN_DECKS ? ` · +${decks.length - SHOWN_DECKS} more` : "";
  return `Decks: ${shown}${more}`;
}

export function importProgressText(done: number, total: number): string {
  return `Importing ${n(done)} / ${n(total)} notes…`;
}

export function importResultText(notes: number, mediaFiles: number, title: string): string {
  return `Imported ${n(notes)} cards · ${n(mediaFiles)} media files into “${title}” — they're in your queue now.`;
}
