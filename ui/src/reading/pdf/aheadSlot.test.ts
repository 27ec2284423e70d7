import { afterEach, describe, expect, it, vi } from "vitest";
import { aheadSlot } from "./aheadSlot";

function slotWithLog() {
  const log: string[] = [];
  let n = 0;
  const slot = aheadSlot(
    (path: string) => {
      n += 1;
      log.push(`start ${path} #${n}`);
      return `${path}#${n}`;
    },
    (value) => log.push(`let go ${value}`),
  );
  return { slot, log };
}

describe("work started ahead for a file", () => {
  afterEach(() => vi.useRealTimers());

  it("is handed over once to the first that asks for that file; later asks start anew", () => {
    const { slot, log } = slotWithLog();
    slot.startAhead("a.pdf");
    slot.startAhead("a.pdf");
    expect(slot.take("a.pdf")).toBe("a.pdf#1");
    expect(slot.take("a.pdf")).toBe("a.pdf#2");
    expect(log).toEqual(["start a.pdf #1", "start a.pdf #2"]);
  });

  it("is let go when another file is started, or when nobody asks within 15 s", () => {
    vi.useFakeTimers();
    const { slot, log } = slotWithLog();
    slot.startAhead("a.pdf");
    slot.startAhead("b.pdf");
    expect(slot.take("a.pdf")).toBe("a.pdf#3");
    vi.advanceTimersByTime(15000);
    expect(slot.take("b.pdf")).toBe("b.pdf#4");
    expect(log).toEqual([
      "start a.pdf #1",
      "let go a.pdf#1",
      "start b.pdf #2",
      "start a.pdf #3",
      "let go b.pdf#2",
      "start b.pdf #4",
    ]);
  });

  it("is not started again for a file a reader has claimed, until the reader lets it go", () => {
    const { slot, log } = slotWithLog();
    slot.startAhead("a.pdf");
    const claim = slot.claim("a.pdf");
    expect(claim.value).toBe("a.pdf#1");
    slot.startAhead("a.pdf");
    claim.release();
    claim.release();
    slot.startAhead("a.pdf");
    expect(log).toEqual(["start a.pdf #1", "start a.pdf #2"]);
  });
});
