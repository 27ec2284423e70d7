// @vitest-environment jsdom
// The documents of an HTML note's preview: the note goes through the one
// sanitiser, and the same-origin copy read for layout carries a policy that
// fetches nothing from the network.

import { describe, expect, it } from "vitest";
import { buildDocument, MEASURE_POLICY, sanitizedNote } from "./PreviewDocument";

const HOSTILE = [
  '<p id="keep">Kept words</p>',
  '<img src="https://tracker.example/p.png" onerror="parent.stolen = 1">',
  "<script>parent.stolen = 2</script>",
  '<a href="javascript:parent.stolen = 3">link</a>',
  '<iframe src="https://evil.example/"></iframe>',
  '<link rel="stylesheet" href="https://evil.example/s.css">',
].join("");

describe("the note preview's documents", () => {
  it("drops scripts, handlers, script links and foreign frames, keeping the text", () => {
    const clean = sanitizedNote(HOSTILE);
    const doc = new DOMParser().parseFromString(clean, "text/html");
    expect(doc.getElementById("keep")?.textContent).toBe("Kept words");
    expect(doc.querySelectorAll("script, iframe, link").length).toBe(0);
    expect(doc.querySelector("[onerror]")).toBeNull();
    expect(doc.querySelector("a")?.getAttribute("href") ?? "").not.toMatch(/javascript:/i);
  });

  it("gives only the measuring copy a policy without network sources", () => {
    const shown = buildDocument(sanitizedNote(HOSTILE), null);
    const measure = buildDocument(sanitizedNote(HOSTILE), null, { measure: true });
    const policy = (html: string) =>
      new DOMParser()
        .parseFromString(html, "text/html")
        .querySelector('meta[http-equiv="Content-Security-Policy"]')
        ?.getAttribute("content") ?? null;
    expect(policy(shown)).toBeNull();
    expect(policy(measure)).toBe(MEASURE_POLICY);
    expect(MEASURE_POLICY).toMatch(/default-src 'none'/);
    expect(MEASURE_POLICY).not.toMatch(/https?:|\*/);
  });
});
