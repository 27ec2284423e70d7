// The note parser on generated notes: it never throws, the front matter and
// body it splits off make up the note again, and a front matter written
// with an identity line gives that identity back, with or without a byte
// order mark and with either line ending.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { parseObsidianNote, splitFrontmatter } from "./noteText";

/** Notes from the pieces that matter to the parser, in any order. */
const trickyNote = fc
  .array(
    fc.constantFrom(
      "---",
      "----",
      "\n",
      "\r\n",
      "\uFEFF",
      "eid: ",
      "tags: [a, b]",
      "- x",
      "# H",
      "```",
      "#tag",
      " ",
    ),
    { maxLength: 30 },
  )
  .map((parts) => parts.join(""));

describe("the note parser on generated notes", () => {
  it("splits any note into front matter and body that make it up again", () => {
    fc.assert(
      fc.property(fc.oneof(trickyNote, fc.string({ maxLength: 80 })), (text) => {
        const { head, front, body } = splitFrontmatter(text);
        expect(head + body).toBe(text);
        if (front !== null) expect(head).toContain(front);
        const note = parseObsidianNote(text);
        expect(note.body).toBe(body);
        const lines = body.split("\n").length;
        for (const h of note.headings) expect(h.line).toBeLessThanOrEqual(lines);
      }),
    );
  });

  it("reads back the identity written into the front matter", () => {
    const word = fc.stringMatching(/^[A-Za-z0-9][A-Za-z0-9_-]{0,15}$/);
    fc.assert(
      fc.property(
        word,
        fc.array(fc.tuple(word, word), { maxLength: 4 }),
        fc.constantFrom("\n", "\r\n"),
        fc.boolean(),
        fc.string({ maxLength: 40 }),
        (eid, others, eol, bom, body) => {
          const fields = [
            ...others.filter(([k]) => k !== "eid").map(([k, v]) => `${k}: ${v}`),
            `eid: ${eid}`,
          ];
          const text = `${bom ? "\uFEFF" : ""}---${eol}${fields.join(eol)}${eol}---${eol}${body}`;
          const note = parseObsidianNote(text);
          expect(note.eid).toBe(eid);
          expect(note.body).toBe(body);
        },
      ),
    );
  });
});
