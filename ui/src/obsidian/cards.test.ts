import { readFileSync } from "node:fs";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  computeNoteHashes,
  DEFAULT_EXTRACT_OPTIONS,
  extractObsidianCards,
  hideCardsInTopicText,
} from "./cards";
import { fnv1a64Hex } from "./hash";
import { noteMarkdownForHtml, renderObsidianNoteHtml } from "./noteHtml";
import { normalizeCardText, noteTitleFromPath, parseObsidianNote } from "./noteText";

const cards = (text: string, options = DEFAULT_EXTRACT_OPTIONS) =>
  extractObsidianCards(text, options).map((c) => ({
    kind: c.kind,
    front: c.front,
    back: c.back,
    lines: [c.lineStart, c.lineEnd],
    section: c.sectionOrdinal,
  }));

describe("fnv1a64Hex", () => {
  it.each([
    ["", "cbf29ce484222325"],
    ["a", "af63dc4c8601ec8c"],
    ["é", "af64644c8602d3a4"],
  ])("hashes %j over UTF-16 units", (text, hex) => {
    expect(fnv1a64Hex(text)).toBe(hex);
  });

  it("hashes an astral character as its two surrogate units", () => {
    expect(fnv1a64Hex("😀")).toBe(fnv1a64Hex("\ud83d\ude00"));
    expect(fnv1a64Hex("😀")).not.toBe(fnv1a64Hex("\ud83d"));
  });

  it("agrees with 64-bit arithmetic on any text", () => {
    // The definition itself, in BigInt: stored hashes must not move.
    const reference = (text: string) => {
      let hash = 0xcbf29ce484222325n;
      for (let i = 0; i < text.length; i++)
        hash = ((hash ^ BigInt(text.charCodeAt(i))) * 0x100000001b3n) & 0xffffffffffffffffn;
      return hash.toString(16).padStart(16, "0");
    };
    fc.assert(
      fc.property(fc.string({ unit: "binary", maxLength: 200 }), (text) => {
        expect(fnv1a64Hex(text)).toBe(reference(text));
      }),
      { numRuns: 2000 },
    );
  });
});

describe("parseObsidianNote", () => {
  it("reads front matter values, tags and the identity", () => {
    const note = parseObsidianNote(
      "---\neid:  qv-9 \ndraft: true\naliases: ['a', \"b\", ]\ntags:\n  - school\n  - 'bio/cells'\nempty:\n  nested: no\n---\nText #inline, (#paren) `#code` http://x.org/#frag <!-- #hidden -->\n```\n#fenced\n```\n#last.",
    );
    expect(note.eid).toBe("qv-9");
    expect(note.frontmatter).toMatchObject({ draft: true, aliases: ["a", "b"], empty: "" });
    expect(note.tags).toEqual(["bio/cells", "inline", "last", "paren", "school"]);
    expect(note.body.startsWith("Text")).toBe(true);
  });

  it("reads front matter after a byte order mark and ignores an indented eid", () => {
    const note = parseObsidianNote("\uFEFF---\nmeta:\n  eid: nested\n---\nbody");
    expect(note.eid).toBeNull();
    expect(note.body).toBe("body");
    expect(parseObsidianNote("\uFEFF---\r\neid: x\r\n---\r\nb").eid).toBe("x");
  });

  it.each([
    ["a line of four dashes", "---\neid: x\n----\nbody", "-\nbody"],
    ["three dashes and text", "---\neid: x\n---more\nbody", "more\nbody"],
    ["the end of the note", "---\neid: x\n---", ""],
  ])("closes the front matter where the host does: %s", (_name, text, body) => {
    const note = parseObsidianNote(text);
    expect([note.eid, note.body]).toEqual(["x", body]);
  });

  it("numbers headings and their slugs", () => {
    const note = parseObsidianNote("# Intro\n## Intro ##\ntext\n```\n# not\n```\n\n### !!!");
    expect(note.headings.map((h) => [h.slug, h.level, h.line])).toEqual([
      ["intro", 1, 1],
      ["intro-2", 2, 2],
      ["heading-8", 3, 8],
    ]);
  });

  it("counts schedule comments of another tool", () => {
    expect(
      parseObsidianNote("a\n<!--SR:!2024-01-01,3,250-->\nb <!--SR:x-->").srScheduleCommentCount,
    ).toBe(2);
  });
});

describe("normalizeCardText and titles", () => {
  it.each([
    ["**Bold** _text_", "bold text"],
    ["[[Target|Alias]] and [[Plain]]", "alias and plain"],
    ["[link](http://x) `code` <!-- c --> <!--SR:1-->", "link code"],
    ["  A  -- B  ", "a b"],
  ])("%j → %j", (input, out) => {
    expect(normalizeCardText(input)).toBe(out);
  });

  it("takes the title from the path", () => {
    expect(noteTitleFromPath("a/b/Note.MD")).toBe("Note");
    expect(noteTitleFromPath("x.markdown")).toBe("x.markdown");
  });
});

describe("extractObsidianCards", () => {
  it.each([
    ["one-way", "Q\n?\nA", [{ kind: "qa", front: "Q", back: "A", lines: [1, 3], section: 1 }]],
    [
      "reversed",
      "Q\n??\nA",
      [
        { kind: "qa", front: "Q", back: "A", lines: [1, 3], section: 1 },
        { kind: "qa-reverse", front: "A", back: "Q", lines: [1, 3], section: 1 },
      ],
    ],
    ["blank above", "\n?\nA", []],
    ["heading directly above", "# H\n?\nA", []],
    ["fenced", "```\nQ\n?\nA\n```", []],
    [
      "question and answer written as code",
      "What prints?\n```py\nprint(1)\n```\n?\n```\n1\n```",
      [
        {
          kind: "qa",
          front: "What prints?\n```py\nprint(1)\n```",
          back: "```\n1\n```",
          lines: [1, 8],
          section: 1,
        },
      ],
    ],
  ])("Q/A: %s", (_name, text, expected) => {
    expect(cards(text)).toEqual(expected);
  });

  it("counts lines from the first body line and sections per heading", () => {
    const found = cards("---\ntitle: t\n---\n# One\nQ1\n?\nA1\n\nQ2\n?\nA2\n# Two\nQ3\n?\nA3");
    expect(found.map((c) => [c.front, c.lines, c.section])).toEqual([
      ["Q1", [2, 4], 1],
      ["Q2", [6, 8], 2],
      ["Q3", [10, 12], 1],
    ]);
  });

  it.each([
    ["c1 and c2 give two cards", "A {{c1::x}} B {{c2::y}}", ["A {{c1::x}} B y", "A x B {{c1::y}}"]],
    ["two c2 clozes give one", "{{c2::x}} and {{c2::y}}", ["{{c1::x}} and {{c1::y}}"]],
    ["highlights apart", "==aa== x ==bb==", ["{{c1::aa}} x bb", "aa x {{c1::bb}}"]],
    ["highlights one space apart", "==aa== ==bb==", ["{{c1::aa}} ==bb=="]],
    ["one character is no highlight", "x ==a== y", []],
  ])("clozes: %s", (_name, text, fronts) => {
    expect(cards(text).map((c) => c.front)).toEqual(fronts);
  });

  it("rewrites custom cloze markers to the standard form", () => {
    const options = { ...DEFAULT_EXTRACT_OPTIONS, clozePrefix: "[[", clozeSuffix: "]]" };
    expect(cards("A [[c1::x]] {{c2::y}}", options).map((c) => c.front)).toEqual(["A {{c1::x}} y"]);
  });

  it("keeps fingerprints stable for a golden note", () => {
    const dir = new URL("./fixtures/", import.meta.url);
    const text = readFileSync(new URL("golden-note.md", dir), "utf8");
    const golden = JSON.parse(readFileSync(new URL("golden-fingerprints.json", dir), "utf8"));
    const note = parseObsidianNote(text);
    expect({
      note: computeNoteHashes(note.body, note.headings, note.tags),
      cards: extractObsidianCards(text, DEFAULT_EXTRACT_OPTIONS).map((c) => [
        c.kind,
        c.ordinal,
        c.sectionOrdinal,
        c.heading?.slug ?? null,
        c.contentHash,
        c.fingerprint,
      ]),
    }).toEqual(golden);
  });
});

describe("hideCardsInTopicText", () => {
  it("drops a card-only section and hides cards in mixed ones", () => {
    const text =
      "---\nt: 1\n---\n# Note\nIntro\n## Flashcards\nQ\n?\nA\n\nQ2\n?\nA2\n## Cards\nA paragraph.\n\nQ3\n?\nA3\n{{c1::x}} line\n\n```\nQ\n?\nA\n```";
    expect(hideCardsInTopicText(text, DEFAULT_EXTRACT_OPTIONS)).toBe(
      "---\nt: 1\n---\n# Note\nIntro\n## Cards\nA paragraph.\n\n> [flashcard hidden]\n\n```\nQ\n?\nA\n```",
    );
  });

  it("hides a card written as code whole, fences included", () => {
    expect(
      hideCardsInTopicText(
        "Intro\n\nWhat prints?\n```\nx\n```\n?\n1\n\nEnd",
        DEFAULT_EXTRACT_OPTIONS,
      ),
    ).toBe("Intro\n\n> [flashcard hidden]\n\nEnd");
  });

  it("returns the text unchanged with every pattern off", () => {
    const off = {
      ...DEFAULT_EXTRACT_OPTIONS,
      enableQuestionAnswer: false,
      enableReversedQuestionAnswer: false,
      enableCurlyCloze: false,
      enableHighlightCloze: false,
    };
    expect(hideCardsInTopicText("Q\n?\nA <!--SR:x-->", off)).toBe("Q\n?\nA <!--SR:x-->");
  });
});

describe("renderObsidianNoteHtml", () => {
  it("turns embeds and wiki links into text and keeps math as source", async () => {
    expect(noteMarkdownForHtml("---\na: 1\n---\n![[img/pic.png|Shown]] [[T|Alias]] [[Only]]")).toBe(
      "*(embedded: Shown)* Alias Only",
    );
    const html = await renderObsidianNoteHtml("line one\nline two $x<1$ `$no$`\n\n$$a\n b$$");
    expect(html).toContain("line one<br>");
    expect(html).toContain(`<span data-md-source="${encodeURIComponent("$x<1$")}">$x&lt;1$</span>`);
    expect(html).toContain("<code>$no$</code>");
    expect(html).toContain(">$$a b$$</span>");
  });
});
