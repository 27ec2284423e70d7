// @vitest-environment jsdom

import { Marked } from "marked";
import { describe, expect, it } from "vitest";
import { useHarness } from "../../test/harness";
import { markdownRootLocator } from "../locators/rootLocator";
import { opensAtTextTop } from "../markdown/markdownReaderRules";
import {
  keptSections,
  markdownHeadings,
  markdownSections,
  parseMarkdownAutoExtractOptions,
  renderedSectionRanges,
} from "../markdown/markdownSections";
import { clozeMarkdownRange } from "./clozeDrafts";
import { htmlFragmentToMarkdown } from "./htmlToMarkdown";
import { BLOCK_GROUP_CLASS, insertInParts } from "./insertInParts";
import { topLevelChunks } from "./markdownBlocks";
import { parseInChunks, renderMarkdownMath, typesetMath, untypesetMath } from "./markdownMath";
import {
  applyTextMarks,
  headingTextOffsets,
  rangeToTextOffsets,
  selectedTextAt,
  selectionMarkdown,
  sourceRangeOf,
  surfaceText,
  textOffsetsToRange,
} from "./markdownTextSurface";
import { computeTextMarks, htmlToPlainText, type TextMark } from "./textMarks";

useHarness();

function surface(markdown: string): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = renderMarkdownMath(markdown);
  document.body.replaceChildren(root);
  return root;
}

/** The DOM range of the first occurrence of `needle` in a text node of the surface. */
function domRangeOf(root: Node, needle: string): Range {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const at = (n.nodeValue ?? "").indexOf(needle);
    if (at >= 0 && !n.parentElement?.closest("[data-quor-math]")) {
      const r = document.createRange();
      r.setStart(n, at);
      r.setEnd(n, at + needle.length);
      return r;
    }
  }
  throw new Error(`${needle} not found`);
}

describe("rendered-text offsets", () => {
  it("counts a formula as its source, so 'b' in '$x^2$ a b' starts at 8", () => {
    const root = surface("$x^2$ a b");
    expect(surfaceText(root).trim()).toBe("$x^2$ a b");
    const range = rangeToTextOffsets(root, domRangeOf(root, "b"));
    expect(range).toEqual({ start: 8, end: 9 });
    expect(selectedTextAt(surfaceText(root), range).text).toBe("b");
  });

  it("takes a formula whole when a selection ends inside it, and gives its Markdown back", () => {
    const root = surface("see **bold $a+b$ end** here");
    const math = root.querySelector(".katex") as Element;
    const r = domRangeOf(root, "bold ");
    r.setEnd(math.firstChild as Node, 0);
    const offsets = rangeToTextOffsets(root, r);
    const text = surfaceText(root);
    expect(text.slice(offsets.start, offsets.end)).toBe("bold $a+b$");
    expect(selectionMarkdown(root, r)).toBe("**bold $a+b$**");
  });

  it("draws marks on the characters of their range, formulas included, and redraws cleanly", () => {
    const root = surface("one $x$ two three");
    const text = surfaceText(root);
    const at = (s: string) => text.indexOf(s);
    const marks: TextMark[] = [
      { id: "e1", kind: "extract", start: at("one"), end: at("two") + 3 },
      { id: "c1", kind: "cloze", start: at("two"), end: at("three") + 5 },
    ];
    applyTextMarks(root, marks);
    const shown = Array.from(root.querySelectorAll("[data-mark-ids]")).map((m) => [
      m.getAttribute("data-quor-math") ?? m.textContent,
      m.classList.contains("markdown-text-mark-mixed")
        ? "mixed"
        : m.classList.contains("markdown-text-mark-cloze")
          ? "cloze"
          : "extract",
    ]);
    expect(shown).toEqual([
      ["one ", "extract"],
      ["$x$", "extract"],
      [" ", "extract"],
      ["two", "mixed"],
      [" three", "cloze"],
    ]);
    expect(surfaceText(root)).toBe(text);
    applyTextMarks(root, [{ id: "e2", kind: "extract", start: at("three"), end: at("three") + 5 }]);
    expect(Array.from(root.querySelectorAll("[data-mark-ids]")).map((m) => m.textContent)).toEqual([
      "three",
    ]);
    expect(root.querySelector("[data-quor-math]")?.classList.contains("markdown-text-mark")).toBe(
      false,
    );
    const back = textOffsetsToRange(root, { start: at("two"), end: at("three") + 5 });
    expect(back?.toString()).toBe("two three");
  });
});

describe("formulas drawn as they come into view", () => {
  // Display and inline math, a formula the legacy repair changes, and text around them.
  const text = "# Sum $\\sum_k k$\n\nso $$\\frac{a}{b}$$ and $\\\\alpha\\_1$ then **$x$** end";

  it("counts the same text before and after drawing, and draws what the eager render shows", () => {
    const eager = surface(text);
    const eagerText = surfaceText(eager);
    const marks: TextMark[] = [
      { id: "e1", kind: "extract", start: eagerText.indexOf("so"), end: eagerText.indexOf("then") },
    ];
    applyTextMarks(eager, marks);
    const eagerHtml = eager.innerHTML;

    const root = document.createElement("div");
    root.innerHTML = renderMarkdownMath(text, { deferMath: true });
    document.body.replaceChildren(root);
    expect(root.querySelector(".katex")).toBeNull();
    expect(surfaceText(root)).toBe(eagerText);
    // Marks drawn before the formulas keep their places and classes through the drawing.
    applyTextMarks(root, marks);
    for (const el of Array.from(root.querySelectorAll(".bw-math-pending"))) typesetMath(el);
    expect(root.querySelector(".bw-math-pending")).toBeNull();
    expect(root.innerHTML).toBe(eagerHtml);
    // Put back to their sources far from the view, and drawn again when near.
    const formulas = Array.from(root.querySelectorAll("[data-quor-math]"));
    for (const el of formulas) untypesetMath(el);
    expect(root.querySelector(".katex")).toBeNull();
    expect(
      formulas.map((el) => [el.textContent, el.classList.contains("bw-math-pending")]),
    ).toEqual(formulas.map((el) => [el.getAttribute("data-quor-math"), true]));
    expect(root.querySelectorAll(".bw-math-pending-display")).toHaveLength(1);
    expect(surfaceText(root)).toBe(eagerText);
    for (const el of Array.from(root.querySelectorAll(".bw-math-pending"))) typesetMath(el);
    expect(root.innerHTML).toBe(eagerHtml);
  });
});

describe("a selection's place in the Markdown source", () => {
  it.each([
    ["inside emphasis", "Some **bold** text here.", "bold", "bold"],
    [
      "across a formula, with CR LF line ends",
      "First line\r\nthen $x^2$ and more\r\n",
      "then",
      "then",
    ],
  ])("%s", (_name, source, needle, expected) => {
    const root = surface(source);
    const range = rangeToTextOffsets(root, domRangeOf(root, needle));
    const found = sourceRangeOf(root, range, source);
    expect(found && source.slice(found.start, found.end)).toBe(expected);
  });
});

describe("text marks of a topic's children", () => {
  const text = "Eskers are ridges. Drumlins are hills. Eskers again.";
  it.each([
    [
      "a stored range wins, clamped",
      [
        {
          id: "a",
          title: "t",
          content: "x",
          locator: '{"kind":"topic-text-range","textStart":40,"textEnd":999}',
        },
      ],
      [],
      [{ id: "a", kind: "extract", start: 40, end: text.length }],
    ],
    [
      "without a range the content is found, else the title",
      [
        { id: "a", title: "nothing", content: "<p>Drumlins are hills.</p>", locator: null },
        { id: "b", title: "Eskers", content: "absent", locator: null },
      ],
      [],
      [
        { id: "b", kind: "extract", start: 0, end: 6 },
        { id: "a", kind: "extract", start: 19, end: 38 },
      ],
    ],
    [
      "a cloze answer is taken where its text puts it, not at an earlier copy",
      [],
      [
        {
          id: "c",
          fields: JSON.stringify({
            kind: "cloze",
            text: "Eskers are ridges. Drumlins are hills. {{c1::Eskers}} again.",
          }),
          locator: null,
        },
      ],
      [{ id: "c", kind: "cloze", start: 39, end: 45 }],
    ],
  ])("%s", (_name, extracts, clozes, marks) => {
    expect(computeTextMarks(text, extracts, clozes)).toEqual(marks);
  });

  it("reads an HTML note as lines of text and leaves a plain note alone", () => {
    expect(htmlToPlainText("<p>a &amp; b </p><ul><li>x</li></ul><br>y")).toBe("a & b\nx\n\ny");
    expect(htmlToPlainText("a < b and c > d")).toBe("a < b and c > d");
  });
});

const FILE = [
  "Intro line",
  "",
  "Title",
  "=====",
  "",
  "First *body* with $x^2$.",
  "",
  "```",
  "# not a heading",
  "```",
  "",
  "## Second ##",
  "Second body.",
  "",
].join("\r\n");

describe("Markdown sections", () => {
  it("finds Setext and ATX headings and none inside fenced code", () => {
    expect(markdownHeadings(FILE).map((h) => [h.level, h.title])).toEqual([
      [1, "Title"],
      [2, "Second"],
    ]);
    const [first, second] = markdownSections(FILE, [1, 2]);
    expect(first?.text.startsWith("Title\r\n=====")).toBe(true);
    expect(first?.text).toContain("# not a heading");
    expect(second?.body).toBe("Second body.\r\n");
  });

  it("stores where each section lies in the rendered text, so its mark covers it", () => {
    const root = surface(FILE);
    const text = surfaceText(root);
    const sections = markdownSections(FILE, [1, 2]);
    const ranges = renderedSectionRanges(
      sections,
      markdownHeadings(FILE),
      headingTextOffsets(root),
      text,
    );
    const shown = ranges.map((r) => (r ? text.slice(r.start, r.end) : null));
    expect(shown[0]).toMatch(/^Title\s+First body with \$x\^2\$\.\s+# not a heading$/);
    expect(shown[1]).toBe("Second\nSecond body.");
  });

  it.each([
    ["empty sections skipped", { skipEmpty: true }, "# A\n\n# B\ntext", ["B"]],
    ["empty sections kept", { skipEmpty: false }, "# A\n\n# B\ntext", ["A", "B"]],
    [
      "too short after stripping syntax",
      { minContentLength: 6 },
      "# A\n**ab** [cd](x)\n# B\nlong enough",
      ["B"],
    ],
    ["only chosen levels", { headingLevels: [2] }, "# A\nx\n## B\ny\n# C\nz", ["B"]],
  ])("%s", (_name, opts, markdown, titles) => {
    const options = parseMarkdownAutoExtractOptions(JSON.stringify(opts));
    expect(keptSections(markdown, options).map((s) => s.title)).toEqual(titles);
  });
});

describe("clozeMarkdownRange", () => {
  const md = "A **bold** word and a word.";
  it.each([
    [
      "at the range when the text there is the selection",
      "bold",
      { start: 2, end: 10 },
      "**bold**",
      "A {{c1::**bold**}} word and a word.",
    ],
    ["at the only occurrence", "bold", null, "**bold**", "A {{c1::**bold**}} word and a word."],
    ["alone when it occurs twice", "word", null, "word", "{{c1::word}}"],
    [
      "at the range even when it occurs twice",
      "word",
      { start: 22, end: 26 },
      "word",
      "A **bold** word and a {{c1::word}}.",
    ],
  ])("%s", (_name, text, range, markdown, out) => {
    expect(clozeMarkdownRange(md, text, range, 1, markdown)).toBe(out);
  });

  it("answers null for an empty selection", () => {
    expect(clozeMarkdownRange(md, "  ", null, 1, "")).toBeNull();
  });
});

describe("long texts read in top-level pieces", () => {
  const blocks = [
    "# Heading\n\nA paragraph with a [reference link][later] and *emphasis*.",
    "- item one\n\n- item two, loose\n\n  continued inside the item\n\n- item three",
    "1. first\n2. second\n\n3. third",
    "```js\nconst a = 1;\n\n// a blank line inside the fence\n\nconst b = 2;\n```",
    "<!-- a comment\n\nthat spans a blank line -->",
    "<pre>\nraw\n\nstill raw\n</pre>",
    "> a quote\n> on two lines\n\n> another quote",
    "| a | b |\n| - | - |\n| 1 | 2 |",
    "    indented code\n\n    still indented code",
    "Setext title\n============",
    "Line one\nline two with a break",
  ];
  const text = `${Array.from({ length: 12 }, () => blocks.join("\n\n")).join("\n\n")}\n\n[later]: https://example.org/later "Later"\n`;

  it("gives the same HTML as reading the whole text at once", () => {
    const whole = new Marked({ gfm: true, breaks: true, async: false }).parse(text) as string;
    for (const size of [1, 64, 500, 4096])
      expect(parseInChunks(text, size), `pieces of ${size}`).toBe(whole);
  });

  it("cuts only before a new top-level block", () => {
    const chunks = topLevelChunks(text, 1);
    expect(chunks.join("")).toBe(text);
    expect(chunks.length).toBeGreaterThan(40);
    for (const c of chunks.slice(1)) expect(c).toMatch(/^[^\s\d*+-]/);
  });
});

describe("a long text put on screen in parts", () => {
  // Enough text for several parts, with formulas, a table and a list across them.
  const text = Array.from(
    { length: 200 },
    (_, i) =>
      `## Part ${i}\n\nTerm ${i}: $a_{${i}}$ and $$\\frac{${i}}{2}$$ hold.\n\n- one\n- two\n\n| a | b |\n| - | - |\n| ${i} | x |`,
  ).join("\n\n");
  const html = renderMarkdownMath(text, { deferMath: true });

  /** The markup with the groups of blocks taken out. */
  const ungrouped = (root: Element) => {
    const copy = root.cloneNode(true) as Element;
    for (const g of Array.from(copy.querySelectorAll(`.${BLOCK_GROUP_CLASS}`))) {
      g.replaceWith(...Array.from(g.childNodes));
    }
    return copy.innerHTML;
  };

  it.each([
    ["in parts", false],
    ["all at once", true],
  ])(
    "ends, %s, with the same text, offsets, markup and Markdown as the markup put in whole",
    async (_name, atOnce) => {
      const root = document.createElement("div");
      document.body.replaceChildren(root);
      const done = new Promise<void>((resolve) => insertInParts(root, html, resolve, atOnce));
      expect(root.childNodes.length, "the first part shows at once").toBeGreaterThan(0);
      await done;
      const once = document.createElement("div");
      once.innerHTML = html;
      expect(root.querySelectorAll(`.${BLOCK_GROUP_CLASS}`).length).toBeGreaterThan(10);
      expect(ungrouped(root)).toBe(once.innerHTML);
      expect(surfaceText(root)).toBe(surfaceText(once));
      expect(headingTextOffsets(root)).toEqual(headingTextOffsets(once));
      // A selection across groups converts to the same Markdown.
      const across = (el: Element) => {
        const r = document.createRange();
        r.setStart(el.querySelectorAll("h2")[3] as Node, 0);
        r.setEnd(el.querySelectorAll("td")[40] as Node, 1);
        return selectionMarkdown(el, r);
      };
      expect(across(root)).toBe(across(once));
      expect(htmlFragmentToMarkdown(root.innerHTML)).toBe(htmlFragmentToMarkdown(once.innerHTML));
    },
  );

  it("leaves the parts not yet shown out once stopped", () => {
    const root = document.createElement("div");
    let finished = false;
    const stop = insertInParts(root, html, () => {
      finished = true;
    });
    const first = root.innerHTML;
    stop();
    expect(finished).toBe(false);
    expect(first.length).toBeLessThan(html.length);
    expect(root.innerHTML).toBe(first);
  });
});

describe("where the Markdown reader opens", () => {
  const top = markdownRootLocator("/n.md", 0, 0);
  const down = markdownRootLocator("/n.md", 1800, 0.4);
  const range = JSON.stringify({ kind: "topic-text-range", textStart: 5, textEnd: 9 });
  it.each([
    ["no stored place", null, null, true],
    ["a stored place at the top", top, null, true],
    ["a stored place further down", down, null, false],
    ["a jump to the root at its top", down, { extract: { locator: top } }, true],
    ["a jump to the root further down", top, { extract: { locator: down } }, false],
    ["a jump to an extract", top, { extract: { locator: range } }, false],
    ["a jump to a card", top, { extract: { locator: top }, card: {} }, false],
  ])("%s", (_name, locator, target, expected) => {
    expect(opensAtTextTop(locator, target)).toBe(expected);
  });
});
