// Start-up in the real window: a collection file that is not a database
// ends on the error screen, whose buttons copy the diagnostics report and
// restart the page.

import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp, waitFor } from "../lib/app.js";
import { clipboardText, collectionFile, ownDataHome, waitForFrame } from "../lib/frame.js";

describe("a collection that cannot be opened", () => {
  let app;
  let dataHome;
  before(async () => {
    dataHome = ownDataHome();
    mkdirSync(join(dataHome, "com.quorvale.app"), { recursive: true, mode: 0o700 });
    writeFileSync(collectionFile(dataHome), randomBytes(16384));
    app = await startApp({ env: { XDG_DATA_HOME: dataHome } });
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("shows the error screen and records the storage start-up failure", async () => {
    const b = app.browser;
    const heading = await waitFor(
      () => b.execute(() => document.querySelector(".fatal h1")?.textContent ?? ""),
      15000,
    );
    assert.equal(heading, "Couldn't open the collection");
    assert.equal(await b.execute(() => document.querySelector("nav.top-nav")), null);

    const logFile = join(dataHome, "com.quorvale.app", "diagnostics", "diagnostics-v2.log");
    const log = readFileSync(logFile, "utf8");
    const records = log.trim().split("\n").map((line) => JSON.parse(line));
    assert.equal(records.length, 1);
    assert.equal(records[0].affectedArea, "storage_startup");
    assert.equal(records[0].message, "Collection startup failure");
    assert.equal(records[0].os.platform, "linux");
  });

  it("copies the diagnostics report to the clipboard", async () => {
    const b = app.browser;
    await (await b.$("button=Copy diagnostics")).click();
    const status = await waitFor(() =>
      b.execute(() => {
        const text = document.querySelector(".fatal .small")?.textContent ?? "";
        return text === "Preparing diagnostics..." ? "" : text;
      }),
    );
    assert.equal(status, "Diagnostics copied.");
    const copied = clipboardText();
    assert.match(copied, /^Quorvale local diagnostics \(copied manually; never uploaded automatically\)\n/);
    assert.match(copied, /"affectedArea":"storage_startup"/);
  });

  it("restarts into the frame once the file is gone", async () => {
    rmSync(collectionFile(dataHome), { force: true });
    await (await app.browser.$("button=Restart Quorvale")).click();
    assert.ok(await waitForFrame(app.browser), "the frame came up after the restart");
  });
});
