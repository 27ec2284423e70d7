// The import summary as the learner reads it: plural endings, the counts by
// type, and the named files with the rest counted.

import { describe, expect, it } from "vitest";
import { emptyImportSummary } from "./folderImport";
import { importUndoLabel, progressText, summaryLines } from "./importTexts";

const none = emptyImportSummary();

describe("import texts", () => {
  it.each([
    [{ imported: 3, byType: { pdf: 2, video: 1 } }, ["Imported 3", "2 pdf · 1 video"]],
    [{ imported: 1, duplicates: 1 }, ["Imported 1 · 1 duplicate skipped"]],
    [
      {
        duplicates: 2,
        skipped: 10,
        skippedFiles: ["a", "b", "c", "d", "e", "f", "g", "h"],
        failed: 1,
        failedFiles: [{ name: "x.md", message: "read failed" }],
      },
      [
        "Imported 0 · 2 duplicates skipped · 10 unsupported · 1 failed",
        "Unsupported: a, b, c, d, e, f, g, h, +2 more",
        "Failed: x.md — read failed",
      ],
    ],
    [
      { skipped: 1, skippedFiles: ["only.docx"] },
      ["Imported 0 · 1 unsupported", "Unsupported: only.docx"],
    ],
  ])("summarises %j", (part, lines) => {
    expect(summaryLines({ ...none, ...part })).toEqual(lines);
  });

  it("shows the current step alone until the total is known", () => {
    expect(progressText({ done: 0, total: 0, current: "Scanning…" })).toBe("Scanning…");
    expect(progressText({ done: 2, total: 9, current: "a.pdf" })).toBe("Importing 2 / 9 — a.pdf");
  });

  it.each([
    [1, "Import (1 item)"],
    [0, "Import (0 items)"],
    [12, "Import (12 items)"],
  ])("labels the undo of %i imports %j", (n, label) => {
    expect(importUndoLabel(n)).toBe(label);
  });
});
