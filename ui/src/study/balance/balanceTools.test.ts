import { runBackupOnce } from "../../backups/backupRun";
import { listBackups } from "../../backups/snapshots";
import { dbExecute, dbSelect } from "../../storage/connection";
import { setSetting } from "../../storage/settings";
import { useHarness } from "../../test/harness";
import { markStudyAheadToday, studyAheadToday } from "../scheduling/sessionCounters";
import { setDayStartHour, studyDayStart, studyDayStartAfter } from "../scheduling/studyDay";
import { addCards, addTopic, resetCollection } from "../testing/collection";
import { memoryStore } from "../testing/memoryStore";
import {
  BALANCE_RECORD_KEY,
  balanceSignature,
  type LoadBalanceRecord,
  needsAutoBalance,
  parseBalanceRecord,
  parseLoadBalanceSettings,
} from "./balanceSettings";
import {
  confirmEvenOut,
  confirmPostpone,
  landingAutoBalance,
  previewEvenOut,
  previewPostpone,
  previewRecovery,
  resumeNormalBalancing,
  runRecoveryWithBackup,
  saveDailyTargets,
} from "./balanceTools";

useHarness();

const HOUR = 3_600_000;
const noPause = () => Promise.resolve();

beforeEach(async () => {
  setDayStartHour(4);
  await resetCollection();
});

async function settings(values: Record<string, string>): Promise<void> {
  for (const [key, value] of Object.entries(values)) await setSetting(key, value);
}

async function dueTopicsNow(n: number): Promise<void> {
  for (let i = 0; i < n; i++) await addTopic({ id: `t${i}`, priority: 0.9 - i * 0.01, due: 0 });
}

const dueCount = async () =>
  Number(
    (
      await dbSelect<{ n: number }>("SELECT COUNT(*) AS n FROM topics WHERE due <= $1", [
        Date.now(),
      ])
    )[0]?.n,
  );

describe("the balance record", () => {
  const s = parseLoadBalanceSettings({ review_daily_topic_limit: "10" });
  const totals = { topics: 5, items: 7, newItems: 2, total: 12 };
  const record = (r: Partial<LoadBalanceRecord>): LoadBalanceRecord => ({
    due: 12,
    topics: 5,
    items: 7,
    signature: balanceSignature(s),
    ...r,
  });

  it.each([
    { title: "no record", record: null, needed: true },
    { title: "the same totals and settings", record: record({}), needed: false },
    {
      title: "fewer due than recorded",
      record: record({ due: 20, topics: 9, items: 11 }),
      needed: false,
    },
    { title: "more due topics", record: record({ topics: 4 }), needed: true },
    { title: "more due cards", record: record({ items: 6 }), needed: true },
    { title: "a larger due total", record: record({ due: 11 }), needed: true },
    {
      title: "unknown topics (an old plain number)",
      record: record({ topics: null }),
      needed: true,
    },
    {
      title: "a changed setting",
      record: record({
        signature: balanceSignature({ ...s, randomDispersal: false }),
      }),
      needed: true,
    },
  ])("$title: balance again $needed", ({ record, needed }) => {
    expect(needsAutoBalance(totals, record, s)).toBe(needed);
  });

  it.each([
    ["42", { due: 42, topics: null, items: null, signature: null }],
    ["not json", null],
    [
      '{"due":3,"topics":1,"items":2,"signature":"x"}',
      { due: 3, topics: 1, items: 2, signature: "x" },
    ],
    ['{"due":"3"}', null],
    ["", null],
  ] as const)("reads %j", (text, parsed) => {
    expect(parseBalanceRecord(text)).toEqual(parsed);
  });

  it("signs the settings in a fixed key order", () => {
    expect(balanceSignature(s)).toBe(
      '{"version":2,"topicLimit":10,"itemLimit":0,"newItemLimit":0,"loadBalance":true,"randomDispersal":true,"dayStartHour":4}',
    );
  });
});

describe("automatic balancing on opening", () => {
  it("balances once, not again on an unchanged second visit, and again after the target rose", async () => {
    const store = memoryStore();
    await settings({ review_daily_topic_limit: "3", review_random_dispersal: "false" });
    await dueTopicsNow(8);
    expect(await landingAutoBalance(store, () => false, Date.now, noPause)).toBe(
      "Balanced - spread 5 topics across upcoming days",
    );
    expect(await dueCount()).toBe(3);
    expect(JSON.parse(store.map.get(BALANCE_RECORD_KEY) ?? "")).toMatchObject({
      due: 3,
      topics: 3,
    });

    // Nothing grew and nothing changed: no second balancing (it would move nothing anyway,
    // so the proof is that a topic made due again by hand stays due).
    await addTopic({ id: "extra", priority: 0.1, due: 0 });
    store.map.set(
      BALANCE_RECORD_KEY,
      JSON.stringify({ ...JSON.parse(store.map.get(BALANCE_RECORD_KEY) ?? ""), due: 4, topics: 4 }),
    );
    expect(await landingAutoBalance(store, () => false, Date.now, noPause)).toBeNull();
    expect(await dueCount()).toBe(4);

    await settings({ review_daily_topic_limit: "2" });
    expect(await landingAutoBalance(store, () => false, Date.now, noPause)).toBe(
      "Balanced - spread 2 topics across upcoming days",
    );
    expect(await dueCount()).toBe(2);
  });

  it("stops when the page was left or a session started meanwhile, and while studying ahead", async () => {
    const store = memoryStore();
    await settings({ review_daily_topic_limit: "1" });
    await dueTopicsNow(3);
    expect(await landingAutoBalance(store, () => true, Date.now, noPause)).toBeNull();
    markStudyAheadToday(store, Date.now());
    expect(await landingAutoBalance(store, () => false, Date.now, noPause)).toBeNull();
    expect(await dueCount()).toBe(3);

    expect(await resumeNormalBalancing(store)).toBe("Normal balancing resumed - moved 2 topics");
    expect(studyAheadToday(store, Date.now())).toBe(false);
  });

  it("unburies cards buried on an earlier study day, not those buried today", async () => {
    await addCards(
      { id: "earlier", state: "review", queue_status: "buried", due: 0 },
      { id: "today", state: "review", queue_status: "buried", due: 0 },
    );
    await dbExecute("UPDATE items SET modified = $1 WHERE id = 'earlier'", [
      studyDayStart(Date.now()) - 1,
    ]);
    await landingAutoBalance(memoryStore(), () => false, Date.now, noPause);
    expect(await dbSelect("SELECT id, queue_status FROM items ORDER BY id")).toEqual([
      { id: "earlier", queue_status: "normal" },
      { id: "today", queue_status: "buried" },
    ]);
  });
});

describe("saving targets", () => {
  const draft = {
    topicLimit: 2,
    itemLimit: 0,
    newItemLimit: 0,
    loadBalance: true,
    randomDispersal: false,
  };
  it.each([
    {
      title: "balancing on",
      loadBalance: true,
      ahead: false,
      message: "Daily targets saved - moved 3 topics",
      stillDue: 2,
    },
    {
      title: "while studying ahead",
      loadBalance: true,
      ahead: true,
      message: "Daily targets saved. Upcoming-topic study is still active for today.",
      stillDue: 5,
    },
    {
      title: "balancing off",
      loadBalance: false,
      ahead: false,
      message: "Daily targets saved.",
      stillDue: 5,
    },
  ])("$title", async ({ loadBalance, ahead, message, stillDue }) => {
    const store = memoryStore();
    if (ahead) markStudyAheadToday(store, Date.now());
    await dueTopicsNow(5);
    expect(await saveDailyTargets({ ...draft, loadBalance }, store)).toBe(message);
    expect(await dueCount()).toBe(stillDue);
    expect(store.map.has(BALANCE_RECORD_KEY)).toBe(true);
  });

  it("reports a failed write", async () => {
    expect(
      await saveDailyTargets(draft, memoryStore(), () => Promise.reject(new Error("disk full"))),
    ).toBe("Saving targets failed: disk full");
  });
});

describe("even out and postpone confirmations", () => {
  it("refuses without a target or anything to re-place", async () => {
    expect(await previewEvenOut()).toEqual({
      ok: false,
      message: "Set a daily topic or card limit first (Settings → Load Balancing).",
    });
    await settings({ review_daily_limit: "5" });
    await addTopic({ id: "t", due: 0 });
    expect(await previewEvenOut()).toEqual({
      ok: false,
      message: "Nothing to even out with the enabled targets.",
    });
    expect(await previewPostpone(3)).toMatchObject({ ok: true, preview: { days: 3 } });
    await resetCollection();
    expect(await previewPostpone(3)).toEqual({
      ok: false,
      message: "Nothing is currently due to postpone.",
    });
  });

  it("refreshes the preview when the settings changed, then evens out on the second confirmation", async () => {
    const store = memoryStore();
    markStudyAheadToday(store, Date.now());
    await settings({ review_daily_topic_limit: "2", review_random_dispersal: "false" });
    await dueTopicsNow(5);
    const first = await previewEvenOut();
    if (!first.ok) throw new Error(first.message);
    await settings({ review_daily_topic_limit: "3" });
    const again = await confirmEvenOut(first.preview, store);
    expect(again).toMatchObject({
      kind: "refreshed",
      message:
        "Schedules or balancing settings changed since this preview. Review the refreshed counts, then confirm again.",
    });
    expect(await dueCount()).toBe(5);
    if (again.kind !== "refreshed") return;
    expect(await confirmEvenOut(again.preview, store)).toEqual({
      kind: "done",
      message: "Evened out 5 topics + 0 new cards across days",
    });
    expect(await dueCount()).toBe(3);
    expect(studyAheadToday(store, Date.now())).toBe(false);
  });

  it("refreshes instead of writing when the study day turned between preview and confirmation", async () => {
    await addCards({ id: "c", state: "review", due: 0 });
    const beforeMidnight = studyDayStartAfter(studyDayStart(Date.now()), 1) - 60_000;
    const preview = await previewPostpone(2, () => beforeMidnight);
    if (!preview.ok) throw new Error(preview.message);
    const outcome = await confirmPostpone(preview.preview, () => beforeMidnight + 2 * 60_000);
    expect(outcome).toMatchObject({
      kind: "refreshed",
      message:
        "Schedules or balancing settings changed since this preview. Review the refreshed counts, then confirm again.",
    });
    expect(await dbSelect("SELECT due FROM items")).toEqual([{ due: 0 }]);
  });

  it("tells when the study day turns during the confirmation itself", async () => {
    await addCards({ id: "c", state: "review", due: 0 });
    const edge = studyDayStartAfter(studyDayStart(Date.now()), 1);
    const preview = await previewPostpone(1, () => edge - 10_000);
    if (!preview.ok) throw new Error(preview.message);
    let calls = 0;
    const clock = () => (calls++ === 0 ? edge - 5_000 : edge + 5_000);
    expect(await confirmPostpone(preview.preview, clock)).toMatchObject({
      kind: "refreshed",
      message:
        "The study day changed during confirmation. Review the refreshed counts, then confirm again.",
    });
  });

  it("postpones what was due at the preview and says how much", async () => {
    await addCards({ id: "c1", state: "review", due: 0 }, { id: "c2", state: "new", due: 0 });
    await addTopic({ id: "t", due: 0 });
    const preview = await previewPostpone(400);
    if (!preview.ok) throw new Error(preview.message);
    expect(await confirmPostpone(preview.preview)).toEqual({
      kind: "done",
      message: "Postponed 1 topic + 2 cards by 365 days",
    });
    expect(await confirmPostpone(preview.preview)).toEqual({
      kind: "nothing",
      message: "Nothing remains due to postpone.",
    });
  });
});

describe("recovery behind a safety backup", () => {
  async function spike(now: number) {
    await settings({ review_daily_limit: "10" });
    const tomorrow = studyDayStartAfter(studyDayStart(now), 1) + 2 * HOUR;
    await addCards(
      ...Array.from({ length: 35 }, (_, i) => ({
        id: `r${i}`,
        state: "review" as const,
        due: tomorrow + i,
        stability: 5,
      })),
    );
  }

  it("stops before any change when the backup fails, and runs after a good one", async () => {
    const store = memoryStore();
    const now = Date.now();
    await spike(now);
    const preview = await previewRecovery();
    expect(preview).toMatchObject({ ok: true, preview: { severe: true, moveCount: 25 } });

    expect(
      await runRecoveryWithBackup(" RECOVER ", store, Date.now, () =>
        Promise.reject(new Error("no space")),
      ),
    ).toBe("Recovery stopped before changing due dates because the safety backup failed: no space");
    const moved = async () =>
      Number(
        (
          await dbSelect<{ n: number }>("SELECT COUNT(*) AS n FROM items WHERE modified > created")
        )[0]?.n,
      );
    expect(await moved()).toBe(0);

    expect(await runRecoveryWithBackup(" RECOVER ", store)).toBe(
      "Recovery applied - moved 25 mature review cards. Latest moved card lands in 4 days.",
    );
    expect(await listBackups()).toHaveLength(1);
    expect(await runRecoveryWithBackup("RECOVER", store, Date.now, noPause)).toBe(
      "Recovery skipped - the severe review spike is no longer present.",
    );
  });

  it("asks for a card target first", async () => {
    expect(await previewRecovery()).toEqual({
      ok: false,
      message: "Set a daily card target before using recovery.",
    });
  });
});

describe("single-flight backups", () => {
  it("gives every caller during a run the same result from one snapshot", async () => {
    const before = (await listBackups()).length;
    const calls = [runBackupOnce(), runBackupOnce(), runBackupOnce()];
    expect(calls[1]).toBe(calls[0]);
    await Promise.all(calls);
    const after = await listBackups();
    expect(after.length - before).toBe(1);
    // Settled: the next call starts a new run (a new second, a new name).
    await new Promise((r) => setTimeout(r, 1100));
    await runBackupOnce();
    expect((await listBackups()).length - before).toBe(2);
  });
});
