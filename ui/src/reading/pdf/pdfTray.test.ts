import { describe, expect, it } from "vitest";
import { buildTray, type TrayTopic } from "./pdfTray";

const region = (page: number, rects = false) =>
  JSON.stringify({
    file: "a.pdf",
    page,
    rect: { x: 0, y: 0, w: 0.5, h: 0.1 },
    rects: rects ? [{ x: 0, y: 0, w: 0.5, h: 0.1 }] : undefined,
    kind: "pdf-region",
  });
let n = 0;
const topic = (page: number, locator = region(page), title = `t${page}`): TrayTopic => ({
  id: `id${++n}`,
  title,
  content: "body",
  locator,
  created: n,
});

describe("the extract tray", () => {
  it("orders pages by distance (lower first on ties), keeps 9 groups of 4, oldest first", () => {
    const topics = [
      topic(1, '{"file":"a.pdf","kind":"pdf-root","page":1}', "root"),
      ...Array.from({ length: 6 }, () => topic(10, region(10, true))),
      topic(9),
      topic(11, '{"file":"a.pdf","page":11}'),
      ...Array.from({ length: 12 }, (_, i) => topic(20 + i)),
    ];
    const tray = buildTray(topics, 10, false);
    expect(tray.groups.map((g) => g.page)).toEqual([10, 9, 11, 20, 21, 22, 23, 24, 25]);
    expect(tray.groups[0]?.entries.map((e) => e.kind)).toEqual(["Text", "Text", "Text", "Text"]);
    expect(tray.groups[0]?.more).toBe(2);
    expect(tray.groups[1]?.entries[0]?.kind).toBe("Region");
    expect(tray.groups[2]?.entries[0]?.kind).toBe("Page note");
    expect(tray.head).toBe("Nearby extracts · 6 on this page · 12 shown of 20 loaded");
  });

  it("names the span of pages when none is on this page", () => {
    expect(buildTray([topic(3), topic(5)], 1, true).head).toBe("PDF extracts · p.3-p.5 · 2 loaded");
    expect(buildTray([topic(3)], 1, true).head).toBe("PDF extracts · p.3 · 1 loaded");
  });
});
