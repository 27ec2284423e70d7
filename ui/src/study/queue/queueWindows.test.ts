// Pure rules of the Queue area: the windowed rows (load once, stale results
// dropped, removal moving rows up, the 1,000-row cap), per-topic write
// ordering, and the card labels of its lists.

import { cardPreviewText, queueDueText } from "./cardLabels";
import { LatestWriteChain, TopicSaveQueue } from "./queueWrites";
import { KeysetPager, MAX_LOADED_ROWS, WindowedRows } from "./windowedRows";

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("windowed rows", () => {
  const numbers = (start: number, count: number) =>
    Promise.resolve(Array.from({ length: count }, (_, k) => `r${start + k}`));

  it("loads each window once, drops a result from before a reset, and caps loaded rows", async () => {
    const rows = new WindowedRows<string>(
      (r) => r,
      () => undefined,
    );
    rows.clear(5000);
    const calls: number[] = [];
    let release: () => void = () => undefined;
    const slow = (start: number, count: number) => {
      calls.push(start);
      return new Promise<string[]>((res) => {
        release = () => void numbers(start, count).then(res);
      });
    };
    rows.ensure(0, 50, slow);
    rows.ensure(10, 60, slow);
    expect(calls).toEqual([0]);
    rows.clear(5000);
    release();
    await flush();
    expect(rows.row(0)).toBeUndefined();

    for (let s = 0; s < 5000; s += 100) {
      rows.ensure(s, s + 99, numbers);
      await flush();
    }
    expect(rows.loadedCount).toBe(MAX_LOADED_ROWS);
    expect(rows.row(4999)).toBe("r4999");
    expect(rows.row(0)).toBeUndefined();
  });

  it("removing a row moves later rows up and keyset cursors with them", async () => {
    const pages: Array<[string | undefined, number]> = [];
    const pager = new KeysetPager<string, string>(async (cursor, skip, limit) => {
      pages.push([cursor, skip]);
      const from = cursor === undefined ? 0 : Number(cursor.slice(1)) + 1;
      const list = Array.from({ length: limit }, (_, k) => `r${from + skip + k}`);
      return { rows: list, next: list[list.length - 1] };
    });
    const rows = new WindowedRows<string>(
      (r) => r,
      () => undefined,
    );
    rows.clear(300);
    rows.ensure(0, 120, pager.load);
    await flush();
    expect(rows.remove("r5")).toBe(5);
    pager.shiftAfter(5);
    expect([rows.total, rows.row(5), rows.row(98)]).toEqual([299, "r6", "r99"]);
    // The window 100..199 lost its last row: it reloads from the cursor r99, now at 99.
    rows.ensure(99, 150, pager.load);
    await flush();
    expect(pages.at(-1)).toEqual(["r99", 1]);
    expect([rows.row(100), rows.row(198)]).toEqual(["r101", "r199"]);
  });
});

describe("write ordering", () => {
  it("reports only the latest of two quick priority writes of one topic", async () => {
    const chain = new LatestWriteChain();
    const order: string[] = [];
    const first = chain.run("t", async () => {
      await flush();
      order.push("first");
      throw new Error("disk full");
    });
    const second = chain.run("t", async () => {
      order.push("second");
    });
    expect(await first).toEqual({ latest: false });
    expect(await second).toEqual({ latest: true, error: null });
    expect(order).toEqual(["first", "second"]);
  });

  it("keeps a failed text save as the draft until a retry saves it", async () => {
    let fail = true;
    const stored = new Map<string, string>();
    const saves = new TopicSaveQueue(async (id, d) => {
      if (fail) throw new Error("locked");
      stored.set(id, d.title);
    });
    await saves.queue("t", { title: "one", content: "" });
    expect(await saves.settled("t")).toEqual({ title: "one", content: "" });
    fail = false;
    await saves.retryAll();
    expect([stored.get("t"), saves.failed.size]).toEqual(["one", 0]);
  });
});

describe("card labels", () => {
  const now = 1_000_000_000;
  it.each([
    ['{"kind":"slider","question":"How far?"}', "Slider", "How far?"],
    ['{"kind":"occlusion","question":""}', "Occl.", "Occlusion · Atlas"],
    [
      '{"kind":"cloze","text":"The {{c1::sun}} is a {{c2::star::kind}}"}',
      "Cloze",
      "The [sun] is a [star]",
    ],
    ['{"kind":"template","front":"","templateName":"Vocab"}', "Custom", "Vocab card"],
    ['{"front":"What is ATP?","back":"energy"}', "Q/A", "What is ATP?"],
    ["not json", "Q/A", "Card"],
  ])("%s (%s) previews as %s", (fields, _kind, preview) => {
    expect(cardPreviewText({ fields }, "Atlas")).toBe(preview);
  });

  it.each([
    [-1, "now"],
    [80_000, "<1m"],
    [20 * 60_000, "20m"],
    [5 * 3_600_000, "5h"],
    [12 * 86_400_000, "12d"],
    [95 * 86_400_000, "3mo"],
  ])("topic due in %i ms reads %s", (ms, text) => {
    expect(queueDueText(now + ms, now)).toBe(text);
  });
});
