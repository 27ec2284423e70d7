import { describe, expect, it } from "vitest";
import { parseClozes, renderClozeHtml } from "../../reading/text/clozeMarkdown";
import {
  parseTemplateFields,
  renderTemplateSide,
  serializeTemplateFields,
  templateFieldValues,
} from "./cardTemplates";
import { insertClozeAtRange, nextClozeNumber, splitClozeCards } from "./clozeEdits";

describe("parseClozes", () => {
  it.each([
    { text: "{{c1::a {b} c::hint}}", found: [{ answer: "a {b} c", hint: "hint", number: "1" }] },
    { text: "{{c2::x \\}} y}}", found: [{ answer: "x \\}} y", hint: null, number: "2" }] },
    { text: "{{c1::x", found: [] },
    {
      text: "{{c01::$\\frac{a}{b}$}}",
      found: [{ answer: "$\\frac{a}{b}$", hint: null, number: "1" }],
    },
    {
      text: "{{c1::x}} and {{c1::y",
      found: [{ answer: "x", hint: null, number: "1" }],
    },
    { text: "{{c3::a::b::c}}", found: [{ answer: "a", hint: "b::c", number: "3" }] },
  ])("$text", ({ text, found }) => {
    expect(parseClozes(text).map(({ answer, hint, number }) => ({ answer, hint, number }))).toEqual(
      found,
    );
  });

  it("gives offsets, order and the whole marker", () => {
    const [a, b] = parseClozes("x {{c1::a}} y {{c2::b::h}}");
    expect(a).toMatchObject({ start: 2, end: 11, index: 0, match: "{{c1::a}}", body: "a" });
    expect(b).toMatchObject({ start: 14, index: 1, body: "b::h", match: "{{c2::b::h}}" });
  });
});

describe("renderClozeHtml", () => {
  it.each([
    { text: "a {{c1::b}}", revealed: false, html: 'a <span class="cloze-blank">[...]</span>' },
    {
      text: "{{c1::$$x$$}}",
      revealed: false,
      html: '<span class="cloze-blank cloze-blank-display">[...]</span>',
    },
    { text: "a {{c1::b::h}}", revealed: true, html: 'a <span class="cloze-answer">b</span>' },
    {
      text: "{{c1:: $x$ }}",
      revealed: true,
      html: '<span class="cloze-answer cloze-answer-math"> $x$ </span>',
    },
    {
      text: "{{c1::$x$ and $y$}}",
      revealed: true,
      html: '<span class="cloze-answer">$x$ and $y$</span>',
    },
  ])("$text revealed=$revealed", ({ text, revealed, html }) => {
    expect(renderClozeHtml(text, revealed)).toBe(html);
  });
});

describe("insertClozeAtRange", () => {
  const text = "The capital of France is Paris.";
  it.each([
    { what: "wraps the range", s: 25, e: 30, n: 1, out: "The capital of France is {{c1::Paris}}." },
    {
      what: "trims white space and orders the ends",
      s: 30,
      e: 24,
      n: 2,
      out: "The capital of France is {{c2::Paris}}.",
    },
    {
      what: "clamps and truncates",
      s: 24.9,
      e: 999,
      n: 0,
      out: "The capital of France is {{c1::Paris.}}",
    },
    { what: "white space only", s: 3, e: 4, n: 1, out: text },
    { what: "empty range", s: 5, e: 5, n: 1, out: text },
    { what: "not finite", s: Number.NaN, e: 5, n: 1, out: text },
  ])("$what", ({ s, e, n, out }) => {
    expect(insertClozeAtRange(text, s, e, n).text).toBe(out);
  });

  it("puts the caret after the new marker", () => {
    expect(insertClozeAtRange("ab cd", 3, 5)).toEqual({ text: "ab {{c1::cd}}", caret: 13 });
  });

  it.each([
    { what: "touches a cloze", s: 0, e: 4 },
    { what: "inside a cloze", s: 8, e: 9 },
    { what: "holds a cloze", s: 0, e: 15 },
  ])("leaves the text unchanged when the selection $what", ({ s, e }) => {
    const t = "ab {{c1::x}} cd";
    expect(insertClozeAtRange(t, s, e)).toEqual({ text: t, caret: null });
  });

  it.each([
    ["no cloze", 1],
    ["{{c1::a}} {{c3::b}} {{c2::c}}", 4],
    ["{{c10::a}}", 11],
  ])("next number after %s is %i", (t, n) => {
    expect(nextClozeNumber(t)).toBe(n);
  });
});

describe("splitClozeCards", () => {
  it("makes one card per number, renumbered 1, the others as plain text", () => {
    expect(splitClozeCards(" {{c1::a}} {{c1::b::h}} then {{c2::c}} ")).toEqual([
      "{{c1::a}} {{c1::b::h}} then c",
      "a b then {{c1::c}}",
    ]);
  });

  it("makes one card per marker when all share a number", () => {
    expect(splitClozeCards("{{c1::a}} {{c1::b}} {{c1::c}}")).toEqual([
      "{{c1::a}} b c",
      "a {{c1::b}} c",
      "a b {{c1::c}}",
    ]);
  });

  it("orders cards by first appearance of their number", () => {
    expect(splitClozeCards("{{c3::x}} {{c1::y}} {{c3::z}}")).toEqual([
      "{{c1::x}} y {{c1::z}}",
      "x {{c1::y}} z",
    ]);
  });
});

describe("template language", () => {
  const values = { Front: "F", Back: "B", Blank: "   ", Extra: "" };
  it.each([
    { front: "{{Front}}", back: "{{FrontSide}}\n\n---\n\n{{Back}}", f: "F", b: "F\n\n---\n\nB" },
    { front: "{{FrontSide}}x", back: "", f: "x", b: "" },
    { front: "{{ Front }} {{Nope}}", back: "", f: "F ", b: "" },
    { front: "{{#Blank}}shown{{/Blank}}{{^Blank}}empty{{/Blank}}", back: "", f: "empty", b: "" },
    { front: "{{#Back}}[{{Back}}]{{/Back}}{{#Extra}}x{{/Extra}}", back: "", f: "[B]", b: "" },
    { front: "{{#Front}}a{{/Front}} {{#Front}}b{{/Front}}", back: "", f: "a b", b: "" },
  ])("$front / $back", ({ front, back, f, b }) => {
    expect(renderTemplateSide({ front, back }, values, "front")).toBe(f);
    expect(renderTemplateSide({ front, back }, values, "back")).toBe(b);
  });

  it("reads fields leniently and writes them filtered", () => {
    const json =
      '[{"name":" Front ","type":"markdown"},{"name":"Front"},"x",{"name":"  "},{"name":"N","type":"numeric"},{"name":"T","type":"weird"}]';
    const fields = parseTemplateFields(json);
    expect(fields).toEqual([
      { name: "Front", type: "markdown" },
      { name: "N", type: "numeric" },
      { name: "T", type: "text" },
    ]);
    expect(parseTemplateFields('{"name":"x"}')).toEqual([]);
    expect(parseTemplateFields("oops")).toEqual([]);
    expect(serializeTemplateFields([...fields, { name: " N ", type: "text" }])).toBe(
      '[{"name":"Front","type":"markdown"},{"name":"N","type":"numeric"},{"name":"T","type":"text"}]',
    );
    expect(templateFieldValues(fields, { Front: "a", Other: "z" })).toEqual({
      Front: "a",
      N: "",
      T: "",
    });
  });
});
