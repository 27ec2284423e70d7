// Anki card templates rendered with a note's fields, and a note turned into
// the `CardFields` of one card: a cloze card when a cloze note type's first
// field holds cloze markers, else a basic card from the rendered template
// or, without one, from the fields themselves. Single forward scans only.

import type { BasicCardFields, CardAudio, ClozeCardFields } from "../editor/cardFields";
import { convertAnkiField } from "./ankiFieldText";
import type { AnkiNoteType } from "./ankiNoteTypes";

const MAX_SECTION_PASSES = 100;

function removeScripts(html: string): string {
  const lower = html.toLowerCase();
  let out = "";
  let at = 0;
  for (;;) {
    const start = lower.indexOf("<script", at);
    if (start < 0) break;
    const close = lower.indexOf("</script", start + 7);
    const end = close < 0 ? -1 : lower.indexOf(">", close);
    out += html.slice(at, start);
    if (end < 0) return out;
    at = end + 1;
  }
  return out + html.slice(at);
}

/** The first `{{#Name}}…{{/Name}}` or `{{^Name}}…{{/Name}}` resolved, or null when none is left. */
function resolveOneSection(text: string, fieldOf: (name: string) => string): string | null {
  // A name whose closer is missing after one opener is missing after every later one.
  const unclosed = new Set<string>();
  let at = 0;
  for (;;) {
    const start = text.indexOf("{{", at);
    if (start < 0) return null;
    const sigil = text[start + 2];
    if (sigil !== "#" && sigil !== "^") {
      at = start + 2;
      continue;
    }
    const nameEnd = text.indexOf("}}", start + 3);
    if (nameEnd < 0) return null;
    const name = text.slice(start + 3, nameEnd);
    const closer = `{{/${name}}}`;
    const close = unclosed.has(name) ? -1 : text.indexOf(closer, nameEnd + 2);
    if (close < 0) {
      unclosed.add(name);
      at = nameEnd + 2;
      continue;
    }
    const filled = fieldOf(name.trim()).trim() !== "";
    const keep = sigil === "#" ? filled : !filled;
    const body = keep ? text.slice(nameEnd + 2, close) : "";
    return text.slice(0, start) + body + text.slice(close + closer.length);
  }
}

const SPECIAL = /^(?:Tags|Card|Deck|Subdeck|Type)(?![A-Za-z0-9_])/;

/** A template with the note's fields; `side` decides the `type:` filter. */
export function renderAnkiTemplate(
  template: string,
  fields: ReadonlyMap<string, string>,
  side: "front" | "back",
): string {
  const fieldOf = (name: string) => fields.get(name) ?? "";
  let text = removeScripts(template);
  for (let i = 0; i < MAX_SECTION_PASSES; i++) {
    const next = resolveOneSection(text, fieldOf);
    if (next === null) break;
    text = next;
  }
  let out = "";
  let at = 0;
  for (;;) {
    const start = text.indexOf("{{", at);
    if (start < 0) break;
    const end = text.indexOf("}}", start + 2);
    if (end < 0) break;
    const name = text.slice(start + 2, end).trim();
    let value = "";
    if (name !== "FrontSide" && !SPECIAL.test(name)) {
      const colon = name.lastIndexOf(":");
      if (colon < 0) {
        value = fieldOf(name);
      } else {
        const filters = name
          .slice(0, colon)
          .split(":")
          .map((f) => f.trim());
        const field = fieldOf(name.slice(colon + 1).trim());
        value = filters.includes("type") && side === "front" ? "" : field;
      }
    }
    out += text.slice(at, start) + value;
    at = end + 2;
  }
  return out + text.slice(at);
}

const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";

/** Where the digits of a marker "{{c<digits>::" starting at `start` end, or -1 when it is none. */
function clozeDigitsEnd(text: string, start: number): number {
  let k = start + 3;
  while (isDigit(text[k])) k++;
  return k > start + 3 && text.startsWith("::", k) ? k : -1;
}

/** `{{c<n>::answer::hint}}` becomes `{{c<n>::answer}}` where answer and hint hold no braces. */
export function dropClozeHints(text: string): string {
  let out = "";
  let at = 0;
  for (;;) {
    const start = text.indexOf("{{c", at);
    if (start < 0) break;
    const k = clozeDigitsEnd(text, start);
    if (k < 0) {
      out += text.slice(at, start + 3);
      at = start + 3;
      continue;
    }
    const end = text.indexOf("}}", k + 2);
    if (end < 0) break;
    const inner = text.slice(k + 2, end);
    const split = inner.indexOf("::");
    if (split < 0 || inner.includes("{") || inner.includes("}")) {
      out += text.slice(at, start + 3);
      at = start + 3;
      continue;
    }
    out += `${text.slice(at, start)}${text.slice(start, k)}::${inner.slice(0, split)}}}`;
    at = end + 2;
  }
  return out + text.slice(at);
}

function hasClozeMarker(text: string): boolean {
  let at = 0;
  for (;;) {
    const start = text.indexOf("{{c", at);
    if (start < 0) return false;
    if (clozeDigitsEnd(text, start) >= 0) return true;
    at = start + 3;
  }
}

const unique = (list: readonly string[]) => [...new Set(list)];

/** Front and back clips without repeats; a clip on the front is not repeated on the back. */
export function audioKeys(front: readonly string[], back: readonly string[]): CardAudio {
  const f = unique(front);
  const b = unique(back).filter((p) => !f.includes(p));
  const keys: CardAudio = {};
  if (f[0] !== undefined) keys.audioFront = f[0];
  if (f.length > 1) keys.audioFrontExtra = f.slice(1);
  if (b[0] !== undefined) keys.audioBack = b[0];
  if (b.length > 1) keys.audioBackExtra = b.slice(1);
  return keys;
}

function joinedTexts(texts: readonly string[]): string {
  return unique(texts.filter((t) => t !== "")).join("\n\n");
}

/** Back lines that repeat a non-empty front line dropped (empty lines kept). */
function withoutFrontLines(back: string, front: string): string {
  const frontLines = new Set(
    front
      .split("\n")
      .map((l) => l.trim())
      .filter((l) => l !== ""),
  );
  const kept = back.split("\n").filter((l) => !frontLines.has(l.trim()));
  return kept
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

/** One card of an Anki note: its fields (U+001F-split values), its note type and card `ord`. */
export function ankiCardFields(
  noteType: AnkiNoteType,
  values: readonly string[],
  ord: number,
  dir: string,
): BasicCardFields | ClozeCardFields {
  const first = convertAnkiField(values[0] ?? "", dir);
  if (noteType.type === 1 && hasClozeMarker(first.text)) {
    const others = values.slice(1).map((v) => convertAnkiField(v, dir));
    const why = joinedTexts(others.map((o) => o.text));
    return {
      kind: "cloze",
      text: dropClozeHints(first.text),
      ...audioKeys(
        first.audio,
        others.flatMap((o) => o.audio),
      ),
      ...(why ? { why } : {}),
    };
  }
  const template = noteType.templates[ord];
  if (noteType.fields.length > 0 && template) {
    const named = new Map<string, string>();
    noteType.fields.forEach((name, i) => {
      if (!named.has(name)) named.set(name, values[i] ?? "");
    });
    const front = convertAnkiField(renderAnkiTemplate(template.qfmt, named, "front"), dir);
    const back = convertAnkiField(renderAnkiTemplate(template.afmt, named, "back"), dir);
    return {
      front: front.text,
      back: withoutFrontLines(back.text, front.text),
      ...audioKeys(front.audio, back.audio),
    };
  }
  const others = values.slice(1).map((v) => convertAnkiField(v, dir));
  return {
    front: first.text,
    back: joinedTexts(others.map((o) => o.text)),
    ...audioKeys(
      first.audio,
      others.flatMap((o) => o.audio),
    ),
  };
}
