// The due total's throttle and its guard against stale answers.

import { describe, expect, it } from "vitest";
import { DueTotalTracker } from "./dueTotal";

function setup() {
  let clock = 0;
  const answers: Array<(n: number) => void> = [];
  const shown: number[] = [];
  const tracker = new DueTotalTracker(
    () => new Promise<number>((resolve) => answers.push(resolve)),
    (n) => shown.push(n),
    () => clock,
  );
  return {
    tracker,
    shown,
    answers,
    advance: (ms: number) => {
      clock += ms;
    },
  };
}

describe("DueTotalTracker", () => {
  it("asks at most every 15 seconds unless forced", async () => {
    const { tracker, answers, advance } = setup();
    void tracker.refresh();
    advance(14999);
    void tracker.refresh();
    expect(answers).toHaveLength(1);
    void tracker.refresh(true);
    expect(answers).toHaveLength(2);
    advance(15000);
    void tracker.refresh();
    expect(answers).toHaveLength(3);
  });

  it("shows only the newest answer", async () => {
    const { tracker, shown, answers } = setup();
    const slow = tracker.refresh(true);
    const fast = tracker.refresh(true);
    answers[1]?.(7);
    await fast;
    answers[0]?.(3);
    await slow;
    expect(shown).toEqual([7]);
  });

  it("lets an announced total win over a running refresh and throttle the next", async () => {
    const { tracker, shown, answers, advance } = setup();
    const running = tracker.refresh(true);
    tracker.announced(-2);
    tracker.announced("12");
    answers[0]?.(9);
    await running;
    expect(shown).toEqual([0]);
    advance(1000);
    void tracker.refresh();
    expect(answers).toHaveLength(1);
  });

  it("keeps the last number when counting fails", async () => {
    const shown: number[] = [];
    const tracker = new DueTotalTracker(
      () => Promise.reject(new Error("database is locked")),
      (n) => shown.push(n),
    );
    await tracker.refresh(true);
    expect(shown).toEqual([]);
  });
});
