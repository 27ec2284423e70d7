// Single captures against the real host: the rows and root topics a video
// link and a structured text make, the duplicate test, and a source that
// cannot get its root topic being taken out again.

import { beforeEach, describe, expect, it } from "vitest";
import { registerBuiltInReaders } from "../../reading/frame/builtInReaders";
import { getReader } from "../../reading/frame/readerRegistry";
import type { ReaderDescriptor } from "../../reading/frame/readerTypes";
import { dbExecute, dbSelect } from "../../storage/connection";
import { insertSource } from "../../storage/repositories/sources";
import { useHarness } from "../../test/harness";
import {
  captureHand,
  captureStream,
  finishCapture,
  handTitleOf,
  NOT_A_VIDEO_LINK,
  oembedUrl,
} from "./sourceCapture";

useHarness();
registerBuiltInReaders();

const count = async (table: string) =>
  (await dbSelect<{ n: number }>(`SELECT count(*) AS n FROM ${table}`))[0]?.n ?? 0;
const rootOf = async (sourceId: string) =>
  (
    await dbSelect<{ locator: string; title: string }>(
      "SELECT locator, title FROM topics WHERE source_id = $1 AND is_root = 1",
      [sourceId],
    )
  )[0];
const tagsOf = async (topicTitle: string) =>
  (
    await dbSelect<{ name: string }>(
      "SELECT g.name FROM object_tags o JOIN tags g ON g.id = o.tag_id JOIN topics t ON t.id = o.object_id WHERE t.title = $1 ORDER BY g.name",
      [topicTitle],
    )
  ).map((r) => r.name);

beforeEach(async () => {
  for (const table of ["object_tags", "tags", "topics", "sources"]) {
    await dbExecute(`DELETE FROM ${table}`);
  }
});

describe("structured text", () => {
  it.each([
    ["Photosynthesis: light into sugar\nmore", "Photosynthesis"],
    ["\n  \n  Krebs cycle  \n", "Krebs cycle"],
    [":starts with a colon", ":starts with a colon"],
    ["x".repeat(70), "x".repeat(60)],
    ["   : \n", "Structured text"],
  ])("titles %j as %j", (text, title) => {
    expect(handTitleOf(text)).toBe(title);
  });

  it("stores the trimmed text in the meta under a hand root, tagged", async () => {
    const result = await captureHand("  Cells: units of life\n- membrane\n", "", ["bio"]);
    expect(result?.source).toMatchObject({
      type: "hand",
      title: "Cells",
      meta: JSON.stringify({ text: "Cells: units of life\n- membrane" }),
    });
    expect(await rootOf(result?.source.id ?? "")).toEqual({
      locator: '{"kind":"hand-root"}',
      title: "Cells",
    });
    expect(await tagsOf("Cells")).toEqual(["bio"]);
    expect(result?.duplicateOf).toBeNull();
  });

  it("does nothing with an empty text", async () => {
    expect(await captureHand(" \n ", "Title", [])).toBeNull();
    expect(await count("sources")).toBe(0);
  });
});

describe("video links", () => {
  it("refuses a link that is no YouTube or Vimeo video, storing nothing", async () => {
    for (const link of ["https://example.com/watch?v=dQw4w9WgXcQ", "youtu.be/short", ""]) {
      await expect(captureStream(link, "", [])).rejects.toThrow(NOT_A_VIDEO_LINK);
    }
    expect(await count("sources")).toBe(0);
  });

  it("makes a stream source with its provider and id and a stream root", async () => {
    const link = "  https://vimeo.com/channels/staff/76979871  ";
    const { source } = await captureStream(link, "Staff pick", ["film"]);
    expect(source).toMatchObject({
      type: "stream",
      title: "Staff pick",
      url: link.trim(),
      meta: '{"provider":"vimeo","videoId":"76979871"}',
    });
    expect((await rootOf(source.id))?.locator).toBe(
      '{"provider":"vimeo","videoId":"76979871","kind":"stream-root","position":0}',
    );
  });

  it.each([
    [
      { provider: "youtube", videoId: "dQw4w9WgXcQ" },
      "https://youtu.be/dQw4w9WgXcQ?t=1",
      "https://www.youtube.com/oembed?url=https%3A%2F%2Fyoutu.be%2FdQw4w9WgXcQ%3Ft%3D1&format=json",
    ],
    [
      { provider: "vimeo", videoId: "1" },
      "https://vimeo.com/1",
      "https://vimeo.com/api/oembed.json?url=https%3A%2F%2Fvimeo.com%2F1",
    ],
  ] as const)("asks the provider's oEmbed endpoint for %j", (ref, link, url) => {
    expect(oembedUrl(ref, link)).toBe(url);
  });
});

describe("after the insert", () => {
  it("finds an older source with the same address even of another type", async () => {
    const link = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
    const older = await insertSource({ type: "article", title: "A page", url: link });
    const { duplicateOf } = await captureStream(link, "Video", []);
    expect(duplicateOf?.id).toBe(older.id);
  });

  it("takes the source out again when its root topic cannot be made", async () => {
    const hand = getReader("hand") as ReaderDescriptor;
    const source = await insertSource({ type: "hand", title: "Orphan", meta: "{}" });
    await expect(finishCapture(source, { ...hand, rootLocator: () => null }, [])).rejects.toThrow(
      "Could not create a study entry for Structured text.",
    );
    expect(await count("sources")).toBe(0);
  });
});
