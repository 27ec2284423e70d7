// The Stats and Weak Areas views in the real window on the large benchmark
// collection (100,000 topics, 100,000 cards, 1,000,000 review-log rows with
// QV_BENCH_FULL=1, else a tenth): from the Tools menu click to the first
// chart drawn and to the last chart drawn, and to Weak Areas' tag list.
// Prints figures; asserts nothing about them.

import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { startOnBenchCollection } from "../lib/benchData.js";

const scale = process.env.QV_BENCH_FULL === "1" ? [100_000, 100_000, 1_000_000] : [10_000, 10_000, 100_000];
const fixed = (ms) => (ms === null || ms === undefined ? "—" : `${ms.toFixed(0)} ms`);

describe("statistics in the window, timed", () => {
  let app;
  let dataHome;
  let collection;
  const b = () => app.browser;

  before(async () => {
    ({ app, dataHome, collection } = await startOnBenchCollection(scale));
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  /** Opens a Tools entry from inside the page and times until each selector shows. */
  const timeTool = (label, selectors) =>
    b().executeAsync(
      (name, wanted, done) => {
        document.querySelector(".nav-tools summary")?.click();
        const entry = [...document.querySelectorAll(".nav-tools-menu button")].find((x) =>
          x.textContent.includes(name),
        );
        const t0 = performance.now();
        entry?.click();
        const seen = {};
        const check = () => {
          for (const [key, selector] of Object.entries(wanted)) {
            if (seen[key] === undefined && document.querySelector(selector)) {
              seen[key] = performance.now() - t0;
            }
          }
          if (Object.keys(seen).length === Object.keys(wanted).length || performance.now() - t0 > 60_000)
            requestAnimationFrame(() => done(seen));
          else setTimeout(check, 2);
        };
        check();
      },
      label,
      selectors,
    );

  it("opens Stats and Weak Areas on the large collection", async () => {
    const stats = await timeTool("Stats", {
      first: "svg.stats-chart",
      last: "svg[aria-label^='Non-suspended cards'], .stats-area section:nth-of-type(7) p",
    });
    const weak = await timeTool("Weak Areas", { tags: ".mastery-row" });
    const again = await timeTool("Stats", { first: "svg.stats-chart" });
    const name = collection.split("/").pop();
    for (const line of [
      `statistics in the window on ${name}:`,
      `  Stats: first chart drawn ${fixed(stats.first)}, memory-strength chart ${fixed(stats.last)} after the click`,
      `  Stats again: first chart ${fixed(again.first)}`,
      `  Weak Areas: first row ${fixed(weak.tags)}`,
    ])
      console.log(`[bench] ${line}`);
  });
});
