// @vitest-environment jsdom
// The extract editor's document and its script as shipped, run in a document
// of their own: what the pane builds, what the frame reports, and that HTML
// coming back is cleaned again before it could be stored.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { JSDOM } from "jsdom";
import { describe, expect, it } from "vitest";
import { renderMathInDocument } from "../../text/markdownMath";
import {
  buildExtractEditorDocument,
  cleanExtractHtml,
  validateExtractEditorMessage,
} from "./extractEditorDocument";

// The real renderer; its stylesheet stands as a marker (style imports are empty under Vitest).
const MATH = { renderMathInDocument, katexCss: ".katex-sheet-marker{}" };

const SCRIPT = readFileSync(join(__dirname, "extract-editor.js"), "utf8");
const SCRIPT_URL = "quorvale://app/extract-editor.js";
const flush = (ms = 5) => new Promise((r) => setTimeout(r, ms));

function openEditor(
  html: string,
  baseUrl: string | null = null,
  options: { math?: typeof MATH; boxes?: boolean } = {},
) {
  const built = buildExtractEditorDocument(html, {
    baseUrl,
    scriptUrl: SCRIPT_URL,
    math: options.math,
  });
  const dom = new JSDOM(built, { runScripts: "outside-only", pretendToBeVisual: true });
  const window = dom.window as unknown as Window & typeof globalThis;
  if (options.boxes) {
    // jsdom lays nothing out: each video placeholder gets a 560 × 315 box 100 px down the page.
    window.HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
      const video = this.hasAttribute("data-bw-youtube-src");
      return {
        left: 16,
        top: 100 - window.scrollY,
        width: video ? 560 : 0,
        height: video ? 315 : 0,
      } as DOMRect;
    };
  }
  const posted: Record<string, unknown>[] = [];
  window.addEventListener("message", (e) => {
    const data = e.data as Record<string, unknown>;
    if (data && data.__ae === 1) posted.push(data);
  });
  (window as unknown as { eval: (code: string) => void }).eval(SCRIPT);
  const document = window.document;
  return {
    built,
    window,
    document,
    posted,
    of: (type: string) => posted.filter((m) => m.type === type),
    send: (command: Record<string, unknown>) =>
      window.dispatchEvent(new window.MessageEvent("message", { data: command, source: window })),
    selectText: (node: Node, start: number, end: number) => {
      const range = document.createRange();
      range.setStart(node, start);
      range.setEnd(node, end);
      window.getSelection()?.removeAllRanges();
      window.getSelection()?.addRange(range);
    },
    key: (key: string, init: KeyboardEventInit = {}) =>
      document.dispatchEvent(new window.KeyboardEvent("keydown", { key, bubbles: true, ...init })),
  };
}

describe("the editor document", () => {
  it("is built from the cleaned extract, with the app's script and a trusted base only for the web", () => {
    const { built } = openEditor(
      '<p onclick="x()">Hi <img src="x" onerror="alert(1)"></p><script>alert(2)</script>',
      "https://example.org/a/",
    );
    expect(built).not.toMatch(/onerror|onclick|alert/);
    expect(built).toContain(`<script src="${SCRIPT_URL}"></script></body>`);
    expect(built).toContain('<base data-quor-trusted-base href="https://example.org/a/">');
    expect(
      buildExtractEditorDocument("<p>x</p>", { baseUrl: "javascript:alert(1)" }),
    ).not.toContain("<base");
  });
});

describe("the frame script", () => {
  it("reports ready, then edits 700 ms after typing stops, formulas back to their source", async () => {
    const f = openEditor(
      '<p>Energy <span class="bw-rendered-math" data-quor-math="$E=mc^2$">E</span> here</p>',
    );
    await flush();
    expect(f.of("ready")).toHaveLength(1);
    expect(f.document.body.getAttribute("contenteditable")).toBe("true");
    f.document.body.dispatchEvent(new f.window.Event("input", { bubbles: true }));
    await flush(300);
    expect(f.of("edited")).toHaveLength(0);
    await flush(500);
    expect(f.of("edited")).toEqual([
      { __ae: 1, type: "edited", html: '<p dir="auto">Energy $E=mc^2$ here</p>' },
    ]);
  });

  it("extracts the selection with its keys, then marks the kept range when asked", async () => {
    const f = openEditor("<p>The quick brown fox</p>");
    f.send({
      type: "articleExtract:setKeybindings",
      keys: { extract: "x", card: "c", tqCloze: "Alt+z" },
    });
    const text = f.document.querySelector("p")?.firstChild as Text;
    f.selectText(text, 4, 9);
    f.key("e");
    expect(f.of("extract")).toHaveLength(0);
    f.key("x");
    await flush();
    expect(f.of("extract")).toEqual([
      { __ae: 1, type: "extract", text: "quick", html: "quick", markdown: null },
    ]);
    f.send({ type: "articleExtract:applyMark", eid: "t-1" });
    await flush();
    expect(f.of("marked")).toEqual([
      {
        __ae: 1,
        type: "marked",
        eid: "t-1",
        ok: true,
        html: '<p dir="auto">The <mark class="bw-extract" data-eid="t-1">quick</mark> brown fox</p>',
      },
    ]);
    // Nothing kept any more: a second request marks nothing.
    f.send({ type: "articleExtract:applyClozeMark", iid: "i-1" });
    await flush();
    expect(f.of("clozeMarked")[0]).toMatchObject({ iid: "i-1", ok: false });
  });

  it.each([
    ["a relative link without a trusted base", null, "other.html", []],
    [
      "a relative link with one",
      "https://example.org/a/",
      "other.html",
      ["https://example.org/a/other.html"],
    ],
    ["a script address", "https://example.org/", "javascript:alert(1)", []],
  ])("%s", async (_name, base, href, urls) => {
    const f = openEditor(`<p><a href="${href}">go</a></p>`, base);
    f.document
      .querySelector("a")
      ?.dispatchEvent(new f.window.MouseEvent("click", { bubbles: true }));
    await flush();
    expect(f.of("link").map((m) => m.url)).toEqual(urls);
  });
});

describe("formulas in the editor", () => {
  const note = "<p>Energy $E=mc^2$ and mass</p>";

  it("are rendered with KaTeX and its styles only when the renderer is given", () => {
    const plain = buildExtractEditorDocument(note, { scriptUrl: SCRIPT_URL });
    expect(plain).not.toContain("data-quor-math");
    expect(plain).not.toContain("katex-sheet-marker");
    const rendered = buildExtractEditorDocument(note, { scriptUrl: SCRIPT_URL, math: MATH });
    expect(rendered).toContain('data-quor-math="$E=mc^2$"');
    expect(rendered).toContain('class="katex"');
    expect(rendered).toContain("katex-sheet-marker");
  });

  it("come back as their source in edits, selections, extracts and cloze offsets", async () => {
    const f = openEditor(note, null, { math: MATH });
    const math = f.document.querySelector("[data-quor-math]") as HTMLElement;
    expect(math.getAttribute("contenteditable")).toBe("false");
    f.document.body.dispatchEvent(new f.window.Event("input", { bubbles: true }));
    await flush(750);
    expect(f.of("edited")[0]?.html).toBe('<p dir="auto">Energy $E=mc^2$ and mass</p>');

    // From inside "Energy" across the formula to "and".
    const p = f.document.querySelector("p") as HTMLElement;
    const range = f.document.createRange();
    range.setStart(p.firstChild as Text, 0);
    range.setEnd(p.lastChild as Text, 4);
    f.window.getSelection()?.removeAllRanges();
    f.window.getSelection()?.addRange(range);
    f.key("e");
    f.key("z", { altKey: true, code: "KeyZ" });
    await flush();
    expect(f.of("extract")[0]).toMatchObject({
      text: "Energy $E=mc^2$ and",
      html: "Energy $E=mc^2$ and",
    });
    const cloze = f.of("tqCloze")[0] as Record<string, unknown>;
    expect(cloze).toMatchObject({
      text: "Energy $E=mc^2$ and",
      contextText: "Energy $E=mc^2$ and mass",
    });
    expect([cloze.contextStart, cloze.contextEnd]).toEqual([0, 19]);
  });
});

describe("YouTube videos in the editor", () => {
  const video =
    '<p>Watch</p><iframe src="https://www.youtube.com/embed/dQw4w9WgXcQ" title="Talk"></iframe>';

  it("are placeholders reported with their places, following the scroll; saved back as frames", async () => {
    const f = openEditor(video, null, { boxes: true });
    await flush();
    expect(f.document.querySelector("iframe")).toBeNull();
    expect(f.of("youtubeEmbeds")[0]).toEqual({
      __ae: 1,
      type: "youtubeEmbeds",
      embeds: [
        {
          id: "yt-0",
          src: "https://www.youtube.com/embed/dQw4w9WgXcQ",
          title: "Talk",
          left: 16,
          top: 100,
          width: 560,
          height: 315,
        },
      ],
    });
    f.window.scrollY = 40;
    f.window.dispatchEvent(new f.window.Event("scroll"));
    await flush(40);
    expect(f.of("youtubeScroll").at(-1)).toMatchObject({ scrollX: 0, scrollY: 40 });
    f.document.body.dispatchEvent(new f.window.Event("input", { bubbles: true }));
    await flush(750);
    expect(f.of("edited")[0]?.html).toMatch(
      /<iframe src="https:\/\/www\.youtube\.com\/embed\/dQw4w9WgXcQ" title="YouTube video" width="560" height="315"/,
    );
  });

  it.each([
    [
      {
        __ae: 1,
        type: "youtubeEmbeds",
        embeds: [{ id: "a", src: "s", title: 3, left: "x", top: 1, width: 2, height: 3 }, 7],
      },
      {
        type: "youtubeEmbeds",
        embeds: [{ id: "a", src: "s", title: "", left: 0, top: 1, width: 2, height: 3 }],
      },
    ],
    [{ __ae: 1, type: "youtubeScroll", scrollX: 0, scrollY: "9" }, null],
  ])("reports are read by type: %j", (data, expected) => {
    expect(validateExtractEditorMessage(data)).toEqual(expected);
  });
});

describe("records from the frame", () => {
  it.each([
    [
      { __ae: 1, type: "edited", html: "<p>x</p>" },
      { type: "edited", html: "<p>x</p>" },
    ],
    [{ type: "edited", html: "<p>x</p>" }, null],
    [{ __ae: 1, type: "edited", html: 5 }, null],
    [
      { __ae: 1, type: "marked", eid: "a", html: "<p/>", ok: "yes" },
      { type: "marked", eid: "a", html: "<p/>", ok: false },
    ],
    [{ __ae: 1, type: "link", url: "javascript:alert(1)", text: "x" }, null],
    [{ __ae: 1, type: "nope" }, null],
  ])("%j", (data, expected) => {
    expect(validateExtractEditorMessage(data)).toEqual(expected);
  });

  it("posted HTML is cleaned again before it is stored", () => {
    const posted =
      '<p>ok<img src="x" onerror="alert(1)"><script>alert(2)</script><mark class="bw-extract" data-eid="e1">m</mark></p>';
    const clean = cleanExtractHtml(posted);
    expect(clean).not.toMatch(/onerror|script|alert/);
    expect(clean).toContain('<mark class="bw-extract" data-eid="e1">m</mark>');
  });
});
