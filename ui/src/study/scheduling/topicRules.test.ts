import { local, withTimeZone } from "../testing/timeZone";
import {
  aFactorFromRandom,
  configureAlgorithmA,
  DEFAULT_A_FACTOR_BASE,
  DEFAULT_A_FACTOR_SPREAD,
  nextTopicInterval,
} from "./algorithmA";
import {
  clampPriority,
  percentileToRank,
  priorityBand,
  priorityForRank,
  priorityFromPercent,
  priorityPercentLabel,
  rankToPercentile,
  spreadChildPriorities,
} from "./priority";
import { planQueuePositionMove, previewQueuePositionMove, type QueueTopic } from "./queuePosition";
import { ONE_DAY_MS } from "./studyDay";

const NOW = Date.UTC(2026, 4, 12, 10);

describe("Algorithm A", () => {
  afterEach(() =>
    configureAlgorithmA({
      initialAFactor: DEFAULT_A_FACTOR_BASE,
      aFactorSpread: DEFAULT_A_FACTOR_SPREAD,
    }),
  );

  // interval, a_factor, explicit days -> interval, a_factor
  const cases: [number | null, number | null, number | undefined, number, number][] = [
    [0, 1.2, undefined, 1, 1.2],
    [0, 3.6, undefined, 4, 3.6],
    [1, 1.2, undefined, 1.2, 1.2],
    [1.44, 1.2, undefined, 1.728, 1.2],
    [null, null, undefined, 4, 3.5],
    [0, 0.3, undefined, 1, 0.3],
    [2, 1.5, 7, 7, 3.5],
    [0, 2.2, 7, 7, 2.2],
    [100, 2, 7, 7, 1.1],
    [0.5, 2, 7, 7, 9],
    [3, 2, 0, 6, 2],
  ];

  it.each(cases)(
    "interval %j, A %j, chosen %j -> %j days, A %j",
    (interval, a, days, next, aNext) => {
      withTimeZone("UTC", () => {
        const result = nextTopicInterval({ interval, a_factor: a }, NOW, days);
        expect(result.interval).toBeCloseTo(next, 10);
        expect(result.a_factor).toBeCloseTo(aNext, 10);
        expect(result.due).toBe(NOW + Math.round(result.interval * ONE_DAY_MS));
      });
    },
  );

  it("keeps the wall-clock time of a whole-day interval across a daylight-saving change", () => {
    withTimeZone("Europe/Berlin", () => {
      const now = local(2026, 10, 24, 4, 30);
      expect(nextTopicInterval({ interval: 0, a_factor: 1.2 }, now).due).toBe(
        local(2026, 10, 25, 4, 30),
      );
    });
  });

  it("draws new A-Factors around the configured base within the bounds", () => {
    configureAlgorithmA({ initialAFactor: 2, aFactorSpread: 0.4 });
    expect([0, 0.5, 1, Number.NaN].map(aFactorFromRandom)).toEqual([1.8, 2, 2.2, 2]);
    configureAlgorithmA({ initialAFactor: 20 });
    expect(aFactorFromRandom(1)).toBe(9);
    configureAlgorithmA({ initialAFactor: 1.1, aFactorSpread: 10 });
    expect(aFactorFromRandom(0)).toBe(1.1);
    expect(aFactorFromRandom(1)).toBe(3.1);
  });
});

describe("priority bands and conversions", () => {
  it.each([
    [1, "critical"],
    [0.85, "critical"],
    [0.8499, "high"],
    [0.65, "high"],
    [0.5, "normal"],
    [0.35, "normal"],
    [0.15, "low"],
    [0.1499, "someday"],
    [0, "someday"],
    [-1, "someday"],
    [7, "critical"],
    [Number.NaN, "normal"],
  ])("priority %d is in band %s", (p, key) => {
    expect(priorityBand(p).key).toBe(key);
  });

  it("converts between percent, rank and priority", () => {
    expect(clampPriority(Number.NaN)).toBe(0.5);
    expect(priorityPercentLabel(0.456)).toBe("46");
    expect(priorityFromPercent(Number.NaN)).toBe(0.5);
    expect(priorityFromPercent(140)).toBe(1);
    expect(rankToPercentile(1, 1)).toBe(100);
    expect(rankToPercentile(3, 5)).toBe(50);
    expect(rankToPercentile(9, 5)).toBe(0);
    expect(percentileToRank(100, 5)).toBe(1);
    expect(percentileToRank(Number.NaN, 5)).toBe(3);
    expect(percentileToRank(0, 5)).toBe(5);
  });

  it("finds the priority for a rank inside and past the buckets", () => {
    const buckets = [
      { hi: 1, lo: 0.8, count: 3 },
      { hi: 0.8, lo: 0.4, count: 1 },
    ];
    expect(priorityForRank(1, 4, [])).toBe(0.5);
    expect(priorityForRank(2, 4, buckets)).toBeCloseTo(0.9, 10);
    expect(priorityForRank(4, 4, buckets)).toBeCloseTo(0.6, 10);
    expect(priorityForRank(9, 4, buckets)).toBeCloseTo(0.6, 10);
  });

  it("spreads child priorities evenly around the base", () => {
    expect(spreadChildPriorities(1, 0.7)).toEqual([0.7]);
    expect(spreadChildPriorities(0)).toEqual([0.5]);
    const three = spreadChildPriorities(3);
    expect(three.map((p) => Math.round(p * 1000) / 1000)).toEqual([0.54, 0.5, 0.46]);
    expect(spreadChildPriorities(2, 0.99)).toEqual([1, 0.95]);
  });
});

describe("exact queue placement", () => {
  const t = (id: string, priority: number, due = 0): QueueTopic => ({ id, priority, due });

  it("takes the midpoint between distinct neighbours: one statement", () => {
    const topics = [t("a", 0.6), t("b", 0.5), t("m", 0.2)];
    const plan = planQueuePositionMove(topics, "m", 2, { a_factor: 2 }, 99);
    expect(plan.priority).toBeCloseTo(0.55, 10);
    expect(plan.statements).toEqual([
      {
        sql: "UPDATE topics SET priority = $1, a_factor = $2, modified = $3 WHERE id = $4",
        params: [plan.priority, 2, 99, "m"],
      },
    ]);
    expect([plan.beforeId, plan.afterId]).toEqual(["a", "b"]);
  });

  it("re-spaces a tie block inside the band", () => {
    const topics = [t("w", 0.6), t("x", 0.5), t("y", 0.5, 1), t("z", 0.4), t("m", 0.1)];
    const plan = planQueuePositionMove(topics, "m", 3, { a_factor: 1.5, due: 7 }, 5);
    expect(plan.assignments.map((a) => [a.id, Number(a.priority.toFixed(6))])).toEqual([
      ["x", 0.5005],
      ["m", 0.5],
      ["y", 0.4995],
    ]);
    expect(plan.statements).toHaveLength(3);
    expect(plan.statements[2]).toEqual({
      sql: "UPDATE topics SET priority = $1, a_factor = $2, due = $3, modified = $4 WHERE id = $5",
      params: [0.5, 1.5, 7, 5, "m"],
    });
    expect([plan.position, plan.beforeId, plan.afterId]).toEqual([3, "x", "y"]);
  });

  it("uses the tie path above a topic of priority 1 and clamps the position", () => {
    const plan = previewQueuePositionMove([t("top", 1), t("m", 0.3)], "m", -4);
    expect(plan.position).toBe(1);
    expect(plan.priority).toBe(1);
    expect(plan.assignments).toEqual([
      { id: "m", priority: 1 },
      { id: "top", priority: 0.9995 },
    ]);
  });

  it("keeps a lone topic's priority and places it below a bottom neighbour by halving", () => {
    expect(previewQueuePositionMove([t("m", 3)], "m", 5).priority).toBe(1);
    expect(previewQueuePositionMove([t("a", 0.4), t("m", 0.9)], "m", 2).priority).toBe(0.2);
  });

  it.each([
    ["not in the queue", [t("a", 0.5)], "q", 1, "The topic is not in the active priority queue."],
    [
      "a tie squeezed between neighbours one rounding step away",
      [t("a", 0.5 + 1.2e-16), t("x", 0.5), t("y", 0.5, 1), t("z", 0.5 - 6e-17), t("m", 0.1)],
      "m",
      3,
      "This priority block is too tightly packed for an exact queue-position move.",
    ],
    [
      "more ties than distinct values fit between the neighbours",
      [
        t("a", 0.5 + 1e-15),
        ...Array.from({ length: 30 }, (_, i) => t(`x${i}`, 0.5, i)),
        t("z", 0.5 - 1e-15),
        t("m", 0.1),
      ],
      "m",
      5,
      "This priority block has too many ties for an exact queue-position move.",
    ],
  ])("refuses a move: %s", (_label, topics, id, position, message) => {
    expect(() => planQueuePositionMove(topics, id, position, {}, 0)).toThrow(message);
  });
});
