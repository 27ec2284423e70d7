// The quick tests in front of marked's block rules must never change what
// marked makes: a text parsed with them gives the HTML of marked alone.

import fc from "fast-check";
import { Marked } from "marked";
import { describe, expect, it } from "vitest";
import { BLOCK_RULE_CHECKS, mayOpenSetextHeading } from "./blockRuleChecks";

const options = { gfm: true, breaks: true, async: false } as const;
const plain = new Marked(options);
const checked = new Marked({ ...options, tokenizer: BLOCK_RULE_CHECKS });

function same(text: string): void {
  expect(checked.parse(text) as string).toBe(plain.parse(text) as string);
}

describe("marked with the quick block checks", () => {
  it.each([
    ["underlined headings", "Title\n===\n\nTwo\nlines\n---\n\nThree spaces\n   ===\n"],
    ["underline too deep or after a gap", "Four\n    ===\n\nGap\n\n===\n\nTabbed\n\t---\n"],
    ["blank line of spaces, then an underline", "Text\n  \t\n---\n\nText\n   \n==="],
    ["hyphen lines that are lists or breaks", "para\n- item\n\npara\n- - -\n\n***\n___\n - - -"],
    ["quotes, indented and lazy", "> a\nlazy\n\n   > three in\n\n    > code\n\n>\n"],
    ["HTML blocks", "<div>\n*x*\n</div>\n\n   <!-- c -->\n\n    <p>code</p>\n\n<b>inline</b> text"],
    ["an underline under a quote or HTML", "> q\n---\n\n<div>\n===\n</div>\n\ntext\n<div>x</div>"],
    ["line ends and odd characters", "a\r\nb\r\n===\r\n\nc\u2028d\n---\n\n\u0000x\n=\n"],
    ["a text that ends on an underline", "last\n---"],
  ])("%s", (_name, text) => same(text));

  it("gives marked's HTML for any text made of block openings", () => {
    const piece = fc.constantFrom(
      "a",
      "b c",
      "",
      " ",
      "\t",
      "   ",
      "    ",
      "=",
      "===",
      "-",
      "---",
      "- x",
      "* * *",
      "_",
      "> ",
      ">",
      "<div>",
      "</div>",
      "<!--",
      "-->",
      "#",
      "1.",
      "```",
      "|a|",
      "|-|",
      "**b**",
    );
    const line = fc.array(piece, { maxLength: 4 }).map((p) => p.join(""));
    const text = fc.array(line, { maxLength: 12 }).map((l) => l.join("\n"));
    fc.assert(fc.property(text, same), { numRuns: 2000 });
  });
});

describe("mayOpenSetextHeading", () => {
  it.each([
    ["Title\n===", true],
    ["Title\n   -", true],
    ["Title\nmore\n---\n", true],
    ["Title\n    ===", false],
    ["Title\n\n===", false],
    ["Title\n \t \n---", false],
    ["one line only", false],
    ["a\nb\nc", false],
  ])("%j", (src, may) => {
    expect(mayOpenSetextHeading(src)).toBe(may);
  });
});
