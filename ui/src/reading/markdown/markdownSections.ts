// Auto extract of a Markdown file: its sections found in the source (ATX and
// Setext headings outside fenced code), the options that choose them, and
// where each lies in the rendered text. Sections are cut from the source,
// but their locators store rendered-text offsets like every other
// `topic-text-range` locator, so their marks cover the section as shown.

import {
  parseSectionOptions,
  type SectionOptions,
  storedOptionsObject,
} from "../article/articleReaderRules";
import { type Fence, fenceStep } from "../text/markdownBlocks";
import type { TextRange } from "../text/textMarks";

export type MarkdownAutoExtractOptions = SectionOptions;

export const MARKDOWN_AUTO_EXTRACT_KEY = "bw_markdown_autoextract_opts";
export const MARKDOWN_CONTENTS_OPEN_KEY = "bw_markdown_contents_open";

export const DEFAULT_MARKDOWN_AUTO_EXTRACT: Readonly<MarkdownAutoExtractOptions> = Object.freeze({
  headingLevels: [1, 2, 3, 4, 5, 6],
  skipEmpty: true,
  minContentLength: 0,
  extractPriority: 0.5,
  extractParentMode: "root",
});

/** Stored options, each field checked; anything unreadable takes its default. */
export function parseMarkdownAutoExtractOptions(text: string | null): MarkdownAutoExtractOptions {
  return parseSectionOptions(storedOptionsObject(text), DEFAULT_MARKDOWN_AUTO_EXTRACT);
}

export interface MarkdownHeading {
  level: number;
  title: string;
  /** Offset of the section's first line (the text line above a Setext underline). */
  start: number;
  /** Offset just after the heading's last line. */
  bodyStart: number;
}

export interface MarkdownSection extends MarkdownHeading {
  end: number;
  text: string;
  body: string;
}

interface Line {
  text: string;
  start: number;
  /** Offset after the line's break. */
  next: number;
}

function splitLines(markdown: string): Line[] {
  const lines: Line[] = [];
  const re = /\r\n|\r|\n/g;
  let at = 0;
  for (let m = re.exec(markdown); m !== null; m = re.exec(markdown)) {
    lines.push({ text: markdown.slice(at, m.index), start: at, next: m.index + m[0].length });
    at = m.index + m[0].length;
  }
  if (at < markdown.length || lines.length === 0) {
    lines.push({ text: markdown.slice(at), start: at, next: markdown.length });
  }
  return lines;
}

const ATX = /^ {0,3}(#{1,6})(?:[ \t]+(.*))?$/;
const SETEXT = /^ {0,3}(=+|-+)[ \t]*$/;

function atxTitle(rest: string | undefined): string {
  const title = (rest ?? "")
    .replace(/[ \t]+#+[ \t]*$/, "")
    .replace(/^#+[ \t]*$/, "")
    .trim();
  return title || "(untitled)";
}

/** Every heading of the source outside fenced code, all levels, in order. */
export function markdownHeadings(markdown: string): MarkdownHeading[] {
  const lines = splitLines(markdown);
  const out: MarkdownHeading[] = [];
  let fence: Fence = null;
  let previous: { line: Line; plain: boolean } | null = null;
  for (const line of lines) {
    const step = fenceStep(fence, line.text);
    fence = step.fence;
    if (step.code) {
      previous = null;
      continue;
    }
    const atx = ATX.exec(line.text);
    if (atx) {
      out.push({
        level: (atx[1] as string).length,
        title: atxTitle(atx[2]),
        start: line.start,
        bodyStart: line.next,
      });
      previous = null;
      continue;
    }
    const setext = SETEXT.exec(line.text);
    if (setext && previous?.plain) {
      out.push({
        level: (setext[1] as string)[0] === "=" ? 1 : 2,
        title: previous.line.text.trim() || "(untitled)",
        start: previous.line.start,
        bodyStart: line.next,
      });
      previous = null;
      continue;
    }
    previous = { line, plain: line.text.trim() !== "" };
  }
  return out;
}

/** The sections at the chosen heading levels, each running to the next one. */
export function markdownSections(markdown: string, levels: readonly number[]): MarkdownSection[] {
  const chosen = markdownHeadings(markdown).filter((h) => levels.includes(h.level));
  return chosen.map((h, i) => {
    const end = chosen[i + 1]?.start ?? markdown.length;
    return {
      ...h,
      end,
      text: markdown.slice(h.start, end),
      body: markdown.slice(Math.min(h.bodyStart, end), end),
    };
  });
}

/** The source without its fenced code blocks (fence lines included). */
function withoutFencedCode(markdown: string): string {
  const kept: string[] = [];
  let fence: Fence = null;
  for (const line of splitLines(markdown)) {
    const step = fenceStep(fence, line.text);
    fence = step.fence;
    if (!step.code) kept.push(line.text);
  }
  return kept.join("\n");
}

/** The words of a section as the length rule counts them. */
export function sectionContentText(markdown: string): string {
  return withoutFencedCode(markdown)
    .replace(/!\[[^\]]*\]\([^)]*\)/g, " image ")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[#>*_~\-|[\]()`]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

/** The sections the options keep. */
export function keptSections(
  markdown: string,
  options: MarkdownAutoExtractOptions,
): MarkdownSection[] {
  return markdownSections(markdown, options.headingLevels).filter((s) => {
    if (options.skipEmpty && s.body.trim() === "") return false;
    if (options.minContentLength > 0) {
      const counted = sectionContentText(s.body.trim() !== "" ? s.body : s.text);
      if (counted.length < options.minContentLength) return false;
    }
    return true;
  });
}

/**
 * The rendered-text range of each kept section. Headings of the source are
 * matched in order to the rendered h1..h6 (same level, same words); a
 * section runs from its heading's first character to the next kept
 * section's heading, white space at its end left out. Null for a section
 * whose heading is not found in the rendered text.
 */
export function renderedSectionRanges(
  sections: readonly MarkdownHeading[],
  allHeadings: readonly MarkdownHeading[],
  rendered: readonly { level: number; text: string; offset: number }[],
  renderedText: string,
): (TextRange | null)[] {
  const words = (t: string) => t.replace(/[^\p{L}\p{N}]+/gu, "").toLowerCase();
  const starts = new Map<MarkdownHeading, number>();
  let at = 0;
  for (const h of allHeadings) {
    const want = words(h.title === "(untitled)" ? "" : h.title);
    let found = -1;
    for (let k = at; k < rendered.length; k++) {
      const r = rendered[k] as { level: number; text: string; offset: number };
      if (r.level === h.level && words(r.text) === want) {
        found = k;
        break;
      }
    }
    if (found < 0) continue;
    starts.set(h, (rendered[found] as { offset: number }).offset);
    at = found + 1;
  }
  const byStart = new Map<number, number>();
  for (const h of allHeadings) {
    const s = starts.get(h);
    if (s !== undefined) byStart.set(h.start, s);
  }
  const begins = sections.map((s) => byStart.get(s.start) ?? null);
  return sections.map((_, i) => {
    const start = begins[i];
    if (start === null || start === undefined) return null;
    let end = renderedText.length;
    for (let k = i + 1; k < sections.length; k++) {
      const b = begins[k];
      if (b !== null && b !== undefined && b > start) {
        end = b;
        break;
      }
    }
    while (end > start && /\s/.test(renderedText[end - 1] as string)) end--;
    return end > start ? { start, end } : null;
  });
}
