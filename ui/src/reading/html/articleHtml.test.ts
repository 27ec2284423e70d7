// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  inlineDataImagesAsMedia,
  isHtmlContent,
  markParentNote,
  markTextInNote,
  pickArticleTitle,
  resolveRelativeAddresses,
  withBaseHref,
  wrapArticleHtml,
} from "./articleHtml";
import { decodeHtmlBytes } from "./htmlBytes";

const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");

describe("the article wrapper", () => {
  it("writes the standard document, dropping angle brackets from the title", () => {
    const html = wrapArticleHtml("<p>Body</p>", "x<y>z & co");
    expect(html.startsWith("<!DOCTYPE html>\n")).toBe(true);
    const doc = parse(html);
    expect(doc.title).toBe("xyz & co");
    expect(doc.documentElement.lang).toBe("en");
    expect(doc.querySelector('meta[name="viewport"]')?.getAttribute("content")).toBe(
      "width=device-width, initial-scale=1",
    );
    const [base, overrides] = Array.from(doc.querySelectorAll("style"));
    expect(base?.textContent).toContain("mark.bw-extract");
    expect(base?.textContent).toContain("--extract-highlight-bg:");
    expect(overrides?.id).toBe("bw-reader-overrides");
    expect(overrides?.textContent).toBe("");
    expect(doc.body.className).toBe("bidi-content");
    expect(doc.body.innerHTML).toBe("<p>Body</p>");
  });
});

describe("notes and marks", () => {
  it.each([
    ["<p>x</p>", true],
    ["  \n<div>", true],
    ['plain with <mark data-iid="1" class="bw-cloze">mark</mark>', true],
    ["plain text with a < b", false],
    ["", false],
  ])("isHtmlContent(%j) is %s", (text, expected) => {
    expect(isHtmlContent(text)).toBe(expected);
  });

  it("marks a plain note as one escaped paragraph", () => {
    expect(markTextInNote("a < b", "b", "t1", "extract")).toBe(
      '<p>a &lt; <mark class="bw-extract" data-eid="t1">b</mark></p>',
    );
    expect(markTextInNote('x "q"\r\nline & b', " line ", "c9", "cloze")).toBe(
      '<p>x &quot;q&quot;<br><mark class="bw-cloze" data-iid="c9">line</mark> &amp; b</p>',
    );
  });

  it("marks the first occurrence within one text node of an HTML note", () => {
    const note = "<p>alpha <b>beta</b> gamma beta</p>";
    expect(markTextInNote(note, "beta", "t2", "extract")).toBe(
      '<p>alpha <b><mark class="bw-extract" data-eid="t2">beta</mark></b> gamma beta</p>',
    );
    expect(markTextInNote(note, "alpha beta", "t2", "extract")).toBeNull();
  });

  it("marks a parent note only when it is HTML, for clozes as for extracts", () => {
    const markdown = "**Eskers** are *ridges*.";
    expect(markParentNote(markdown, "ridges", "c1", "cloze")).toBeNull();
    expect(markParentNote(markdown, "ridges", "t1", "extract")).toBeNull();
    expect(markParentNote("<p>Eskers are ridges.</p>", "ridges", "c1", "cloze")).toBe(
      '<p>Eskers are <mark class="bw-cloze" data-iid="c1">ridges</mark>.</p>',
    );
  });

  it("answers null for blank text and for an id already marked", () => {
    const marked = '<p><mark class="bw-extract" data-eid="t3">x</mark> y</p>';
    expect(markTextInNote(marked, "y", "t3", "extract")).toBeNull();
    expect(markTextInNote(marked, "   ", "t4", "extract")).toBeNull();
    expect(markTextInNote(marked, "y", "t3", "cloze")).toContain('data-iid="t3"');
  });
});

describe("capture helpers", () => {
  it("saves each distinct inline picture once and points every image at the store", async () => {
    const png = "data:image/png;base64,iVBORw0KGgo=";
    const jpeg = "data:image/jpeg;base64,/9j/4AAQ";
    const saved: string[] = [];
    const { html, mediaPaths } = await inlineDataImagesAsMedia(
      `<p><img src="${png}" srcset="${png} 2x"><img src="${png}"><img src="${jpeg}"><img src="https://x/a.png"></p>`,
      async (_dataUrl, ext) => {
        saved.push(ext);
        return `images/${saved.length}.${ext}`;
      },
    );
    expect(saved).toEqual(["png", "jpg"]);
    expect(mediaPaths).toEqual(["images/1.png", "images/2.jpg"]);
    const srcs = Array.from(parse(html).querySelectorAll("img")).map((i) => i.getAttribute("src"));
    expect(srcs).toEqual([
      "media:images/1.png",
      "media:images/1.png",
      "media:images/2.jpg",
      "https://x/a.png",
    ]);
    expect(html).not.toContain("srcset");
  });

  it("replaces the base element and picks the page's own title first", () => {
    const page = `<html><head><title> Own </title><base href="https://old/"></head><body></body></html>`;
    const doc = parse(withBaseHref(page, "https://site.example/a/"));
    expect(Array.from(doc.querySelectorAll("base")).map((b) => b.getAttribute("href"))).toEqual([
      "https://site.example/a/",
    ]);
    expect(doc.head.firstElementChild?.localName).toBe("base");
    expect(pickArticleTitle(page, "Given", "url")).toBe("Own");
    expect(pickArticleTitle("<p>x</p>", "  ", "https://u")).toBe("https://u");
  });

  it("resolves relative links and pictures of a shown page against its address only", () => {
    const doc = parse(
      `<a href="b.html">b</a><a href="#top">t</a><img src="/i.png" srcset="s.png 1x, https://c/d.png 2x"><img src="media:images/a.png"><a href="mailto:a@b">m</a>`,
    );
    resolveRelativeAddresses(doc, "https://site.example/dir/page.html");
    expect(Array.from(doc.querySelectorAll("a")).map((a) => a.getAttribute("href"))).toEqual([
      "https://site.example/dir/b.html",
      "#top",
      "mailto:a@b",
    ]);
    const [first, second] = Array.from(doc.querySelectorAll("img"));
    expect(first?.getAttribute("src")).toBe("https://site.example/i.png");
    expect(first?.getAttribute("srcset")).toBe(
      "https://site.example/dir/s.png 1x, https://c/d.png 2x",
    );
    expect(second?.getAttribute("src")).toBe("media:images/a.png");
    // A data: URL's commas are not candidate separators: such a srcset stays whole.
    const inline = "data:image/png;base64,iVBORw0KGgo= 1x, b.png 2x";
    const withData = parse(
      `<img srcset="${inline}"><img srcset="s.png 1x, media:images/a.png 2x">`,
    );
    resolveRelativeAddresses(withData, "https://site.example/dir/page.html");
    expect(
      Array.from(withData.querySelectorAll("img")).map((i) => i.getAttribute("srcset")),
    ).toEqual([inline, "s.png 1x, media:images/a.png 2x"]);
    const untouched = parse(`<a href="b.html">b</a>`);
    resolveRelativeAddresses(untouched, "file:///tmp/x.html");
    expect(untouched.querySelector("a")?.getAttribute("href")).toBe("b.html");
  });
});

describe("saved pages in their own encoding", () => {
  const bytes = (text: string, encode: (s: string) => number[]) => Uint8Array.from(encode(text));
  const latin1 = (s: string) => Array.from(s, (c) => c.charCodeAt(0));

  it.each([
    ["meta charset", `<meta charset="windows-1252"><p>caf\u00e9</p>`, "café"],
    ["KOI8-R meta charset", `<meta charset=koi8-r><p>\u00cd\u00c9\u00d2</p>`, "мир"],
    [
      "content-type meta",
      `<meta http-equiv="Content-Type" content="text/html; charset=ISO-8859-1"><p>na\u00efve</p>`,
      "naïve",
    ],
  ])("decodes by the %s", (_name, page, text) => {
    expect(decodeHtmlBytes(bytes(page, latin1))).toContain(text);
  });

  it("prefers a byte order mark and falls back to UTF-8", () => {
    const utf8 = new TextEncoder().encode(`<meta charset="windows-1252"><p>ж</p>`);
    expect(decodeHtmlBytes(Uint8Array.from([0xef, 0xbb, 0xbf, ...utf8]))).toContain("ж");
    expect(decodeHtmlBytes(new TextEncoder().encode("<p>ж</p>"))).toBe("<p>ж</p>");
    expect(
      decodeHtmlBytes(new TextEncoder().encode(`<meta charset="nonsense"><p>ж</p>`)),
    ).toContain("ж");
    const utf16 = Uint8Array.from([0xff, 0xfe, 0x3c, 0, 0x70, 0, 0x3e, 0, 0x36, 0x04]);
    expect(decodeHtmlBytes(utf16)).toBe("<p>ж");
  });
});
