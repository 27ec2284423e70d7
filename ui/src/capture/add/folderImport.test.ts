// @vitest-environment jsdom
// Folder and file imports against the real host: files made by real tools go
// through the registered readers, the folder becomes a topic tree in the
// file manager's order, loose files share a dated group, and the import is
// undone as a whole. Files that fail never stop the import or leave rows.

import { mkdirSync, mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeEach, describe, expect, it } from "vitest";
import { registerBuiltInReaders } from "../../reading/frame/builtInReaders";
import { emptyMarkdownText } from "../../reading/frame/readerImports";
import { getReader, registerReader } from "../../reading/frame/readerRegistry";
import type { ReaderDescriptor } from "../../reading/frame/readerTypes";
import { undoStack } from "../../shell/undoStack";
import { dbExecute, dbSelect } from "../../storage/connection";
import { useHarness } from "../../test/harness";
import { makeMp3, makeMp4, makePandoc, makePdf, makePng, writeFile } from "./captureFixtures";
import {
  autoImportPaths,
  type FolderImportSummary,
  type ImportProgress,
  ImportStructuralPreflightError,
} from "./folderImport";
import { pushImportUndo } from "./importUndo";

const harness = useHarness();
registerBuiltInReaders();

// The asset scheme serves the app-data folder and what the learner handed
// over; the harness hands nothing over, so the fixtures live in app data.
let incoming: string;
const outside = mkdtempSync(join(tmpdir(), "qv-capture-outside-"));
afterAll(() => rmSync(outside, { recursive: true, force: true }));

const count = async (table: string) =>
  (await dbSelect<{ n: number }>(`SELECT count(*) AS n FROM ${table}`))[0]?.n ?? 0;
const counts = (...tables: string[]) => Promise.all(tables.map(count));

interface TopicLine {
  id: string;
  title: string;
  sort_order: number;
  state: string;
  source_id: string | null;
}
const topicsUnder = (parentId: string | null) =>
  dbSelect<TopicLine>(
    "SELECT id, title, sort_order, state, source_id FROM topics WHERE parent_id IS $1 ORDER BY sort_order",
    [parentId],
  );

beforeEach(async () => {
  for (const table of ["object_tags", "tags", "items", "topics", "sources"]) {
    await dbExecute(`DELETE FROM ${table}`);
  }
  incoming = mkdtempSync(join(harness.appDataDir, "incoming-"));
});

function courseFolder(): string {
  const course = join(incoming, "Course");
  const week = join(course, "week 1");
  mkdirSync(week, { recursive: true });
  writeFile(join(week, "b notes.md"), "# Notes\n\nMoraines.\n");
  makePdf(week, "a slides.pdf");
  makeMp4(course, "lecture.mp4");
  makePng(course, "diagram.png");
  makeMp3(course, "talk.mp3");
  makePandoc(course, "book.epub", "epub");
  makePandoc(course, "page.html", "html");
  makePandoc(course, "report.docx", "docx");
  return course;
}

describe("folder import", () => {
  it("imports a folder of every kind into a suspended folder tree and undoes it whole", async () => {
    const course = courseFolder();
    const progress: ImportProgress[] = [];
    const summary = await autoImportPaths([course], {
      tags: ["glaciology"],
      onProgress: (p) => progress.push(p),
    });

    expect(summary.failedFiles).toEqual([]);
    expect(summary).toMatchObject({
      imported: 7,
      skipped: 1,
      duplicates: 0,
      failed: 0,
      byType: { article: 1, audio: 1, book: 1, image: 1, markdown: 1, pdf: 1, video: 1 },
    });
    expect(summary.skippedFiles).toEqual(["report.docx"]);
    expect(await count("sources")).toBe(7);

    const [top, ...others] = await topicsUnder(null);
    expect(others).toEqual([]);
    expect(top).toMatchObject({ title: "Course", state: "suspended", source_id: null });
    expect(summary.rootIds).toEqual([top?.id]);
    // Sub-folders first, then the files by name; unknown files keep their place.
    const inCourse = await topicsUnder(top?.id ?? "");
    // The book and the page are titled "Moraines" by their own title.
    expect(inCourse.map((t) => [t.title, t.sort_order])).toEqual([
      ["week 1", 0],
      ["Moraines", 1],
      ["diagram.png", 2],
      ["lecture.mp4", 3],
      ["Moraines", 4],
      ["talk.mp3", 6],
    ]);
    expect(inCourse[0]?.state).toBe("suspended");
    expect((await topicsUnder(inCourse[0]?.id ?? "")).map((t) => [t.title, t.sort_order])).toEqual([
      ["a slides.pdf", 0],
      ["b notes", 1],
    ]);
    const tagged = await dbSelect<{ n: number }>(
      "SELECT count(*) AS n FROM object_tags o JOIN tags t ON t.id = o.tag_id WHERE t.name = 'glaciology' AND o.object_type = 'topic'",
    );
    expect(tagged[0]?.n).toBe(7);

    expect(progress[0]).toEqual({ done: 0, total: 0, current: "Scanning…" });
    expect(progress.at(-1)).toEqual({ done: 8, total: 8, current: "" });
    expect(progress.map((p) => p.current)).toContain("report.docx");

    pushImportUndo(summary);
    await undoStack.undo();
    expect(await counts("sources", "topics", "object_tags")).toEqual([0, 0, 0]);
  });

  it("creates no topic for a folder without a file any reader takes", async () => {
    const folder = join(incoming, "Office");
    makePandoc(folder, "minutes.docx", "docx");
    writeFile(join(folder, "data.xyz"), "?");
    const summary = await autoImportPaths([folder]);
    expect(summary).toMatchObject({ imported: 0, skipped: 2, rootIds: [] });
    expect(await count("topics")).toBe(0);
  });
});

describe("loose files", () => {
  it("puts one file at the top level and three under one dated group", async () => {
    const one = await autoImportPaths([makePng(incoming, "solo.png")]);
    const [solo] = await topicsUnder(null);
    expect(solo).toMatchObject({ title: "solo.png", source_id: expect.any(String) });
    expect(one.rootIds).toEqual([solo?.id]);

    const three = [
      makePdf(incoming, "c.pdf"),
      makePng(incoming, "a.png"),
      makeMp4(incoming, "b.mp4"),
    ];
    const summary = await autoImportPaths(three);
    const group = (await topicsUnder(null)).find((t) => t.title.startsWith("Imported "));
    expect(group).toMatchObject({
      title: `Imported ${new Date().toLocaleDateString()}`,
      state: "suspended",
      source_id: null,
    });
    expect(summary.rootIds).toEqual([group?.id]);
    // Loose files keep the order they were given in.
    expect((await topicsUnder(group?.id ?? "")).map((t) => [t.title, t.sort_order])).toEqual([
      ["c.pdf", 0],
      ["a.png", 1],
      ["b.mp4", 2],
    ]);
  });
});

describe("duplicates", () => {
  it("skips a file whose name a source of its type already has, unless asked not to", async () => {
    const pdf = makePdf(incoming, "Atlas.pdf");
    await autoImportPaths([pdf]);
    const again = await autoImportPaths([pdf]);
    expect(again).toMatchObject({ imported: 0, duplicates: 1, rootIds: [] });
    const forced = await autoImportPaths([pdf], { skipDuplicates: false });
    expect(forced.imported).toBe(1);
    expect(await count("sources")).toBe(2);
  });

  it("deletes a new source that only turns out a duplicate after its import", async () => {
    // A Markdown source is titled without its extension, so only the test
    // after the import sees the twin; the copy it made is removed again.
    const note = writeFile(join(incoming, "Eskers.md"), "# Eskers\n");
    await autoImportPaths([note]);
    const again = await autoImportPaths([note]);
    expect(again).toMatchObject({ imported: 0, duplicates: 1 });
    expect(await counts("sources", "topics")).toEqual([1, 1]);
  });

  it("keeps exactly one of twins that import side by side in one folder", async () => {
    // Six notes titled alike in sibling folders: none is a twin before its
    // import, each is one after, and they import at the same time.
    const folder = join(incoming, "Twins");
    for (let k = 0; k < 6; k++) writeFile(join(folder, `part ${k}`, "Eskers.md"), "# Eskers\n");
    const summary = await autoImportPaths([folder]);
    expect(summary).toMatchObject({ imported: 1, duplicates: 5, failed: 0 });
    expect(await count("sources")).toBe(1);
  });
});

describe("files that fail", () => {
  it("counts them with their reason and goes on, storing nothing for them", async () => {
    const folder = join(incoming, "Mixed");
    makePng(folder, "fine.png");
    // A link out of the chosen folder imports like any file (the host copies it)...
    const far = writeFile(join(outside, "far.md"), "# far\n");
    symlinkSync(far, join(folder, "linked.md"));
    // ...while an empty Markdown file is refused for what it is.
    writeFile(join(folder, "blank.md"), " \n");
    // A path that is no folder is tried as a file; this one cannot be copied.
    const summary = await autoImportPaths([folder, join(incoming, "missing.pdf")]);

    expect(summary).toMatchObject({ imported: 2, failed: 2, skipped: 0 });
    expect(summary.failedFiles).toEqual([
      { name: "blank.md", message: emptyMarkdownText("blank.md") },
      { name: "missing.pdf", message: expect.stringMatching(/^copy: No such file or directory/) },
    ]);
    expect(await count("sources")).toBe(2);
  });

  it("refuses a name that was not UTF-8 before any reader sees it", async () => {
    const summary = await autoImportPaths([join(incoming, "caf\uFFFD.png")]);
    expect(summary.failedFiles).toEqual([
      { name: "caf\uFFFD.png", message: "The file name is not valid UTF-8 text." },
    ]);
    expect(await count("sources")).toBe(0);
  });

  it("removes a source whose root topic cannot be made, so nothing hidden stays", async () => {
    const png = getReader("image") as ReaderDescriptor;
    registerReader({ ...png, rootLocator: () => null });
    try {
      const summary = await autoImportPaths([makePng(incoming, "rootless.png")]);
      expect(summary).toMatchObject({ imported: 0, failed: 1 });
      expect(summary.failedFiles[0]?.message).toBe(
        "Could not create a study entry for rootless.png.",
      );
      expect(await counts("sources", "topics")).toEqual([0, 0]);
    } finally {
      registerReader(png);
    }
  });
});

describe("reserved sort orders", () => {
  it("asks for one order per root and per known file, refusing a bad answer before writing", async () => {
    const course = join(incoming, "Reserved");
    makePng(course, "x.png");
    makePng(join(course, "sub"), "y.png");
    writeFile(join(course, "skip.xyz"), "?");
    const loose = [makePdf(incoming, "l1.pdf"), makePng(incoming, "l2.png")];
    const asked: number[] = [];

    for (const answer of [
      [1, 2, 3],
      [1, 2, 2, 3, 4, 5],
      [1, 2, 3, 4, Number.NaN, 6],
    ]) {
      await expect(
        autoImportPaths([course, ...loose], {
          resolveRootSortOrders: (n) => {
            asked.push(n);
            return answer;
          },
        }),
      ).rejects.toBeInstanceOf(ImportStructuralPreflightError);
    }
    await expect(
      autoImportPaths([course], {
        resolveRootSortOrders: () => Promise.reject(new Error("tree busy")),
      }),
    ).rejects.toThrow("Contents could not verify the import destination. Nothing was changed.");
    // Two roots (the folder, the loose group), two files in the folder, two loose files.
    expect(asked).toEqual([6, 6, 6]);
    expect(await counts("sources", "topics")).toEqual([0, 0]);

    const summary: FolderImportSummary = await autoImportPaths([course, ...loose], {
      resolveRootSortOrders: () => [10, 20, 30, 40, 50, 60],
    });
    expect(summary.imported).toBe(4);
    expect((await topicsUnder(null)).map((t) => [t.title, t.sort_order])).toEqual([
      ["Reserved", 10],
      [`Imported ${new Date().toLocaleDateString()}`, 20],
    ]);
  });

  it("gives a lone file's root the root order", async () => {
    await autoImportPaths([makePng(incoming, "lone.png")], { resolveRootSortOrders: () => [7.5] });
    expect((await topicsUnder(null)).map((t) => [t.title, t.sort_order])).toEqual([
      ["lone.png", 7.5],
    ]);
  });
});

describe("cancelling", () => {
  it("stops before the next file and keeps what was imported", async () => {
    const folder = join(incoming, "Long");
    for (const name of ["1.png", "2.png", "3.png"]) makePng(folder, name);
    const signal = { cancelled: false };
    const summary = await autoImportPaths([folder], {
      signal,
      onProgress: (p) => {
        if (p.current === "2.png") signal.cancelled = true;
      },
    });
    expect(summary.imported).toBe(2);
    expect(await count("sources")).toBe(2);
  });
});
