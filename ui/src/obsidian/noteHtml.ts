// A note rendered as HTML for its article file: front matter gone, embeds
// and wiki links as text, math kept as source spans for the reader's math
// rendering, then Markdown (GitHub-flavoured, line breaks on). The sync
// passes the result through the article sanitiser before it is stored.

import { DISPLAY_MATH, INLINE_MATH, pattern } from "../reading/text/mathDelimiters";
import { splitFrontmatter } from "./noteText";

type ToHtml = (markdown: string) => string;
let converter: Promise<ToHtml> | null = null;

function loadConverter(): Promise<ToHtml> {
  if (!converter)
    converter = import("marked").then(({ Marked }) => {
      const marked = new Marked({ gfm: true, breaks: true, async: false });
      return (markdown: string) => marked.parse(markdown) as string;
    });
  return converter;
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function mathSpan(source: string, shown: string): string {
  return `<span data-md-source="${encodeURIComponent(source)}">${escapeHtml(shown)}</span>`;
}

function keepMath(text: string): string {
  if (!text.includes("$")) return text;
  const setAside: string[] = [];
  const hold = (m: string) => {
    setAside.push(m);
    return `\uE000${setAside.length - 1}\uE001`;
  };
  let out = text
    .replace(/(^|\n)(```|~~~)[\s\S]*?(\n\2[^\n]*|$)/g, hold)
    .replace(/`[^`\n]*`/g, hold);
  out = out.replace(pattern(DISPLAY_MATH), (m: string, inner: string) =>
    mathSpan(m, `$$${inner.replace(/\s*\n\s*/g, " ").trim()}$$`),
  );
  out = out.replace(pattern(INLINE_MATH), (m: string) => mathSpan(m, m));
  return out.replace(/\uE000(\d+)\uE001/g, (_m, i: string) => setAside[Number(i)] ?? "");
}

export function noteMarkdownForHtml(text: string): string {
  const { front, body } = splitFrontmatter(text);
  let out = front === null ? text : body;
  out = out.replace(/!\[\[([^\]]*)\]\]/g, (_m, inner: string) => {
    const name = (inner.split("|").pop() ?? "").split("/").pop() ?? "";
    return `*(embedded: ${name.trim()})*`;
  });
  out = out.replace(/\[\[([^\]|]*)(?:\|([^\]]*))?\]\]/g, (_m, target: string, alias?: string) =>
    (alias ?? target).trim(),
  );
  return keepMath(out);
}

export async function renderObsidianNoteHtml(text: string): Promise<string> {
  const toHtml = await loadConverter();
  return toHtml(noteMarkdownForHtml(text));
}
