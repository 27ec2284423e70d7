import { describe, expect, it } from "vitest";
import { loadedDescendantIds, mergeExtractList } from "./extractList";
import { runExclusive } from "./mutationGuard";
import type { ReaderTopic } from "./readerTypes";

const topic = (id: string, parent_id: string | null = null) => ({ id, parent_id }) as ReaderTopic;
const ids = (list: ReaderTopic[]) => list.map((t) => t.id);

describe("the frame's extract list", () => {
  it("puts root, ancestors and initial topic in front when the window lacks them", () => {
    const window = [topic("a"), topic("b")];
    const list = mergeExtractList(window, [
      topic("root"),
      topic("up1"),
      topic("b"),
      null,
      topic("up1"),
      topic("init"),
    ]);
    expect(ids(list)).toEqual(["root", "up1", "init", "a", "b"]);
  });

  it("finds the loaded descendants of a topic, also through a cycle", () => {
    const list = [
      topic("r"),
      topic("x", "r"),
      topic("y", "x"),
      topic("z", "y"),
      topic("w", "r"),
      topic("c1", "c2"),
      topic("c2", "c1"),
    ];
    expect(loadedDescendantIds(list, "x").sort()).toEqual(["y", "z"]);
    expect(loadedDescendantIds(list, "c1")).toEqual(["c2"]);
  });
});

describe("runExclusive", () => {
  it("refuses a second action while one runs and frees the flag after a failure", async () => {
    const busy = { current: false };
    const changes: boolean[] = [];
    let release: () => void = () => undefined;
    const first = runExclusive(
      busy,
      () => new Promise<string>((r) => (release = () => r("saved"))),
      (b) => changes.push(b),
    );
    expect(await runExclusive(busy, () => "twice")).toEqual({ started: false });
    release();
    expect(await first).toEqual({ started: true, value: "saved" });
    await expect(
      runExclusive(
        busy,
        () => Promise.reject(new Error("disk full")),
        (b) => changes.push(b),
      ),
    ).rejects.toThrow("disk full");
    expect(busy.current).toBe(false);
    expect(changes).toEqual([true, false, true, false]);
  });
});
