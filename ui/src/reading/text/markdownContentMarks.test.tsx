// @vitest-environment jsdom
// Marks on a shown text: the same marks given again (a reload after each new
// extract) leave the drawn marks in place, since taking off and drawing again
// a long text's marks makes the web view lay out every marked paragraph;
// changed marks, and new markup, are drawn.

import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { useHarness } from "../../test/harness";
import { loadMarkdownRenderer, MarkdownContent } from "./MarkdownContent";
import type { TextMark } from "./textMarks";

useHarness();

const marksOf = (host: Element) =>
  Array.from(host.querySelectorAll("mark[data-mark-ids]"), (m) => [
    m.getAttribute("data-mark-ids"),
    m.textContent,
  ]);

describe("marks drawn on a shown text", () => {
  it("are kept when given again, and follow changed marks and new text", async () => {
    await loadMarkdownRenderer();
    const host = document.createElement("div");
    document.body.replaceChildren(host);
    const root = createRoot(host);
    const show = (text: string, marks: TextMark[]) =>
      act(async () => root.render(<MarkdownContent text={text} marks={marks} />));
    const text = "alpha beta gamma delta";
    await show(text, [{ id: "e1", kind: "extract", start: 6, end: 10 }]);
    const first = host.querySelector("mark");
    expect(marksOf(host)).toEqual([["e1", "beta"]]);

    await show(text, [{ id: "e1", kind: "extract", start: 6, end: 10 }]);
    expect(host.querySelector("mark"), "the same marks again: the drawn mark stays").toBe(first);

    await show(text, [{ id: "c1", kind: "cloze", start: 11, end: 16 }]);
    expect(marksOf(host)).toEqual([["c1", "gamma"]]);

    await show(`${text} epsilon`, [{ id: "c1", kind: "cloze", start: 11, end: 16 }]);
    expect(marksOf(host), "new markup gets the marks again").toEqual([["c1", "gamma"]]);

    await show(`${text} epsilon`, []);
    expect(marksOf(host)).toEqual([]);
    await act(async () => root.unmount());
  });

  it("of a long math text are held until it is known where it opens, then drawn before it is first measured", async () => {
    await loadMarkdownRenderer();
    const host = document.createElement("div");
    document.body.replaceChildren(host);
    const root = createRoot(host);
    const text = "alpha $x^2$ beta gamma";
    const early: TextMark[] = [{ id: "e1", kind: "extract", start: 12, end: 16 }];
    const seenOnRender: Array<Array<Array<string | null>>> = [];
    const show = (inParts: boolean | null, marks: TextMark[]) =>
      act(async () =>
        root.render(
          <MarkdownContent
            text={text}
            deferMath
            inParts={inParts}
            marks={marks}
            marksOnShow={() => early}
            onRendered={(el) => seenOnRender.push(marksOf(el))}
          />,
        ),
      );
    await show(null, []);
    const view = host.querySelector(".markdown-view");
    expect(view?.getAttribute("aria-busy"), "held: not shown yet").toBe("true");
    expect(view?.textContent).toBe("");
    expect(seenOnRender).toEqual([]);

    await show(false, []);
    expect(host.querySelector(".markdown-view")?.hasAttribute("aria-busy")).toBe(false);
    expect(seenOnRender, "the owner measures the text with its marks drawn").toEqual([
      [["e1", "beta"]],
    ]);
    const drawn = host.querySelector("mark");
    await show(false, early);
    expect(host.querySelector("mark"), "the same marks loaded later: the mark stays").toBe(drawn);
    await act(async () => root.unmount());
  });
});
