import { describe, expect, it } from "vitest";
import { parseClozes } from "./clozeMarkdown";

// The plain reading of the cloze syntax: each opener scanned on its own.
function referenceParse(text: string) {
  const out: { start: number; answer: string; hint: string | null; number: string }[] = [];
  const opener = /\{\{c(\d+)::/g;
  for (let m = opener.exec(text); m !== null; m = opener.exec(text)) {
    const from = m.index + m[0].length;
    let depth = 0;
    let separator = -1;
    let close = -1;
    for (let i = from; i < text.length; i++) {
      const c = text[i];
      if (c === "\\") i++;
      else if (c === "{") depth++;
      else if (c === "}") {
        if (depth === 0 && text[i + 1] === "}") {
          close = i;
          break;
        }
        depth = Math.max(0, depth - 1);
      } else if (c === ":" && depth === 0 && separator < 0 && text[i + 1] === ":") {
        separator = i;
        i++;
      }
    }
    if (close < 0) continue;
    out.push({
      start: m.index,
      answer: text.slice(from, separator < 0 ? close : separator),
      hint: separator < 0 ? null : text.slice(separator + 2, close),
      number: String(Number(m[1])),
    });
    opener.lastIndex = close + 2;
  }
  return out;
}

describe("parseClozes", () => {
  it("agrees with a plain scan on texts made of the syntax's pieces", () => {
    const pieces = ["{{c1::", "{{c02::", "}}", "}", "{", "\\", "::", ":", "a", " "];
    let seed = 7;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    for (let n = 0; n < 3000; n++) {
      let text = "";
      const length = 1 + Math.floor(random() * 14);
      for (let k = 0; k < length; k++) text += pieces[Math.floor(random() * pieces.length)];
      const parsed = parseClozes(text).map(({ start, answer, hint, number }) => ({
        start,
        answer,
        hint,
        number,
      }));
      expect(parsed, text).toEqual(referenceParse(text));
    }
  });

  it.each([
    ["a megabyte of unclosed openers", "{{c1::".repeat(180_000), 0],
    ["openers nested without end, then closers", `${"{{c1::a".repeat(100_000)}}}`, 1],
    ["unclosed openers after a closed one", `{{c1::x}}${"{{c9::{".repeat(150_000)}`, 1],
  ])("reads %s in one pass", (_name, text, count) => {
    expect(parseClozes(text)).toHaveLength(count);
  });
});
