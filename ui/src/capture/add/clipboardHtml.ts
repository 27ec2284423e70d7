// What a paste from a web page carries: the clipboard's HTML text, which may
// be the CF_HTML form (a header of "Name:value" lines with byte offsets of the
// copied fragment) or a plain document, and the page's address when the
// browser recorded it.

const HEAD_LENGTH = 4096;

/** The page's address from a "SourceURL:" header line in the first 4096 characters. */
export function clipboardSourceUrl(html: string): string | null {
  const match = /^SourceURL:[ \t]*(https?:\/\/[^\s]+)/im.exec(html.slice(0, HEAD_LENGTH));
  return match?.[1] ?? null;
}

/** The fragment named by the header's byte offsets into the UTF-8 text, when they hold. */
function byOffsets(html: string): string | null {
  const head = html.slice(0, HEAD_LENGTH);
  const start = /StartFragment:(\d+)/.exec(head)?.[1];
  const end = /EndFragment:(\d+)/.exec(head)?.[1];
  if (start === undefined || end === undefined) return null;
  const bytes = new TextEncoder().encode(html);
  const from = Number(start);
  const to = Number(end);
  if (!(from >= 0 && from < to && to <= bytes.length)) return null;
  const fragment = new TextDecoder().decode(bytes.subarray(from, to));
  return fragment.trim() === "" ? null : fragment;
}

function byComments(html: string): string | null {
  const open = "<!--StartFragment-->";
  const start = html.indexOf(open);
  if (start < 0) return null;
  const end = html.indexOf("<!--EndFragment-->", start + open.length);
  return end < 0 ? null : html.slice(start + open.length, end);
}

const FIRST_CONTENT_TAG =
  /<(?:!doctype|html|body|article|section|div|p|h[1-6]|img|figure|table|ul|ol|blockquote|pre)(?=[\s>/])/i;
const HEADER_LINE = /^(?:Version|StartHTML|EndHTML|StartFragment|EndFragment|SourceURL):/m;

/** A header in front of the markup is cut off at the first content tag. */
function withoutHeader(html: string): string | null {
  const tag = FIRST_CONTENT_TAG.exec(html);
  if (!tag) return null;
  return HEADER_LINE.test(html.slice(0, tag.index)) ? html.slice(tag.index) : null;
}

/** The copied part of the clipboard's HTML text. */
export function clipboardFragment(html: string): string {
  return byOffsets(html) ?? byComments(html) ?? withoutHeader(html) ?? html;
}

const escapes: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };

/** Plain text kept as it was typed. */
export function plainTextAsHtml(text: string): string {
  return `<pre>${text.replace(/[&<>"]/g, (c) => escapes[c] as string)}</pre>`;
}
