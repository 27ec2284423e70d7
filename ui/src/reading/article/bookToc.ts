// A book's table of contents as the article file keeps it: a JSON script
// `bw-book-toc` of entries {label, anchor, children} before the first
// chapter, where `anchor` is the id of an element of the document.

export interface BookTocEntry {
  label: string;
  anchor: string;
  children: BookTocEntry[];
}

export const BOOK_TOC_ID = "bw-book-toc";

/**
 * Adjacent entries of one level that point at the same element and have no
 * children are one entry (a part title and its first chapter, say), their
 * labels joined by a space.
 */
export function mergeTocEntries(entries: BookTocEntry[]): BookTocEntry[] {
  const out: BookTocEntry[] = [];
  for (const entry of entries) {
    const merged = { ...entry, children: mergeTocEntries(entry.children) };
    const last = out[out.length - 1];
    if (
      last &&
      merged.anchor !== "" &&
      last.anchor === merged.anchor &&
      last.children.length === 0 &&
      merged.children.length === 0
    ) {
      last.label = `${last.label} ${merged.label}`.replace(/\s+/g, " ").trim();
      continue;
    }
    out.push(merged);
  }
  return out;
}

/** The script element's markup; "<" is escaped so no text can end the script early. */
export function bookTocScript(entries: BookTocEntry[]): string {
  const json = JSON.stringify(entries).replace(/</g, "\\u003c");
  return `<script type="application/json" id="${BOOK_TOC_ID}">${json}</script>`;
}

function asEntries(value: unknown): BookTocEntry[] {
  if (!Array.isArray(value)) return [];
  const out: BookTocEntry[] = [];
  for (const item of value) {
    if (!item || typeof item !== "object") continue;
    const { label, anchor, children } = item as Record<string, unknown>;
    out.push({
      label: typeof label === "string" ? label : "",
      anchor: typeof anchor === "string" ? anchor : "",
      children: asEntries(children),
    });
  }
  return out;
}

/** The book's entries from a document, or null when it has no table of contents. */
export function readBookToc(doc: Document): BookTocEntry[] | null {
  const script = doc.getElementById(BOOK_TOC_ID);
  if (!script) return null;
  try {
    const entries = mergeTocEntries(asEntries(JSON.parse(script.textContent ?? "")));
    return entries.length > 0 ? entries : null;
  } catch {
    return null;
  }
}

export interface TocRow {
  key: string;
  label: string;
  depth: number;
  anchor: string;
}

/** The entries as rows in reading order, with their depth. */
export function flattenToc(entries: BookTocEntry[]): TocRow[] {
  const rows: TocRow[] = [];
  const walk = (list: BookTocEntry[], depth: number, prefix: string) => {
    list.forEach((entry, i) => {
      const key = prefix === "" ? String(i) : `${prefix}.${i}`;
      rows.push({ key, label: entry.label, depth, anchor: entry.anchor });
      walk(entry.children, depth + 1, key);
    });
  };
  walk(entries, 0, "");
  return rows;
}
