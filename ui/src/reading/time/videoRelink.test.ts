// Re-linking video sources to files in the registered folders: the plan's
// rules as a table, and a whole run through the real host's walk_dir.

import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { dbSelect } from "../../storage/connection";
import { insertSource } from "../../storage/repositories/sources";
import { insertTopic } from "../../storage/repositories/topics";
import { useHarness } from "../../test/harness";
import { planVideoRelink, relinkAllVideos, relinkResultText } from "./videoRelink";

useHarness();

const video = (id: string, path: string | null) => ({ id, type: "video", path });

describe("the re-link plan", () => {
  it.each([
    [[], [], "No video sources to re-link."],
    [["/a/Clip.webm "], [video("1", "/old/clip.webm")], "Re-linked all 1 video ✓"],
    [
      ["/a/x.mp4", "/b/y.mp4"],
      [video("1", "/o/x.mp4"), video("2", "/o/y.mp4")],
      "Re-linked all 2 videos ✓",
    ],
    [
      ["/a/clip.webm", "/b/clip.webm"],
      [video("1", "/o/clip.webm")],
      "Re-linked 0 / 1 - 1 ambiguous filename",
    ],
    [
      ["/a/clip.webm", "/b/clip.webm", "/a/t.mp4", "/b/t.mp4", "/a/ok.mp4"],
      [
        video("1", "/o/clip.webm"),
        video("2", "/o/t.mp4"),
        video("3", "/o/gone.mp4"),
        video("4", "/o/ok.mp4"),
      ],
      "Re-linked 1 / 4 - 1 not found, 2 ambiguous filenames",
    ],
    // the same path twice is one file; other types and pathless sources are left out
    [
      ["/a/x.mp4", "/a/x.mp4"],
      [video("1", "/o/x.mp4"), video("2", null), { id: "3", type: "audio", path: "/o/x.mp4" }],
      "Re-linked all 1 video ✓",
    ],
  ])("%j with %j", (files, sources, text) => {
    const plan = planVideoRelink(files, sources);
    expect(relinkResultText(plan, plan.relinks.length)).toBe(text);
  });
});

describe("re-linking all videos", () => {
  it("moves a found file's source and locators, and leaves an ambiguous one alone", async () => {
    const root = mkdtempSync(join(tmpdir(), "qv-relink-"));
    const [one, two] = [join(root, "one"), join(root, "two")];
    for (const dir of [one, join(two, "deeper")]) mkdirSync(dir, { recursive: true });
    for (const file of [
      join(one, "clip.webm"),
      join(two, "deeper", "clip.webm"),
      join(two, "Lecture.MP4"),
    ])
      writeFileSync(file, "x");
    const moved = await insertSource({
      type: "video",
      title: "Lecture",
      path: "/gone/lecture.mp4",
    });
    const twin = await insertSource({ type: "video", title: "Clip", path: "/gone/clip.webm" });
    const extract = await insertTopic({
      source_id: moved.id,
      locator: '{"file":"/gone/lecture.mp4","start":1,"end":2}',
    });

    expect(await relinkAllVideos([one, two])).toBe("Re-linked 1 / 2 - 1 ambiguous filename");
    const paths = await dbSelect<{ id: string; path: string }>(
      "SELECT id, path FROM sources WHERE id IN ($1, $2)",
      [moved.id, twin.id],
    );
    expect(Object.fromEntries(paths.map((p) => [p.id, p.path]))).toEqual({
      [moved.id]: join(two, "Lecture.MP4"),
      [twin.id]: "/gone/clip.webm",
    });
    const [topic] = await dbSelect<{ locator: string }>(
      "SELECT locator FROM topics WHERE id = $1",
      [extract.id],
    );
    expect(JSON.parse(topic?.locator ?? "{}").file).toBe(join(two, "Lecture.MP4"));

    await expect(relinkAllVideos([join(root, "vanished")])).rejects.toThrow();
  });
});
