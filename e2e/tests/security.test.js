// Only the app's own top-level document reaches the host, and the page never
// leaves the app origin.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { callHost, enterSandboxedFrame, sleep, startApp } from "../lib/app.js";

describe("security", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  // A sandboxed frame (an untrusted document) and a same-origin frame: the
  // bridge takes calls only from the top-level document's own window. The
  // frame's call would create a marker table in a test database that the
  // top-level document loaded.
  const db = "sqlite:collection-dev.db";
  const markerExists = async (name) => {
    const rows = await callHost(app.browser, "sql_select", {
      db,
      query: "SELECT name FROM sqlite_master WHERE name = $1",
      values: [name],
    });
    assert.ok(Array.isArray(rows.ok), JSON.stringify(rows));
    return rows.ok.length > 0;
  };
  before(async () => {
    assert.deepEqual(await callHost(app.browser, "sql_load", { db }), { ok: db });
  });
  const frames = [
    { name: "a sandboxed frame", sandbox: "allow-scripts" },
    { name: "a same-origin frame", sandbox: null },
  ];
  for (const [index, frame] of frames.entries()) {
    it(`${frame.name} gets no answer and runs no command`, async () => {
      const b = app.browser;
      const id = 4200 + index;
      const frameId = `frame-${index}`;
      await b.execute(
        (id, frameId, sandbox) => {
          window.__qvFrameAnswers = [];
          window.addEventListener("message", (e) => {
            if (e.data?.__qv === "reply" && e.data.id === id) window.__qvFrameAnswers.push(e.data);
          });
          const el = document.createElement("iframe");
          el.id = frameId;
          if (sandbox) el.setAttribute("sandbox", sandbox);
          el.srcdoc = "<p id=inside>framed document</p>";
          document.body.appendChild(el);
        },
        id,
        frameId,
        frame.sandbox,
      );
      await sleep(300);
      await b.switchFrame(await b.$(`#${frameId}`));
      const marker = `frame_marker_${index}`;
      const inFrame = await b.executeAsync((id, db, marker, done) => {
        const seen = { text: document.getElementById("inside")?.textContent ?? null };
        const args = { db, query: `CREATE TABLE ${marker} (x)`, values: [] };
        const call = { __qv: "call", id, cmd: "sql_execute", args };
        window.parent.postMessage(call, "*");
        window.top.postMessage(call, "*");
        window.postMessage(call, "*");
        try {
          window.webkit.messageHandlers.quorvale.postMessage(JSON.stringify({ cmd: "sql_execute", args }));
          seen.handler = "reached";
        } catch (e) {
          seen.handler = `refused: ${e}`;
        }
        setTimeout(() => done(seen), 1000);
      }, id, db, marker);
      await b.switchFrame(null);
      assert.equal(inFrame.text, "framed document", "the frame's script ran");
      assert.match(inFrame.handler, /^refused/);
      assert.deepEqual(await b.execute(() => window.__qvFrameAnswers), []);
      assert.equal(await markerExists(marker), false, "the frame's command never ran");
    });
  }

  it("a sandboxed frame cannot read app files through asset addresses", async () => {
    const b = app.browser;
    const file = join(app.appDataDir, "media", "private.txt");
    mkdirSync(join(app.appDataDir, "media"), { recursive: true });
    writeFileSync(file, "private words");
    await enterSandboxedFrame(b, "reader");
    const read = await b.executeAsync((file, done) => {
      fetch(`asset://localhost/${encodeURIComponent(file)}`)
        .then((r) => r.text())
        .then(
          (text) => done(`read: ${text}`),
          (e) => done(`refused: ${e}`),
        );
    }, file);
    await b.switchFrame(null);
    assert.match(read, /^refused/);
  });

  it("runs the same command for the top-level document", async () => {
    const answer = await callHost(app.browser, "sql_execute", { db, query: "CREATE TABLE page_marker (x)", values: [] });
    assert.ok(answer.ok, JSON.stringify(answer));
    assert.equal(await markerExists("page_marker"), true);
  });

  it("refuses navigation away from the app origin and new windows", async () => {
    const b = app.browser;
    const attempts = [
      () => {
        window.location.href = "https://example.com/";
      },
      () => {
        const a = document.createElement("a");
        a.href = "https://example.com/clicked";
        document.body.appendChild(a);
        a.click();
      },
      () => {
        window.location.href = "file:///etc/hostname";
      },
      () => {
        window.open("https://example.com/popup", "_blank");
      },
    ];
    for (const attempt of attempts) {
      await b.execute(attempt);
      await sleep(400);
      assert.equal(await b.getUrl(), "quorvale://app/index.html");
      assert.equal((await b.getWindowHandles()).length, 1);
    }
  });
});
