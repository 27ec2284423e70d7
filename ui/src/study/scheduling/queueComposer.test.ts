import { useHarness } from "../../test/harness";
import { addCards, addDeck, addSource, addTopic, resetCollection } from "../testing/collection";
import {
  countDueTotals,
  dueLearningCards,
  dueTopicsOnePerSubject,
  nextLearningDue,
  resolveSubjectIds,
} from "./dueQueries";
import { gatherQueueCandidates, nextLearningCard, nextQueueElement } from "./queueComposer";
import type { DeckMixState, QueueRequest } from "./queueTypes";

useHarness();

const NOW = 1_800_000_000_000;
const MIN = 60_000;
beforeEach(resetCollection);

const next = async (request: QueueRequest = {}) =>
  (await nextQueueElement(request, NOW))?.id ?? null;

function mix(weights: [string, number][], served: [string, number][] = []): DeckMixState {
  return {
    weights: new Map(weights),
    served: new Map(served),
    defaultDeckId: "deck-default",
    newCap: { capFor: () => 0, served: new Map() },
  };
}

describe("due queries", () => {
  it("orders due topics by priority, due and id, and leaves undue and inactive ones", async () => {
    await addTopic({ id: "t-low", priority: 0.2, due: NOW - 1 });
    await addTopic({ id: "t-b", priority: 0.7, due: NOW - 5 });
    await addTopic({ id: "t-a", priority: 0.7, due: NOW - 5 });
    await addTopic({ id: "t-early", priority: 0.7, due: NOW - 9 });
    await addTopic({ id: "t-later", priority: 0.9, due: NOW + 1 });
    await addTopic({ id: "t-done", priority: 0.9, due: 0, state: "done" });
    const candidates = await gatherQueueCandidates({ skipItems: true }, NOW, null);
    expect(candidates.map((c) => c.id)).toEqual(["t-early"]);
    const wide = await gatherQueueCandidates({ skipItems: true, interleave: {} }, NOW, null);
    expect(wide.slice(0, 4).map((c) => c.id)).toEqual(["t-early", "t-a", "t-b", "t-low"]);
    expect(await next({ skipItems: true, includeFuture: true })).toBe("t-later");
  });

  it("scopes to a source, a deck (the default deck as NULL) and a topic subtree", async () => {
    const s1 = await addSource("One");
    const s2 = await addSource("Two");
    await addDeck("d2", 1);
    await addTopic({ id: "root", source_id: s1, priority: 0.1 });
    await addTopic({ id: "child", source_id: s1, parent_id: "root", priority: 0.2, deck_id: "d2" });
    await addTopic({ id: "grandchild", source_id: s1, parent_id: "child", priority: 0.3 });
    await addTopic({ id: "other", source_id: s2, priority: 0.9 });
    await addCards(
      { id: "c-child", source_id: s1, parent_id: "child", state: "review", deck_id: "d2" },
      { id: "c-other", source_id: s2, parent_id: "other", state: "review" },
    );
    const all = (request: QueueRequest) =>
      gatherQueueCandidates({ ...request, interleave: {} }, NOW, null).then((c) =>
        c.map((e) => e.id).sort(),
      );
    // A source scope looks at one row per list: the best topic and card of that source.
    expect(await all({ sourceId: s1 })).toEqual(["c-child", "grandchild"]);
    expect(await all({ topicId: "child" })).toEqual(["c-child", "child", "grandchild"]);
    const inDeck = async (deckId: string, deckIsDefault: boolean) =>
      (
        await gatherQueueCandidates(
          { interleave: {} },
          NOW,
          deckIsDefault ? { isDefault: true } : { isDefault: false, deckId },
        )
      )
        .map((e) => e.id)
        .sort();
    expect(await inDeck("d2", false)).toEqual(["c-child", "child"]);
    expect(await inDeck("deck-default", true)).toEqual(["c-other", "grandchild", "other", "root"]);
    expect(await countDueTotals({ sourceId: s1 }, NOW)).toEqual({
      topics: 3,
      items: 1,
      newItems: 0,
      total: 4,
    });
    expect(await countDueTotals({ deckId: "deck-default", deckIsDefault: true }, NOW)).toEqual({
      topics: 3,
      items: 1,
      newItems: 0,
      total: 4,
    });
  });

  it("merges learning and relearning cards by due, and finds learning cards coming due", async () => {
    await addCards(
      { id: "l1", state: "learning", due: NOW - 3 },
      { id: "r1", state: "relearning", due: NOW - 5 },
      { id: "l2", state: "learning", due: NOW - 5 },
      { id: "soon-b", state: "learning", due: NOW + 4 * MIN },
      { id: "soon-a", state: "relearning", due: NOW + 4 * MIN },
      { id: "late", state: "learning", due: NOW + 30 * MIN },
      { id: "buried", state: "learning", due: NOW - 9, queue_status: "buried" },
    );
    expect((await dueLearningCards(NOW, 2)).map((c) => c.id)).toEqual(["l2", "r1"]);
    expect(await nextLearningDue(NOW, 20 * MIN)).toEqual({
      count: 2,
      nextId: "soon-a",
      nextDue: NOW + 4 * MIN,
    });
    expect(await nextLearningDue(NOW + 31 * MIN, 20 * MIN)).toBeNull();
    expect((await nextLearningCard({ exclude: { itemIds: ["l2"] } }, NOW))?.id).toBe("r1");
    expect(await nextLearningCard({ skipItems: true }, NOW)).toBeNull();
  });

  it("resolves subjects to root topics; a card under a card keeps its source", async () => {
    const s = await addSource("Book");
    await addTopic({ id: "book", source_id: s });
    await addTopic({ id: "ch", source_id: s, parent_id: "book" });
    await addTopic({ id: "sec", source_id: s, parent_id: "ch", priority: 0.8 });
    await addTopic({ id: "sec2", source_id: s, parent_id: "ch", priority: 0.9 });
    await addCards(
      { id: "c1", source_id: s, parent_id: "sec", state: "review" },
      { id: "c2", source_id: s, parent_id: "c1", state: "review" },
    );
    const roots = await resolveSubjectIds(["sec", "book"], ["c1", "c2"]);
    expect(Object.fromEntries(roots)).toEqual({
      "topic:sec": "book",
      "topic:book": "book",
      "item:c1": "book",
    });
    const perSubject = await dueTopicsOnePerSubject(NOW, 5);
    expect(perSubject.map((r) => [r.id, r.subject_id])).toEqual([["sec2", "book"]]);
    const candidates = await gatherQueueCandidates({ interleave: {} }, NOW, null);
    const subjects = Object.fromEntries(candidates.map((c) => [c.id, c.subjectId]));
    expect(subjects).toMatchObject({ sec: "book", c1: "book", c2: s });
  });
});

describe("composer", () => {
  it("serves a due learning card before any topic or review card", async () => {
    await addTopic({ id: "urgent", priority: 1 });
    await addCards(
      { id: "rev", state: "review", due: NOW - DAY },
      { id: "learn", state: "learning", due: NOW - 1 },
    );
    expect(await next({ interleave: {} })).toBe("learn");
  });

  it.each([
    [0.6, "topic"],
    [0.4, "rev"],
  ])("a topic of priority %d against a due review card: %s first", async (priority, first) => {
    await addTopic({ id: "topic", priority, due: NOW - DAY });
    await addCards(
      { id: "rev", state: "review", due: NOW - DAY },
      { id: "new", state: "new", due: NOW - DAY },
    );
    expect(await next({ interleave: {} })).toBe(first);
  });

  it("switches to a due card after two topics in a row", async () => {
    await addTopic({ id: "t1", priority: 0.9 });
    await addCards({ id: "c", state: "new" });
    const run = { consecutiveTopics: 2, consecutiveItems: 0 };
    expect(await next({ interleave: { run: { consecutiveTopics: 1, consecutiveItems: 0 } } })).toBe(
      "t1",
    );
    expect(await next({ interleave: { run } })).toBe("c");
  });

  it("moves away from a recent subject only among close ties", async () => {
    const a = await addSource("A");
    const c = await addSource("C");
    await addTopic({ id: "rootA", source_id: a, priority: 0.1, due: NOW + DAY });
    await addTopic({ id: "rootC", source_id: c, priority: 0.1, due: NOW + DAY });
    await addTopic({ id: "fromA", source_id: a, parent_id: "rootA", priority: 0.502 });
    await addTopic({ id: "fromC", source_id: c, parent_id: "rootC", priority: 0.498 });
    expect(await next({ interleave: { recentSubjectIds: [] } })).toBe("fromA");
    expect(await next({ interleave: { recentSubjectIds: ["rootA", "B"] } })).toBe("fromC");
    await dbPriority("fromA", 0.6);
    expect(await next({ interleave: { recentSubjectIds: ["rootA", "B"] } })).toBe("fromA");
  });

  it("keeps excluded elements out and reads ahead past them", async () => {
    await addTopic({ id: "now", priority: 0.9 });
    await addTopic({ id: "soon", priority: 0.1, due: NOW + 10 });
    await addTopic({ id: "later", priority: 0.9, due: NOW + 20 });
    expect(await next({ exclude: { topicIds: ["now"] } })).toBeNull();
    expect(await next({ includeFuture: true, exclude: { topicIds: ["soon"] } })).toBe("later");
  });

  it("serves only seen cards when new cards are skipped", async () => {
    await addCards(
      { id: "new", state: "new", due: NOW - DAY },
      { id: "seen", state: "review", due: NOW - 5 },
    );
    expect(await next({ skipNewItems: true })).toBe("seen");
    expect(await next({ skipNewItems: true, skipTopics: true, interleave: {} })).toBe("seen");
  });

  it("reads a source in document order; shuffle without a scope is the queue order", async () => {
    const s = await addSource("Doc");
    await addTopic({ id: "first", source_id: s, priority: 0.1 });
    await new Promise((r) => setTimeout(r, 5));
    await addTopic({ id: "second", source_id: s, priority: 0.9 });
    expect(await next({ sourceId: s, topicOrder: "ordered" })).toBe("first");
    expect(await next({ sourceId: s, topicOrder: "anything" })).toBe("first");
    expect(await next({ sourceId: s })).toBe("second");
    expect(await next({ topicOrder: "shuffle" })).toBe("second");
    const drawn = new Set<string | null>();
    for (let i = 0; i < 30; i++) drawn.add(await next({ sourceId: s, topicOrder: "shuffle" }));
    expect(drawn).toEqual(new Set(["first", "second"]));
  });
});

describe("deck mixing", () => {
  beforeEach(async () => {
    await addDeck("heavy", 3);
    await addDeck("light", 1);
    await addDeck("muted", 0);
    await addTopic({ id: "h", deck_id: "heavy", priority: 0.1 });
    await addTopic({ id: "l", deck_id: "light", priority: 0.9 });
    await addTopic({ id: "m", deck_id: "muted", priority: 1 });
  });

  it("picks the deck furthest behind its weight, ties to the larger weight", async () => {
    const weights: [string, number][] = [
      ["heavy", 3],
      ["light", 1],
      ["muted", 0],
      ["deck-default", 1],
    ];
    expect(await next({ deckMix: mix(weights) })).toBe("h");
    expect((await nextQueueElement({ deckMix: mix(weights) }, NOW))?.deckId).toBe("heavy");
    expect(await next({ deckMix: mix(weights, [["heavy", 1]]) })).toBe("h");
    expect(await next({ deckMix: mix(weights, [["heavy", 2]]) })).toBe("l");
  });

  it("drops a deck with nothing to give and never serves a muted deck", async () => {
    const weights: [string, number][] = [
      ["heavy", 3],
      ["light", 1],
      ["muted", 0],
    ];
    expect(await next({ deckMix: mix(weights), exclude: { topicIds: ["h"] } })).toBe("l");
    expect(await next({ deckMix: mix(weights), exclude: { topicIds: ["h", "l"] } })).toBeNull();
  });

  it("skips a deck whose only due work is new cards once its cap is reached", async () => {
    await addCards({ id: "n1", state: "new", deck_id: "light" });
    const capped = mix([["light", 1]]);
    capped.newCap = { capFor: () => 1, served: new Map([["light", 1]]) };
    expect(await next({ deckMix: capped, skipTopics: true })).toBeNull();
    capped.newCap.served.set("light", 0);
    expect(await next({ deckMix: capped, skipTopics: true })).toBe("n1");
  });

  it("finds learning cards and reads ahead per deck", async () => {
    await addCards({ id: "learn-light", state: "learning", deck_id: "light", due: NOW - 1 });
    await addTopic({ id: "ahead-light", deck_id: "light", due: NOW + 5 });
    await addTopic({ id: "ahead-muted", deck_id: "muted", due: NOW + 1 });
    const weights: [string, number][] = [
      ["heavy", 3],
      ["light", 1],
      ["muted", 0],
    ];
    expect((await nextLearningCard({ deckMix: mix(weights) }, NOW))?.id).toBe("learn-light");
    expect(await next({ deckMix: mix(weights), includeFuture: true })).toBe("ahead-light");
  });
});

const DAY = 86_400_000;

async function dbPriority(id: string, priority: number): Promise<void> {
  const { dbExecute } = await import("../../storage/connection");
  await dbExecute("UPDATE topics SET priority = $1 WHERE id = $2", [priority, id]);
}
