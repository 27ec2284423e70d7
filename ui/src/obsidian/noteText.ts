// The note's text as the sync reads it: front matter, tags, headings and the
// normalised form of card text that hashes are taken over.

export type FrontmatterValue = string | boolean | string[];

export interface NoteHeading {
  title: string;
  level: number;
  line: number;
  slug: string;
}

export interface ParsedObsidianNote {
  body: string;
  frontmatter: Record<string, FrontmatterValue>;
  tags: string[];
  eid: string | null;
  headings: NoteHeading[];
  srScheduleCommentCount: number;
}

const BOM = "\uFEFF";
/**
 * "---", any text, the first line ending followed by "---", an optional line
 * ending. The close is a plain search, as where the host writes the identity
 * line: "----" closes the front matter too, its last "-" starting the body.
 */
const FRONTMATTER = /^---\r?\n([\s\S]*?)\r?\n---(?:\r?\n)?/;
export const SR_COMMENT = /<!--SR:[\s\S]*?-->/g;
const HTML_COMMENT = /<!--[\s\S]*?-->/g;
const FENCE = /^\s*(```|~~~)/;
const HEADING = /^(#{1,6})\s+(.+?)(?:\s+#+)?\s*$/;

/** A byte-order mark stays in front of the note; the front matter is read after it. */
export function splitFrontmatter(text: string): {
  head: string;
  front: string | null;
  body: string;
} {
  const bom = text.startsWith(BOM) ? BOM : "";
  const rest = bom ? text.slice(1) : text;
  const match = FRONTMATTER.exec(rest);
  if (!match) return { head: bom, front: null, body: rest };
  return { head: bom + match[0], front: match[1] ?? "", body: rest.slice(match[0].length) };
}

function stripQuotes(value: string): string {
  const m = /^(['"])(.*)\1$/.exec(value);
  return m ? (m[2] ?? "") : value;
}

function parseFrontmatter(front: string): Record<string, FrontmatterValue> {
  const out: Record<string, FrontmatterValue> = {};
  const lines = front.split(/\r?\n/);
  for (let i = 0; i < lines.length; i++) {
    const m = /^([A-Za-z0-9_-]+):\s*(.*)$/.exec(lines[i] ?? "");
    if (!m) continue;
    const key = m[1] as string;
    const raw = (m[2] ?? "").trim();
    if (raw) {
      if (raw === "true" || raw === "false") out[key] = raw === "true";
      else if (raw.startsWith("[") && raw.endsWith("]"))
        out[key] = raw
          .slice(1, -1)
          .split(",")
          .map((s) => stripQuotes(s.trim()))
          .filter((s) => s);
      else out[key] = raw.replace(/^['"]/, "").replace(/['"]$/, "");
      continue;
    }
    const items: string[] = [];
    while (i + 1 < lines.length) {
      const item = /^\s*-\s+(.*)$/.exec(lines[i + 1] ?? "");
      if (!item) break;
      items.push(stripQuotes((item[1] ?? "").trim()));
      i++;
    }
    out[key] = items.length > 0 ? items : "";
  }
  return out;
}

/** True for fence lines; `inFence` is flipped by the caller. */
export function isFenceLine(line: string): boolean {
  return FENCE.test(line);
}

function cleanTag(tag: string): string {
  return tag
    .replace(/^#/, "")
    .replace(/[.,;:!?)]$/, "")
    .trim();
}

function collectTags(frontmatter: Record<string, FrontmatterValue>, body: string): string[] {
  const found: string[] = [];
  const fm = frontmatter.tags;
  if (Array.isArray(fm)) found.push(...fm);
  else if (typeof fm === "string") found.push(...fm.split(/[,\s]+/));
  let inFence = false;
  for (const line of body.split(/\r?\n/)) {
    if (isFenceLine(line)) {
      inFence = !inFence;
      continue;
    }
    if (inFence) continue;
    const blanked = line
      .replace(/`[^`]*`/g, " ")
      .replace(/\b[a-z][a-z0-9+.-]*:\/\/\S*/gi, " ")
      .replace(HTML_COMMENT, " ");
    for (const m of blanked.matchAll(/(?:^|[\s([{])#([A-Za-z0-9_/-]+)/g))
      found.push(m[1] as string);
  }
  const tags = [...new Set(found.map(cleanTag).filter((t) => t))];
  return tags.sort((a, b) => a.localeCompare(b));
}

export function baseSlug(title: string, line: number): string {
  const slug = title
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s-]/gu, "")
    .replace(/\s+/g, "-")
    .replace(/-+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug || `heading-${line}`;
}

function collectHeadings(body: string): NoteHeading[] {
  const headings: NoteHeading[] = [];
  const used = new Map<string, number>();
  let inFence = false;
  body.split(/\r?\n/).forEach((line, index) => {
    if (isFenceLine(line)) {
      inFence = !inFence;
      return;
    }
    if (inFence) return;
    const m = HEADING.exec(line);
    if (!m) return;
    const title = (m[2] ?? "").trim();
    const base = baseSlug(title, index + 1);
    const seen = used.get(base) ?? 0;
    used.set(base, seen + 1);
    headings.push({
      title,
      level: (m[1] ?? "#").length,
      line: index + 1,
      slug: seen === 0 ? base : `${base}-${seen + 1}`,
    });
  });
  return headings;
}

export function parseObsidianNote(text: string): ParsedObsidianNote {
  const { front, body } = splitFrontmatter(text);
  const frontmatter = front === null ? {} : parseFrontmatter(front);
  const eidValue = frontmatter.eid;
  const eid = typeof eidValue === "string" && eidValue.trim() ? eidValue.trim() : null;
  return {
    body,
    frontmatter,
    tags: collectTags(frontmatter, body),
    eid,
    headings: collectHeadings(body),
    srScheduleCommentCount: (body.match(SR_COMMENT) ?? []).length,
  };
}

export function normalizeCardText(text: string): string {
  return text
    .replace(SR_COMMENT, "")
    .replace(HTML_COMMENT, "")
    .replace(/`([^`\n]*)`/g, "$1")
    .replace(/\[\[([^\]|]*?)(?:\|([^\]]*?))?\]\]/g, (_m, target: string, alias?: string) =>
      (alias ?? target).trim(),
    )
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[#>*_~|[\](){}!\\-]+/g, " ")
    .replace(/\s+/g, " ")
    .trim()
    .toLowerCase();
}

/** The last path segment without a final ".md" (any case). */
export function noteTitleFromPath(relativePath: string): string {
  const last = relativePath.split("/").pop() ?? relativePath;
  return last.replace(/\.md$/i, "");
}
