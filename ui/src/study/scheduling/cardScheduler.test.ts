import { default_w, fsrs, type Grade, Rating } from "ts-fsrs";
import {
  type CardSchedule,
  clampReviewDuration,
  configureFsrsScheduler,
  currentFsrsScheduler,
  type GradableCard,
  gradeCard,
  toSchedulerCard,
} from "./cardScheduler";

const DAY = 86_400_000;
const T0 = Date.UTC(2026, 0, 10, 9, 0);

const newCard: GradableCard = {
  id: "c1",
  due: T0,
  state: "new",
  stability: 0,
  difficulty: 0,
  elapsed_days: 0,
  scheduled_days: 0,
  reps: 0,
  lapses: 0,
  learning_steps: 0,
  last_review: null,
};

const reviewCard: GradableCard = {
  id: "c2",
  due: T0 + 5 * DAY,
  state: "review",
  stability: 12.5,
  difficulty: 5.2,
  elapsed_days: 3,
  scheduled_days: 12,
  reps: 6,
  lapses: 1,
  learning_steps: 0,
  last_review: T0 - 7 * DAY,
};

afterEach(() => configureFsrsScheduler({ enable_fuzz: true }));

describe("grading with FSRS", () => {
  const settings = [
    { enable_fuzz: false, enable_short_term: true },
    { enable_fuzz: true, enable_short_term: true },
    { enable_fuzz: true, enable_short_term: false, request_retention: 0.8 },
    { enable_fuzz: false, maximum_interval: 30, w: default_w.slice(0, 19) },
  ];
  const situations: [string, GradableCard, number][] = [
    ["a new card", newCard, T0],
    ["a review card graded late", reviewCard, T0 + 9 * DAY + 3_600_000],
    ["a review card graded early", reviewCard, T0 + DAY],
  ];

  // Every rating, card and setting: the stored result equals the library run directly.
  for (const params of settings) {
    for (const [label, row, now] of situations) {
      it(`matches ts-fsrs for ${label} under ${JSON.stringify(params)}`, () => {
        configureFsrsScheduler(params);
        const direct = fsrs({ ...params, request_retention: params.request_retention ?? 0.9 });
        for (const rating of [Rating.Again, Rating.Hard, Rating.Good, Rating.Easy] as Grade[]) {
          const result = gradeCard(row, rating as 1 | 2 | 3 | 4, now, 4200);
          const expected = direct.next(toSchedulerCard(row), new Date(now), rating);
          expect(result.schedule.due).toBe(expected.card.due.getTime());
          expect(result.schedule.stability).toBe(expected.card.stability);
          expect(result.schedule.difficulty).toBe(expected.card.difficulty);
          expect(result.schedule.scheduled_days).toBe(expected.card.scheduled_days);
          expect(result.schedule.reps).toBe(expected.card.reps);
          expect(result.schedule.lapses).toBe(expected.card.lapses);
          expect(result.schedule.learning_steps).toBe(expected.card.learning_steps);
          expect(result.schedule.last_review).toBe(now);
          expect(result.log).toMatchObject({
            item_id: row.id,
            rating,
            state: row.state,
            due: expected.log.due.getTime(),
            stability: expected.log.stability,
            difficulty: expected.log.difficulty,
            scheduled_days: expected.log.scheduled_days,
            review: now,
            duration: 4200,
            last_elapsed_days: row.elapsed_days,
          });
        }
      });
    }
  }

  it("records the state names, elapsed days and predicted recall of a grade", () => {
    configureFsrsScheduler({ enable_fuzz: false });
    const fresh = gradeCard(newCard, 3, T0);
    expect(fresh.schedule.state).toBe("learning");
    expect(fresh.log).toMatchObject({ state: "new", predicted_recall: null, elapsed_days: 0 });

    const now = T0 + 9 * DAY;
    const due = gradeCard(reviewCard, 1, now);
    expect(due.schedule.state).toBe("relearning");
    expect(due.schedule.elapsed_days).toBe(16);
    expect(due.log.elapsed_days).toBe(16);
    const recall = currentFsrsScheduler().retrievability(
      toSchedulerCard(reviewCard),
      new Date(now),
    );
    expect(due.log.predicted_recall).toBe(recall);
    expect(due.log.predicted_recall).toBeGreaterThan(0);
    expect(due.log.predicted_recall).toBeLessThan(1);

    configureFsrsScheduler({ enable_short_term: false, enable_fuzz: false });
    expect(gradeCard(newCard, 3, T0).schedule.state).toBe("review");
  });

  it("falls back to the library defaults for unusable weights, retention and interval", () => {
    const reference = fsrs({ enable_fuzz: false }).next(
      toSchedulerCard(reviewCard),
      new Date(T0 + 20 * DAY),
      Rating.Good,
    );
    for (const w of [default_w.slice(0, 20), "nope", [1, 2, Number.NaN]]) {
      configureFsrsScheduler({ enable_fuzz: false, w, request_retention: 0, maximum_interval: 0 });
      const result = gradeCard(reviewCard, 3, T0 + 20 * DAY);
      expect(result.schedule.due).toBe(reference.card.due.getTime());
    }
    configureFsrsScheduler({ enable_fuzz: false, w: default_w.slice(0, 17) });
    expect(currentFsrsScheduler().parameters.w).toHaveLength(21);
  });

  it("gives identical cards identical dues without fuzz and spreads them with fuzz", () => {
    const cards = Array.from({ length: 40 }, (_, i): CardSchedule & { id: string } => ({
      ...reviewCard,
      id: `c${i}`,
      stability: 40 + i * 0.001,
    }));
    const now = T0 + 40 * DAY;
    configureFsrsScheduler({ enable_fuzz: false });
    const plain = new Set(
      cards.map((c) => Math.round(gradeCard(c, 3, now).schedule.scheduled_days)),
    );
    configureFsrsScheduler({ enable_fuzz: true });
    const fuzzed = new Set(cards.map((c) => gradeCard(c, 3, now).schedule.scheduled_days));
    expect(plain.size).toBe(1);
    expect(fuzzed.size).toBeGreaterThan(1);
  });

  it.each([
    [undefined, null],
    [Number.NaN, null],
    [0, null],
    [0.4, null],
    [1, 1],
    [1_200_000, 1_200_000],
    [1_200_001, null],
    [1500.6, 1501],
  ])("keeps a duration of %j ms as %j", (ms, kept) => {
    expect(clampReviewDuration(ms)).toBe(kept);
  });
});

describe("seen cards without a usable memory state", () => {
  // Rows an import or an old version left behind: the scheduler refuses these
  // as they are, so they are graded as if no memory state existed yet.
  it.each([
    { title: "difficulty below 1", difficulty: 0.5, stability: 10 },
    { title: "stability below the minimum", difficulty: 5, stability: 0.0005 },
    { title: "stability not a number", difficulty: 5, stability: Number.NaN },
    { title: "both zero", difficulty: 0, stability: 0 },
  ])("$title", ({ difficulty, stability }) => {
    configureFsrsScheduler({ enable_fuzz: false });
    const row: GradableCard = { ...reviewCard, difficulty, stability };
    const now = T0 + 9 * DAY;
    // The library alone fails on these, or answers no number.
    let direct: number;
    try {
      direct = fsrs({ enable_fuzz: false }).next(
        { ...toSchedulerCard(reviewCard), difficulty, stability },
        new Date(now),
        Rating.Good,
      ).card.stability;
    } catch {
      direct = Number.NaN;
    }
    if (difficulty !== 0) expect(Number.isFinite(direct)).toBe(false);
    const card = toSchedulerCard(row);
    expect([card.difficulty, card.stability, card.state, card.reps, card.lapses]).toEqual([
      0,
      0,
      toSchedulerCard(reviewCard).state,
      reviewCard.reps,
      reviewCard.lapses,
    ]);
    const { schedule, log } = gradeCard(row, 3, now);
    const expected = fsrs({ enable_fuzz: false }).next(card, new Date(now), Rating.Good).card;
    expect(schedule.stability).toBe(expected.stability);
    expect(schedule.difficulty).toBe(expected.difficulty);
    expect(schedule.due).toBe(expected.due.getTime());
    expect(schedule.stability).toBeGreaterThan(0);
    expect(log.state).toBe("review");
  });

  it("leaves a new card's zero memory state alone", () => {
    expect(toSchedulerCard({ ...newCard, difficulty: 0, stability: 0 })).toMatchObject({
      difficulty: 0,
      stability: 0,
    });
  });
});
