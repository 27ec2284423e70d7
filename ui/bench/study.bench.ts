// The study queue on large collections of 10,000, 100,000 and 1,000,000 cards
// (topics a tenth of the cards, one review-log row per card): the time to
// choose the next element and to compose a session's first 50, and the query
// plans of the due queries on the largest file. Prints figures; asserts nothing.
// The scales can be narrowed with QV_STUDY_BENCH_CARDS ("10000,100000").

import { rmSync } from "node:fs";
import { it } from "vitest";
import { setTransport } from "../src/platform";
import { startHarness } from "../src/platform/stdioTransport";
import { closeCollection, dbSelect, openCollection } from "../src/storage/connection";
import {
  dueCardsByDueStatement,
  dueCardsInStateStatement,
  dueCardsOnePerSubjectAnyStateStatement,
  dueTopicsByPriorityStatement,
  dueTopicsInDocumentOrderStatement,
  dueTopicsOnePerSubjectStatement,
  type SqlStatement,
  upcomingTopicsStatement,
} from "../src/study/scheduling/dueQueries";
import { nextLearningCard, nextQueueElement } from "../src/study/scheduling/queueComposer";
import { emptyStudyRun } from "../src/study/scheduling/queueSelection";
import type { QueueElement, QueueRequest, StudyRun } from "../src/study/scheduling/queueTypes";
import { advanceStudyRun } from "../src/study/session/sessionRules";
import {
  type CollectionScale,
  copyIntoDataHome,
  ensureLargeCollection,
  scaleName,
} from "./largeCollection";

function cardScales(): number[] {
  const wanted = (process.env.QV_STUDY_BENCH_CARDS ?? "")
    .split(",")
    .map((p) => Number(p.trim()))
    .filter((n) => Number.isInteger(n) && n > 0);
  return wanted.length > 0 ? wanted : [10_000, 100_000, 1_000_000];
}

const scaleFor = (cards: number): CollectionScale => ({
  topics: Math.max(1, Math.round(cards / 10)),
  cards,
  reviews: cards,
});

async function median(runs: number, body: () => Promise<unknown>): Promise<number> {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    await body();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)] as number;
}

function sessionRequest(run: StudyRun, recent: string[], served: QueueElement[]): QueueRequest {
  return {
    interleave: {
      recentSubjectIds: recent,
      run,
      maxConsecutiveTopics: 2,
      maxConsecutiveItems: 5,
    },
    exclude: {
      topicIds: served.filter((e) => e.kind === "topic").map((e) => e.id),
      itemIds: served.filter((e) => e.kind === "item").map((e) => e.id),
    },
  };
}

/** The first 50 elements a session would serve, none of them finished (so each is excluded). */
async function composeFifty(now: number): Promise<number> {
  const served: QueueElement[] = [];
  let run = emptyStudyRun();
  let recent: string[] = [];
  for (let i = 0; i < 50; i++) {
    const request = sessionRequest(run, recent, served);
    const element =
      (await nextLearningCard(request, now)) ?? (await nextQueueElement(request, now));
    if (!element) break;
    served.push(element);
    run = advanceStudyRun(run, element.kind);
    const subject = element.subjectId ?? element.sourceId;
    if (subject) recent = [subject, ...recent].slice(0, 3);
  }
  return served.length;
}

async function explain(name: string, statement: SqlStatement): Promise<string> {
  const rows = await dbSelect<{ detail: string }>(
    `EXPLAIN QUERY PLAN ${statement.sql}`,
    statement.params,
  );
  return [`  ${name}:`, ...rows.map((r) => `    ${r.detail}`)].join("\n");
}

async function queryPlans(now: number): Promise<string> {
  const [source] = await dbSelect<{ id: string }>("SELECT id FROM sources LIMIT 1");
  const scoped = { sourceId: source?.id ?? "" };
  const plans = [
    await explain("dueTopicsByPriority", dueTopicsByPriorityStatement(now, 8)),
    await explain("upcomingTopics", upcomingTopicsStatement(now, 8)),
    await explain(
      "dueTopicsInDocumentOrder (one source)",
      dueTopicsInDocumentOrderStatement(now, 8, scoped),
    ),
    await explain("dueTopicsOnePerSubject", dueTopicsOnePerSubjectStatement(now, 8)),
    await explain("dueCardsByDue", dueCardsByDueStatement(now, 8)),
    await explain(
      "cards of one state (dueReviewCards, dueLearningCards, dueSeenCards)",
      dueCardsInStateStatement(now, "review", 8),
    ),
    await explain("dueCardsOnePerSubjectAnyState", dueCardsOnePerSubjectAnyStateStatement(now, 8)),
  ];
  return ["[bench] query plans of the due queries", ...plans].join("\n");
}

it("study queue on large collections", async () => {
  const figures: Array<{ cards: number; next: number; fifty: number }> = [];
  const scales = cardScales();
  for (const cards of scales) {
    const scale = scaleFor(cards);
    const file = await ensureLargeCollection(scale);
    const { dataHome } = copyIntoDataHome(file);
    const harness = startHarness({ dataHome });
    setTransport(harness.transport);
    try {
      await openCollection();
      const now = Date.now();
      const request = sessionRequest(emptyStudyRun(), [], []);
      await nextQueueElement(request, now);
      const next = await median(15, () => nextQueueElement(request, now));
      let composed = 0;
      const fifty = await median(5, async () => {
        composed = await composeFifty(now);
      });
      figures.push({ cards, next, fifty });
      console.log(
        `[bench] study queue on ${scaleName(scale)}: next element ${next.toFixed(1)} ms; first ${composed} of a session ${fifty.toFixed(0)} ms (median)`,
      );
      if (cards === Math.max(...scales)) console.log(await queryPlans(now));
    } finally {
      await closeCollection();
      setTransport(null);
      await harness.stop();
      rmSync(dataHome, { recursive: true, force: true });
    }
  }
  const smallest = figures[0];
  const largest = figures[figures.length - 1];
  if (smallest && largest && largest !== smallest) {
    console.log(
      `[bench] ${largest.cards} vs ${smallest.cards} cards: next element x${(largest.next / smallest.next).toFixed(2)}, first 50 x${(largest.fifty / smallest.fifty).toFixed(2)} (goal: within x3)`,
    );
  }
});
