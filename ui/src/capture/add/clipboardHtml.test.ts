// Clipboard HTML as browsers leave it: CF_HTML headers with byte offsets,
// comment markers, a bare header in front of the markup, or a plain document.

import { describe, expect, it } from "vitest";
import { clipboardFragment, clipboardSourceUrl, plainTextAsHtml } from "./clipboardHtml";

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** A CF_HTML text whose offsets point at `fragment` (or at the given offsets). */
function cfHtml(fragment: string, offsets?: { start: number; end: number }): string {
  const pad = (n: number) => String(n).padStart(10, "0");
  const header = (s: number, e: number) =>
    `Version:0.9\r\nStartHTML:${pad(0)}\r\nEndHTML:${pad(0)}\r\nStartFragment:${pad(s)}\r\nEndFragment:${pad(e)}\r\nSourceURL:https://example.org/a\r\n`;
  const before = "<html><body>\r\n<!--StartFragment-->";
  const after = "<!--EndFragment-->\r\n</body></html>";
  const start = utf8Length(header(0, 0) + before);
  const end = start + utf8Length(fragment);
  const used = offsets ?? { start, end };
  return header(used.start, used.end) + before + fragment + after;
}

describe("clipboard fragment", () => {
  it("cuts by byte offsets, so text beyond ASCII keeps its edges", () => {
    const fragment = "<p>Gletscher — Zürich ❄ 氷河</p>";
    expect(clipboardFragment(cfHtml(fragment))).toBe(fragment);
  });

  it.each([
    ["offsets beyond the text", { start: 10, end: 99_999 }],
    ["a start not below the end", { start: 300, end: 300 }],
  ])("falls back to the comment markers for %s", (_, offsets) => {
    expect(clipboardFragment(cfHtml("<b>marked</b>", offsets))).toBe("<b>marked</b>");
  });

  it.each([
    [
      "a header without offsets is cut at the first content tag",
      "Version:1.0\nSourceURL:https://x.org/\n<div><p>kept</p></div>",
      "<div><p>kept</p></div>",
    ],
    ["a document without header stays whole", "<span>a</span><p>b</p>", "<span>a</span><p>b</p>"],
    ["text before the first tag that is no header stays", "note: <p>b</p>", "note: <p>b</p>"],
  ])("%s", (_, html, fragment) => {
    expect(clipboardFragment(html)).toBe(fragment);
  });
});

describe("clipboard source address", () => {
  it.each([
    [cfHtml("<p>x</p>"), "https://example.org/a"],
    ["sourceurl:HTTP://Example.org/b\n<p>", "HTTP://Example.org/b"],
    ["SourceURL:file:///home/me/page.html\n<p>", null],
    [`${" ".repeat(4096)}\nSourceURL:https://late.org/\n<p>`, null],
  ])("reads %j as %j", (html, url) => {
    expect(clipboardSourceUrl(html)).toBe(url);
  });
});

it("keeps plain text as escaped preformatted text", () => {
  expect(plainTextAsHtml('a < b & "c"\n  d')).toBe("<pre>a &lt; b &amp; &quot;c&quot;\n  d</pre>");
});
