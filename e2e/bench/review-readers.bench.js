// A topic's reader inside the review session, in the real window: from the
// topic being served (its element put on screen) to its reader's content
// painted, for a large article (the document's bridge ready), a long PDF
// opened at a page deep inside (that page drawn) and a long video resumed
// late (the frame at that time decoded). Each is printed as a median next to
// opening the same reader from Contents (the open-in-reader request to the
// same paint). Goal: median under 500 ms in the session.
// Prints figures only; it never fails.
//
// Scale with QV_BENCH_FULL=1 (scripts/bench.sh): a 5 MB article, 500 pages at
// page 300, a 2-hour video at 1:30:00; else 1 MB, 20 pages at page 12 and
// 2 minutes at 1:30. The PDF and the video are made once and cached.

import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { longVideo } from "../lib/media.js";
import { makeTestPdf } from "../lib/pdfFixture.js";
import { importSource } from "../lib/reader.js";

const full = process.env.QV_BENCH_FULL === "1";
const ARTICLE_MB = full ? 5 : 1;
const PAGES = full ? 500 : 20;
const PAGE = full ? 300 : 12;
const VIDEO_SECONDS = full ? 7200 : 120;
const AT_SECONDS = full ? 5400 : 90;
const RUNS = 5;
const DAY = 86_400_000;

const words = "Drumlins are smooth hills shaped by moving ice and lined up with its flow over long ages. ";

function largeArticle(megabytes) {
  const parts = ["<!DOCTYPE html>\n<html><head><title>Large</title></head><body>"];
  let size = 0;
  for (let i = 0; size < megabytes * 1e6; i++) {
    const block = `${i % 25 === 0 ? `<h2>Section ${i}</h2>` : ""}<p>${words.repeat(4)}</p>`;
    parts.push(block);
    size += block.length;
  }
  parts.push("</body></html>");
  return parts.join("\n");
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

let app;
let dataHome;
const roots = {};

before(async () => {
  dataHome = ownDataHome();
  app = await startInFrame(dataHome);
  const incoming = join(dataHome, "com.quorvale.app", "incoming");
  mkdirSync(incoming, { recursive: true });
  writeFileSync(join(incoming, "large.html"), largeArticle(ARTICLE_MB));
  for (const [kind, request] of [
    ["article", { type: "article", path: join(incoming, "large.html") }],
    ["pdf", { type: "pdf", path: makeTestPdf(PAGES, full ? 180 : 48) }],
    ["video", { type: "video", path: longVideo(VIDEO_SECONDS) }],
  ]) {
    const imported = await importSource(app.browser, request);
    if (!imported.id) throw new Error(`${kind}: ${imported.error}`);
    roots[kind] = { sourceId: imported.id };
  }
  for (const root of Object.values(roots)) {
    root.id = q(`SELECT id FROM topics WHERE source_id = '${root.sourceId}' AND is_root = 1;`);
  }
});
after(async () => {
  await app?.stop();
  rmSync(dataHome, { recursive: true, force: true });
});

const q = (sql) => sqlite(collectionFile(dataHome), `.timeout 5000\n${sql}`);

/** The saved reading place each run starts from (a reader moves it as it is read). */
function resetPlaces() {
  q(`UPDATE topics SET locator = json_remove(json_set(locator, '$.page', ${PAGE}), '$.pageYFrac', '$.scrollTop') WHERE id = '${roots.pdf.id}';
     UPDATE topics SET locator = json_remove(json_set(locator, '$.position', ${AT_SECONDS}), '$.endpoint') WHERE id = '${roots.video.id}';
     UPDATE topics SET locator = '{"kind":"article-root","scrollY":0}' WHERE id = '${roots.article.id}';`);
}

/**
 * Runs `trigger` in the page (start a session serving `trigger.served`, or ask
 * Contents for `trigger.sourceId`) and answers the milliseconds from its start
 * mark to the reader of `paint.kind` under `paint.scope` painting its content.
 */
async function timed(paint, trigger) {
  return app.browser.executeAsync(
    (p, trig, done) => {
      let start = null;
      let finished = false;
      const finish = () => {
        if (finished || start === null) return;
        finished = true;
        requestAnimationFrame(() => done(performance.now() - start));
      };
      const painted = () => {
        const root = document.querySelector(p.scope);
        if (!root) return false;
        if (p.kind === "pdf") return root.querySelector(".pdf-overlay")?.dataset.page === String(p.target);
        if (p.kind === "video") {
          const v = root.querySelector(".time-video");
          return !!v && v.readyState >= 2 && !v.seeking && Math.abs(v.currentTime - p.target) < 1.5;
        }
        return false;
      };
      const onMessage = (e) => {
        if (p.kind === "article" && e.data?.__article === 1 && e.data.type === "ready") {
          window.removeEventListener("message", onMessage);
          finish();
        }
      };
      window.addEventListener("message", onMessage);
      const poll = () => {
        if (finished) return;
        if (start === null && trig.served) {
          const served = document.querySelector(`.review-topic[data-topic-id='${trig.served}']`);
          if (served) start = performance.now();
        }
        if (p.kind !== "article" && painted()) finish();
        else requestAnimationFrame(poll);
      };
      if (trig.served) {
        // From the topic's element appearing: watch every mutation, not only frames.
        const watch = new MutationObserver(() => {
          if (start === null && document.querySelector(`.review-topic[data-topic-id='${trig.served}']`)) {
            start = performance.now();
            watch.disconnect();
          }
        });
        watch.observe(document.body, { childList: true, subtree: true });
        [...document.querySelectorAll("button")].find((b) => b.textContent === "Start studying")?.click();
      } else {
        start = performance.now();
        window.dispatchEvent(
          new CustomEvent("quorvale:open-in-reader", { detail: { sourceId: trig.sourceId, topicId: null } }),
        );
      }
      poll();
      setTimeout(() => {
        if (!finished) {
          finished = true;
          done(-1);
        }
        // Within the driver's 30 s script limit, so a reader that never
        // paints is printed as such instead of ending the benchmark.
      }, 25000);
    },
    paint,
    trigger,
  );
}

async function endSession() {
  const done = await app.browser.$("button=← Done reviewing");
  if (await done.isExisting()) await done.click();
}

/** Study's landing page with only `root` due, ready to start. */
async function studyWithOnlyDue(root) {
  await endSession();
  const now = Date.now();
  q(`UPDATE topics SET due = ${now + 365 * DAY}; UPDATE topics SET due = ${now - 60_000} WHERE id = '${root.id}';`);
  const b = app.browser;
  await (await b.$("button[aria-label='Settings']")).click();
  await waitFor(() => b.execute(() => document.querySelector(".settings-area") !== null));
  await (await b.$(".nav-tabs button.nav-tab")).click();
  await waitFor(async () => (await b.$("button=Start studying")).isExisting(), 10000);
}

it("serves a topic and paints its reader in the session, beside Contents", async () => {
  const cases = [
    ["article", `${ARTICLE_MB} MB article`, null],
    ["pdf", `${PAGES}-page PDF at page ${PAGE}`, PAGE],
    ["video", `${VIDEO_SECONDS / 60}-minute video at ${AT_SECONDS} s`, AT_SECONDS],
  ];
  for (const [kind, label, target] of cases) {
    const root = roots[kind];
    const session = [];
    const contents = [];
    for (let run = 0; run < RUNS; run++) {
      resetPlaces();
      await studyWithOnlyDue(root);
      session.push(await timed({ kind, scope: ".review-reader", target }, { served: root.id }));
      await endSession();
      resetPlaces();
      await sleep(200);
      contents.push(await timed({ kind, scope: ".contents-full-reader", target }, { sourceId: root.sourceId }));
    }
    const fmt = (xs) => (xs.some((x) => x < 0) ? "not painted within 25 s" : `${median(xs).toFixed(0)} ms`);
    console.log(
      `review reader, ${label}: served to painted in the session, median ${fmt(session)} ` +
        `(from Contents ${fmt(contents)}; ratio ${(median(session) / median(contents)).toFixed(2)}; goal < 500 ms) ` +
        `runs ${session.map((x) => x.toFixed(0)).join(", ")} | ${contents.map((x) => x.toFixed(0)).join(", ")}`,
    );
  }
});
