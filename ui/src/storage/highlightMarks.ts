// Highlight marks record which text of an article became which extract or
// cloze: <mark class="bw-extract" data-eid="…"> and <mark class="bw-cloze"
// data-iid="…">. When those rows are deleted their marks are unwrapped, the
// text itself staying in place.

export type HighlightMarkKind = "extract" | "cloze";

const MARK = {
  extract: { className: "bw-extract", attribute: "data-eid" },
  cloze: { className: "bw-cloze", attribute: "data-iid" },
} as const;

const FULL_DOCUMENT = /^\s*(?:<!doctype html|<html[\s>])/i;

function parse(html: string): { doc: Document; full: boolean } {
  if (FULL_DOCUMENT.test(html)) {
    return { doc: new DOMParser().parseFromString(html, "text/html"), full: true };
  }
  // A fragment goes into the body as it stands, so leading elements such as
  // <style> are not moved into a head.
  const doc = document.implementation.createHTMLDocument("");
  doc.body.innerHTML = html;
  return { doc, full: false };
}

/**
 * The html without the marks of this kind whose id is in `ids`, or null when
 * nothing changes. A full document keeps its doctype line; a fragment comes
 * back as a fragment. Marks of the other kind or of other ids stay.
 */
export function removeHighlightMarks(
  html: string,
  kind: HighlightMarkKind,
  ids: Iterable<string>,
): string | null {
  const wanted = new Set([...ids].filter((id) => id !== ""));
  if (wanted.size === 0) return null;
  let mentioned = false;
  for (const id of wanted) {
    if (html.includes(id)) {
      mentioned = true;
      break;
    }
  }
  if (!mentioned) return null;

  const { className, attribute } = MARK[kind];
  const { doc, full } = parse(html);
  const marks = Array.from(doc.body.querySelectorAll("mark")).filter(
    (m) => m.classList.contains(className) && wanted.has(m.getAttribute(attribute) ?? ""),
  );
  if (marks.length === 0) return null;
  for (const mark of marks) {
    const parent = mark.parentNode;
    if (!parent) continue;
    while (mark.firstChild) parent.insertBefore(mark.firstChild, mark);
    mark.remove();
  }
  if (!full) return doc.body.innerHTML;
  const doctype = doc.doctype ? "<!DOCTYPE html>\n" : "";
  return doctype + doc.documentElement.outerHTML;
}
