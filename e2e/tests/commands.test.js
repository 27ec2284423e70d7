// Commands called from the page travel through the bridge and answer with
// their JSON result or exactly their one-line failure text.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { callHost, startApp } from "../lib/app.js";

describe("commands from the page", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  it("answers results and failures", async () => {
    const b = app.browser;
    const cases = [
      { cmd: "app_version", args: {}, expect: { ok: (v) => /^\d+\.\d+\.\d+$/.test(v) } },
      { cmd: "path_app_data_dir", args: {}, expect: { ok: (v) => v === app.appDataDir } },
      { cmd: "nope", args: {}, expect: { err: (e) => e === "Command nope not found" } },
      {
        cmd: "window_set_fullscreen",
        args: {},
        expect: { err: (e) => e.startsWith("invalid args `fullscreen` for command `window_set_fullscreen`: ") },
      },
      {
        cmd: "window_start_resize_dragging",
        args: { edge: "up" },
        expect: { err: (e) => e.startsWith("invalid args `edge` for command `window_start_resize_dragging`: ") },
      },
      { cmd: "window_is_maximized", args: {}, expect: { ok: (v) => v === false } },
    ];
    for (const c of cases) {
      const answer = await callHost(b, c.cmd, c.args);
      const [kind, check] = Object.entries(c.expect)[0];
      assert.ok(kind in answer, `${c.cmd}: expected ${kind}, got ${JSON.stringify(answer)}`);
      assert.ok(check(answer[kind]), `${c.cmd}: unexpected ${JSON.stringify(answer)}`);
    }
  });

  it("runs the SQL facility on the app's own data folder", async () => {
    const b = app.browser;
    assert.deepEqual(await callHost(b, "sql_load", { db: "sqlite:collection.db" }), { ok: "sqlite:collection.db" });
    assert.ok(existsSync(join(app.appDataDir, "collection.db")));
    await callHost(b, "sql_execute", { db: "sqlite:collection.db", query: "CREATE TABLE t (v TEXT)", values: [] });
    const inserted = await callHost(b, "sql_execute", {
      db: "sqlite:collection.db",
      query: "INSERT INTO t (v) VALUES ($1)",
      values: ["héllo \u2028 \"quoted\""],
    });
    assert.equal(inserted.ok.rowsAffected, 1);
    const rows = await callHost(b, "sql_select", { db: "sqlite:collection.db", query: "SELECT v FROM t", values: [] });
    assert.deepEqual(rows, { ok: [{ v: "héllo \u2028 \"quoted\"" }] });
    // Stored text need not be valid UTF-8 (an import, a foreign file): its bad
    // bytes arrive as replacement characters instead of an unanswerable reply.
    const bytes = await callHost(b, "sql_select", {
      db: "sqlite:collection.db",
      query: "SELECT CAST(x'41ff42' AS TEXT) AS v",
      values: [],
    });
    assert.deepEqual(bytes, { ok: [{ v: "A\ufffdB" }] });
    const refused = await callHost(b, "sql_load", { db: "sqlite:../elsewhere.db" });
    assert.ok(typeof refused.err === "string" && refused.err.length > 0);
  });

  it("answers many calls in flight, each to its own caller", async () => {
    const answers = await app.browser.executeAsync((done) => {
      const pending = new Map();
      window.addEventListener("message", (e) => {
        const d = e.data;
        if (e.source !== window || d?.__qv !== "reply" || !pending.has(d.id)) return;
        pending.get(d.id)(d);
        pending.delete(d.id);
      });
      const calls = [];
      for (let i = 0; i < 40; i++) {
        const id = 5000 + i;
        const cmd = i % 2 ? "app_version" : `missing_${i}`;
        calls.push(new Promise((res) => pending.set(id, (d) => res({ i, d }))));
        window.postMessage({ __qv: "call", id, cmd, args: {} }, window.location.origin);
      }
      Promise.all(calls).then(done);
    });
    assert.equal(answers.length, 40);
    for (const { i, d } of answers) {
      if (i % 2) assert.equal(typeof d.ok, "string");
      else assert.equal(d.err, `Command missing_${i} not found`);
    }
  });

  it("takes arguments written as JSON text, as the page's transport sends them", async () => {
    const answers = await app.browser.executeAsync((done) => {
      const ask = (id, cmd, argsJson) =>
        new Promise((res) => {
          window.addEventListener("message", function on(e) {
            if (e.source !== window || e.data?.__qv !== "reply" || e.data.id !== id) return;
            window.removeEventListener("message", on);
            res(e.data.ok === undefined ? { err: e.data.err } : { ok: JSON.parse(e.data.ok) });
          });
          window.postMessage({ __qv: "call", id, cmd, argsJson }, window.location.origin);
        });
      Promise.all([
        ask(6001, "sql_load", JSON.stringify({ db: "sqlite:collection.db" })),
        ask(6002, "sql_execute", JSON.stringify({ db: "sqlite:collection.db", query: 5 })),
        ask(6003, "app_version", "{not json"),
      ]).then(done);
    });
    assert.deepEqual(answers, [
      { ok: "sqlite:collection.db" },
      { err: "invalid args `query` for command `sql_execute`: invalid type: integer `5`, expected a string" },
      { err: "bad call: no command name" },
    ]);
  });

  it("loads local files through asset addresses inside its scope only", async () => {
    const media = join(app.appDataDir, "media");
    mkdirSync(media, { recursive: true });
    const file = join(media, "note one.txt");
    writeFileSync(file, "0123456789");
    const results = await app.browser.executeAsync(
      (file, media, done) => {
        const url = (p) => `asset://localhost/${encodeURIComponent(p)}`;
        const get = (p, headers = {}) =>
          fetch(url(p), { headers }).then(async (r) => ({
            status: r.status,
            type: r.headers.get("content-type"),
            body: r.status < 300 ? await r.text() : "",
          }));
        Promise.all([
          get(file),
          get(file, { Range: "bytes=2-4" }),
          get("/etc/hostname"),
          get(`${media}/../../../../../../../../etc/hostname`),
        ]).then(done, (e) => done(String(e)));
      },
      file,
      media,
    );
    const [whole, part, outside, escaping] = results;
    assert.deepEqual(whole, { status: 200, type: "text/plain; charset=utf-8", body: "0123456789" });
    assert.equal(part.status, 206);
    assert.equal(part.body, "234");
    assert.equal(outside.status, 403);
    assert.equal(escaping.status, 403);
  });
});
