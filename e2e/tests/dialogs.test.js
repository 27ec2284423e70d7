// The file dialogs run while the page waits for their answer: the chosen
// path, or null when cancelled; a chosen file becomes readable through its
// asset address.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { callHost, startApp } from "../lib/app.js";
import { answerDialog } from "../lib/desktop.js";

describe("file dialogs", () => {
  let app;
  let folder;
  before(async () => {
    app = await startApp();
    folder = mkdtempSync(join(tmpdir(), "qv-e2e-dialog-"));
  });
  after(async () => {
    await app?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  it("answers the chosen file and hands it over", async () => {
    const file = join(folder, "chosen.txt");
    writeFileSync(file, "picked");
    const [answer] = await Promise.all([
      callHost(app.browser, "dialog_open", { options: { title: "Pick one" } }, 20000),
      answerDialog("Pick one", [{ key: "ctrl+l" }, { type: file }, { key: "Return" }]),
    ]);
    assert.deepEqual(answer, { ok: file });
    const body = await app.browser.executeAsync((file, done) => {
      fetch(`asset://localhost/${encodeURIComponent(file)}`).then(
        (r) => r.text().then(done),
        (e) => done(String(e)),
      );
    }, file);
    assert.equal(body, "picked");
  });

  it("answers null when cancelled and a list when several may be chosen", async () => {
    const [cancelled] = await Promise.all([
      callHost(app.browser, "dialog_save", { options: { title: "Save it", defaultPath: join(folder, "x.zip") } }, 20000),
      answerDialog("Save it", [{ key: "Escape" }]),
    ]);
    assert.deepEqual(cancelled, { ok: null });
    const file = join(folder, "one.md");
    writeFileSync(file, "#");
    const [list] = await Promise.all([
      callHost(app.browser, "dialog_open", { options: { title: "Pick many", multiple: true } }, 20000),
      answerDialog("Pick many", [{ key: "ctrl+l" }, { type: file }, { key: "Return" }]),
    ]);
    assert.deepEqual(list, { ok: [file] });
  });

  // Linux file names are bytes; one that is not UTF-8 is answered with
  // replacement characters, and the program stays up.
  it("answers a chosen file whose name is not UTF-8", async () => {
    const odd = mkdtempSync(join(tmpdir(), "qv-e2e-dialog-odd-"));
    try {
      writeFileSync(Buffer.concat([Buffer.from(`${odd}/bad`), Buffer.from([0xff]), Buffer.from(".txt")]), "x");
      const [answer] = await Promise.all([
        callHost(app.browser, "dialog_open", { options: { title: "Pick odd", defaultPath: odd } }, 20000),
        answerDialog("Pick odd", [{ key: "Down" }, { key: "Return" }]),
      ]);
      assert.deepEqual(answer, { ok: `${odd}/bad\ufffd.txt` });
      assert.deepEqual(await callHost(app.browser, "window_is_maximized"), { ok: false });
    } finally {
      rmSync(odd, { recursive: true, force: true });
    }
  });

  it("refuses ill-typed options before showing anything", async () => {
    const answer = await callHost(app.browser, "dialog_open", { options: { multiple: "yes" } });
    assert.match(answer.err, /^invalid args `options` for command `dialog_open`: /);
  });
});
