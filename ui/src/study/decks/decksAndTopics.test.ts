import { dbExecute, dbSelect } from "../../storage/connection";
import { getTopic } from "../../storage/repositories/topics";
import { useHarness } from "../../test/harness";
import { moveTopicInQueue, updateTopicSchedule } from "../scheduling/topicSchedule";
import { addCards, addSource, addTopic, resetCollection } from "../testing/collection";
import { moveSourceToDeck, moveTopicsToDeck } from "./deckMoves";
import {
  countDueByDeck,
  countNewCardsServedByDeckToday,
  createDeck,
  defaultDeckId,
  deleteDeck,
  listDecks,
  setDeckMuted,
  setDefaultDeck,
} from "./decks";
import {
  createStudyPlan,
  DEFAULT_POMODORO,
  listStudyPlans,
  type StudyPlanConfig,
  setDefaultStudyPlan,
} from "./studyPlans";

useHarness();
beforeEach(resetCollection);

const NOW = 1_800_000_000_000;
const deckOf = async (table: "topics" | "items", id: string) =>
  (
    await dbSelect<{ deck_id: string | null }>(`SELECT deck_id FROM ${table} WHERE id = $1`, [id])
  )[0]?.deck_id;

describe("decks", () => {
  it("lists, mutes and deletes decks; the rows of a deleted deck fall to the default deck", async () => {
    const b = await createDeck({ name: "  beta ", weight: -2, newPerDay: 3.7 });
    await createDeck({ name: "Alpha" });
    expect((await listDecks()).map((d) => [d.name, d.weight, d.new_per_day])).toEqual([
      ["Uncategorized", 1, 0],
      ["Alpha", 1, 0],
      ["beta", 0, 3],
    ]);
    await setDeckMuted(b.id, false);
    await addTopic({ id: "t", deck_id: b.id });
    await addCards({ id: "c", deck_id: b.id });
    await deleteDeck(b.id);
    await deleteDeck("deck-default");
    expect([await deckOf("topics", "t"), await deckOf("items", "c")]).toEqual([null, null]);
    expect((await listDecks()).map((d) => d.name)).toEqual(["Uncategorized", "Alpha"]);
  });

  it("makes another deck the default, swapping which rows store NULL", async () => {
    const b = await createDeck({ name: "B" });
    await addTopic({ id: "was-default", priority: 0.5 });
    await addTopic({ id: "in-b", deck_id: b.id });
    await addCards({ id: "card-b", deck_id: b.id, state: "new", due: NOW - 1 });
    await setDefaultDeck(b.id);
    expect(await defaultDeckId()).toBe(b.id);
    expect(await deckOf("topics", "was-default")).toBe("deck-default");
    expect([await deckOf("topics", "in-b"), await deckOf("items", "card-b")]).toEqual([null, null]);
    const counts = await countDueByDeck(NOW, { includeLearning: true });
    expect(counts.find((c) => c.deckId === b.id)).toEqual({
      deckId: b.id,
      topicDue: 1,
      reviewItemDue: 0,
      newItemDue: 1,
      learningItemDue: 0,
    });
    expect(counts.find((c) => c.deckId === "deck-default")?.topicDue).toBe(1);
    await setDefaultDeck(b.id); // already the default: nothing happens
    expect(await deckOf("topics", "was-default")).toBe("deck-default");
  });

  it("counts due work per deck within a topic subtree, and today's new cards per deck", async () => {
    const d = await createDeck({ name: "D" });
    await addTopic({ id: "root" });
    await addTopic({ id: "kid", parent_id: "root", deck_id: d.id });
    await addCards(
      { id: "l", parent_id: "kid", deck_id: d.id, state: "relearning", due: NOW - 1 },
      { id: "r", parent_id: "kid", deck_id: d.id, state: "review", due: NOW - 1 },
      { id: "out", parent_id: "elsewhere", deck_id: d.id, state: "review", due: NOW - 1 },
    );
    const scoped = await countDueByDeck(NOW, { topicId: "kid", includeLearning: true });
    expect(scoped.find((c) => c.deckId === d.id)).toMatchObject({
      topicDue: 1,
      reviewItemDue: 2,
      learningItemDue: 1,
    });
    await addCards({ id: "n", state: "new" });
    await dbExecute(
      "INSERT INTO review_log(id, item_id, rating, state, review) VALUES ('a', 'n', 3, 'new', $1), ('b', 'l', 3, 'new', $1), ('c', 'r', 3, 'review', $1)",
      [Date.now()],
    );
    expect(Object.fromEntries(await countNewCardsServedByDeckToday(Date.now()))).toEqual({
      "deck-default": 1,
      [d.id]: 1,
    });
  });
});

describe("deck moves", () => {
  it("moves topics and whole sources, storing the default deck as NULL", async () => {
    const d = await createDeck({ name: "D" });
    const source = await addSource("S");
    await addTopic({ id: "a" });
    await addTopic({ id: "b", source_id: source });
    await addCards({ id: "c", source_id: source, deck_id: d.id });
    await moveTopicsToDeck(["a"], d.id);
    await moveSourceToDeck(source, d.id);
    expect([await deckOf("topics", "a"), await deckOf("topics", "b")]).toEqual([d.id, d.id]);
    await moveTopicsToDeck(["a"], "deck-default");
    await moveSourceToDeck(source, null);
    expect([
      await deckOf("topics", "a"),
      await deckOf("topics", "b"),
      await deckOf("items", "c"),
    ]).toEqual([null, null, null]);
  });
});

describe("study plans", () => {
  const config = (name: string): StudyPlanConfig => ({
    version: 1,
    plan: {
      mode: "blocks",
      blocks: [
        {
          id: name,
          target: { kind: "all", label: "Autopilot" },
          order: "queue",
          weight: 50,
          minuteCap: 0,
          cardCap: 0,
        },
      ],
      pomodoro: DEFAULT_POMODORO,
    },
    dailyItemLimit: 0,
    dailyNewItemLimit: 0,
    dailyTopicLimit: 0,
  });

  it("keeps one default and leaves invalid stored plans out", async () => {
    const first = await createStudyPlan({ name: " ", config: config("a"), isDefault: true });
    const second = await createStudyPlan({ name: "Zeta", config: config("b"), isDefault: true });
    await dbExecute(
      "INSERT INTO study_plans(id, name, config) VALUES ('v2', 'Old', '{\"version\":2,\"plan\":{}}'), ('bad', 'Bad', 'x')",
    );
    let plans = await listStudyPlans();
    expect(plans.map((p) => [p.name, p.is_default])).toEqual([
      ["Zeta", 1],
      ["Study plan", 0],
    ]);
    expect(plans[1]?.config.plan.blocks[0]?.id).toBe("a");
    await setDefaultStudyPlan(first.id);
    plans = await listStudyPlans();
    expect(plans.map((p) => [p.id, p.is_default])).toEqual([
      [first.id, 1],
      [second.id, 0],
    ]);
    await setDefaultStudyPlan(null);
    expect((await listStudyPlans()).every((p) => p.is_default === 0)).toBe(true);
  });
});

describe("topic schedule writes", () => {
  it("updates only the fields given", async () => {
    await addTopic({ id: "t", priority: 0.4, interval: 2, a_factor: 2 });
    await updateTopicSchedule("t", { due: 77, state: "done" }, 55);
    expect(await getTopic("t")).toMatchObject({
      priority: 0.4,
      interval: 2,
      a_factor: 2,
      due: 77,
      state: "done",
      modified: 55,
    });
  });

  it("moves a topic to an exact queue place in one batch", async () => {
    await addTopic({ id: "w", priority: 0.6 });
    await addTopic({ id: "x", priority: 0.5, due: 1 });
    await addTopic({ id: "y", priority: 0.5, due: 2 });
    await addTopic({ id: "z", priority: 0.4 });
    await addTopic({ id: "m", priority: 0.1, a_factor: 3 });
    const result = await moveTopicInQueue("m", { position: 3, a_factor: 2, state: "done" });
    expect(result).toEqual({ priority: 0.5, position: 3, exact: true });
    const order = await dbSelect<{ id: string; priority: number; state: string }>(
      "SELECT id, priority, state FROM topics WHERE state = 'active' ORDER BY priority DESC, due ASC, id ASC",
    );
    expect(order.map((r) => r.id)).toEqual(["w", "x", "m", "y", "z"]);
    expect(await getTopic("m")).toMatchObject({ a_factor: 2, state: "active" });
    await expect(moveTopicInQueue("gone", { position: 1 })).rejects.toThrow(
      "This topic is no longer in the active priority queue. Nothing was changed.",
    );
  });

  it("refuses exact moves past 5,000 active topics but still takes a preset priority", async () => {
    await dbExecute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5001) INSERT INTO topics(id, priority) SELECT 'bulk' || i, 0.5 FROM n",
    );
    await expect(moveTopicInQueue("bulk1", { position: 2 })).rejects.toThrow(
      `Exact queue-position moves are available for up to ${(5000).toLocaleString()} active topics. Use a named importance preset for larger queues.`,
    );
    expect(await moveTopicInQueue("bulk1", { priority: 0.95 })).toEqual({
      priority: 0.95,
      position: null,
      exact: true,
    });
    expect((await getTopic("bulk1"))?.priority).toBe(0.95);
  });
});
