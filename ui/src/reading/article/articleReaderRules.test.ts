// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { chapterSections, headingSections, planSectionTopics } from "./articleAutoExtract";
import {
  DEFAULT_AUTO_EXTRACT,
  ExtractDeduper,
  extractKey,
  isFurtherOn,
  parseAutoExtractOptions,
  parseBridgeMessage,
} from "./articleReaderRules";
import { flattenToc, mergeTocEntries, readBookToc } from "./bookToc";

describe("document messages", () => {
  it("takes only plain objects tagged by the bridge with a known type, field by field", () => {
    expect(parseBridgeMessage({ __article: 1, type: "ready" })).toEqual({ type: "ready" });
    expect(
      parseBridgeMessage({ __article: 1, type: "link", url: 5, text: "t", extra: "x" }),
    ).toEqual({
      type: "link",
      url: "",
      text: "t",
    });
    expect(
      parseBridgeMessage({ __article: 1, type: "marked", html: "<p>", eid: "e" }),
    ).toMatchObject({ ok: true });
    expect(
      parseBridgeMessage({ __article: 1, type: "marked", html: "<p>", eid: "e", ok: false }),
    ).toMatchObject({ ok: false });
    for (const bad of [
      null,
      "ready",
      [{ __article: 1, type: "ready" }],
      { __article: "1", type: "ready" },
      { __article: 1, type: "article:applyMark" },
      { __article: 1, type: "styleIntent", action: "explode" },
      Object.assign(Object.create({ inherited: true }), { __article: 1, type: "ready" }),
    ]) {
      expect(parseBridgeMessage(bad)).toBeNull();
    }
  });
});

describe("extract requests", () => {
  const key = (order: number) =>
    extractKey({ sourceId: "s", parentId: null, order, text: "the same words" });

  it("makes one topic of a repeated request within two seconds, two of requests at other places", () => {
    const d = new ExtractDeduper();
    expect(d.begin(key(1.0001), 0)).toBe(true);
    expect(d.begin(key(1.0001), 10)).toBe(false); // in flight
    d.end(key(1.0001), true, 100);
    expect(d.begin(key(1.0004), 900)).toBe(false); // rounds to the same place
    expect(d.begin(key(1.003), 900)).toBe(true); // 0.002 further on is another place
    expect(d.begin(key(1.0001), 2101)).toBe(true); // finished more than 2 s ago
  });

  it("lets a failed request be tried again at once", () => {
    const d = new ExtractDeduper();
    expect(d.begin(key(2), 0)).toBe(true);
    d.end(key(2), false, 5);
    expect(d.begin(key(2), 6)).toBe(true);
  });
});

describe("the reading position", () => {
  it.each([
    ['{"kind":"article-root","scrollY":900}', { frac: 0.5, scrollY: 800 }, false],
    ['{"kind":"article-root","scrollY":900}', { frac: 0.5, scrollY: 901 }, true],
    ['{"kind":"article-root","frac":0.4,"scrollY":900}', { frac: 0.4005, scrollY: 5000 }, false],
    ['{"kind":"article-root","frac":0.4,"scrollY":900}', { frac: 0.402, scrollY: 10 }, true],
    ['{"kind":"markdown-root","scrollTop":50,"frac":0.9}', { frac: 0, scrollY: 0 }, true],
    ["not json", { frac: 0, scrollY: 0 }, true],
  ])("stored %s, now at %j: further on is %s", (stored, place, expected) => {
    expect(isFurtherOn(place, stored)).toBe(expected);
  });
});

describe("auto extract", () => {
  const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");

  it("splits an article at the chosen heading levels, outermost content only", () => {
    const doc = parse(`<body>
      <p>Before any heading.</p>
      <h1 id="a">Alpha</h1><p>One <img src="https://x/p/pic.png?x=1"></p><ul><li>item</li></ul>
      <h2>Skipped level</h2><p>Still alpha.</p>
      <h1>Beta</h1><div>leaf div</div><div><p>inside</p></div><figure><img alt="Fig"></figure>
      <h1>Empty</h1>
    </body>`);
    const options = { ...DEFAULT_AUTO_EXTRACT, headingLevels: [1] };
    const sections = headingSections(doc, options, "Doc title");
    expect(sections.map((s) => [s.title, s.headingIndex, s.anchor])).toEqual([
      ["Doc title", undefined, undefined],
      ["Alpha", 0, "a"],
      ["Beta", 2, undefined],
      ["Empty", 3, undefined],
    ]);
    expect(sections[1]?.text).toBe("One\n[Image: pic.png]\n\nitem\n\nStill alpha.");
    expect(sections[2]?.text).toBe("leaf div\n\ninside\n\n[Image: Fig]");
    const noImages = headingSections(doc, { ...options, includeImages: false }, "Doc title");
    expect(noImages[2]?.html).not.toContain("<img");
    expect(noImages[2]?.html).not.toContain("<figure");
  });

  it("plans topics: skips empty and short sections, spreads priorities, nests chapters", () => {
    const sections = [
      { title: "Part", text: "", html: "", depth: 0, anchor: "p" },
      {
        title: "Chapter",
        text: "long enough text",
        html: "<p>long enough text</p>",
        depth: 1,
        anchor: "c",
      },
      { title: "Deep", text: "deep text here", html: "<p>deep text here</p>", depth: 2 },
      { title: "", text: "tiny", html: "<p>tiny</p>", depth: 0 },
    ];
    let n = 0;
    const plans = planSectionTopics({
      sections,
      chapters: true,
      options: { ...DEFAULT_AUTO_EXTRACT, minContentLength: 5 },
      parentId: "root",
      sourceTitle: "Book",
      priorities: [0.9, 0.8, 0.7, 0.6],
      provenance: { originSourceId: "src" },
      newId: () => `t${++n}`,
    });
    // "Part" is empty and skipped: its chapter goes under the chosen parent.
    expect(plans.map((p) => [p.title, p.parentId, p.priority, p.sortOrder])).toEqual([
      ["Chapter", "root", 0.8, 1],
      ["Deep", "t1", 0.7, 2],
    ]);
    expect(JSON.parse(plans[0]?.locator ?? "")).toEqual({
      kind: "article-extract",
      eid: "t1",
      originSourceId: "src",
      anchor: "c",
      order: 1,
    });
  });

  it("cuts a book's chapters from each entry's element to the next entry's", () => {
    const doc = parse(
      `<body><section id="s0"><h1>One</h1><p>a</p><h2 id="sub">Sub</h2><p>b</p></section><hr><section id="s1"><p>c</p></section></body>`,
    );
    const rows = flattenToc([
      { label: "One", anchor: "s0", children: [{ label: "Sub", anchor: "sub", children: [] }] },
      { label: "Two", anchor: "s1", children: [] },
      { label: "Ghost", anchor: "", children: [] },
    ]);
    const chapters = chapterSections(doc, rows, DEFAULT_AUTO_EXTRACT);
    expect(chapters.map((c) => [c.title, c.depth, c.text.replace(/\s+/g, " ")])).toEqual([
      ["One", 0, "Onea"],
      ["Sub", 1, "Subb"],
      ["Two", 0, "c"],
      ["Ghost", 0, ""],
    ]);
  });

  it("reads stored options, held to their ranges", () => {
    expect(
      parseAutoExtractOptions(
        '{"headingLevels":[2,9,2],"minContentLength":900,"extractPriority":-1,"extractContentFormat":"markdown"}',
      ),
    ).toMatchObject({
      headingLevels: [2],
      minContentLength: 500,
      extractPriority: 0,
      extractContentFormat: "markdown",
      skipEmpty: true,
    });
    expect(parseAutoExtractOptions("{broken")).toEqual(DEFAULT_AUTO_EXTRACT);
  });
});

describe("a book's contents", () => {
  it("joins adjacent childless entries at one element and reads the stored script", () => {
    expect(
      mergeTocEntries([
        { label: "Part One", anchor: "x", children: [] },
        { label: " Introduction ", anchor: "x", children: [] },
        { label: "Other", anchor: "x", children: [{ label: "c", anchor: "y", children: [] }] },
        { label: "Unknown", anchor: "", children: [] },
        { label: "Unknown too", anchor: "", children: [] },
      ]).map((e) => e.label),
    ).toEqual(["Part One Introduction", "Other", "Unknown", "Unknown too"]);
    const doc = new DOMParser().parseFromString(
      `<script type="application/json" id="bw-book-toc">[{"label":"a\\u003cb","anchor":"s","children":[]}]</script>`,
      "text/html",
    );
    expect(readBookToc(doc)).toEqual([{ label: "a<b", anchor: "s", children: [] }]);
  });
});
