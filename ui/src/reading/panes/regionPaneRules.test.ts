import { describe, expect, it } from "vitest";
import {
  articleClozeText,
  childMarks,
  paneExtractKey,
  regionPaneKind,
  regionPictureSource,
  regionRenderScale,
} from "./regionPaneRules";

describe("which pane shows a topic", () => {
  it.each([
    [
      '{"file":"a.pdf","page":1,"rect":{"x":0,"y":0,"w":1,"h":1},"kind":"pdf-region"}',
      "pdf",
      "x",
      "pdf-region",
    ],
    ['{"kind":"image-region","x":0.1,"y":0.1,"w":0.2,"h":0.2}', "image", "x", "image-region"],
    ['{"kind":"article-extract","eid":"t"}', "article", "<p>x</p>", "article-extract"],
    ['{"kind":"article-extract","eid":"t"}', "article", "Markdown **x**", "article-extract"],
    ['{"kind":"article-extract","eid":"t"}', "book", "", "article-extract"],
    ['{"kind":"topic-text-range","textStart":0,"textEnd":4}', "article", "Plain", null],
    [null, "website", "<p>x</p>", "article-extract"],
    ['{"kind":"article-root","scrollY":0}', "article", "<p>x</p>", null],
    ['{"file":"a.pdf","page":3}', "pdf", "<p>x</p>", null],
    [null, null, "<p>x</p>", null],
  ])("%s of a %s source with %j → %s", (locator, sourceType, content, kind) => {
    expect(regionPaneKind({ locator, content }, sourceType)).toBe(kind);
  });
});

describe("region pictures", () => {
  const rect = '"rect":{"x":0.1,"y":0.2,"w":0.3,"h":0.4}';
  it.each([
    [`{"file":"a.pdf","page":1,${rect},"kind":"pdf-region"}`, false, "render"],
    [`{"file":"a.pdf","page":1,${rect},"kind":"pdf-region"}`, true, "media"],
    // Cut from text: never a picture, never drawn again.
    [
      `{"file":"a.pdf","page":1,${rect},"rects":[{"x":0.1,"y":0.2,"w":0.3,"h":0.1}],"kind":"pdf-region"}`,
      true,
      null,
    ],
    ['{"file":"a.pdf","page":1,"kind":"pdf-region","textStart":0,"textEnd":4}', false, null],
  ])("%s (saved picture: %s) → %s", (locator, saved, source) => {
    expect(regionPictureSource(locator, saved)).toBe(source);
  });

  it("draws at most four million pixels, at most at scale 2", () => {
    expect(regionRenderScale(612, 792)).toBe(2);
    const s = regionRenderScale(5000, 5000);
    expect(5000 * s * 5000 * s).toBeCloseTo(4_000_000, 0);
  });
});

describe("the duplicate-extract key", () => {
  it("falls back to the topic's source and empty ranges", () => {
    expect(paneExtractKey({ sourceId: null, topicSourceId: "s", topicId: "t", text: "abc" })).toBe(
      '["s","t","","",3,"abc"]',
    );
    const long = "x".repeat(300);
    expect(
      JSON.parse(
        paneExtractKey({
          sourceId: "a",
          topicSourceId: "s",
          topicId: "t",
          start: 0,
          end: 300,
          text: long,
        }),
      ),
    ).toEqual(["a", "t", 0, 300, 300, "x".repeat(240)]);
  });
});

describe("marks of children in the pane's text", () => {
  const text = "Alpha beta gamma delta beta";
  it("places extracts by range, else by text, clozes by range, else by answer; overlaps dropped", () => {
    const marks = childMarks(
      text,
      [
        {
          id: "e1",
          locator: '{"kind":"pdf-region","textStart":11,"textEnd":16}',
          content: "ignored",
        },
        { id: "e2", locator: null, content: " beta " },
        { id: "e3", locator: null, content: "not there" },
      ],
      [
        { id: "c1", locator: null, clozeText: "{{c1::delta}}" },
        { id: "c2", locator: '{"textStart":12,"textEnd":14}', clozeText: "{{c1::am}}" },
      ],
    );
    expect(marks).toEqual([
      { start: 6, end: 10, kind: "extract", id: "e2" },
      { start: 11, end: 16, kind: "extract", id: "e1" },
      { start: 17, end: 22, kind: "cloze", id: "c1" },
    ]);
  });
});

describe("the cloze an article extract's text makes", () => {
  const note = "Glacial **till** holds $x^2$ stones.\n\nTill is unsorted.";
  it.each([
    // The selected range of the Markdown, formatting and all.
    [
      "till",
      "**till**",
      { start: 8, end: 16 },
      "Glacial {{c1::**till**}} holds $x^2$ stones.\n\nTill is unsorted.",
    ],
    // A formula is selected as its source.
    [
      "$x^2$",
      "$x^2$",
      { start: 23, end: 28 },
      "Glacial **till** holds {{c1::$x^2$}} stones.\n\nTill is unsorted.",
    ],
    // Without a range, the one place that holds the text.
    ["unsorted", "", null, "Glacial **till** holds $x^2$ stones.\n\nTill is {{c1::unsorted}}."],
    // Text no longer in the note: refused, so the learner selects again.
    ["gravel", "gravel", { start: 8, end: 14 }, null],
    ["", "", null, null],
  ])("%j (%j at %j)", (text, markdown, sourceRange, expected) => {
    expect(articleClozeText(note, { text, markdown, sourceRange })).toBe(expected);
  });
});
