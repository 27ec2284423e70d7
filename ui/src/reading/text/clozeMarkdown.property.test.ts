// The cloze parser on generated text: whatever the text, what it reports
// lies in the text, in order and without overlap, and rebuilding the text
// from it gives the text back; markers written with plain answers are all
// found with their numbers, answers and hints.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { parseClozes, replaceClozes } from "./clozeMarkdown";

/** Text from the characters that matter to the parser, in any order. */
const trickyText = fc
  .array(
    fc.constantFrom(
      "{{c1::",
      "{{c02::",
      "{",
      "}",
      "}}",
      "::",
      ":",
      "\\",
      "a",
      "b ",
      "$\\frac{x}{y}$",
      "\n",
    ),
    {
      maxLength: 40,
    },
  )
  .map((parts) => parts.join(""));

const plain = fc.stringMatching(/^[a-z0-9 .,]{1,12}$/);

describe("the cloze parser on generated text", () => {
  it("reports markers that lie in the text, in order, without overlap", () => {
    fc.assert(
      fc.property(fc.oneof(trickyText, fc.string({ maxLength: 60 })), (text) => {
        const clozes = parseClozes(text);
        let after = 0;
        clozes.forEach((c, i) => {
          expect(c.index).toBe(i);
          expect(c.start).toBeGreaterThanOrEqual(after);
          expect(c.end).toBeLessThanOrEqual(text.length);
          expect(text.slice(c.start, c.end)).toBe(c.match);
          expect(c.match.startsWith("{{c")).toBe(true);
          expect(c.match.endsWith("}}")).toBe(true);
          expect(c.hint === null ? c.answer : `${c.answer}::${c.hint}`).toBe(c.body);
          after = c.end;
        });
        expect(replaceClozes(text, (c) => c.match)).toBe(text);
      }),
    );
  });

  it("finds every marker written with a plain answer and optional hint", () => {
    const marker = fc.record({
      n: fc.integer({ min: 1, max: 30 }),
      answer: plain,
      hint: fc.option(plain, { nil: null }),
    });
    fc.assert(
      fc.property(fc.array(fc.tuple(plain, marker), { maxLength: 8 }), plain, (pieces, tail) => {
        const text =
          pieces
            .map(
              ([before, m]) =>
                `${before}{{c${m.n}::${m.answer}${m.hint === null ? "" : `::${m.hint}`}}}`,
            )
            .join("") + tail;
        const found = parseClozes(text);
        expect(found.map((c) => [Number(c.number), c.answer, c.hint])).toEqual(
          pieces.map(([, m]) => [m.n, m.answer, m.hint]),
        );
      }),
    );
  });
});
