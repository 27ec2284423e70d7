// The first-run welcome in the real window: the guided tour writes the
// starter article with its extracts and cards and opens Study; "Use your own
// material" opens Add; skipping writes nothing but the welcome flag. Once
// completed, or once the collection holds a source, it is not offered again.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, describe, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";

const overlayShown = (browser) =>
  browser.execute(() => document.querySelector(".welcome-overlay") !== null);

/** A fresh program on its own data folder, showing the welcome. */
async function freshWithWelcome() {
  const dataHome = ownDataHome();
  const app = await startInFrame(dataHome, { welcome: true });
  assert.ok(await waitFor(() => overlayShown(app.browser), 10000), "the welcome is shown");
  const db = (sql) => sqlite(collectionFile(dataHome), sql);
  return { app, dataHome, db };
}

const settingValue = (db, key) => db(`SELECT value FROM settings WHERE key = '${key}'`);

/** One fresh program per case, stopped and removed afterwards. */
function welcomeCase(suite, title, body) {
  describe(suite, () => {
    const run = {};
    after(async () => {
      await run.app?.stop();
      if (run.dataHome) rmSync(run.dataHome, { recursive: true, force: true });
    });
    it(title, async () => {
      Object.assign(run, await freshWithWelcome());
      await body(run);
    });
  });
}

welcomeCase("welcome: the guided tour", "writes the starter content, starts the guide and opens Study", async (run) => {
  const { app, db } = run;
  const heading = await app.browser.$(".welcome-overlay h1");
  assert.equal(await heading.getText(), "Turn what you read into long-term memory.");
  await (await app.browser.$("button*=Take the 5-minute guided tour")).click();
  assert.ok(await waitFor(async () => !(await overlayShown(app.browser)), 10000), "the welcome closed");

  assert.equal(db("SELECT type || ' ' || title FROM sources"), "article Learn Quorvale in 5 minutes");
  assert.equal(db("SELECT count(*) FROM topics"), "4");
  assert.equal(db("SELECT count(*) FROM items"), "5");
  // The article file's marks name the three extract topics.
  const path = db("SELECT path FROM sources");
  const html = await app.browser.executeAsync((path, done) => {
    window.__quorvaleAutomation.media.readArticleFile(path).then(done, (e) => done(String(e)));
  }, path);
  const eids = [...html.matchAll(/data-eid="([^"]+)"/g)].map((m) => m[1]).sort();
  assert.deepEqual(eids, db("SELECT id FROM topics WHERE is_root = 0 ORDER BY id").split("\n"));

  assert.equal(settingValue(db, "onboarding_guide"), "1");
  assert.equal(settingValue(db, "onboarding_welcome_done"), "1");
  const active = await app.browser.execute(() => document.querySelector("button.nav-tab.active")?.textContent);
  assert.match(active ?? "", /Study/);
});

welcomeCase("welcome: own material", "starts the guide and opens Add without writing a source", async (run) => {
  const { app, db } = run;
  await (await app.browser.$("button*=Use your own material")).click();
  assert.ok(await waitFor(() => app.browser.execute(() => !!document.querySelector(".add-area")), 10000));
  assert.equal(await overlayShown(app.browser), false);
  assert.equal(db("SELECT count(*) FROM sources"), "0");
  assert.equal(settingValue(db, "onboarding_guide"), "1");
  assert.equal(settingValue(db, "onboarding_welcome_done"), "1");
});

welcomeCase("welcome: skipped", "writes only the welcome flag and is not offered on the next start", async (run) => {
  const { db } = run;
  const settingsBefore = db("SELECT key || '=' || value FROM settings ORDER BY key");
  await (await run.app.browser.$("button=Skip setup and start empty")).click();
  assert.ok(await waitFor(async () => !(await overlayShown(run.app.browser)), 5000));
  const settingsAfter = db("SELECT key || '=' || value FROM settings ORDER BY key");
  const added = settingsAfter.split("\n").filter((line) => !settingsBefore.split("\n").includes(line));
  assert.deepEqual(added, ["onboarding_welcome_done=1"]);
  assert.equal(db("SELECT (SELECT count(*) FROM sources) + (SELECT count(*) FROM topics) + (SELECT count(*) FROM items)"), "0");

  await run.app.stop();
  const again = await startInFrame(run.dataHome, { welcome: true });
  run.app = again;
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await overlayShown(again.browser), false, "no welcome after it was completed");
});
