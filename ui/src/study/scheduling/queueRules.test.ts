import {
  DEFAULT_POMODORO,
  type PlanBuilderRow,
  parseStudyPlanConfig,
  planFromBuilderRows,
  planLimitSettings,
  type StudyPlan,
  type StudyPlanBlock,
} from "../decks/studyPlans";
import { FocusTimer } from "../session/focusTimer";
import {
  advanceStudyRun,
  deckMixActive,
  evaluateDailyLimits,
  maxConsecutiveTopicsFor,
  pickStudyPlanBlock,
  requestForBlock,
  splitRequestByLimits,
} from "../session/sessionRules";
import {
  lookaheadFor,
  pickWeightedTarget,
  selectNextElement,
  subjectPenalty,
} from "./queueSelection";
import type { InterleaveOptions, QueueElement } from "./queueTypes";

const DAY = 86_400_000;
const topic = (
  id: string,
  priority: number,
  due = 0,
  subject: string | null = null,
): QueueElement => ({
  kind: "topic",
  id,
  due,
  priority,
  sourceId: null,
  subjectId: subject,
  deckId: null,
  isFirstPassTopic: false,
});
const card = (
  id: string,
  state: "new" | "learning" | "review" | "relearning",
  due = 0,
): QueueElement => ({
  kind: "item",
  id,
  due,
  priority: 0.5,
  sourceId: null,
  subjectId: null,
  deckId: null,
  isNewItem: state === "new",
  itemState: state,
});

describe("selection", () => {
  const cases: [string, QueueElement[], InterleaveOptions | undefined, string | null][] = [
    ["nothing to choose from", [], undefined, null],
    [
      "a due learning card beats any topic",
      [topic("t", 1), card("r", "review"), card("l", "relearning", 9)],
      undefined,
      "l",
    ],
    [
      "a 0.6 topic comes before a review card",
      [card("r", "review"), topic("t", 0.6, 5)],
      undefined,
      "t",
    ],
    [
      "a 0.5 topic comes after a review card",
      [topic("t", 0.5), card("r", "review", 5)],
      undefined,
      "r",
    ],
    [
      "a 0.5 topic comes before a new card of the same due",
      [card("n", "new", 5), topic("t", 0.5, 5)],
      undefined,
      "t",
    ],
    ["a 0.4 topic comes after a new card", [topic("t", 0.4), card("n", "new", 5)], undefined, "n"],
    [
      "equal cards by due, then id",
      [card("b", "review", 1), card("a", "review", 1), card("c", "review", 0)],
      undefined,
      "c",
    ],
    [
      "after two topics in a row a card is forced",
      [topic("t", 0.9), card("r", "review")],
      { run: { consecutiveTopics: 2, consecutiveItems: 0 } },
      "r",
    ],
    [
      "three topics allowed in a row with a run limit of 3",
      [topic("t", 0.9), card("r", "review")],
      { run: { consecutiveTopics: 2, consecutiveItems: 0 }, maxConsecutiveTopics: 3 },
      "t",
    ],
    [
      "after five cards a topic is forced",
      [card("r", "review"), topic("t", 0.1)],
      { run: { consecutiveTopics: 0, consecutiveItems: 5 } },
      "t",
    ],
    [
      "run limits do not apply when only one kind is due",
      [topic("t", 0.9), topic("u", 0.8)],
      { run: { consecutiveTopics: 9, consecutiveItems: 0 } },
      "t",
    ],
    [
      "a close tie of another subject wins over a recent subject",
      [topic("a", 0.501, 0, "A"), topic("c", 0.499, DAY, "C")],
      { recentSubjectIds: ["A", "B"] },
      "c",
    ],
    [
      "a clearly higher priority stays first whatever the subject",
      [topic("a", 0.52, 0, "A"), topic("c", 0.5, 0, "C")],
      { recentSubjectIds: ["A", "B"] },
      "a",
    ],
    [
      "due times more than a day apart are no close tie",
      [topic("a", 0.5, 0, "A"), topic("c", 0.5, DAY + 1, "C")],
      { recentSubjectIds: ["A"] },
      "a",
    ],
    [
      "the smallest penalty wins among ties",
      [topic("a", 0.5, 0, "A"), topic("b", 0.5, 1, "B"), topic("c", 0.5, 2, "C")],
      { recentSubjectIds: ["A", "C", "B"] },
      "b",
    ],
  ];

  it.each(cases)("%s", (_label, candidates, interleave, expected) => {
    expect(selectNextElement(candidates, interleave)?.id ?? null).toBe(expected);
  });

  it("sums subject penalties over the three most recent subjects", () => {
    expect(subjectPenalty(topic("x", 0.5, 0, "A"), ["A", "B", "A", "A"])).toBe(5);
    expect(subjectPenalty(topic("x", 0.5, 0, null), ["A"])).toBe(0);
  });

  it("looks ahead by the interleave window plus the excluded ids", () => {
    expect(lookaheadFor({})).toBe(1);
    expect(lookaheadFor({ interleave: {} })).toBe(8);
    expect(lookaheadFor({ interleave: { lookahead: 50 } })).toBe(20);
    expect(lookaheadFor({ interleave: { lookahead: 0 }, sourceId: "s" })).toBe(1);
    expect(
      lookaheadFor({ interleave: {}, exclude: { topicIds: ["a", "b"], itemIds: ["c"] } }),
    ).toBe(10);
  });
});

describe("weighted pick", () => {
  const w = (entries: [string, number][]) => new Map(entries);
  it.each([
    ["no weights above 0", w([["a", 0]]), w([]), ["a"], null],
    [
      "one live target",
      w([
        ["a", 0],
        ["b", 2],
      ]),
      w([]),
      ["a", "b"],
      "b",
    ],
    [
      "the heavier deck first",
      w([
        ["a", 1],
        ["b", 3],
      ]),
      w([]),
      ["a", "b"],
      "b",
    ],
    [
      "a tie after one serving goes to the larger weight",
      w([
        ["a", 1],
        ["b", 3],
      ]),
      w([["b", 1]]),
      ["a", "b"],
      "b",
    ],
    [
      "the deck behind its share",
      w([
        ["a", 1],
        ["b", 3],
      ]),
      w([["b", 2]]),
      ["a", "b"],
      "a",
    ],
    [
      "equal weights and servings: the smaller id",
      w([
        ["y", 1],
        ["x", 1],
      ]),
      w([]),
      ["y", "x"],
      "x",
    ],
    [
      "only listed ids count",
      w([
        ["a", 1],
        ["b", 3],
      ]),
      w([]),
      ["a"],
      "a",
    ],
  ])("%s", (_label, weights, served, ids, expected) => {
    expect(pickWeightedTarget(weights, served, ids)).toBe(expected);
  });
});

describe("daily limits", () => {
  const limits = { topics: 10, items: 20, newItems: 5 };
  it.each([
    [
      "under every limit",
      { topics: 9, items: 19, newItems: 4 },
      false,
      [false, false, false, false],
    ],
    [
      "the card limit reached",
      { topics: 0, items: 20, newItems: 0 },
      false,
      [false, true, false, false],
    ],
    ["both main limits", { topics: 10, items: 25, newItems: 5 }, false, [true, true, true, true]],
    [
      "reading ahead keeps the new-card limit",
      { topics: 10, items: 25, newItems: 5 },
      true,
      [false, false, true, false],
    ],
  ])("%s", (_label, today, ahead, expected) => {
    const s = evaluateDailyLimits(limits, today, ahead);
    expect([s.topicLimitHit, s.itemLimitHit, s.newItemLimitHit, s.bothMainLimitsHit]).toEqual(
      expected,
    );
  });

  it("treats 0 as no limit", () => {
    const s = evaluateDailyLimits(
      { topics: 0, items: 0, newItems: 0 },
      { topics: 99, items: 99, newItems: 99 },
      false,
    );
    expect(Object.values(s).some(Boolean)).toBe(false);
  });

  it("splits a request into the learning and the regular part", () => {
    const status = evaluateDailyLimits(limits, { topics: 0, items: 20, newItems: 5 }, false);
    const { learningFilter, regularFilter } = splitRequestByLimits({ sourceId: "s" }, status);
    expect(learningFilter).toEqual({ sourceId: "s" });
    expect(regularFilter).toEqual({
      sourceId: "s",
      skipTopics: false,
      skipItems: true,
      skipNewItems: true,
    });
    const both = evaluateDailyLimits(limits, { topics: 10, items: 20, newItems: 0 }, false);
    expect(splitRequestByLimits({ skipItems: true }, both)).toEqual({
      learningFilter: null,
      regularFilter: null,
    });
  });

  it("derives run lengths and deck mixing", () => {
    expect([3, 2.7, 0, -1, Number.NaN].map(maxConsecutiveTopicsFor)).toEqual([3, 2, 2, 2, 2]);
    expect(advanceStudyRun({ consecutiveTopics: 1, consecutiveItems: 3 }, "topic")).toEqual({
      consecutiveTopics: 2,
      consecutiveItems: 0,
    });
    expect(advanceStudyRun({ consecutiveTopics: 1, consecutiveItems: 3 }, "item")).toEqual({
      consecutiveTopics: 0,
      consecutiveItems: 4,
    });
    expect(deckMixActive(true, [1])).toBe(false);
    expect(deckMixActive(true, [0])).toBe(true);
    expect(deckMixActive(true, [1, 0])).toBe(true);
    expect(deckMixActive(false, [1, 1])).toBe(false);
    expect(deckMixActive(true, [])).toBe(false);
  });
});

describe("study plans", () => {
  const block = (id: string, extra: Partial<StudyPlanBlock> = {}): StudyPlanBlock => ({
    id,
    target: { kind: "all", label: "Autopilot" },
    order: "queue",
    weight: 50,
    minuteCap: 0,
    cardCap: 0,
    ...extra,
  });
  const plan = (mode: "blocks" | "percent", blocks: StudyPlanBlock[]): StudyPlan => ({
    mode,
    blocks,
    pomodoro: DEFAULT_POMODORO,
  });

  it("serves blocks in order until capped, and ends when all are", () => {
    const p = plan("blocks", [block("a", { cardCap: 2 }), block("b", { minuteCap: 1 })]);
    const stats = new Map([
      ["a", { completed: 2, elapsedMs: 0 }],
      ["b", { completed: 0, elapsedMs: 30_000 }],
    ]);
    expect(pickStudyPlanBlock(p, new Map(), 0, null, null)?.id).toBe("a");
    expect(pickStudyPlanBlock(p, stats, 100_000, null, null)?.id).toBe("b");
    // The running time of the active block counts towards its minute cap.
    expect(pickStudyPlanBlock(p, stats, 100_000, "b", 70_000)).toBeNull();
    expect(pickStudyPlanBlock(p, new Map(), 0, null, null, new Set(["a", "b"]))).toBeNull();
  });

  it("mixes percent blocks by weight and completed counts", () => {
    const p = plan("percent", [
      block("a", { weight: 1 }),
      block("b", { weight: 3 }),
      block("z", { weight: 0 }),
    ]);
    expect(pickStudyPlanBlock(p, new Map(), 0, null, null)?.id).toBe("b");
    expect(
      pickStudyPlanBlock(p, new Map([["b", { completed: 2, elapsedMs: 0 }]]), 0, null, null)?.id,
    ).toBe("a");
    expect(
      pickStudyPlanBlock(plan("percent", [block("z", { weight: 0 })]), new Map(), 0, null, null)
        ?.id,
    ).toBe("z");
  });

  it("narrows the request to a block's target", () => {
    const mix = {
      weights: new Map(),
      served: new Map(),
      defaultDeckId: "d",
      newCap: { capFor: () => 0, served: new Map() },
    };
    expect(
      requestForBlock(
        { deckMix: mix, skipNewItems: true },
        block("a", { target: { kind: "deck", id: "d2", label: "D", deckIsDefault: false } }),
      ),
    ).toEqual({
      skipNewItems: true,
      topicOrder: "queue",
      deckId: "d2",
      deckIsDefault: false,
    });
    expect(
      requestForBlock({}, block("a", { target: { kind: "items", label: "Cards only" } }))
        .skipTopics,
    ).toBe(true);
    expect(
      requestForBlock(
        { skipItems: true },
        block("a", { target: { kind: "topic", id: "t", label: "T" }, order: "shuffle" }),
      ),
    ).toEqual({
      topicOrder: "shuffle",
      topicId: "t",
      skipItems: true,
    });
  });

  it("turns builder rows into blocks, dropping vanished targets and a lone-less Autopilot", () => {
    const decks = [
      { id: "d1", name: "", weight: 1, new_per_day: 0, is_default: 1, created: 0, modified: 0 },
    ];
    const row = (extra: Partial<PlanBuilderRow>): PlanBuilderRow => ({
      id: "r",
      targetKind: "all",
      deckId: "",
      source: null,
      topic: null,
      order: "shuffle",
      weight: 50,
      minuteCap: 2.7,
      cardCap: -3,
      ...extra,
    });
    const only = planFromBuilderRows([row({})], "percent", DEFAULT_POMODORO, decks);
    expect(only?.blocks).toEqual([
      block("r", { minuteCap: 2, target: { kind: "all", label: "Autopilot" } }),
    ]);
    const mixed = planFromBuilderRows(
      [
        row({}),
        row({ id: "d", targetKind: "deck", deckId: "d1" }),
        row({ id: "gone", targetKind: "deck", deckId: "x" }),
        row({ id: "s", targetKind: "source" }),
      ],
      "blocks",
      DEFAULT_POMODORO,
      decks,
    );
    expect(
      mixed?.blocks.map((b) => [b.id, b.target.label, b.target.deckIsDefault, b.order]),
    ).toEqual([["d", "Untitled deck", true, "queue"]]);
    expect(
      planFromBuilderRows([row({ targetKind: "topic" })], "blocks", DEFAULT_POMODORO, decks),
    ).toBeNull();
  });

  it.each([
    ['{"version":1,"plan":{"mode":"blocks","blocks":[],"pomodoro":{}}}', true],
    ['{"version":2,"plan":{"mode":"blocks","blocks":[],"pomodoro":{}}}', false],
    ['{"version":1,"plan":{"mode":"blocks","blocks":[]}}', false],
    ['{"version":1,"plan":{"mode":"mixed","blocks":[],"pomodoro":{}}}', false],
    ['{"version":1,"plan":{"mode":"percent","blocks":{},"pomodoro":{}}}', false],
    ["not json", false],
  ])("accepts the stored config %s: %s", (text, valid) => {
    expect(parseStudyPlanConfig(text) !== null).toBe(valid);
  });
});

describe("pomodoro focus timer", () => {
  it("counts foreground time only and makes every n-th break a long one", () => {
    const timer = new FocusTimer(
      { enabled: true, focusMin: 0, breakMin: 0, longBreakMin: 15, longBreakEvery: 0 },
      0,
    );
    expect(timer.remainingMs(30_000)).toBe(30_000);
    timer.pause(30_000);
    expect(timer.breakDue(500_000)).toBe(false);
    timer.resume(500_000);
    expect(timer.breakDue(530_000)).toBe(true);
    const breaks = [1, 2, 3, 4, 5].map(() => timer.startBreak(530_000));
    expect(breaks.map((b) => `${b.long ? "long" : "short"} ${b.minutes}`)).toEqual([
      "short 1",
      "short 1",
      "short 1",
      "long 15",
      "short 1",
    ]);
    timer.restart(600_000);
    expect(timer.remainingMs(600_000)).toBe(60_000);
  });

  it("writes a plan's daily limits as whole numbers", () => {
    expect(
      planLimitSettings({
        version: 1,
        plan: { mode: "blocks", blocks: [], pomodoro: DEFAULT_POMODORO },
        dailyItemLimit: 40.8,
        dailyNewItemLimit: -3,
        dailyTopicLimit: Number.NaN,
      }),
    ).toEqual([
      ["review_daily_limit", "40"],
      ["review_daily_new_item_limit", "0"],
      ["review_daily_topic_limit", "0"],
    ]);
  });
});
