// The first-run guide in the real window: the welcome's tour starts it, the
// Study page shows it with the simpler page it asks for, real actions tick
// its steps off, and hiding it ends it for good.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";

const text = (b, selector) => b.execute((sel) => document.querySelector(sel)?.textContent ?? null, selector);
const doneTitles = (b) =>
  b.execute(() => Array.from(document.querySelectorAll(".gs-step.done .gs-title"), (n) => n.textContent));

describe("the onboarding guide", () => {
  let app;
  let dataHome;
  let db;
  before(async () => {
    dataHome = ownDataHome();
    app = await startInFrame(dataHome, { welcome: true });
    db = (sql) => sqlite(collectionFile(dataHome), sql);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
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
    const nextRep = await b.$("button=Next rep");
    await nextRep.waitForExist({ timeout: 10000 });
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

  it("is hidden for good by its button", async () => {
    const b = app.browser;
    await (await b.$("button=Hide guide")).click();
    assert.equal(await waitFor(async () => (await text(b, ".getting-started")) === null), true);
    assert.equal(db("SELECT value FROM settings WHERE key = 'onboarding_guide'"), "done");
  });
});
