import { setTransport } from "../../platform";
import { dbExecute } from "../../storage/connection";
import { getItem } from "../../storage/repositories/items";
import { setSetting } from "../../storage/settings";
import { useHarness } from "../../test/harness";
import { DEFAULT_POMODORO, type StudyPlan, type StudyPlanBlock } from "../decks/studyPlans";
import { configureFsrsScheduler, gradeCard } from "../scheduling/cardScheduler";
import { commitGrade } from "../scheduling/gradeStorage";
import { topicsDoneKey } from "../scheduling/sessionCounters";
import { updateTopicSchedule } from "../scheduling/topicSchedule";
import { addCards, addDeck, addSource, addTopic, resetCollection } from "../testing/collection";
import { memoryStore } from "../testing/memoryStore";
import { type SessionDriverOptions, SessionQueueDriver } from "./sessionQueue";

const harness = useHarness();

const DAY = 86_400_000;
beforeAll(() => configureFsrsScheduler({ enable_fuzz: false }));
beforeEach(resetCollection);

async function settings(values: Record<string, string>): Promise<void> {
  for (const [key, value] of Object.entries(values)) await setSetting(key, value);
}

async function started(options: SessionDriverOptions = {}): Promise<SessionQueueDriver> {
  const driver = new SessionQueueDriver({ store: memoryStore(), ...options });
  await driver.start();
  return driver;
}

const shown = (driver: SessionQueueDriver) => driver.current?.element.id ?? driver.status;

/** Finishes the element on screen as the review session would, and loads the next one. */
async function finish(driver: SessionQueueDriver): Promise<string> {
  const current = driver.current;
  if (!current) throw new Error(`nothing on screen (${driver.status})`);
  if (current.element.kind === "topic") {
    await updateTopicSchedule(current.element.id, { due: Date.now() + 3 * DAY, interval: 3 });
    driver.countTopicRep();
  } else {
    const card = await getItem(current.element.id);
    if (!card) throw new Error("card vanished");
    const { schedule, log } = gradeCard(card, 4);
    await commitGrade(card.id, { ...schedule, due: Date.now() + 3 * DAY }, log);
    driver.countGrade({ isNew: card.state === "new", deckId: current.element.deckId });
  }
  await driver.loadNext();
  return shown(driver);
}

async function serveAll(driver: SessionQueueDriver, limit = 20): Promise<string[]> {
  const out = [shown(driver)];
  while (driver.status === "active" && out.length < limit) out.push(await finish(driver));
  return out;
}

describe("daily limits", () => {
  it("keeps serving learning cards and topics once the card limit is reached", async () => {
    const now = Date.now();
    await settings({ review_daily_limit: "1" });
    await addCards(
      { id: "graded", state: "review", due: now + DAY },
      { id: "review", state: "review", due: now - DAY },
      { id: "new", state: "new", due: now - DAY },
      { id: "learning", state: "learning", due: now - 1000 },
    );
    await dbExecute(
      "INSERT INTO review_log(id, item_id, rating, state, review) VALUES ('r', 'graded', 3, 'review', $1)",
      [now],
    );
    await addTopic({ id: "topic", priority: 0.2 });
    const driver = await started();
    expect(await serveAll(driver)).toEqual(["learning", "topic", "target"]);
  });

  it("ends in target while due work or future topics remain, else empty", async () => {
    await settings({ review_daily_limit: "1", review_daily_topic_limit: "1" });
    await addTopic({ id: "t1", priority: 0.9 });
    await addCards({ id: "c1", state: "review" }, { id: "c2", state: "review" });
    const driver = await started();
    expect(await serveAll(driver)).toEqual(["t1", "c1", "target"]);
    // Only the topic read today remains, in the future: still something to keep studying.
    await dbExecute("DELETE FROM items WHERE id = 'c2'");
    await driver.loadNext();
    expect(driver.status).toBe("target");
    await dbExecute("UPDATE topics SET state = 'done'");
    await driver.loadNext();
    expect(driver.status).toBe("empty");
  });

  it("reads ahead past the targets but never past the new-card limit", async () => {
    await settings({
      review_daily_limit: "1",
      review_daily_topic_limit: "1",
      review_daily_new_item_limit: "1",
    });
    await addTopic({ id: "t1", priority: 0.9 });
    await addTopic({ id: "t2", priority: 0.8 });
    await addTopic({ id: "tomorrow", priority: 0.1, due: Date.now() + DAY });
    await addCards({ id: "n1", state: "new" }, { id: "n2", state: "new", due: 1 });
    const store = memoryStore();
    const driver = await started({ store });
    expect(await serveAll(driver)).toEqual(["t1", "n1", "target"]);
    await driver.studyAhead();
    expect([...store.map.values()]).toContain("1");
    // The topic read earlier today is upcoming now, so it is read ahead too.
    expect(await serveAll(driver)).toEqual(["t2", "tomorrow", "t1", "empty"]);
    expect(driver.readAheadTopics.has("tomorrow")).toBe(true);
  });

  it("ends in the error state when the read-ahead probe fails", async () => {
    await addTopic({ id: "future", due: Date.now() + DAY });
    // The host fails only the upcoming-topics query, which runs after nothing due was found.
    setTransport({
      invoke: (cmd, args) =>
        cmd === "sql_select" && String(args.query).includes("due > $1 ORDER BY")
          ? Promise.reject("disk I/O error")
          : harness.transport.invoke(cmd, args),
      listen: (event, handler) => harness.transport.listen(event, handler),
    });
    try {
      const driver = await started();
      expect([driver.status, driver.errorMessage]).toEqual([
        "error",
        "Couldn't load the next element: disk I/O error",
      ]);
    } finally {
      setTransport(harness.transport);
    }
  });

  it("retries a failed start with its settings and today's counts", async () => {
    await settings({ review_daily_topic_limit: "2" });
    await addTopic({ id: "t1", priority: 0.9 });
    await addTopic({ id: "t2", priority: 0.8 });
    const store = memoryStore();
    store.setItem(topicsDoneKey(Date.now()), "1");
    setTransport({
      invoke: (cmd, args) =>
        cmd === "sql_select" && String(args.query).includes("settings")
          ? Promise.reject("database is locked")
          : harness.transport.invoke(cmd, args),
      listen: (event, handler) => harness.transport.listen(event, handler),
    });
    const driver = await started({ store });
    setTransport(harness.transport);
    expect([driver.status, driver.errorTitle, driver.errorCause]).toEqual([
      "error",
      "Couldn't start the review session",
      "database is locked",
    ]);
    await driver.retry();
    // One topic was read earlier today: the target of two leaves room for one.
    expect(await serveAll(driver)).toEqual(["t1", "target"]);
  });

  it("offers reading ahead when only future topics remain", async () => {
    await addTopic({ id: "future", due: Date.now() + DAY });
    const driver = await started();
    expect([driver.status, driver.readAheadOffered]).toEqual(["empty", true]);
    const eager = await started({ studyAheadLaunch: "on" });
    expect(shown(eager)).toBe("future");
  });
});

describe("runs, subjects and decks", () => {
  it("serves three topics in a row with review_items_per_topic 3, then a card", async () => {
    await settings({ review_items_per_topic: "3" });
    for (const [id, p] of [
      ["a", 0.9],
      ["b", 0.8],
      ["c", 0.7],
      ["d", 0.6],
    ] as const) {
      await addTopic({ id, priority: p });
    }
    await addCards({ id: "card", state: "review" });
    const driver = await started();
    expect((await serveAll(driver)).slice(0, 5)).toEqual(["a", "b", "c", "card", "d"]);
  });

  it("alternates subjects among close ties", async () => {
    const s1 = await addSource("One");
    const s2 = await addSource("Two");
    await addTopic({ id: "r1", source_id: s1, due: Date.now() + DAY });
    await addTopic({ id: "r2", source_id: s2, due: Date.now() + DAY });
    await addTopic({ id: "a1", source_id: s1, parent_id: "r1", priority: 0.504 });
    await addTopic({ id: "a2", source_id: s1, parent_id: "r1", priority: 0.503 });
    await addTopic({ id: "b1", source_id: s2, parent_id: "r2", priority: 0.502 });
    const driver = await started();
    expect((await serveAll(driver)).slice(0, 3)).toEqual(["a1", "b1", "a2"]);
    expect(driver.recentSubjects).toEqual(["r1", "r2", "r1"]);
  });

  it("mixes decks by weight only when there is more than one deck to mix", async () => {
    await settings({ deck_mix_enabled: "true" });
    await addTopic({ id: "plain", priority: 0.9 });
    const single = await started();
    expect(single.deckMix).toBeNull();
    await addDeck("heavy", 3);
    await addDeck("muted", 0);
    await addTopic({ id: "h1", deck_id: "heavy", priority: 0.1 });
    await addTopic({ id: "h2", deck_id: "heavy", priority: 0.2 });
    await addTopic({ id: "m1", deck_id: "muted", priority: 1 });
    const mixed = await started();
    expect(mixed.deckMix).not.toBeNull();
    // Scores after one "heavy": 3/4 x 2 - 1 = 1/4 x 2 - 0, a tie that goes to the heavier deck.
    expect(await serveAll(mixed)).toEqual(["h2", "h1", "plain", "empty"]);
    expect(Object.fromEntries(mixed.deckMix?.served ?? [])).toEqual({
      heavy: 2,
      "deck-default": 1,
    });
  });
});

describe("study plans", () => {
  const block = (id: string, extra: Partial<StudyPlanBlock>): StudyPlanBlock => ({
    id,
    target: { kind: "all", label: id },
    order: "queue",
    weight: 50,
    minuteCap: 0,
    cardCap: 0,
    ...extra,
  });

  it("serves each block until its cap or until it has nothing due, then completes", async () => {
    const src = await addSource("Src");
    await addTopic({ id: "s1", source_id: src, priority: 0.2 });
    await addTopic({ id: "s2", source_id: src, priority: 0.1 });
    await addTopic({ id: "s3", source_id: src, priority: 0.05 });
    await addTopic({ id: "other", priority: 0.9 });
    await addCards({ id: "card", state: "review" });
    const plan: StudyPlan = {
      mode: "blocks",
      blocks: [
        block("source", { target: { kind: "source", id: src, label: "Src" }, cardCap: 2 }),
        block("cards", { target: { kind: "items", label: "Cards only" } }),
      ],
      pomodoro: DEFAULT_POMODORO,
    };
    const driver = await started({ studyPlan: plan });
    expect(await serveAll(driver)).toEqual(["s1", "s2", "card", "plan-complete"]);
    expect(driver.blockStats.get("source")?.completed).toBe(2);
    const capped = await started({
      studyPlan: { ...plan, blocks: [block("x", { cardCap: 1 })] },
    });
    capped.blockStats.set("x", { completed: 1, elapsedMs: 0 });
    await capped.loadNext();
    expect(capped.status).toBe("plan-complete");
  });
});

describe("prefetch and the learning watcher", () => {
  it("takes the prefetched element after the assumed action, and reloads when it is rejected", async () => {
    await addTopic({ id: "t1", priority: 0.9 });
    await addTopic({ id: "t2", priority: 0.8 });
    await addCards({ id: "c1", state: "review" });
    const driver = await started();
    expect(shown(driver)).toBe("t1");
    await driver.prefetchNext("after-topic-counted");
    // The prefetched element is taken even though the database would now say otherwise.
    await dbExecute("UPDATE topics SET priority = 0.99 WHERE id = 't1'");
    await updateTopicSchedule("t2", { priority: 0.95 });
    driver.countTopicRep();
    await driver.useNextOrReload("after-topic-counted");
    expect(shown(driver)).toBe("t2");
    await driver.prefetchNext("after-topic-counted");
    driver.countTopicRep();
    await driver.useNextOrReload("after-item-grade");
    // Mode mismatch: a fresh load (two topics in a row force the card).
    expect(shown(driver)).toBe("c1");
    await driver.prefetchNext("after-item-grade");
    await driver.useNextOrReload("after-item-grade", () => true);
    expect(shown(driver)).toBe("c1");
  });

  it("counts topics per study day in local storage and takes them back on undo", async () => {
    await addTopic({ id: "t1" });
    const store = memoryStore();
    const driver = await started({ store });
    const run = driver.run;
    driver.countTopicRep();
    driver.countTopicRep();
    expect(store.getItem(topicsDoneKey(Date.now()))).toBe("2");
    driver.uncountTopicRep(run, null);
    driver.uncountTopicRep(run, null);
    driver.uncountTopicRep(run, null);
    expect(store.getItem(topicsDoneKey(Date.now()))).toBe("0");
    expect(driver.run).toEqual(run);
  });

  it("waits for a learning card coming due and loads it when it is due", async () => {
    await addCards({ id: "soon", state: "learning", due: Date.now() + 400 });
    const driver = await started();
    await vi.waitFor(() => expect(driver.learningPending?.nextId).toBe("soon"));
    expect(driver.status).toBe("empty");
    await vi.waitFor(() => expect(shown(driver)).toBe("soon"), { timeout: 4000 });
    driver.stop();
  });
});
