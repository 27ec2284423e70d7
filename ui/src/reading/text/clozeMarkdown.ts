// Cloze markers in card and note text: "{{c<n>::answer}}" or
// "{{c<n>::answer::hint}}". The answer may hold balanced braces (TeX such as
// \frac{a}{b}) and backslash escapes, so the end of a marker is found by
// walking the text rather than by a pattern.

export interface ParsedCloze {
  answer: string;
  body: string;
  end: number;
  hint: string | null;
  index: number;
  match: string;
  /** The digits read as an integer, as text: "c01" gives "1". */
  number: string;
  start: number;
}

const OPENER = /\{\{c(\d+)::/g;

/**
 * For each body start (ascending), the offset of its closing "}}", or -1.
 *
 * Each body is scanned from depth 0: "{" opens, "}" closes (never below 0),
 * a backslash skips the next character, and the first "}" that meets depth 0
 * with another "}" after it closes. Every scan sees the same characters, so
 * all open scans advance together in one pass; scans that reach the same
 * depth behave alike from then on and are merged. A text of unclosed
 * openers thus costs one pass, not one pass per opener.
 */
function closingOffsets(text: string, bodyStarts: number[]): number[] {
  const close = bodyStarts.map(() => -1);
  // Union-find over scans: a merged scan answers through its root.
  const parent = bodyStarts.map((_, k) => k);
  const root = (k: number): number => {
    let r = k;
    while (parent[r] !== r) r = parent[r] as number;
    for (let x = k; parent[x] !== r; ) {
      const next = parent[x] as number;
      parent[x] = r;
      x = next;
    }
    return r;
  };
  // Open scans, deepest first; a scan's depth is `level - base`.
  const open: { scan: number; base: number }[] = [];
  let level = 0;
  let next = 0;
  for (let i = 0; i < text.length; i++) {
    while (next < bodyStarts.length && (bodyStarts[next] as number) <= i) {
      const bottom = open[open.length - 1];
      if (bottom && level - bottom.base === 0) parent[next] = root(bottom.scan);
      else open.push({ scan: next, base: level });
      next++;
    }
    if (open.length === 0) {
      if (next >= bodyStarts.length) break;
      i = (bodyStarts[next] as number) - 1;
      continue;
    }
    const c = text[i];
    if (c === "\\") {
      i++;
    } else if (c === "{") {
      level++;
    } else if (c === "}") {
      const bottom = open[open.length - 1] as { scan: number; base: number };
      if (level - bottom.base === 0) {
        if (text[i + 1] === "}") {
          close[root(bottom.scan)] = i;
          open.pop();
          level--;
        } else {
          // It stays at depth 0 while every deeper scan comes up one level.
          level--;
          bottom.base = level;
          const above = open[open.length - 2];
          if (above && level - above.base === 0) {
            parent[root(bottom.scan)] = root(above.scan);
            open.pop();
          }
        }
      } else {
        level--;
      }
    }
  }
  return bodyStarts.map((_, k) => close[root(k)] as number);
}

/** The first "::" at brace depth 0 in text[from, to), or -1. */
function hintSeparator(text: string, from: number, to: number): number {
  let depth = 0;
  for (let i = from; i < to; i++) {
    const c = text[i];
    if (c === "\\") i++;
    else if (c === "{") depth++;
    else if (c === "}") depth = Math.max(0, depth - 1);
    else if (c === ":" && depth === 0 && text[i + 1] === ":" && i + 1 < to) return i;
  }
  return -1;
}

/** The clozes of a text in order; an opener without its closing "}}" is skipped. */
export function parseClozes(text: string): ParsedCloze[] {
  const openers = Array.from(text.matchAll(new RegExp(OPENER.source, "g")));
  if (openers.length === 0) return [];
  const bodyStarts = openers.map((m) => (m.index ?? 0) + m[0].length);
  const closes = closingOffsets(text, bodyStarts);
  const out: ParsedCloze[] = [];
  let after = 0;
  openers.forEach((m, k) => {
    const start = m.index ?? 0;
    const close = closes[k] as number;
    if (start < after || close < 0) return;
    const bodyStart = bodyStarts[k] as number;
    const separator = hintSeparator(text, bodyStart, close);
    const end = close + 2;
    out.push({
      answer: separator < 0 ? text.slice(bodyStart, close) : text.slice(bodyStart, separator),
      body: text.slice(bodyStart, close),
      end,
      hint: separator < 0 ? null : text.slice(separator + 2, close),
      index: out.length,
      match: text.slice(start, end),
      number: (m[1] as string).replace(/^0+(?=\d)/, ""),
      start,
    });
    after = end;
  });
  return out;
}

/** Rebuilds a text with every cloze replaced by `replace(cloze)`. */
export function replaceClozes(text: string, replace: (cloze: ParsedCloze) => string): string {
  let out = "";
  let at = 0;
  for (const cloze of parseClozes(text)) {
    out += text.slice(at, cloze.start) + replace(cloze);
    at = cloze.end;
  }
  return out + text.slice(at);
}

export function clozeAnswersText(text: string): string {
  return replaceClozes(text, (c) => c.answer);
}

export function countClozes(text: string): number {
  return parseClozes(text).length;
}

const ONE_DISPLAY_FORMULA = /^\s*\$\$[^$]+\$\$\s*$/;
const ONE_FORMULA = /^\s*(\$\$[^$]+\$\$|\$[^$]+\$)\s*$/;

/**
 * The text with each cloze shown as its answer (revealed) or as a blank,
 * as Markdown with inline HTML for the Markdown renderer.
 */
export function renderClozeHtml(text: string, revealed: boolean): string {
  return replaceClozes(text, (c) => {
    if (revealed) {
      const cls = ONE_FORMULA.test(c.answer) ? "cloze-answer cloze-answer-math" : "cloze-answer";
      return `<span class="${cls}">${c.answer}</span>`;
    }
    const cls = ONE_DISPLAY_FORMULA.test(c.answer)
      ? "cloze-blank cloze-blank-display"
      : "cloze-blank";
    return `<span class="${cls}">[...]</span>`;
  });
}
