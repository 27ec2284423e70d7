// Benchmarks in the real window, run by scripts/bench.sh (never by the test
// lane's file list): opening Study on the large benchmark collection (goal:
// counts shown within 500 ms), at a first start (behind the launch backup),
// at a later start and on coming back to Study; and the card of 50 formulas through the
// page's own renderer against KaTeX alone on the same formulas (goal: at most
// 1.5x). Prints figures; asserts nothing about them.
//
// The collection is ui/bench/largeCollection.ts's full scale (100,000 topics,
// 100,000 cards, 1,000,000 reviews) with QV_BENCH_FULL=1 (scripts/bench.sh),
// else a tenth of it.

import { copyFileSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { displayed, fiftyFormulaCard } from "../../ui/bench/fiftyFormulaCard.mjs";
import { waitFor } from "../lib/app.js";
import { collectionOfScale } from "../lib/benchData.js";
import { collectionFile, ownDataHome, startInFrame } from "../lib/frame.js";

const here = dirname(fileURLToPath(import.meta.url));
const scale = process.env.QV_BENCH_FULL === "1" ? [100_000, 100_000, 1_000_000] : [10_000, 10_000, 100_000];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fixed = (ms) => ms.toFixed(1);

describe("study in the window, timed", () => {
  let app;
  let dataHome;
  const b = () => app.browser;

  let collection;
  before(async () => {
    collection = collectionOfScale(scale);
    dataHome = ownDataHome();
    mkdirSync(dirname(collectionFile(dataHome)), { recursive: true, mode: 0o700 });
    copyFileSync(collection, collectionFile(dataHome));
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  /** Study's start: times since the page began to load until the frame, Study, its counts and forecast show. */
  const startTimes = () =>
    b().executeAsync((done) => {
      const seen = {};
      const at = (key, selector) => {
        seen[key] ??= document.querySelector(selector) ? performance.now() : undefined;
      };
      const check = () => {
        at("frame", "nav.top-nav");
        at("counts", ".study-tile-value");
        at("forecast", ".study-forecast, .study-forecast-empty");
        if ((seen.counts !== undefined && seen.forecast !== undefined) || performance.now() > 120_000)
          done(seen);
        else setTimeout(check, 2);
      };
      check();
    });
  const startLine = (t) =>
    `frame ${fixed(t.frame)} ms, counts ${fixed(t.counts)} ms, forecast ${fixed(t.forecast)} ms after the page began to load`;

  it("opens Study on the large collection", async () => {
    // The first start takes the launch backup (there is none yet) before Study's queries run.
    const first = await startTimes();
    const samples = [];
    for (let i = 0; i < 6; i++) {
      await (await b().$("button[aria-label='Settings']")).click();
      await waitFor(() => b().execute(() => document.querySelector(".settings-area") !== null));
      // From the click on the Study tab until its opening steps (the balance
      // check, then the counts, announced with the due total) are painted.
      samples.push(
        await b().executeAsync((done) => {
          const t0 = performance.now();
          window.addEventListener(
            "quorvale:due-total",
            () => requestAnimationFrame(() => done(performance.now() - t0)),
            { once: true },
          );
          document.querySelector(".nav-tabs button.nav-tab")?.click();
        }),
      );
    }
    const total = await b().execute(() => document.querySelector(".study-tile-value")?.textContent);
    // A later start: the backup is recent, so Study's own opening is all there is.
    await app.stop();
    app = await startInFrame(dataHome);
    const later = await startTimes();
    const name = collection.split("/").pop();
    for (const line of [
      `opening Study on ${name} (${total} due) in the window (goal < 500 ms):`,
      `  first start, behind the launch backup: ${startLine(first)}`,
      `  later start: ${startLine(later)}`,
      `  coming back to Study: counts shown first ${fixed(samples[0])} ms, median ${fixed(median(samples.slice(1)))} ms`,
    ])
      console.log(`[bench] ${line}`);
  });

  it("renders a card of 50 formulas against KaTeX alone", async () => {
    // The renderer is the page's own chunk, loaded as the page loads it.
    const chunk = readdirSync(join(here, "../../ui/dist/assets")).find((n) =>
      /^markdownMath-.*\.js$/.test(n),
    );
    const rounds = Number(process.env.QV_MARKDOWN_BENCH_ROUNDS ?? 40);
    // Every run renders formulas not seen before: the renderer keeps recent
    // formulas, which would otherwise stand in for KaTeX.
    const cards = Array.from({ length: 2 * (rounds + 1) * 5 }, (_, i) => fiftyFormulaCard(i + 1));
    const shown = cards[0].formulas.map((_, i) => displayed(i));
    const result = await b().executeAsync(
      (chunkName, list, display, n, done) => {
        import(new URL(`assets/${chunkName}`, location.href).href).then(
          async (m) => {
            await m.initMediaBase();
            let next = 0;
            // The window's clock ticks in whole milliseconds: each sample is five runs.
            const time = (run) => {
              const xs = [];
              for (let i = 0; i <= n; i++) {
                const batch = list.slice(next, next + 5);
                next += 5;
                const t0 = performance.now();
                for (const c of batch) run(c);
                // The first sample warms the engine up and is not counted.
                if (i > 0) xs.push((performance.now() - t0) / 5);
              }
              return xs.sort((a, c) => a - c)[Math.floor(xs.length / 2)];
            };
            const katexAlone = time((c) =>
              c.formulas.forEach((f, i) => m.renderMathElement(f, display[i] ? "$$" : "$")),
            );
            const whole = time((c) => m.renderMarkdownMath(c.card));
            done({ whole, katexAlone });
          },
          (e) => done({ error: String(e) }),
        );
      },
      chunk,
      cards,
      shown,
      rounds,
    );
    if (result.error) {
      console.log(`[bench] 50 formulas in the window: the renderer did not load (${result.error})`);
      return;
    }
    console.log(
      `[bench] 50 formulas in the window: renderMarkdownMath ${fixed(result.whole)} ms, KaTeX alone (each formula through renderMathElement) ${fixed(result.katexAlone)} ms, ratio ${(result.whole / result.katexAlone).toFixed(2)}x (goal <= 1.5x)`,
    );
  });
});
