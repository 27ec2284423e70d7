import { describe, expect, it } from "vitest";
import { emptyImportSummary } from "../../capture/add/folderImport";
import { DAY, dueBadge, rescheduleDefault, rescheduledDue } from "./cardBrowser";
import { importOutcomeText, importProgressText } from "./contentsImport";

const now = 1_000_000_000_000;

describe("rescheduling a card by days", () => {
  it.each([
    ["3", now + 3 * DAY],
    ["0", now],
    [" 12 ", now + 12 * DAY],
    ["-1", null],
    ["x", null],
    ["1.5", null],
    ["", null],
  ])("%j days", (typed, expected) => {
    expect(rescheduledDue(typed, now)).toBe(expected);
  });

  it.each<[{ state: "new" | "review"; due: number }, string, number]>([
    [{ state: "new", due: now + 5 * DAY }, "new", 0],
    [{ state: "review", due: now - 1 }, "due", 0],
    [{ state: "review", due: now + 30 * 60_000 }, "30m", 0],
    [{ state: "review", due: now + 5 * 3_600_000 }, "5h", 0],
    [{ state: "review", due: now + 2.4 * DAY }, "2d", 2],
  ])("%o shows %s and offers %s days", (card, text, days) => {
    expect(dueBadge(card, now).text).toBe(text);
    expect(rescheduleDefault(card, now)).toBe(days);
  });
});

describe("what an import into Contents says", () => {
  const summary = (over: Partial<ReturnType<typeof emptyImportSummary>>) => ({
    ...emptyImportSummary(),
    ...over,
  });
  it.each([
    [
      "new roots, one skipped",
      { rootIds: ["r"], skipped: 1, skippedFiles: ["x.docx"] },
      "Skipped unsupported: x.docx",
    ],
    ["new roots, nothing skipped", { rootIds: ["r"] }, null],
    [
      "more skipped than named",
      { skipped: 10, skippedFiles: ["a.doc", "b.doc"] },
      "Skipped unsupported: a.doc, b.doc, +8 more",
    ],
    ["only duplicates", { duplicates: 2 }, "Already imported"],
    ["nothing at all", {}, "Nothing supported to import"],
  ])("%s", (_name, over, expected) => {
    expect(importOutcomeText(summary(over))).toBe(expected);
  });

  it("shows the scan, then the files done", () => {
    expect(importProgressText(null)).toBe("Importing…");
    expect(importProgressText({ done: 0, total: 0, current: "Scanning…" })).toBe("Scanning…");
    expect(importProgressText({ done: 2, total: 5, current: "a.pdf" })).toBe("2 / 5 · a.pdf");
  });
});
