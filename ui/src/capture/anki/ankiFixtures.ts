// Anki packages for tests, written by the host tree's own package writer
// (quorvale-apkg-writer, built beside quorvale-stdio) from SQL statements.

import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { stdioBinary } from "../../platform/stdioTransport";

export interface PackageSpec {
  format: "legacy" | "modern";
  sql: string[];
  media?: Array<{ name: string; text?: string; base64?: string; zstd?: boolean }>;
  members?: Array<{ name: string; text: string }>;
  method?: "deflate" | "stored" | "xz" | "zstd";
}

export function writerBinary(): string {
  return process.env.QV_APKG_WRITER ?? join(dirname(stdioBinary()), "quorvale-apkg-writer");
}

/** Writes the package into `folder` (a fresh temporary one by default) and returns its path. */
export function writePackage(spec: PackageSpec, name = "deck.apkg", folder?: string): string {
  const dir = folder ?? mkdtempSync(join(tmpdir(), "qv-apkg-"));
  const specPath = join(dir, `${name}.json`);
  writeFileSync(specPath, JSON.stringify(spec));
  const out = join(dir, name);
  execFileSync(writerBinary(), [specPath, out]);
  return out;
}

export const sqlText = (s: string) => `'${s.replace(/'/g, "''")}'`;

/** A note type with fields Front and Back and one card template. */
export const BASIC_MODEL = {
  name: "Basic",
  type: 0,
  flds: [
    { name: "Front", ord: 0 },
    { name: "Back", ord: 1 },
  ],
  tmpls: [{ qfmt: "{{Front}}", afmt: "{{FrontSide}}<hr id=answer>{{Back}}" }],
};

/** The legacy tables: col, notes and cards. */
export function legacyTables(models: unknown, decks: unknown, crt = 1_600_000_000): string[] {
  return [
    "CREATE TABLE col (id INTEGER PRIMARY KEY, crt INTEGER, models TEXT, decks TEXT)",
    "CREATE TABLE notes (id INTEGER PRIMARY KEY, mid INTEGER, flds TEXT, tags TEXT)",
    "CREATE TABLE cards (id INTEGER PRIMARY KEY, nid INTEGER, did INTEGER, ord INTEGER, type INTEGER, queue INTEGER, due INTEGER, ivl INTEGER, reps INTEGER, lapses INTEGER)",
    `INSERT INTO col VALUES (1, ${crt}, ${sqlText(typeof models === "string" ? models : JSON.stringify(models))}, ${sqlText(typeof decks === "string" ? decks : JSON.stringify(decks))})`,
  ];
}

export interface NoteRow {
  id: number;
  mid: number;
  fields: string[];
  tags?: string;
}

export interface CardRow {
  nid: number;
  did: number;
  ord?: number;
  type?: number;
  queue?: number;
  due?: number;
  ivl?: number;
  reps?: number;
  lapses?: number;
}

export function noteInsert(n: NoteRow): string {
  return `INSERT INTO notes VALUES (${n.id}, ${n.mid}, ${sqlText(n.fields.join("\u001f"))}, ${sqlText(n.tags ?? "")})`;
}

let cardId = 1;
export function cardInsert(c: CardRow): string {
  return `INSERT INTO cards VALUES (${cardId++}, ${c.nid}, ${c.did}, ${c.ord ?? 0}, ${c.type ?? 0}, ${c.queue ?? 0}, ${c.due ?? 0}, ${c.ivl ?? 0}, ${c.reps ?? 0}, ${c.lapses ?? 0})`;
}
