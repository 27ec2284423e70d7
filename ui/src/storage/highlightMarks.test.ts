// @vitest-environment jsdom

import { describe, expect, it } from "vitest";
import { removeHighlightMarks } from "./highlightMarks";

const ex = (id: string, inner: string) =>
  `<mark class="bw-extract" data-eid="${id}">${inner}</mark>`;
const cz = (id: string, inner: string) => `<mark class="bw-cloze" data-iid="${id}">${inner}</mark>`;

describe("removing highlight marks", () => {
  it.each([
    {
      what: "a fragment stays a fragment, leading <style> included",
      html: `<style>p{}</style><p>${ex("e1", "Ice")} and ${ex("e2", "fire")}</p>`,
      kind: "extract" as const,
      ids: ["e1"],
      out: `<style>p{}</style><p>Ice and ${ex("e2", "fire")}</p>`,
    },
    {
      what: "a full document keeps its doctype line",
      html: `  <!doctype HTML><html><head><title>T</title></head><body><p>${cz("c1", "<b>ages</b>")}</p></body></html>`,
      kind: "cloze" as const,
      ids: ["c1"],
      out: "<!DOCTYPE html>\n<html><head><title>T</title></head><body><p><b>ages</b></p></body></html>",
    },
    {
      what: "a document without doctype gets none",
      html: `<html lang="en"><body>${ex("e1", "x")}</body></html>`,
      kind: "extract" as const,
      ids: ["e1"],
      out: '<html lang="en"><head></head><body>x</body></html>',
    },
    {
      what: "a cloze inside an extract goes, the extract stays",
      html: `<p>${ex("e1", `a ${cz("c1", "b")} c`)}</p>`,
      kind: "cloze" as const,
      ids: ["c1"],
      out: `<p>${ex("e1", "a b c")}</p>`,
    },
    {
      what: "nested marks of one kind go together",
      html: `<p>${ex("e1", `a ${ex("e2", "b")}`)}</p>`,
      kind: "extract" as const,
      ids: ["e1", "e2"],
      out: "<p>a b</p>",
    },
    {
      what: "an id only present as another kind's attribute changes nothing",
      html: `<p>${cz("e1", "b")}</p>`,
      kind: "extract" as const,
      ids: ["e1"],
      out: null,
    },
    {
      what: "ids that never occur in the text",
      html: `<p>${ex("e1", "b")}</p>`,
      kind: "extract" as const,
      ids: ["zz"],
      out: null,
    },
    {
      what: "no id at all",
      html: `<p>${ex("e1", "b")}</p>`,
      kind: "extract" as const,
      ids: [""],
      out: null,
    },
  ])("$what", ({ html, kind, ids, out }) => {
    expect(removeHighlightMarks(html, kind, ids)).toBe(out);
  });
});
