// Flashcards written in notes: question/answer blocks around a separator
// line, clozes in curly braces and highlights; the note hashes; and the
// note's text with those cards hidden for reading it as a topic.

import { fnv1a64Hex } from "./hash";
import {
  isFenceLine,
  type NoteHeading,
  normalizeCardText,
  parseObsidianNote,
  SR_COMMENT,
  splitFrontmatter,
} from "./noteText";

export interface CardExtractOptions {
  qaQuestionSeparators: Set<string>;
  qaReversedQuestionSeparators: Set<string>;
  enableQuestionAnswer: boolean;
  enableReversedQuestionAnswer: boolean;
  enableCurlyCloze: boolean;
  clozePrefix: string;
  clozeSuffix: string;
  enableHighlightCloze: boolean;
  highlightMarker: string;
}

export type ObsidianCardKind = "qa" | "qa-reverse" | "cloze";

export interface CardHashes {
  normalizedFront: string;
  normalizedBack: string;
  frontHash: string;
  backHash: string;
  contentHash: string;
  fingerprint: string;
}

export interface ObsidianCardCandidate extends CardHashes {
  kind: ObsidianCardKind;
  front: string;
  back?: string;
  clozeText?: string;
  lineStart: number;
  lineEnd: number;
  ordinal: number;
  sectionOrdinal: number;
  heading: NoteHeading | null;
  sourceText: string;
  localKey: string;
}

export interface NoteHashes {
  contentHash: string;
  headingHash: string;
  tagHash: string;
  titleHash: string;
}

/** A separator set from a list, else a single separator, else the default; members trimmed, empties dropped. */
export function separatorSet(
  list: readonly string[] | undefined,
  single: string | undefined,
  fallback: string,
) {
  const source = list && list.length > 0 ? list : single !== undefined ? [single] : [fallback];
  return new Set(source.map((s) => s.trim()).filter((s) => s));
}

export const DEFAULT_EXTRACT_OPTIONS: CardExtractOptions = {
  qaQuestionSeparators: new Set(["?"]),
  qaReversedQuestionSeparators: new Set(["??"]),
  enableQuestionAnswer: true,
  enableReversedQuestionAnswer: true,
  enableCurlyCloze: true,
  clozePrefix: "{{",
  clozeSuffix: "}}",
  enableHighlightCloze: true,
  highlightMarker: "==",
};

export function computeNoteHashes(
  body: string,
  headings: NoteHeading[],
  tags: string[],
): NoteHashes {
  const sortedTags = tags.map((t) => t.toLowerCase()).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return {
    contentHash: fnv1a64Hex(normalizeCardText(body)),
    headingHash: fnv1a64Hex(headings.map((h) => `${h.level}:${h.slug}`).join("\n")),
    tagHash: fnv1a64Hex(sortedTags.join("\n")),
    titleHash: fnv1a64Hex(normalizeCardText(headings[0]?.title ?? "")),
  };
}

export function computeCardHashes(
  kind: ObsidianCardKind,
  front: string,
  back: string,
  ordinal: number,
  sectionOrdinal: number,
  headingSlug: string | null,
): CardHashes {
  const nf = normalizeCardText(front);
  const nb = normalizeCardText(back);
  const frontHash = fnv1a64Hex(nf);
  const backHash = fnv1a64Hex(nb);
  return {
    normalizedFront: nf,
    normalizedBack: nb,
    frontHash,
    backHash,
    contentHash: fnv1a64Hex(`${kind}\n${nf}\n---\n${nb}`),
    fingerprint: fnv1a64Hex(
      [kind, headingSlug ?? "", String(sectionOrdinal), String(ordinal), frontHash, backHash].join(
        "\n",
      ),
    ),
  };
}

const BLOCK_HEADING = /^\s*#{1,6} /;
const STANDARD_CLOZE = /\{\{c(\d+)::([\s\S]*?)(?:::([^}]*?))?\}\}/g;

function escapeRegex(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** Which body lines lie inside fenced code (fence lines included). */
function fenceMask(lines: string[]): boolean[] {
  let inFence = false;
  return lines.map((line) => {
    if (isFenceLine(line)) {
      inFence = !inFence;
      return true;
    }
    return inFence;
  });
}

interface QaBlock {
  separator: number;
  first: number;
  last: number;
  question: string;
  answer: string;
  reversed: boolean;
  oneWay: boolean;
}

function qaBlocks(lines: string[], fenced: boolean[], options: CardExtractOptions): QaBlock[] {
  const blocks: QaBlock[] = [];
  if (!options.enableQuestionAnswer && !options.enableReversedQuestionAnswer) return blocks;
  // A block runs over every non-blank line that is not a heading, fenced
  // code included: a question or an answer may be written as code.
  const inBlock = (i: number) =>
    (lines[i] as string).trim() !== "" && !BLOCK_HEADING.test(lines[i] as string);
  lines.forEach((line, i) => {
    if (fenced[i]) return;
    const t = line.trim();
    const oneWay = options.enableQuestionAnswer && options.qaQuestionSeparators.has(t);
    const reversed =
      options.enableReversedQuestionAnswer && options.qaReversedQuestionSeparators.has(t);
    if (!oneWay && !reversed) return;
    let first = i;
    while (first - 1 >= 0 && inBlock(first - 1)) first--;
    let last = i;
    while (last + 1 < lines.length && inBlock(last + 1)) last++;
    const question = lines.slice(first, i).join("\n").trim();
    const answer = lines
      .slice(i + 1, last + 1)
      .join("\n")
      .replace(SR_COMMENT, "")
      .trim();
    if (!question || !answer) return;
    blocks.push({ separator: i, first, last, question, answer, reversed, oneWay });
  });
  return blocks;
}

function stripStandardClozes(line: string): string {
  return line.replace(STANDARD_CLOZE, (_m, _n, answer: string) => answer);
}

function clozeRegex(options: CardExtractOptions): RegExp {
  return new RegExp(
    `${escapeRegex(options.clozePrefix)}c(\\d+)::([\\s\\S]+?)${escapeRegex(options.clozeSuffix)}`,
    "g",
  );
}

function highlightRegex(marker: string): RegExp {
  // The neighbouring characters are consumed, so a second highlight one
  // character after the first is not seen.
  if (marker === "==") return /(^|[^=])==([^=\n][^\n]*?[^=\n])==([^=]|$)/g;
  const m = escapeRegex(marker);
  const last = escapeRegex(marker.slice(-1));
  const first = escapeRegex(marker.slice(0, 1));
  return new RegExp(`()(?<!${last})${m}(\\S(?:[^\\n]*?\\S)?)${m}(?!${first})()`, "g");
}

/** The line with its clozes in standard form, or null when it holds none. */
function clozeLine(line: string, options: CardExtractOptions): string | null {
  const standard = options.clozePrefix === "{{" && options.clozeSuffix === "}}";
  let text = line.replace(SR_COMMENT, "");
  let found = false;
  if (options.enableCurlyCloze) {
    if (!standard) text = stripStandardClozes(text);
    const re = clozeRegex(options);
    if (re.test(text)) {
      found = true;
      if (!standard)
        text = text.replace(
          clozeRegex(options),
          (_m, n: string, inner: string) => `{{c${n}::${inner}}}`,
        );
    }
  } else {
    text = stripStandardClozes(text);
  }
  if (options.enableHighlightCloze) {
    let next = Math.max(0, ...[...text.matchAll(STANDARD_CLOZE)].map((m) => Number(m[1]))) + 1;
    let converted = false;
    text = text.replace(
      highlightRegex(options.highlightMarker),
      (_m, before: string, inner: string, after: string) => {
        converted = true;
        return `${before}{{c${next++}::${inner.trim()}}}${after}`;
      },
    );
    if (converted) found = true;
  }
  return found ? text : null;
}

export function extractObsidianCards(
  text: string,
  options: CardExtractOptions,
): ObsidianCardCandidate[] {
  const note = parseObsidianNote(text);
  const lines = note.body.split(/\r?\n/);
  const fenced = fenceMask(lines);
  const counters = new Map<string, number>();
  const nextInSection = (slug: string | null) => {
    const key = slug ?? "__root__";
    const n = (counters.get(key) ?? 0) + 1;
    counters.set(key, n);
    return n;
  };
  const headingAt = (line: number) => {
    let found: NoteHeading | null = null;
    for (const h of note.headings) if (h.line <= line) found = h;
    return found;
  };
  type Draft = Omit<ObsidianCardCandidate, keyof CardHashes | "ordinal" | "localKey">;
  const drafts: Draft[] = [];
  for (const block of qaBlocks(lines, fenced, options)) {
    const heading = headingAt(block.separator + 1);
    const section = nextInSection(heading?.slug ?? null);
    const base = {
      lineStart: block.first + 1,
      lineEnd: block.last + 1,
      sectionOrdinal: section,
      heading,
      sourceText: lines.slice(block.first, block.last + 1).join("\n"),
    };
    if (block.oneWay || block.reversed)
      drafts.push({ ...base, kind: "qa", front: block.question, back: block.answer });
    if (block.reversed)
      drafts.push({ ...base, kind: "qa-reverse", front: block.answer, back: block.question });
  }
  if (options.enableCurlyCloze || options.enableHighlightCloze) {
    lines.forEach((line, i) => {
      if (fenced[i] || line.trim() === "") return;
      const standard = clozeLine(line, options);
      if (standard === null) return;
      const numbers = [
        ...new Set([...standard.matchAll(STANDARD_CLOZE)].map((m) => m[1] as string)),
      ];
      const heading = headingAt(i + 1);
      for (const n of numbers) {
        const clozeText = standard.replace(
          STANDARD_CLOZE,
          (_m, num: string, answer: string, hint?: string) =>
            num === n ? `{{c1::${answer}${hint !== undefined ? `::${hint}` : ""}}}` : answer,
        );
        drafts.push({
          kind: "cloze",
          front: clozeText,
          clozeText,
          lineStart: i + 1,
          lineEnd: i + 1,
          sectionOrdinal: nextInSection(heading?.slug ?? null),
          heading,
          sourceText: line,
        });
      }
    });
  }
  return drafts.map((draft, index) => {
    const ordinal = index + 1;
    const hashes = computeCardHashes(
      draft.kind,
      draft.front,
      draft.back ?? "",
      ordinal,
      draft.sectionOrdinal,
      draft.heading?.slug ?? null,
    );
    return { ...draft, ordinal, ...hashes, localKey: hashes.fingerprint };
  });
}

const CARD_SECTION_TITLES = new Set([
  "card",
  "cards",
  "flashcard",
  "flashcards",
  "review cards",
  "sr cards",
  "srs cards",
  "spaced repetition",
  "spaced repetition cards",
]);
const HIDDEN = "> [flashcard hidden]";
const SECTION_HEADING = /^ {0,3}(#{1,6}) (.*)$/;

export function hideCardsInTopicText(text: string, options: CardExtractOptions): string {
  if (
    !options.enableQuestionAnswer &&
    !options.enableReversedQuestionAnswer &&
    !options.enableCurlyCloze &&
    !options.enableHighlightCloze
  )
    return text;
  const { head, body } = splitFrontmatter(text);
  const lines = body.split(/\r?\n/);
  const fenced = fenceMask(lines);
  const action: Array<"keep" | "replace" | "drop"> = lines.map(() => "keep");
  for (const block of qaBlocks(lines, fenced, options)) {
    action[block.first] = "replace";
    for (let i = block.first + 1; i <= block.last; i++) action[i] = "drop";
  }
  lines.forEach((line, i) => {
    if (fenced[i] || action[i] !== "keep") return;
    if (clozeLine(line, options) !== null) action[i] = "replace";
  });
  lines.forEach((line, i) => {
    if (fenced[i]) return;
    const m = SECTION_HEADING.exec(line);
    if (!m) return;
    const title = (m[2] ?? "")
      .replace(/[*_`[\]]/g, "")
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, " ")
      .trim();
    if (!CARD_SECTION_TITLES.has(title)) return;
    const level = (m[1] ?? "#").length;
    let end = i + 1;
    while (end < lines.length) {
      const h = fenced[end] ? null : SECTION_HEADING.exec(lines[end] as string);
      if (h && (h[1] ?? "#").length <= level) break;
      end++;
    }
    let marked = false;
    let other = false;
    for (let j = i + 1; j < end; j++) {
      const l = lines[j] as string;
      if (action[j] !== "keep") {
        marked = true;
        continue;
      }
      if (fenced[j]) {
        if (isFenceLine(l) || l.trim() !== "") other = true;
        continue;
      }
      if (l.trim() === "" || SECTION_HEADING.test(l) || l.replace(SR_COMMENT, "").trim() === "")
        continue;
      other = true;
    }
    if (marked && !other) for (let j = i; j < end; j++) action[j] = "drop";
  });
  const out: string[] = [];
  lines.forEach((line, i) => {
    const a = action[i];
    if (a === "drop") return;
    if (a === "replace") {
      if (out[out.length - 1] !== HIDDEN) out.push(HIDDEN);
      return;
    }
    out.push(fenced[i] ? line : line.replace(SR_COMMENT, ""));
  });
  return head + out.join("\n");
}
