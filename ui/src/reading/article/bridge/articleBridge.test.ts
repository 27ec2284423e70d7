// @vitest-environment jsdom
// The bridge script as shipped, run inside a document of its own (jsdom has
// no layout, so positions are the real window's to test): selection, marks,
// the serialised text, keys, links and who may command it.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { JSDOM } from "jsdom";
import { describe, expect, it } from "vitest";
import { wrapArticleHtml } from "../../html/articleHtml";
import { type PreparedArticle, prepareArticleDocument } from "./articleDocument";
import type { FirstPaintTarget } from "./articleParts";

// The file the app serves as /article-bridge.js, run as the documents run it.
const BRIDGE = readFileSync(join(__dirname, "article-bridge.js"), "utf8");
const BRIDGE_URL = "quorvale://app/article-bridge.js";

const ID = "dQw4w9WgXcQ";

interface Frame {
  prepared: PreparedArticle;
  window: Window & typeof globalThis;
  document: Document;
  posted: Record<string, unknown>[];
  send: (command: Record<string, unknown>) => void;
  take: (type: string) => Promise<Record<string, unknown>>;
  select: (start: Node, startOffset: number, end: Node, endOffset: number) => void;
  text: (selector: string) => Text;
}

const flush = () => new Promise((r) => setTimeout(r, 5));

function openFrame(body: string, firstPaint: FirstPaintTarget | null = null): Frame {
  const stored = wrapArticleHtml(body, "Doc");
  const prepared = prepareArticleDocument(stored, "body{font-size:18px}", {
    mediaUrl: (p) => `asset://localhost/%2Fdata%2Fmedia%2F${encodeURIComponent(p)}`,
    bridgeUrl: BRIDGE_URL,
    firstPaint,
    // Cut as a long article is, at a tenth of the size.
    splitSizes: { minText: 30_000, firstText: 3_000, partText: 25_000 },
  });
  expect(prepared.rendered).toContain(
    `<script id="__article_bridge__" src="${BRIDGE_URL}"></script></body>`,
  );
  return runFrame(prepared);
}

/** The prepared document in a frame of its own, with the bridge running. */
function runFrame(prepared: PreparedArticle): Frame {
  const dom = new JSDOM(prepared.rendered, { runScripts: "outside-only" });
  const window = dom.window as unknown as Window & typeof globalThis;
  const posted: Record<string, unknown>[] = [];
  window.addEventListener("message", (e) => {
    const data = e.data as Record<string, unknown>;
    if (data && data.__article === 1) posted.push(data);
  });
  const document = window.document;
  // jsdom loads no script from an address; the same text runs in its place.
  (window as unknown as { eval: (code: string) => void }).eval(BRIDGE);
  return {
    prepared,
    window,
    document,
    posted,
    // The frame's parent is itself here, so the reader's commands come from it.
    send: (command) =>
      window.dispatchEvent(new window.MessageEvent("message", { data: command, source: window })),
    take: async (type) => {
      await flush();
      const found = posted.filter((m) => m.type === type);
      expect(found.length, `a ${type} message`).toBeGreaterThan(0);
      return found[found.length - 1] as Record<string, unknown>;
    },
    select: (start, startOffset, end, endOffset) => {
      const range = document.createRange();
      range.setStart(start, startOffset);
      range.setEnd(end, endOffset);
      const selection = window.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
    },
    text: (selector) => document.querySelector(selector)?.firstChild as Text,
  };
}

describe("the article bridge", () => {
  it("announces itself and adds the reading-style element a document lacks", async () => {
    const frame = openFrame("<p>hello</p>");
    await flush();
    expect(frame.posted[0]?.type).toBe("ready");
    expect(frame.document.getElementById("bw-reader-overrides")?.textContent).toBe(
      "body{font-size:18px}",
    );
    expect(frame.document.querySelector("p")?.getAttribute("dir")).toBe("auto");
  });

  it("extracts a selection and marks it once, answering the saved document", async () => {
    const frame = openFrame(
      `<h2 id="h">Eskers</h2><p id="p1">Long <b>ridges</b> of sand</p><img src="media:images/a.png"><iframe src="https://youtu.be/${ID}"></iframe>`,
    );
    const p = frame.document.getElementById("p1") as HTMLElement;
    frame.select(p.firstChild as Node, 5, p.lastChild as Node, 3);
    frame.send({ type: "article:doExtract" });
    const extract = await frame.take("extract");
    expect(extract.text).toBe("ridges of");
    expect(extract.html).toBe("<b>ridges</b> of");
    expect(typeof extract.order).toBe("number");

    frame.send({ type: "article:applyMark", eid: "t1" });
    frame.send({ type: "article:applyMark", eid: "t2" });
    await flush();
    const marked = frame.posted.filter((m) => m.type === "marked");
    expect(marked.map((m) => [m.eid, m.ok])).toEqual([
      ["t1", true],
      ["t2", false],
    ]);
    const saved = String(marked[0]?.html);
    expect(saved.startsWith("<!DOCTYPE html>\n<html")).toBe(true);
    const doc = new DOMParser().parseFromString(saved, "text/html");
    expect(
      Array.from(doc.querySelectorAll('mark.bw-extract[data-eid="t1"]')).map((m) => m.textContent),
    ).toEqual(["ridges", " of"]);
    expect(doc.querySelector("script")).toBeNull();
    expect(Array.from(doc.querySelectorAll("style[id]")).map((s) => [s.id, s.textContent])).toEqual(
      [["bw-reader-overrides", ""]],
    );
    expect(doc.querySelector("img")?.getAttribute("src")).toBe("media:images/a.png");
    expect(doc.querySelector("[data-bw-media-src], .bw-youtube-embed-placeholder")).toBeNull();
    expect(doc.querySelector("iframe")?.getAttribute("src")).toBe(
      `https://www.youtube.com/embed/${ID}`,
    );
    expect(doc.querySelector("iframe")?.getAttribute("allowfullscreen")).toBe("");
  });

  it("marks no more characters than the selection held when it was taken", async () => {
    const frame = openFrame("<p>abcdefghij</p>");
    const node = frame.text("p");
    frame.select(node, 2, node, 6);
    frame.send({ type: "article:doExtract" });
    node.insertData(4, "XYZ");
    frame.send({ type: "article:applyMark", eid: "t1" });
    expect(frame.document.querySelector("mark")?.textContent).toBe("cdXY");
  });

  it("takes a formula whole when the selection starts inside it and saves its source", async () => {
    const frame = openFrame(
      '<p id="p">so <span class="bw-rendered-math" data-quor-math="$x^2$"><span class="katex">x2</span></span> holds</p>',
    );
    const inside = frame.document.querySelector(".katex")?.firstChild as Text;
    const after = frame.document.getElementById("p")?.lastChild as Text;
    frame.select(inside, 1, after, 3);
    frame.send({ type: "article:doExtract" });
    const extract = await frame.take("extract");
    expect(extract.text).toBe("$x^2$ ho");
    expect(extract.html).toBe("$x^2$ ho");
    frame.send({ type: "article:applyMark", eid: "m1" });
    const saved = String((await frame.take("marked")).html);
    expect(saved).toContain('<mark class="bw-extract" data-eid="m1">$x^2$</mark>');
    expect(saved).not.toContain("data-quor-math");
  });

  it("reports a cloze with its block as context", async () => {
    const frame = openFrame("<ul><li>alpha</li><li id='b'>beta gamma</li></ul>");
    const node = frame.text("#b");
    frame.select(node, 5, node, 10);
    frame.send({ type: "article:doTqCloze" });
    const cloze = await frame.take("tqCloze");
    expect(cloze.text).toBe("gamma");
    expect(String(cloze.blockHtml)).toMatch(
      /^<ul><li[^>]*>alpha<\/li><li[^>]*>beta gamma<\/li><\/ul>$/,
    );
    expect(cloze.contextText).toBe("alphabeta gamma");
    expect([cloze.contextStart, cloze.contextEnd]).toEqual([10, 15]);
    frame.send({ type: "article:applyClozeMark", iid: "c1" });
    expect(await frame.take("clozeMarked")).toMatchObject({ iid: "c1", ok: true });
    expect(frame.document.querySelector('mark.bw-cloze[data-iid="c1"]')?.textContent).toBe("gamma");
  });

  it("removes the marks of deleted extracts and clozes", async () => {
    const frame = openFrame(
      '<p><mark class="bw-extract" data-eid="a">one <mark class="bw-cloze" data-iid="c">two</mark></mark> <mark class="bw-extract" data-eid="b">three</mark></p>',
    );
    frame.send({ type: "article:removePersistedMarks", extractIds: ["a"], clozeIds: ["c"] });
    expect(frame.document.querySelector("p")?.innerHTML).toBe(
      'one two <mark class="bw-extract" data-eid="b">three</mark>',
    );
  });

  it.each([
    ["a card's cloze mark first", { iid: "c", eid: "a", fallbackEid: "b" }, "c"],
    ["the extract when the card's mark is gone", { iid: "gone", eid: "a" }, "a"],
    ["the parent extract after that", { iid: "gone", eid: "gone", fallbackEid: "b" }, "b"],
    ["the stored place when no mark is left", { iid: "gone", frac: 0.5 }, "scroll"],
  ])("focuses %s", async (_, target, expected) => {
    const frame = openFrame(
      '<p><mark class="bw-extract" data-eid="a">one</mark> <mark class="bw-cloze" data-iid="c">two</mark></p><p><mark class="bw-extract" data-eid="b">three</mark></p>',
    );
    const scrolled: unknown[] = [];
    // jsdom has no layout: record where the bridge asks to go instead.
    frame.window.Element.prototype.scrollIntoView = () => undefined;
    frame.window.scrollTo = ((x: number, y: number) => {
      scrolled.push([x, y]);
    }) as typeof scrollTo;
    frame.send({ type: "article:focusTarget", review: true, ...target });
    await flush();
    const reviewing = [...frame.document.querySelectorAll("mark.bw-reviewing")].map(
      (m) => m.getAttribute("data-iid") ?? m.getAttribute("data-eid"),
    );
    expect(reviewing).toEqual(expected === "scroll" ? [] : [expected]);
    expect(scrolled.length > 0).toBe(expected === "scroll");
  });

  it("obeys its own window only and acts on keys outside fields", async () => {
    const frame = openFrame("<p>words here</p>");
    const field = frame.document.body.appendChild(frame.document.createElement("input"));
    const node = frame.text("p");
    frame.select(node, 0, node, 5);
    frame.window.dispatchEvent(
      new frame.window.MessageEvent("message", {
        data: { type: "article:doExtract" },
        source: null,
      }),
    );
    await flush();
    expect(frame.posted.some((m) => m.type === "extract")).toBe(false);

    const key = (init: KeyboardEventInit, target: EventTarget = frame.document.body) => {
      const event = new frame.window.KeyboardEvent("keydown", {
        bubbles: true,
        cancelable: true,
        ...init,
      });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(key({ key: "e" }, field)).toBe(false);
    await flush();
    expect(frame.posted.some((m) => m.type === "extract")).toBe(false);
    frame.send({ type: "article:setKeybindings", keys: { extract: "x", bookmark: "Ctrl+b" } });
    expect(key({ key: "e" })).toBe(false);
    expect(key({ key: "x" })).toBe(true);
    expect((await frame.take("extract")).text).toBe("words");
    expect(key({ key: "b", ctrlKey: true })).toBe(true);
    await frame.take("bookmark");
    expect(key({ key: "+", shiftKey: true })).toBe(true);
    expect((await frame.take("styleIntent")).action).toBe("fontUp");
  });

  it("hands links to the reader and leaves anchors on the page", async () => {
    const frame = openFrame(
      '<p><a id="out" href="https://e.org/x">out</a> <a id="in" href="#h">in</a></p>',
    );
    const click = (id: string) => {
      const event = new frame.window.MouseEvent("click", { bubbles: true, cancelable: true });
      frame.document.getElementById(id)?.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(click("out")).toBe(true);
    expect(await frame.take("link")).toMatchObject({ url: "https://e.org/x", text: "out" });
    expect(click("in")).toBe(false);
  });
});

describe("the saved text", () => {
  // The bridge keeps the saved text of each block and remakes only those that
  // changed. Whatever happened to the document, that text must equal the one
  // made from a whole copy of it, which is what a frame without a mutation
  // observer makes.
  const body = `<div class="page"><article><section>
<h2 id="h">Eskers &amp; drumlins</h2>
<p id="p1">Long ridges of sand &amp; gravel&nbsp;here &lt;ok&gt;</p>
<p id="p2">so <span class="bw-rendered-math" data-quor-math="$x^2$"><span class="katex">x2</span></span> holds</p>
<div data-md-source="see%20%24y%24"><p id="p3">see <span class="bw-rendered-math" data-quor-math="$y$"><span class="katex">y</span></span> here</p></div>
<p id="p4"><mark class="bw-extract" data-eid="old">kept mark</mark> and more text</p>
<ul><li id="li1">alpha beta gamma</li></ul>
<img src="media:images/a.png">
<iframe src="https://youtu.be/${ID}"></iframe>
</section></article><p id="tail">after the wrapper</p>
<div id="many">${Array.from({ length: 150 }, (_, i) => `<p id="m${i}">block ${i} of many</p>`).join("\n")}</div>
<div id="loose">loose words in a container</div></div>`;

  /** The text a frame without a mutation observer saves for the document as it is now. */
  async function savedWhole(frame: Frame): Promise<string> {
    const dom = new JSDOM(`<!DOCTYPE html>\n${frame.document.documentElement.outerHTML}`, {
      runScripts: "outside-only",
    });
    const window = dom.window as unknown as Window & typeof globalThis;
    (window as unknown as { MutationObserver?: unknown }).MutationObserver = undefined;
    const posted: Record<string, unknown>[] = [];
    window.addEventListener("message", (e) => posted.push(e.data as Record<string, unknown>));
    (window as unknown as { eval: (code: string) => void }).eval(BRIDGE);
    window.dispatchEvent(
      new window.MessageEvent("message", {
        data: { type: "article:applyMark", eid: "none" },
        source: window,
      }),
    );
    await flush();
    const marked = posted.find((m) => m.type === "marked");
    return String(marked?.html);
  }

  /** What the frame itself saves now (a mark with nothing pending still answers the text). */
  async function savedNow(frame: Frame): Promise<string> {
    frame.posted.length = 0;
    frame.send({ type: "article:applyMark", eid: "none" });
    return String((await frame.take("marked")).html);
  }

  it("equals the text of a whole copy after every kind of change", async () => {
    const frame = openFrame(body);
    // Let the kept texts be made first, so that a stale one would show.
    await new Promise((r) => setTimeout(r, 60));
    const first = await savedNow(frame);
    expect(first).toBe(await savedWhole(frame));
    expect(first).toContain("see $y$ here");
    expect(first).not.toContain("data-quor-math");

    const el = (id: string) => frame.document.getElementById(id) as HTMLElement;
    /** Selects within one paragraph (its first and last text) and marks it with `command`. */
    const markIn = (id: string, from: number, to: number, command: Record<string, unknown>) => {
      frame.select(el(id).firstChild as Node, from, el(id).lastChild as Node, to);
      frame.send({ type: command.iid ? "article:doTqCloze" : "article:doExtract" });
      frame.send(command);
    };
    const steps: [string, () => void][] = [
      [
        "an extract marked in a nested block",
        () => markIn("p1", 5, 11, { type: "article:applyMark", eid: "t1" }),
      ],
      [
        "a selection across a formula",
        () => markIn("p2", 0, 3, { type: "article:applyMark", eid: "t2" }),
      ],
      [
        "a cloze in a list",
        () => markIn("li1", 6, 10, { type: "article:applyClozeMark", iid: "c1" }),
      ],
      [
        "marks focused for review",
        () => {
          frame.window.Element.prototype.scrollIntoView = () => undefined;
          frame.send({ type: "article:focusTarget", eid: "old", review: true });
        },
      ],
      [
        "the focus moved on",
        () => frame.send({ type: "article:focusTarget", eid: "t1", review: true }),
      ],
      [
        "marks removed",
        () =>
          frame.send({
            type: "article:removePersistedMarks",
            extractIds: ["old"],
            clozeIds: ["c1"],
          }),
      ],
      [
        "a new reading style",
        () => frame.send({ type: "article:setReaderStyle", css: "body{font-size:22px}" }),
      ],
      [
        "a mark outside the wrapper",
        () => markIn("tail", 0, 5, { type: "article:applyMark", eid: "t3" }),
      ],
      [
        "a mark far down a long container",
        () => markIn("m130", 0, 5, { type: "article:applyMark", eid: "t4" }),
      ],
      [
        "a mark right inside a container",
        () => markIn("loose", 6, 11, { type: "article:applyMark", eid: "t5" }),
      ],
    ];
    for (const [name, step] of steps) {
      step();
      await flush();
      const now = await savedNow(frame);
      expect(now, name).toBe(await savedWhole(frame));
    }
    const last = await savedNow(frame);
    expect(last).toContain('<mark class="bw-extract" data-eid="t1">ridges</mark>');
    expect(last).toContain('<mark class="bw-extract" data-eid="t3">after</mark>');
    expect(last).toContain(
      '<p id="m130" dir="auto"><mark class="bw-extract" data-eid="t4">block</mark>',
    );
    expect(last).toContain(
      '<div id="loose">loose <mark class="bw-extract" data-eid="t5">words</mark>',
    );
    expect(last).not.toMatch(/<mark[^>]*bw-reviewing/);
    expect(last).not.toContain('data-eid="old"');
    expect(last).toContain("gravel&nbsp;here &lt;ok&gt;");
  });
});

describe("the prepared variants", () => {
  // Only a document with players to hold a place for (or formulas) is shown
  // differently from its raw form; otherwise both are the one text.
  it.each([
    ["plain text", "<p>a fee of $5</p>", false],
    [
      "a YouTube frame",
      `<p>a</p><iframe src="https://www.youtube.com/embed/${ID}"></iframe>`,
      true,
    ],
  ])("%s", (_name, body, placeholder) => {
    const prepared = prepareArticleDocument(wrapArticleHtml(body, "Doc"), "p{}", {
      bridgeUrl: BRIDGE_URL,
    });
    expect(prepared.raw).toBe(`<!DOCTYPE html>\n${prepared.rawDocument.documentElement.outerHTML}`);
    expect(prepared.rawDocument.getElementById("__article_bridge__")).not.toBeNull();
    const shown = new DOMParser().parseFromString(prepared.rendered, "text/html");
    expect(shown.querySelector(".bw-youtube-embed-placeholder") !== null).toBe(placeholder);
    expect(prepared.rendered === prepared.raw).toBe(!placeholder);
  });
});

describe("a long document shown in parts", () => {
  // 60 blocks of 600 characters: long enough to be split, in a wrapper as
  // Readability leaves it; block 30 holds an extract's mark. Loose text and
  // comments between blocks must come through their parts unchanged.
  const BLOCKS = 60;
  const block = (i: number) =>
    `<p id="b${i}">${i === 30 ? '<mark class="bw-extract" data-eid="x1">kept</mark> ' : ""}${"Moraines and eskers line the valley. ".repeat(16)}</p>${i % 5 === 0 ? `<h2 id="s${i}">Part ${i}</h2>` : ""}${i % 7 === 0 ? "loose &amp; &lt;b&gt;&nbsp;text<!-- note -->" : ""}\n`;
  const body = `<div class="page"><article>${Array.from({ length: BLOCKS }, (_, i) => block(i)).join("")}</article></div>`;
  const wholeBody = () => openFrame(body).document.body.innerHTML;

  /** Hands the frame its parts as the reader does, and waits until they are in. */
  async function fill(frame: Frame) {
    for (const part of frame.prepared.parts) {
      frame.send({ type: "article:insertPart", key: frame.prepared.partsKey, ...part });
    }
    for (let i = 0; i < 200 && frame.document.querySelector("[data-bw-parts]"); i++) await flush();
  }

  const firstBlock = (frame: Frame) => frame.document.querySelector("article > p")?.id;

  it.each<[string, FirstPaintTarget, string]>([
    ["the start", {}, "b0"],
    ["an extract's mark", { eid: "x1" }, "b30"],
    ["a missing mark, then the heading", { eid: "gone", headingIndex: 4 }, "b21"],
    ["the stored fraction", { frac: 0.5 }, "b29"],
    ["a place near the end, reaching back", { frac: 0.999 }, "b54"],
  ])("starts at %s and ends as the whole document", async (_name, target, first) => {
    const frame = openFrame(body, target);
    expect(frame.prepared.parts.length).toBeGreaterThan(1);
    expect(firstBlock(frame)).toBe(first);
    expect(frame.document.querySelectorAll("article > p").length).toBeLessThan(10);
    await fill(frame);
    expect(frame.document.body.innerHTML).toBe(wholeBody());
    // The document kept for the contents was put back whole.
    expect(frame.prepared.rawDocument.querySelectorAll("article > p").length).toBe(BLOCKS);
  });

  it("holds extracts, marks and positions until the last part is in", async () => {
    const frame = openFrame(body, { eid: "x1" });
    const p = frame.document.getElementById("b30") as HTMLElement;
    frame.select(p.lastChild as Node, 1, p.lastChild as Node, 9);
    frame.send({ type: "article:doExtract" });
    frame.send({ type: "article:scrollToFrac", frac: 0.5 });
    await flush();
    expect(frame.posted.map((m) => m.type).filter((t) => t !== "selection")).toEqual(["ready"]);

    await fill(frame);
    const extract = await frame.take("extract");
    expect(extract.text).toBe("Moraines");
    // No layout here: every heading sits at the top, so this is the last of the whole document.
    expect(extract.headingIndex).toBe(11);
    frame.send({ type: "article:applyMark", eid: "t1" });
    const saved = String((await frame.take("marked")).html);
    const doc = new DOMParser().parseFromString(saved, "text/html");
    expect(doc.querySelectorAll("article > p").length).toBe(BLOCKS);
    expect(doc.querySelector('mark[data-eid="t1"]')?.textContent).toBe("Moraines");
    expect(doc.querySelector("[data-bw-parts], [data-bw-parts-key]")).toBeNull();
    expect(frame.posted.some((m) => m.type === "scroll")).toBe(true);
  });

  it("takes parts of its own set only", async () => {
    const frame = openFrame(body, {});
    const [part] = frame.prepared.parts;
    frame.send({ type: "article:insertPart", key: "other", html: part?.html, atStart: false });
    await flush();
    await flush();
    await flush();
    expect(frame.document.querySelectorAll("article > p").length).toBeLessThan(10);
  });

  it("shows a short document whole", () => {
    const frame = openFrame("<p>short</p>", { frac: 0.5 });
    expect(frame.prepared.parts).toEqual([]);
    expect(frame.document.querySelector("[data-bw-parts]")).toBeNull();
  });
});
