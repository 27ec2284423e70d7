// The first-run guide in the real window: the welcome's tour starts it, the
// Study page shows it with the simpler page it asks for, real actions tick
// its steps off, and hiding it ends it for good.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { selectInTextSurface } from "../lib/textSurface.js";
import { startWebServer } from "../lib/webServer.js";


const text = (b, selector) => b.execute((sel) => document.querySelector(sel)?.textContent ?? null, selector);
const doneTitles = (b) =>
  b.execute(() => Array.from(document.querySelectorAll(".gs-step.done .gs-title"), (n) => n.textContent));

describe("the onboarding guide", () => {
  let app;
  let dataHome;
  let db;
  let site;
  let server;
  before(async () => {
    site = mkdtempSync(join(tmpdir(), "qv-e2e-tour-"));
    writeFileSync(
      join(site, "moraines.html"),
      `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Moraines</title></head><body><article><h1>Moraines</h1>${"<p>Moraines are ridges of rock and soil that a glacier pushes ahead of it and leaves behind when the ice retreats.</p>".repeat(6)}</article></body></html>`,
    );
    server = await startWebServer(site);
    dataHome = ownDataHome();
    app = await startInFrame(dataHome, { welcome: true });
    db = (sql) => sqlite(collectionFile(dataHome), sql);
  });
  after(async () => {
    await app?.stop();
    await server?.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(site, { recursive: true, force: true });
  });

  it("starts from the welcome and shows on Study without the plan builder or load balance", async () => {
    const b = app.browser;
    await (await b.$("button*=Take the 5-minute guided tour")).click();
    assert.equal(await waitFor(() => text(b, ".getting-started h3"), 10000), "Getting started");
    assert.match(await waitFor(() => text(b, ".getting-started .gs-head")), /0\/5/);
    assert.match(await waitFor(() => text(b, ".study-landing .subhead")), /^Everything you add comes back here/);
    assert.equal(await b.execute(() => document.querySelector(".study-balance, .study-plans") !== null), false);
    assert.deepEqual(
      await b.execute(() => Array.from(document.querySelectorAll(".gs-step.next .gs-title"), (n) => n.textContent)),
      ["Start your first study session"],
    );
  });

  it("ticks off starting a session and reading a topic as they happen", async () => {
    const b = app.browser;
    await (await b.$("button.study-start")).click();
    // The guide's simple bar: "Next", when it comes back, Skip and Done.
    const nextRep = await b.$(".review-topic-bar button.primary");
    await nextRep.waitForExist({ timeout: 10000 });
    assert.match(await nextRep.getText(), /^Next/);
    assert.equal(await text(b, ".review-kind"), "Reading");
    assert.equal(await b.execute(() => document.querySelector("input[aria-label='A-Factor']") !== null), false);
    await nextRep.click();
    assert.ok(
      await waitFor(() => JSON.parse(db("SELECT value FROM settings WHERE key = 'onboarding_steps'") || "{}").topic),
      "the topic step is stored",
    );
    await (await b.$("button*=Done reviewing")).click();
    assert.deepEqual(await waitFor(async () => ((await doneTitles(b)).length === 2 ? doneTitles(b) : null), 10000), [
      "Start your first study session",
      "Read one small chunk",
    ]);
  });

  it("is finished in one sitting: a card, an extract and a real source", async () => {
    const b = app.browser;
    await (await b.$("button.study-start")).click();
    // The starter topics are article extracts: each shows in its extract pane,
    // its text rendered, where the reader's keys cut the selection.
    const SURFACE = ".review-topic .article-extract-text";
    let graded = false;
    let extracted = false;
    for (let round = 0; round < 12 && !(graded && extracted); round++) {
      const kind = await waitFor(
        () => b.execute(() => (document.querySelector(".review-card") ? "card" : document.querySelector(".review-topic") ? "topic" : null)),
        10000,
      );
      if (kind === "card") {
        assert.equal(await text(b, ".review-kind"), "Flashcard");
        assert.equal(await b.execute(() => [...document.querySelectorAll(".review-card button")].some((x) => /^(Bury|Edit)/.test(x.textContent))), false);
        await b.keys([" "]);
        await (await b.$(".review-grade-3")).waitForExist({ timeout: 5000 });
        await (await b.$(".review-grade-3")).click();
        graded = true;
      } else {
        const note = await b.execute((s) => document.querySelector(s)?.textContent ?? "", SURFACE);
        if (!extracted && note.includes("Grade honestly")) {
          assert.equal(await selectInTextSurface(b, SURFACE, "Grade honestly"), "Grade honestly");
          await sleep(100);
          await b.keys("e");
          assert.match(await waitFor(() => text(b, ".review-flash")), /^Highlight kept ✓ — it's now its own piece/);
          extracted = true;
        }
        await (await b.$(".review-topic-bar button.primary")).click();
      }
      await sleep(300);
    }
    assert.deepEqual([graded, extracted], [true, true]);
    await (await b.$("button*=Done reviewing")).click();

    // The fifth step: a real source, added by its address.
    await (await b.$("button.nav-tab*=Add")).click();
    const tile = await b.$("button.add-tile*=Article / Web page");
    if ((await tile.getAttribute("aria-expanded")) !== "true") await tile.click();
    await (await b.$("input[placeholder='https://…']")).setValue(server.url("moraines.html"));
    await (await b.$("button=Fetch & import ▶")).click();
    assert.ok(
      await waitFor(async () => (await text(b, ".getting-started h3")) === "You are ready", 20000),
      `the guide reads: ${await text(b, ".getting-started")}`,
    );
    assert.match(await text(b, ".getting-started .gs-head"), /5\/5/);
  });

  it("is hidden for good by its button", async () => {
    const b = app.browser;
    // The finished tour offers "Finish & hide this guide".
    await (await b.$("button=Finish & hide this guide")).click();
    assert.equal(await waitFor(async () => (await text(b, ".getting-started")) === null), true);
    assert.equal(db("SELECT value FROM settings WHERE key = 'onboarding_guide'"), "done");
  });
});
