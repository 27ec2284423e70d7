// The Next & Priority popover's rules: when each choice brings the topic
// back, what a custom date may be, and what suspending writes.

import { dueAtNoonInDays } from "../scheduling/studyDay";
import { nextPriorityPreview, topicPatchForChoice } from "./nextPriority";

const NOW = new Date(2026, 11, 18, 9, 30).getTime();

describe("Next & Priority", () => {
  it.each([
    ["Today / again soon", { preset: "soon" } as const, { due: NOW + 600_000, interval: 0 }],
    ["Tomorrow", { preset: "tomorrow" } as const, { due: dueAtNoonInDays(1, NOW), interval: 1 }],
    ["In 1 week", { preset: "week" } as const, { due: dueAtNoonInDays(7, NOW), interval: 7 }],
    ["a date", { date: "2026-12-28" }, { due: new Date(2026, 11, 28, 12).getTime(), interval: 10 }],
    [
      "today's date",
      { date: "2026-12-18" },
      { due: new Date(2026, 11, 18, 12).getTime(), interval: 0 },
    ],
  ])("%s with High sets the due, interval and priority", (_name, next, when) => {
    expect(topicPatchForChoice(next, "high", NOW)).toEqual({ ...when, priority: 0.75 });
  });

  it("refuses a date before today and an unreadable one", () => {
    expect(topicPatchForChoice({ date: "2026-12-17" }, "normal", NOW)).toBeNull();
    expect(topicPatchForChoice({ date: "soon" }, "normal", NOW)).toBeNull();
  });

  it("suspending writes only the state, whatever the Next choice", () => {
    expect(topicPatchForChoice({ date: "2020-01-01" }, "suspend", NOW)).toEqual({
      state: "suspended",
    });
    expect(nextPriorityPreview({ preset: "2days" }, "suspend", NOW)).toBe("Suspended");
  });

  it("previews the day and the band", () => {
    expect(nextPriorityPreview({ preset: "2days" }, "critical", NOW)).toMatch(
      /^Next due .*20.* - Critical · 95%$/,
    );
  });
});
