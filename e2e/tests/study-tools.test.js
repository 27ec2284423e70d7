// The study tools in the real window on a collection written with the
// sqlite3 CLI: the Queue lists topics in queue order and the priority dialog
// moves one; Weak Areas drills a tag's cards without writing anything; Stats
// draws named SVG charts; the Algorithm settings clamp a typed maximum
// interval when it is committed.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";

describe("study tools", () => {
  let app;
  let dataHome;
  let db;
  const b = () => app.browser;

  before(async () => {
    dataHome = ownDataHome();
    db = collectionFile(dataHome);
    app = await startInFrame(dataHome);
    const now = Date.now();
    sqlite(
      db,
      `INSERT INTO topics(id, title, priority, due, state) VALUES
         ('t1', 'Glaciers', 0.5, ${now + 86400000}, 'active'),
         ('t2', 'Moraines', 0.9, ${now + 86400000}, 'active'),
         ('t3', 'Eskers', 0.2, ${now}, 'active');
       INSERT INTO topics(id, title, priority, due, state, parent_id, sort_order) VALUES
         ('sec', 'Section A', 0.1, ${now + 9 * 86400000}, 'done', NULL, 1),
         ('sub', 'Part of A', 0.1, ${now + 9 * 86400000}, 'done', 'sec', 1);
       INSERT INTO items(id, fields, parent_id, due) VALUES
         ('x1', '{"front":"In section?","back":"yes"}', 'sec', 1),
         ('x2', '{"front":"In sub-section?","back":"yes"}', 'sub', 2);
       INSERT INTO tags(id, name) VALUES ('g', 'geography');
       INSERT INTO items(id, fields, due, state, reps) VALUES
         ('a', '{"front":"Capital of France?","back":"Paris"}', ${now + 5 * 86400000}, 'review', 3),
         ('b', '{"front":"Capital of Peru?","back":"Lima"}', ${now + 6 * 86400000}, 'review', 3),
         ('c', '{"front":"Capital of Chad?","back":"N''Djamena"}', ${now + 7 * 86400000}, 'review', 3);
       INSERT INTO object_tags(tag_id, object_type, object_id) VALUES ('g','item','a'), ('g','item','b'), ('g','item','c');
       WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < 30)
       INSERT INTO review_log(id, item_id, rating, state, review, predicted_recall)
         SELECT 'r' || x, CASE x % 3 WHEN 0 THEN 'a' WHEN 1 THEN 'b' ELSE 'c' END, CASE WHEN x < 12 THEN 3 ELSE 1 END,
           'review', ${now} - x * 3600000, 0.9 FROM k;`,
    );
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  async function openTool(label) {
    await (await b().$(".nav-tools summary")).click();
    await (await (await b().$(".nav-tools-menu")).$(`button*=${label}`)).click();
  }

  it("lists topics in queue order and moves one to the top with the priority dialog", async () => {
    await openTool("Queue");
    const titles = () =>
      b().execute(() =>
        [...document.querySelectorAll(".queue-topic-row .queue-title button")].map((x) => x.textContent),
      );
    assert.deepEqual(
      await waitFor(async () => {
        const t = await titles();
        return t.length === 3 && t;
      }),
      ["Moraines", "Glaciers", "Eskers"],
    );
    assert.equal(await b().execute(() => document.querySelector(".queue-count")?.textContent), "3 topics");

    // Eskers' band button opens the quick menu; Advanced... the dialog.
    const rows = await b().$$(".queue-topic-row");
    await (await rows[2].$(".queue-band")).click();
    await (await b().$("button=Advanced...")).click();
    const position = await b().$("//label[starts-with(normalize-space(.), 'Position /')]/input");
    await position.waitForDisplayed({ timeout: 5000 });
    // Replace the shown rank (setValue would append to a number field's text).
    await position.click();
    await b().keys(["Control", "a"]);
    await b().keys(["Control"]);
    await b().keys(["1", "Enter"]);
    await waitFor(() =>
      b().execute(() => document.querySelector(".priority-preview")?.textContent?.includes("#1 of 3")),
    );
    await (await b().$("button=OK")).click();
    assert.deepEqual(
      await waitFor(async () => {
        const t = await titles();
        return t[0] === "Eskers" && t;
      }, 5000),
      ["Eskers", "Moraines", "Glaciers"],
    );
    assert.ok(Number(sqlite(db, "SELECT priority FROM topics WHERE id = 't3';")) > 0.9);
  });

  it("drills a weak tag's three cards, one Again, in four rounds without writing", async () => {
    await openTool("Weak Areas");
    await waitFor(() => b().execute(() => document.body.textContent.includes("Per-tag recall")));
    const dump = () => sqlite(db, ".dump items topics review_log");
    const before = dump();
    await (await b().$("button=Drill ▶")).click();
    await waitFor(() => b().execute(() => document.body.textContent.includes("0/3 cleared")));
    for (let round = 0; round < 4; round++) {
      await b().keys([" "]);
      await b().keys([round === 1 ? "1" : "Enter"]);
    }
    await waitFor(() => b().execute(() => document.body.textContent.includes("All 3 cleared 🎯")));
    assert.ok(await b().execute(() => document.body.textContent.includes("1 Again press total.")));
    assert.equal(dump(), before);
    await b().keys(["Escape"]);
    await waitFor(() => b().execute(() => document.querySelector(".mastery-area") !== null));
  });

  it("drills a section's cards from Contents' context menu", async () => {
    for (const el of await b().$$(".nav-tabs button.nav-tab"))
      if ((await el.getText()).trim() === "Contents") await el.click();
    const row = await b().$('[data-node-key="topic:sec"]');
    await row.waitForDisplayed({ timeout: 10000 });
    await row.click({ button: "right" });
    await (await b().$("button*=Drill this section")).click();
    await waitFor(() => b().execute(() => document.body.textContent.includes("Drilling: Section A")));
    await waitFor(() => b().execute(() => document.body.textContent.includes("0/2 cleared")));
    await b().keys(["Escape"]);
    await waitFor(() => b().execute(() => document.querySelector(".contents-area") !== null));
  });

  it("draws the statistics as named SVG images", async () => {
    await openTool("Stats");
    const charts = await waitFor(async () => {
      const list = await b().execute(() =>
        [...document.querySelectorAll("svg[role='img']")].map((s) => ({
          name: s.getAttribute("aria-label"),
          bars: s.querySelectorAll("rect").length,
        })),
      );
      return list.length >= 4 && list;
    });
    const daily = charts.find((c) => c.name.startsWith("Reviews per day"));
    assert.equal(daily?.bars, 30);
    assert.ok(charts.some((c) => c.name.startsWith("Cards due per day") && c.bars === 31));
  });

  it("stores 30 for a maximum interval of 10 once committed", async () => {
    await (await b().$('nav button[title="Settings"]')).click();
    const tile = await b().$(
      `//button[@class="settings-tile"][span[@class="settings-tile-label"]="Algorithm (FSRS-6)"]`,
    );
    await tile.waitForClickable({ timeout: 5000 });
    await tile.click();
    const field = await b().$("input[aria-label='Maximum interval']");
    await field.waitForDisplayed({ timeout: 5000 });
    await field.click();
    await b().keys(["Control", "a"]);
    await b().keys(["Control"]);
    await b().keys(["1", "0", "Enter"]);
    assert.equal(
      await waitFor(() => sqlite(db, "SELECT value FROM settings WHERE key = 'fsrs_max_interval';") === "30" && "30"),
      "30",
    );
  });
});
