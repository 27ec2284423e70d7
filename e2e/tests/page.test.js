// The page is served from the app origin out of the program itself, with its
// content types and Content-Security-Policy, and cannot see the bridge.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp, waitFor } from "../lib/app.js";

describe("the page", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  it("loads from quorvale://app and runs its module script", async () => {
    const b = app.browser;
    assert.equal(await b.getUrl(), "quorvale://app/index.html");
    const loaded = await waitFor(() =>
      b.execute(() => document.readyState === "complete" && document.getElementById("root")?.childElementCount > 0),
    );
    assert.ok(loaded, "the module script rendered into #root");
    assert.equal(await b.execute(() => window.location.origin), "quorvale://app");
    assert.equal(await b.execute(() => window.isSecureContext), true);
  });

  it("serves documents and modules with their types and the strict policy", async () => {
    const answers = await app.browser.executeAsync((done) => {
      const script = document.querySelector("script[type=module]")?.getAttribute("src") ?? "";
      const urls = ["/index.html", script, "/no/such/file.js"];
      Promise.all(
        urls.map((u) =>
          fetch(new URL(u, window.location.href)).then((r) => ({
            status: r.status,
            type: r.headers.get("content-type"),
            csp: r.headers.get("content-security-policy"),
          })),
        ),
      ).then(done, (e) => done(String(e)));
    });
    const [html, module, missing] = answers;
    assert.equal(html.status, 200);
    assert.match(html.type, /^text\/html/);
    assert.match(html.csp, /script-src 'self'(;|$)/);
    assert.match(html.csp, /default-src 'self'/);
    assert.equal(module.status, 200);
    assert.match(module.type, /^text\/javascript/);
    assert.equal(missing.status, 404);
  });

  it("refuses inline script under its policy", async () => {
    const ran = await app.browser.execute(() => {
      const s = document.createElement("script");
      s.textContent = "window.__qvInlineRan = true;";
      document.body.appendChild(s);
      return window.__qvInlineRan === true;
    });
    assert.equal(ran, false);
  });

  it("has no handle on the host's message handler", async () => {
    const seen = await app.browser.execute(() => typeof window.webkit);
    assert.equal(seen, "undefined");
  });
});
