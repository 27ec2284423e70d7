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
 * From `from` (just after the opener), the offset of the closing "}}" at
 * brace depth 0 and of the first "::" at depth 0, or null without a close.
 */
function scanBody(text: string, from: number): { close: number; separator: number } | null {
  let depth = 0;
  let separator = -1;
  for (let i = from; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") {
      i++;
      continue;
    }
    if (c === "{") depth++;
    else if (c === "}") {
      if (depth === 0 && text[i + 1] === "}") return { close: i, separator };
      if (depth > 0) depth--;
    } else if (c === ":" && depth === 0 && separator < 0 && text[i + 1] === ":") {
      separator = i;
      i++;
    }
  }
  return null;
}

/** The clozes of a text in order; an opener without its closing "}}" is skipped. */
export function parseClozes(text: string): ParsedCloze[] {
  const out: ParsedCloze[] = [];
  const opener = new RegExp(OPENER.source, "g");
  let m = opener.exec(text);
  while (m !== null) {
    const start = m.index;
    const bodyStart = start + m[0].length;
    const scan = scanBody(text, bodyStart);
    if (scan === null) {
      m = opener.exec(text);
      continue;
    }
    const body = text.slice(bodyStart, scan.close);
    const answer = scan.separator < 0 ? body : text.slice(bodyStart, scan.separator);
    const hint = scan.separator < 0 ? null : text.slice(scan.separator + 2, scan.close);
    const end = scan.close + 2;
    out.push({
      answer,
      body,
      end,
      hint,
      index: out.length,
      match: text.slice(start, end),
      number: String(Number.parseInt(m[1] as string, 10)),
      start,
    });
    opener.lastIndex = end;
    m = opener.exec(text);
  }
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
