// Anki note types and deck names as the import needs them, read from the
// JSON of `col.models` and `col.decks` or, in newer collections, from the
// tables `notetypes`, `fields`, `templates` and `decks`, whose `config`
// columns are protocol-buffers messages.

export interface AnkiTemplate {
  qfmt: string;
  afmt: string;
}

export interface AnkiNoteType {
  name: string;
  /** 1 = cloze, else 0. */
  type: 0 | 1;
  /** Field names in `ord` order. */
  fields: string[];
  /** Only templates with a non-empty `qfmt`. */
  templates: AnkiTemplate[];
}

export type NoteTypeMap = Map<string, AnkiNoteType>;

const asRecord = (value: unknown): Record<string, unknown> | null =>
  value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;

const asText = (value: unknown): string => (typeof value === "string" ? value : "");

function parseJsonObject(text: unknown): Record<string, unknown> | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  try {
    return asRecord(JSON.parse(text));
  } catch {
    return null;
  }
}

function keptTemplates(list: AnkiTemplate[]): AnkiTemplate[] {
  return list.filter((t) => t.qfmt !== "");
}

/** Note types of `col.models`; unreadable data gives an empty map. */
export function noteTypesFromModels(modelsJson: unknown): NoteTypeMap {
  const map: NoteTypeMap = new Map();
  const models = parseJsonObject(modelsJson);
  if (!models) return map;
  for (const [id, raw] of Object.entries(models)) {
    const model = asRecord(raw);
    if (!model) continue;
    const ordOf = (f: Record<string, unknown>) => (typeof f.ord === "number" ? f.ord : 0);
    const flds = (Array.isArray(model.flds) ? model.flds : [])
      .map(asRecord)
      .filter((f): f is Record<string, unknown> => f !== null)
      .sort((a, b) => ordOf(a) - ordOf(b));
    const tmpls = (Array.isArray(model.tmpls) ? model.tmpls : [])
      .map(asRecord)
      .filter((t): t is Record<string, unknown> => t !== null)
      .map((t) => ({ qfmt: asText(t.qfmt), afmt: asText(t.afmt) }));
    map.set(id, {
      name: asText(model.name) || `model ${id}`,
      type: model.type === 1 ? 1 : 0,
      fields: flds.map((f) => asText(f.name)),
      templates: keptTemplates(tmpls),
    });
  }
  return map;
}

/** A `config` value as bytes: bytes, an array of byte numbers or base64 text; null otherwise. */
export function configBytes(value: unknown): Uint8Array | null {
  if (value instanceof Uint8Array) return value;
  if (Array.isArray(value)) {
    if (!value.every((b) => typeof b === "number" && Number.isInteger(b) && b >= 0 && b < 256))
      return null;
    return Uint8Array.from(value as number[]);
  }
  if (typeof value === "string") {
    if (!/^[A-Za-z0-9+/]*={0,2}$/.test(value) || value.length % 4 !== 0) return null;
    try {
      return Uint8Array.from(atob(value), (c) => c.charCodeAt(0));
    } catch {
      return null;
    }
  }
  return null;
}

export interface ProtoField {
  number: number;
  wire: number;
  /** The varint's value (wire type 0). */
  value?: number;
  /** The payload (wire type 2). */
  bytes?: Uint8Array;
}

/**
 * The fields of a protocol-buffers message, in order. Wire types 0, 1, 2 and
 * 5 are read; anything else, or data that runs past the end, ends the message.
 */
export function protoFields(data: Uint8Array): ProtoField[] {
  const out: ProtoField[] = [];
  let pos = 0;
  const varint = (): number | null => {
    let result = 0;
    let scale = 1;
    for (let i = 0; i < 10; i++) {
      const b = data[pos++];
      if (b === undefined) return null;
      result += (b & 0x7f) * scale;
      scale *= 128;
      if ((b & 0x80) === 0) return result;
    }
    return null;
  };
  while (pos < data.length) {
    const key = varint();
    if (key === null) break;
    const field: ProtoField = { number: Math.floor(key / 8), wire: key % 8 };
    if (field.wire === 0) {
      const v = varint();
      if (v === null) break;
      field.value = v;
    } else if (field.wire === 1 || field.wire === 5) {
      const size = field.wire === 1 ? 8 : 4;
      if (pos + size > data.length) break;
      pos += size;
    } else if (field.wire === 2) {
      const len = varint();
      if (len === null || pos + len > data.length) break;
      field.bytes = data.subarray(pos, pos + len);
      pos += len;
    } else {
      break;
    }
    out.push(field);
  }
  return out;
}

const utf8 = new TextDecoder("utf-8");

function protoString(fields: ProtoField[], number: number): string {
  const f = fields.find((x) => x.number === number && x.wire === 2);
  return f?.bytes ? utf8.decode(f.bytes) : "";
}

export interface NoteTypeTables {
  notetypes: Array<{ id: unknown; name: unknown; config: unknown }>;
  fields: Array<{ ntid: unknown; ord: unknown; name: unknown }>;
  templates: Array<{ ntid: unknown; ord: unknown; config: unknown }>;
}

/** Note types of the newer tables: cloze when the config's field 1 is 1. */
export function noteTypesFromTables(tables: NoteTypeTables): NoteTypeMap {
  const map: NoteTypeMap = new Map();
  const byOrd = <T extends { ord: unknown }>(a: T, b: T) => Number(a.ord) - Number(b.ord);
  for (const nt of tables.notetypes) {
    const id = String(nt.id);
    const config = configBytes(nt.config);
    const kind = config
      ? protoFields(config).find((f) => f.number === 1 && f.wire === 0)
      : undefined;
    const fields = tables.fields
      .filter((f) => String(f.ntid) === id)
      .sort(byOrd)
      .map((f) => asText(f.name));
    const templates = tables.templates
      .filter((t) => String(t.ntid) === id)
      .sort(byOrd)
      .map((t) => {
        const parts = protoFields(configBytes(t.config) ?? new Uint8Array());
        return { qfmt: protoString(parts, 1), afmt: protoString(parts, 2) };
      });
    map.set(id, {
      name: asText(nt.name) || `model ${id}`,
      type: kind?.value === 1 ? 1 : 0,
      fields,
      templates: keptTemplates(templates),
    });
  }
  return map;
}

/** Deck id -> raw name ("::" between levels) from `col.decks`; empty when unreadable. */
export function deckNamesFromJson(decksJson: unknown): Map<string, string> {
  const map = new Map<string, string>();
  const decks = parseJsonObject(decksJson);
  if (!decks) return map;
  for (const [id, raw] of Object.entries(decks)) {
    const name = asRecord(raw)?.name;
    if (typeof name === "string") map.set(String(asRecord(raw)?.id ?? id), name);
  }
  return map;
}

/**
 * Deck id -> raw name from the newer `decks` table. Newer collections keep
 * the levels apart with U+001F there; they are joined by "::" as elsewhere.
 */
export function deckNamesFromRows(
  rows: Array<{ id: unknown; name: unknown }>,
): Map<string, string> {
  const map = new Map<string, string>();
  for (const row of rows) {
    if (typeof row.name === "string") map.set(String(row.id), row.name.split("\u001f").join("::"));
  }
  return map;
}

/** The name as shown and tagged: "::" between levels becomes "/". */
export function deckDisplayName(raw: string): string {
  return raw.split("::").join("/");
}
