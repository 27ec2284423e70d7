import { describe, expect, it } from "vitest";
import { groupedCalls } from "./groupedCalls";

describe("grouped calls", () => {
  it("runs the first call alone, gathers the calls that arrive meanwhile, and fails only a failing group", async () => {
    const groups: number[][] = [];
    const call = groupedCalls(async (group: number[]) => {
      groups.push(group);
      await new Promise((r) => setTimeout(r, 5));
      if (group.includes(3)) throw new Error("no 3");
      return group.map((n) => n * 10);
    });
    const first = call(1);
    const rest = [call(2), call(3), call(4)];
    const answers = await Promise.allSettled([first, ...rest]);
    expect(groups).toEqual([[1], [2, 3, 4]]);
    expect(answers[0]).toEqual({ status: "fulfilled", value: 10 });
    expect(answers.slice(1).map((a) => a.status)).toEqual(["rejected", "rejected", "rejected"]);
    // A failed group leaves the next calls working.
    expect(await call(5)).toBe(50);
  });
});
