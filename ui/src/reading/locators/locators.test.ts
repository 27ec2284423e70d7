import { describe, expect, it } from "vitest";
import {
  articleCardLocator,
  articleExtractLocator,
  articleLinkLocator,
  markdownLinkLocator,
  pdfPageNoteLocator,
  pdfRegionLocator,
  streamTimeRangeLocator,
  timeRangeLocator,
  topicTextRangeLocator,
} from "./extractLocators";
import { describeProvenance, provenanceFromLocator, provenanceFromSource } from "./provenance";
import {
  articleRootLocator,
  isRootLocator,
  markdownRootLocator,
  parseMarkdownRootLocator,
  pdfRootLocator,
  streamRootLocator,
  timeRootLocator,
} from "./rootLocator";

const origin = {
  originSourceId: "s1",
  originTitle: "Atlas",
  originUrl: "https://a.example/x",
  capturedAt: 9,
};

describe("locator builders write each kind's keys in its order", () => {
  it.each([
    [articleRootLocator(), '{"kind":"article-root","scrollY":0}'],
    [articleRootLocator(240, 0.5), '{"kind":"article-root","frac":0.5,"scrollY":240}'],
    [markdownRootLocator(), '{"kind":"markdown-root","scrollTop":0,"frac":0}'],
    [
      markdownRootLocator("markdown/a.md", 12, 0.25),
      '{"kind":"markdown-root","file":"markdown/a.md","scrollTop":12,"frac":0.25}',
    ],
    [pdfRootLocator("pdfs/a.pdf"), '{"file":"pdfs/a.pdf","kind":"pdf-root","page":1}'],
    [
      pdfRootLocator("pdfs/a.pdf", 4, { pageYFrac: 0.3, scrollTop: 811.6 }),
      '{"file":"pdfs/a.pdf","kind":"pdf-root","page":4,"pageYFrac":0.3,"scrollTop":812}',
    ],
    [
      timeRootLocator("video-root", "/v/a.mp4", 12.345, 60.004),
      '{"file":"/v/a.mp4","kind":"video-root","position":12.35,"endpoint":60}',
    ],
    [
      streamRootLocator("youtube", "dQw4w9WgXcQ"),
      '{"provider":"youtube","videoId":"dQw4w9WgXcQ","kind":"stream-root","position":0}',
    ],
    [
      articleExtractLocator({
        eid: "t1",
        provenance: origin,
        anchor: "ch2",
        headingIndex: 3,
        order: 3.5,
      }),
      '{"kind":"article-extract","eid":"t1","originSourceId":"s1","originTitle":"Atlas","originUrl":"https://a.example/x","capturedAt":9,"anchor":"ch2","headingIndex":3,"order":3.5}',
    ],
    [
      articleExtractLocator({
        eid: "t2",
        parentEid: "t1",
        provenance: { originTitle: "Atlas" },
        textStart: 4,
        textEnd: 9,
      }),
      '{"kind":"article-extract","eid":"t2","parentEid":"t1","originTitle":"Atlas","textStart":4,"textEnd":9}',
    ],
    [
      articleCardLocator("article-cloze", { originSourceId: "s1" }, "t1"),
      '{"kind":"article-cloze","parentEid":"t1","originSourceId":"s1"}',
    ],
    [
      articleLinkLocator(origin, { parentLocator: '{"kind":"pdf-page","page":2}' }),
      '{"kind":"article-link","parentLocator":{"kind":"pdf-page","page":2},"originSourceId":"s1","originTitle":"Atlas","originUrl":"https://a.example/x","capturedAt":9}',
    ],
    [
      markdownLinkLocator("not json", { url: "https://b.example", title: "" }, 5),
      '{"kind":"article-link","parentLocator":"not json","originUrl":"https://b.example","originTitle":"https://b.example","capturedAt":5}',
    ],
    [
      topicTextRangeLocator(
        '{"kind":"markdown-root","scrollTop":0,"frac":0}',
        { start: 3, end: 8 },
        Number.NaN,
      ),
      '{"kind":"topic-text-range","textStart":3,"textEnd":8,"parentLocator":{"kind":"markdown-root","scrollTop":0,"frac":0}}',
    ],
    [
      pdfRegionLocator("pdfs/a.pdf", 2, { x: 0.1, y: 0.2, w: 0.3, h: 0.4 }, []),
      '{"file":"pdfs/a.pdf","page":2,"rect":{"x":0.1,"y":0.2,"w":0.3,"h":0.4},"kind":"pdf-region"}',
    ],
    [pdfPageNoteLocator("pdfs/a.pdf", 2), '{"file":"pdfs/a.pdf","page":2}'],
  ])("%s", (built, expected) => {
    expect(built).toBe(expected);
  });

  it("only root kinds count as roots", () => {
    expect(isRootLocator(pdfRootLocator("x.pdf"))).toBe(true);
    expect(isRootLocator(articleExtractLocator({ eid: "t" }))).toBe(false);
    expect(isRootLocator("[1]")).toBe(false);
  });

  it("reads a Markdown root position, with 0 for values that are not numbers", () => {
    expect(parseMarkdownRootLocator('{"kind":"markdown-root","scrollTop":"9","frac":0.4}')).toEqual(
      { scrollTop: 0, frac: 0.4 },
    );
    expect(parseMarkdownRootLocator('{"kind":"article-root","scrollY":0}')).toBeNull();
    expect(parseMarkdownRootLocator("{")).toBeNull();
  });
});

describe("time ranges", () => {
  it.each([
    { start: 5, end: 5, text: '{"file":"/a.mp3","start":5}' },
    { start: 5, end: 7.257, text: '{"file":"/a.mp3","start":5,"end":7.26}' },
    { start: 5.004, end: 5.001, text: '{"file":"/a.mp3","start":5}' },
    // the end is compared before rounding: 5.004 rounds to 5 yet is past the start
    { start: 5, end: 5.004, text: '{"file":"/a.mp3","start":5,"end":5}' },
    { start: 3.2, end: null, text: '{"file":"/a.mp3","start":3.2}' },
    { start: Number.NaN, end: 7, text: null },
  ])("start $start end $end", ({ start, end, text }) => {
    expect(timeRangeLocator("/a.mp3", start, end)).toBe(text);
  });

  it("keeps a stream's provider and id before the times", () => {
    expect(streamTimeRangeLocator("vimeo", "76979871", 1.111, 2)).toBe(
      '{"provider":"vimeo","videoId":"76979871","start":1.11,"end":2}',
    );
  });
});

describe("provenance", () => {
  const nested = (depth: number, found: object) => {
    let locator: Record<string, unknown> = { kind: "topic-text-range", ...found };
    for (let level = 1; level < depth; level++) {
      locator = {
        kind: "topic-text-range",
        parentLocator: level % 2 ? locator : JSON.stringify(locator),
      };
    }
    return locator;
  };

  it.each([
    { depth: 1, expected: { originTitle: "Deep" } },
    { depth: 6, expected: { originTitle: "Deep" } },
    { depth: 7, expected: {} },
  ])("is found $depth level(s) down only within six", ({ depth, expected }) => {
    expect(provenanceFromLocator(nested(depth, { originTitle: " Deep " }))).toEqual(expected);
  });

  it("stops at the first level that has any field, keeping its blanks out", () => {
    const locator = JSON.stringify({
      originTitle: "  ",
      capturedAt: 12,
      parentLocator: { originTitle: "Parent" },
    });
    expect(provenanceFromLocator(locator)).toEqual({ capturedAt: 12 });
  });

  it("takes the link before the source and drops blank values", () => {
    const source = { id: "s1", title: " Atlas ", url: "  " };
    expect(provenanceFromSource(source, null, 7)).toEqual({
      originSourceId: "s1",
      originTitle: "Atlas",
      capturedAt: 7,
    });
    expect(
      provenanceFromSource(source, { url: "https://l.example/p", title: "Link" }, Number.NaN),
    ).toEqual({
      originSourceId: "s1",
      originTitle: "Link",
      originUrl: "https://l.example/p",
    });
  });

  it("describes an extract for the provenance panels", () => {
    const source = { title: "Atlas", url: "https://www.atlas.example/a", type: "article" };
    expect(
      describeProvenance('{"kind":"article-extract","eid":"t","capturedAt":3}', source),
    ).toEqual({
      title: "Atlas",
      url: "https://www.atlas.example/a",
      domain: "atlas.example",
      sourceTitle: "Atlas",
      sourceUrl: "https://www.atlas.example/a",
      sourceType: "article",
      capturedAt: 3,
      locatorKind: "article-extract",
    });
    const bare = describeProvenance("not json", { title: "", url: "no address", type: "hand" });
    expect([bare.title, bare.domain, bare.locatorKind]).toEqual(["no address", null, null]);
    expect(describeProvenance(null, null).title).toBe("Source");
  });
});
