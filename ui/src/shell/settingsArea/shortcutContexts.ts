// How Settings > Shortcuts groups and titles its rows.

import type { ShortcutGroupRow } from "../keybindings";

const contextOrder = [
  "global",
  "review",
  "reader.common",
  "reader.document",
  "reader.media",
  "reader",
  "reader.article",
  "reader.pdf",
  "reader.video",
  "reader.audio",
  "reader.stream",
  "reader.hand",
];

const contextTitles: Record<string, string> = {
  global: "Global",
  review: "Study",
  reader: "Reader",
  "reader.common": "All Readers",
  "reader.document": "Text & Document Readers",
  "reader.media": "Audio, Video & Streams",
  "reader.article": "Article Reader",
  "reader.pdf": "PDF Reader",
  "reader.video": "Video Reader",
  "reader.audio": "Audio Reader",
  "reader.stream": "Stream Reader",
  "reader.hand": "Structured Text Reader",
};

export function contextTitle(context: string): string {
  return contextTitles[context] ?? context;
}

/** Rows by context: the known contexts in their fixed order, then the rest by name. */
export function groupRowsByContext(
  rows: ShortcutGroupRow[],
): Array<{ context: string; rows: ShortcutGroupRow[] }> {
  const byContext = new Map<string, ShortcutGroupRow[]>();
  for (const row of rows) {
    const list = byContext.get(row.context);
    if (list) list.push(row);
    else byContext.set(row.context, [row]);
  }
  const rank = (c: string) => {
    const i = contextOrder.indexOf(c);
    return i < 0 ? contextOrder.length : i;
  };
  return [...byContext.keys()]
    .sort((a, b) => rank(a) - rank(b) || (a < b ? -1 : a > b ? 1 : 0))
    .map((context) => ({ context, rows: byContext.get(context) ?? [] }));
}

/** Keys as shown: every "+" written " + ". */
export function displayKey(key: string): string {
  return key.replaceAll("+", " + ");
}

export function conflictMessage(key: string, label: string, context: string): string {
  return `${key} is already used by ${label} in ${contextTitle(context)}.`;
}
