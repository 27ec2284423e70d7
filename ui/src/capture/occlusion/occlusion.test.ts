// Occlusion sets: the geometry rules, and saving against the real host —
// one picture, the cards and the media row in one batch, and a retry after
// a failed batch writing exactly one set.

import { readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { diagnosticArea } from "../../shell/diagnostics";
import { dbExecute, dbSelect } from "../../storage/connection";
import { useHarness } from "../../test/harness";
import type { OcclusionBox } from "../editor/cardFields";
import { OCCLUSION_EDITOR_LABEL } from "./OcclusionLauncher";
import {
  boxFromBand,
  cleanOcclusionBoxes,
  duplicateBox,
  nudgeBox,
  occlusionCardCount,
  occlusionCardFields,
  placeBox,
  resizeBox,
} from "./occlusionGeometry";
import { occlusionSaver } from "./occlusionSave";

const harness = useHarness();

// A 1 × 1 PNG.
const PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const box = (group: number, x = 0.1): OcclusionBox => ({
  x,
  y: 0.1,
  w: 0.2,
  h: 0.2,
  label: `L${group}`,
  group,
  shape: "rect",
});

describe("geometry", () => {
  it("a band of 0.005 × 0.3 adds no box; the first box is group 0, the next highest + 1", () => {
    expect(boxFromBand({ x: 0.1, y: 0.1 }, { x: 0.105, y: 0.4 }, [], "rect")).toBeNull();
    const first = boxFromBand({ x: 0.5, y: 0.5 }, { x: 0.2, y: 0.3 }, [], "ellipse");
    expect(first).toMatchObject({ x: 0.2, y: 0.3, group: 0, shape: "ellipse", label: "" });
    expect(boxFromBand({ x: 0, y: 0 }, { x: 0.1, y: 0.1 }, [box(0), box(4)], "rect")?.group).toBe(
      5,
    );
  });

  it("moves stop at the edges and resizes keep 0.008", () => {
    expect(placeBox(box(0), 0.95, -1)).toMatchObject({ x: 0.8, y: 0 });
    const narrow = resizeBox(box(0), "w", { x: 0.9, y: 0 });
    expect(narrow.w).toBeCloseTo(0.008);
    expect(narrow.x + narrow.w).toBeCloseTo(0.3);
    const grown = resizeBox(box(0), "se", { x: 2, y: 2 });
    expect(grown).toMatchObject({ x: 0.1, y: 0.1, w: 0.9, h: 0.9 });
    expect(nudgeBox(box(0, 0.79), 0.02, 0).x).toBe(0.8);
    expect(duplicateBox(box(3), [box(3), box(7)])).toMatchObject({ group: 8, label: "L3" });
  });

  it("stored boxes are clamped numbers; non-finite ones are dropped", () => {
    const clean = cleanOcclusionBoxes([
      { x: -1, y: 0.5, w: 5, h: 0.001, label: "<b>x</b>", shape: "ellipse" },
      { x: Number.NaN, y: 0, w: 0.1, h: 0.1 },
      { x: 0, y: 0, w: Number.POSITIVE_INFINITY, h: 0.1 },
      { x: "0.1", y: 0, w: 0.1, h: 0.1 },
      null,
      { x: 0.9, y: 0.9, w: 0.5, h: 0.5, label: 7, group: 2.7, shape: "star" },
    ]);
    expect(clean).toEqual([
      { x: 0, y: 0.5, w: 1, h: 0.008, label: "<b>x</b>", group: 0, shape: "ellipse" },
      { x: 0.5, y: 0.5, w: 0.5, h: 0.5, label: "", group: 2, shape: "rect" },
    ]);
  });

  it("groups 0, 0, 2 make two cards in hide-all and one in all-at-once", () => {
    const boxes = [box(0), box(0, 0.4), box(2, 0.7)];
    expect(occlusionCardCount(boxes, "hide-all")).toBe(2);
    expect(
      occlusionCardFields(boxes, "hide-all", " Q ", "images/a.png").map((f) => f.target),
    ).toEqual([0, 2]);
    expect(
      occlusionCardFields(boxes, "all-at-once", "Q", "images/a.png").map((f) => f.target),
    ).toEqual([-1]);
    expect(occlusionCardCount([], "all-at-once")).toBe(0);
  });
});

const count = async (sql: string) => Number((await dbSelect<{ n: number }>(sql))[0]?.n);
const imageFiles = () => {
  try {
    return readdirSync(join(harness.dataHome, "com.quorvale.app", "media", "images"));
  } catch {
    return [];
  }
};

describe("saving", () => {
  const input = {
    pngDataUrl: PNG,
    sourceId: null,
    boxes: [box(0), box(0, 0.4), box(2, 0.7)],
    mode: "hide-all" as const,
    title: "Cell parts",
    tags: ["bio"],
  };

  it("writes two cards, one picture and the media row on the first card", async () => {
    const before = imageFiles().length;
    expect(await occlusionSaver()(input)).toBe(2);
    const cards = await dbSelect<{ id: string; fields: string }>(
      "SELECT id, fields FROM items WHERE fields LIKE '%Cell parts%' ORDER BY created, rowid",
    );
    expect(cards.map((c) => JSON.parse(c.fields).target)).toEqual([0, 2]);
    const path = JSON.parse(cards[0]?.fields ?? "{}").mediaPath;
    expect(path).toMatch(/^images\/[0-9a-f-]{36}\.png$/);
    expect(Object.keys(JSON.parse(cards[0]?.fields ?? "{}"))).toEqual([
      "kind",
      "question",
      "mediaPath",
      "boxes",
      "target",
      "mode",
    ]);
    const media = await dbSelect(
      "SELECT owner_type, owner_id, kind, path FROM media WHERE path = $1",
      [path],
    );
    expect(media).toEqual([{ owner_type: "item", owner_id: cards[0]?.id, kind: "image", path }]);
    expect(await count("SELECT COUNT(*) AS n FROM object_tags WHERE object_type = 'item'")).toBe(2);
    expect(imageFiles().length).toBe(before + 1);
  });

  it("a failing second insert writes nothing; the retry writes one set with the same picture", async () => {
    await dbExecute("DELETE FROM items");
    await dbExecute("DELETE FROM media");
    await dbExecute(
      "CREATE TRIGGER fail_second BEFORE INSERT ON items WHEN (SELECT COUNT(*) FROM items) >= 1 BEGIN SELECT RAISE(ABORT, 'second insert refused'); END",
    );
    const before = imageFiles().length;
    const save = occlusionSaver();
    await expect(save({ ...input, title: "Retry" })).rejects.toThrow(/second insert refused/);
    expect(await count("SELECT COUNT(*) AS n FROM items")).toBe(0);
    expect(await count("SELECT COUNT(*) AS n FROM media")).toBe(0);
    await dbExecute("DROP TRIGGER fail_second");
    expect(await save({ ...input, title: "Retry" })).toBe(2);
    expect(await count("SELECT COUNT(*) AS n FROM items")).toBe(2);
    expect(await count("SELECT COUNT(*) AS n FROM media")).toBe(1);
    expect(imageFiles().length).toBe(before + 1);
  });
});

describe("the editor's error boundary", () => {
  it("files a render failure of the editor under image_occlusion", () => {
    expect(diagnosticArea(OCCLUSION_EDITOR_LABEL)).toBe("image_occlusion");
  });
});
