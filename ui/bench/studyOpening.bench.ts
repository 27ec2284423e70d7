// The Study page's opening on the large collection, step by step in the
// order the page runs them: the counts, the forecast and review activity,
// the decks, the automatic balancing (with unburying) and the weak tags.
// Timed once right after the collection opens with the launch backup running
// beside it (a first start), then again once the backup is done (a return to
// Study). Each step's slowest query is named. Then the weak tags alone on a
// restart (a new connection, nothing held in memory), once without the stored
// per-tag totals (a whole-log count) and once with them and a grade since.
// Prints figures; asserts nothing.
// Full scale unless QV_BENCH_FULL=0 (then 10,000 topics and cards).

import { it } from "vitest";
import { autoBackupAtLaunch } from "../src/backups/backupHealth";
import type { Transport } from "../src/platform";
import { closeCollection, dbExecute, openCollection } from "../src/storage/connection";
import { landingAutoBalance } from "../src/study/balance/balanceTools";
import { listDecks } from "../src/study/decks/decks";
import { loadLandingBackground, loadLandingCounts } from "../src/study/landing/landingData";
import { defaultStore } from "../src/study/scheduling/sessionCounters";
import {
  forgetKeptTagRecall,
  loadNudgeWeakTags,
  storeKeptTagRecall,
} from "../src/study/stats/keptTagRecall";
import { STORED_TAG_RECALL_KEY } from "../src/study/stats/storedTagRecall";
import { onLargeCollection, scaleName } from "./largeCollection";
import { timedTransport } from "./timing";

interface Slowest {
  ms: number;
  query: string;
}

/** Records the slowest statement on the page's connection since the last `take`. */
function slowestQuery() {
  let slowest: Slowest = { ms: 0, query: "" };
  const wrap = (inner: Transport): Transport =>
    timedTransport(inner, (cmd, args, ms) => {
      if ((cmd === "sql_select" || cmd === "sql_execute") && ms > slowest.ms)
        slowest = {
          ms,
          query: String(args?.query ?? cmd)
            .replace(/\s+/g, " ")
            .slice(0, 90),
        };
    });
  const take = (): Slowest => {
    const was = slowest;
    slowest = { ms: 0, query: "" };
    return was;
  };
  return { wrap, take };
}

const STEPS: Array<[string, () => Promise<unknown>]> = [
  ["counts", () => loadLandingCounts(defaultStore())],
  ["forecast and activity", () => loadLandingBackground()],
  ["decks", () => listDecks()],
  [
    "balancing",
    () =>
      landingAutoBalance(
        defaultStore(),
        () => false,
        Date.now,
        async () => {},
      ),
  ],
  ["weak tags", () => loadNudgeWeakTags()],
];

it("the Study page's opening steps on a large collection", async () => {
  const { wrap, take } = slowestQuery();
  await onLargeCollection(
    { topics: 10_000, cards: 10_000, reviews: 100_000 },
    async ({ scale }) => {
      const lines = [`[bench] opening Study on ${scaleName(scale)}, step by step:`];
      const round = async (label: string) => {
        const parts: string[] = [];
        let shown = 0;
        const start = performance.now();
        for (const [name, step] of STEPS) {
          const t0 = performance.now();
          await step();
          const ms = performance.now() - t0;
          const slow = take();
          parts.push(
            `    ${name} ${ms.toFixed(0)} ms (slowest: ${slow.ms.toFixed(0)} ms ${slow.query})`,
          );
          if (name === "forecast and activity") shown = performance.now() - start;
        }
        lines.push(
          `  ${label}: counts and forecast shown after ${shown.toFixed(0)} ms (goal < 500 ms), every step ${(performance.now() - start).toFixed(0)} ms`,
          ...parts,
        );
      };
      take();
      const backup = autoBackupAtLaunch();
      await round("a first start, beside the launch backup");
      await backup;
      take();
      await round("again, with no backup running");
      const restarted = async (label: string, meanwhile: () => Promise<void>) => {
        await storeKeptTagRecall();
        await meanwhile();
        forgetKeptTagRecall();
        await closeCollection();
        await openCollection();
        take();
        const t0 = performance.now();
        await loadNudgeWeakTags();
        const ms = performance.now() - t0;
        const slow = take();
        lines.push(
          `  ${label}: weak tags ${ms.toFixed(0)} ms (slowest: ${slow.ms.toFixed(0)} ms ${slow.query})`,
        );
      };
      await restarted("a restart without stored totals (today's whole-log count)", () =>
        dbExecute("DELETE FROM schema_meta WHERE key = $1", [STORED_TAG_RECALL_KEY]),
      );
      await restarted("a restart with the totals stored and one grade since", () =>
        dbExecute(
          "INSERT INTO review_log(id, item_id, rating, state, review) SELECT 'bench-restart-grade', id, 3, 'review', $1 FROM items LIMIT 1",
          [Date.now()],
        ),
      );
      console.log(lines.join("\n"));
    },
    wrap,
  );
});
