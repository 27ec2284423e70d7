// `CardFields`: the JSON text in `items.fields`, one shape per card kind.
// This module is the only writer of that text (every importer, reader and
// editor serialises through `serializeCardFields`) and holds the rules by
// which the review, the drill and the previews read it back.

export interface CardAudio {
  audioFront?: string;
  audioBack?: string;
  /** Further clips of a side, after the first; written by the Anki import only. */
  audioFrontExtra?: string[];
  audioBackExtra?: string[];
}

interface Why {
  why?: string;
}

export interface BasicCardFields extends CardAudio, Why {
  kind?: undefined;
  front: string;
  back: string;
}

export interface ClozeCardFields extends CardAudio, Why {
  kind: "cloze";
  text: string;
}

export interface ChoiceCardFields extends CardAudio, Why {
  kind: "choice";
  variant: "multiple" | "trueFalse";
  prompt: string;
  options: string[];
  correctIndex: number;
}

export interface TypeCardFields extends CardAudio, Why {
  kind: "type";
  prompt: string;
  answer: string;
  accepted?: string[];
}

export interface MediaCardFields extends CardAudio, Why {
  kind: "media";
  front: string;
  back: string;
}

export interface SliderCardFields extends Why {
  kind: "slider";
  question: string;
  target: number;
  tolerance: number;
  image?: string;
}

export interface TemplateCardFields extends CardAudio, Why {
  kind: "template";
  templateId: string;
  templateName: string;
  values: Record<string, string>;
  front: string;
  back: string;
}

export type OcclusionMode = "hide-all" | "hide-one" | "all-at-once";

export interface OcclusionBox {
  x: number;
  y: number;
  w: number;
  h: number;
  label: string;
  group?: number;
  shape: "rect" | "ellipse";
}

export interface OcclusionCardFields {
  kind: "occlusion";
  question: string;
  mediaPath: string;
  boxes: OcclusionBox[];
  target: number;
  mode: OcclusionMode;
}

export type CardFields =
  | BasicCardFields
  | ClozeCardFields
  | ChoiceCardFields
  | TypeCardFields
  | MediaCardFields
  | SliderCardFields
  | TemplateCardFields
  | OcclusionCardFields;

const AUDIO_KEYS = ["audioFront", "audioBack", "audioFrontExtra", "audioBackExtra"] as const;

/** The keys of each kind, in the order they are written. */
const KEY_ORDER: Record<string, readonly string[]> = {
  basic: ["front", "back", ...AUDIO_KEYS, "why"],
  cloze: ["kind", "text", ...AUDIO_KEYS, "why"],
  choice: ["kind", "variant", "prompt", "options", "correctIndex", ...AUDIO_KEYS, "why"],
  type: ["kind", "prompt", "answer", "accepted", ...AUDIO_KEYS, "why"],
  media: ["kind", "front", "back", ...AUDIO_KEYS, "why"],
  slider: ["kind", "question", "target", "tolerance", "image", "why"],
  template: ["kind", "templateId", "templateName", "values", "front", "back", ...AUDIO_KEYS, "why"],
  occlusion: ["kind", "question", "mediaPath", "boxes", "target", "mode"],
};

/** Keys left out when they hold nothing: no null, no empty text, no empty list. */
const OPTIONAL = new Set<string>([...AUDIO_KEYS, "why", "accepted", "image"]);

function isEmptyValue(value: unknown): boolean {
  return (
    value === undefined ||
    value === null ||
    value === "" ||
    (Array.isArray(value) && value.length === 0)
  );
}

/**
 * The JSON text of a card's fields: the kind's keys in their order, no
 * white space outside values, optional keys only when they hold something.
 * Keys a kind does not have are not written.
 */
export function serializeCardFields(fields: CardFields): string {
  const order = KEY_ORDER[fields.kind ?? "basic"] ?? KEY_ORDER.basic;
  const source = fields as unknown as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const key of order ?? []) {
    const value = source[key];
    if (OPTIONAL.has(key) && isEmptyValue(value)) continue;
    out[key] = value ?? "";
  }
  return JSON.stringify(out);
}

export type FieldRecord = Record<string, unknown>;

/** Rule 1: text that is not a JSON object reads as an empty record. */
export function parseFieldRecord(json: string | null | undefined): FieldRecord {
  try {
    const parsed: unknown = JSON.parse(json ?? "");
    return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)
      ? (parsed as FieldRecord)
      : {};
  } catch {
    return {};
  }
}

/** "hide-all" and its older name read as "hide-all", "all-at-once" stays, anything else "hide-one". */
export function normalizeOcclusionMode(mode: unknown): OcclusionMode {
  if (mode === "hide-all" || mode === "one-all-hidden") return "hide-all";
  if (mode === "all-at-once") return "all-at-once";
  return "hide-one";
}

/** A box stored without a group is tested on its own: its group is its index. */
export function occlusionGroupOf(box: { group?: unknown }, index: number): number {
  return typeof box.group === "number" && Number.isFinite(box.group) ? box.group : index;
}

/** What a card shows, by the reading rules, before the common parts (audio, why). */
export type CardContent =
  | { kind: "occlusion"; record: FieldRecord }
  | { kind: "slider"; question: string; target: number; tolerance: number; image: string | null }
  | { kind: "invalid-slider" }
  | { kind: "cloze"; text: string }
  | { kind: "choice"; prompt: string; options: string[]; correctIndex: number | null }
  | { kind: "type"; prompt: string; answer: string; accepted: string[] }
  | {
      kind: "template";
      templateId: string | null;
      values: Record<string, string>;
      storedFront: string;
      storedBack: string;
    }
  | { kind: "sides"; front: string; back: string }
  | { kind: "entries"; entries: Array<{ key: string; text: string }> }
  | { kind: "empty" };

export interface ReadCard {
  content: CardContent;
  /** The clips of each side in play order: the first, then the extra ones. */
  audioFront: string[];
  audioBack: string[];
  /** The reasoning shown on reveal, trimmed; null when blank. */
  why: string | null;
}

const text = (value: unknown): string =>
  typeof value === "string" ? value : value === undefined || value === null ? "" : String(value);

const finiteOr = (value: unknown, fallback: number): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;

const stringOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

function sideAudio(first: unknown, extra: unknown): string[] {
  const clips = typeof first === "string" && first !== "" ? [first] : [];
  if (Array.isArray(extra)) {
    for (const clip of extra) if (typeof clip === "string" && clip !== "") clips.push(clip);
  }
  return clips;
}

const NOT_ENTRIES = new Set(["why", ...AUDIO_KEYS]);

function readContent(r: FieldRecord, rowTemplateId: string | null): CardContent {
  if (r.kind === "occlusion") return { kind: "occlusion", record: r };
  if (r.kind === "slider") {
    if (typeof r.question !== "string") return { kind: "invalid-slider" };
    return {
      kind: "slider",
      question: r.question,
      target: finiteOr(r.target, 50),
      tolerance: finiteOr(r.tolerance, 10),
      image: stringOrNull(r.image),
    };
  }
  if (r.kind === "cloze" && typeof r.text === "string") return { kind: "cloze", text: r.text };
  if (r.kind === "choice") {
    const options = (Array.isArray(r.options) ? r.options : [])
      .map((o) => text(o).trim())
      .filter((o) => o !== "");
    const index = r.correctIndex;
    return {
      kind: "choice",
      prompt: text(r.prompt),
      options,
      correctIndex: typeof index === "number" && Number.isFinite(index) ? index : null,
    };
  }
  if (r.kind === "type") {
    const accepted = (Array.isArray(r.accepted) ? r.accepted : []).map(text);
    return { kind: "type", prompt: text(r.prompt), answer: text(r.answer), accepted };
  }
  if (r.kind === "template") {
    const raw = r.values !== null && typeof r.values === "object" ? r.values : {};
    const values = Object.fromEntries(
      Object.entries(raw as FieldRecord).map(([k, v]) => [k, text(v)]),
    );
    return {
      kind: "template",
      templateId: rowTemplateId || stringOrNull(r.templateId) || null,
      values,
      storedFront: text(r.front),
      storedBack: text(r.back),
    };
  }
  if (typeof r.front === "string") return { kind: "sides", front: r.front, back: text(r.back) };
  const entries = Object.entries(r)
    .filter(([key]) => !NOT_ENTRIES.has(key))
    .map(([key, value]) => ({
      key,
      text: typeof value === "string" ? value : JSON.stringify(value),
    }));
  return entries.length > 0 ? { kind: "entries", entries } : { kind: "empty" };
}

/**
 * Reads a card's fields by the rules every viewer follows. `templateId` is
 * the row's `template_id`, which names a template card's template before the
 * record's own `templateId` does.
 */
export function readCardFields(
  json: string | null | undefined,
  templateId?: string | null,
): ReadCard {
  const r = parseFieldRecord(json);
  const why = typeof r.why === "string" && r.why.trim() !== "" ? r.why.trim() : null;
  return {
    content: readContent(r, templateId ?? null),
    audioFront: sideAudio(r.audioFront, r.audioFrontExtra),
    audioBack: sideAudio(r.audioBack, r.audioBackExtra),
    why,
  };
}

const foldAnswer = (s: string) => s.trim().replace(/\s+/g, " ").toLowerCase();

/** A typed answer matches the answer or an accepted one, ignoring case and spacing; blank never. */
export function typedAnswerMatches(
  typed: string,
  answer: string,
  accepted: readonly string[],
): boolean {
  const t = foldAnswer(typed);
  if (t === "") return false;
  return [answer, ...accepted].some((a) => foldAnswer(a) === t);
}

/** The accepted zone of a slider card, in whole percent. */
export function sliderZone(target: number, tolerance: number): { low: number; high: number } {
  return { low: Math.max(0, target - tolerance), high: Math.min(100, target + tolerance) };
}

export function sliderAnswerIsRight(answer: number, target: number, tolerance: number): boolean {
  return Math.abs(answer - target) <= tolerance;
}

/**
 * A rewrite builds the record anew and has no place for the extra clips;
 * it keeps those of the record it replaces (kinds without audio drop them).
 */
export function keepAudioExtras(
  next: CardFields,
  previousJson: string | null | undefined,
): CardFields {
  if (next.kind === "slider" || next.kind === "occlusion") return next;
  const previous = parseFieldRecord(previousJson);
  const strings = (v: unknown) =>
    Array.isArray(v) ? v.filter((s): s is string => typeof s === "string" && s !== "") : [];
  const front = strings(previous.audioFrontExtra);
  const back = strings(previous.audioBackExtra);
  return {
    ...next,
    ...(front.length > 0 ? { audioFrontExtra: front } : {}),
    ...(back.length > 0 ? { audioBackExtra: back } : {}),
  };
}
