// Articles into the collection from the real window: a page fetched by its
// address in the Add area, an address answering 404 refused, the duplicate
// prompt on a second fetch, web
// content pasted from the system clipboard, and a linked page queued by a
// reader's event. Pages come from a local web server.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { startWebServer } from "../lib/webServer.js";

const paragraph = (n) =>
  `<p>Glaciers move slowly downhill under their own weight, carving valleys and carrying rock for many kilometres; part ${n} tells how moraines are left behind when the ice retreats.</p>`;
const page = (title) =>
  `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${title}</title></head><body><article><h1>${title}</h1>${[1, 2, 3, 4, 5, 6].map(paragraph).join("")}</article></body></html>`;

// A 1 × 1 PNG.
const PIXEL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

describe("Add area articles", () => {
  let app;
  let dataHome;
  let site;
  let server;
  const b = () => app.browser;
  const db = (sql) => sqlite(collectionFile(dataHome), sql);
  const toastText = () =>
    b().execute(() => document.querySelector(".app-undo-toast, .app-saved-flash")?.textContent ?? "");
  const onStudy = () =>
    b().execute(() => /Study/.test(document.querySelector("button.nav-tab.active")?.textContent ?? ""));

  async function openArticleComposer() {
    await (await b().$("button.nav-tab*=Add")).click();
    const tile = await b().$("button.add-tile*=Article / Web page");
    // The tile toggles its composer: it may still be open from before.
    if ((await tile.getAttribute("aria-expanded")) !== "true") await tile.click();
    assert.ok(await waitFor(() => b().execute(() => !!document.querySelector(".add-composer"))));
  }

  async function fetchAddress(url) {
    const input = await b().$("input[placeholder='https://…']");
    await input.setValue(url);
    await (await b().$("button=Fetch & import ▶")).click();
  }

  before(async () => {
    site = mkdtempSync(join(tmpdir(), "qv-e2e-site-"));
    writeFileSync(join(site, "glaciers.html"), page("How glaciers shape land"));
    writeFileSync(join(site, "linked.html"), page("Linked reading"));
    server = await startWebServer(site);
    dataHome = ownDataHome();
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop();
    await server?.stop();
    rmSync(site, { recursive: true, force: true });
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("fetches a page by its address, then Study takes over", async () => {
    await openArticleComposer();
    await fetchAddress(server.url("glaciers.html"));
    assert.ok(await waitFor(onStudy, 15000), "Study is shown");
    assert.match(await waitFor(toastText), /Imported\. Study will pick it up next\./);
    assert.equal(
      db("SELECT type || '|' || title || '|' || url FROM sources"),
      `article|How glaciers shape land|${server.url("glaciers.html")}`,
    );
    assert.equal(db("SELECT count(*) FROM topics WHERE is_root = 1"), "1");
  });

  it("refuses an address that answers 404 with its status, saving nothing", async () => {
    const before = db("SELECT count(*) FROM sources");
    await openArticleComposer();
    await fetchAddress(server.url("no-such-page.html"));
    const said = await waitFor(
      () => b().execute(() => document.querySelector(".add-composer .add-error")?.textContent ?? ""),
      15000,
    );
    // python's http.server gives 404 the reason "File not found".
    assert.equal(said, "fetch: HTTP 404 File not found");
    assert.equal(db("SELECT count(*) FROM sources"), before, "nothing was saved");
    assert.equal(await onStudy(), false, "the Add area stays");
    assert.equal(
      await (await b().$("input[placeholder='https://…']")).getValue(),
      server.url("no-such-page.html"),
      "the address is kept for another try",
    );
  });

  it("asks about a second fetch of the same address and can take it back", async () => {
    await openArticleComposer();
    await fetchAddress(server.url("glaciers.html"));
    const prompt = await b().$(".add-duplicate");
    await prompt.waitForDisplayed({ timeout: 15000 });
    assert.equal(
      await (await prompt.$("p")).getText(),
      "You already have a article source titled “How glaciers shape land”. This new import looks like the same thing.",
    );
    assert.equal(db("SELECT count(*) FROM sources"), "2");
    await (await b().$("button=Undo import")).click();
    const undone = await waitFor(() =>
      b().execute(() => document.querySelector(".add-area")?.innerText.includes("Import undone — the duplicate source was removed.")),
    );
    assert.ok(undone);
    assert.equal(db("SELECT count(*) FROM sources"), "1");
  });

  it("keeps web content pasted from the system clipboard, its picture in the store", async () => {
    const html = join(site, "copied.html");
    writeFileSync(html, `<meta charset="utf-8"><p class="lead" style="color:red">Copied <b>words</b></p><img src="${PIXEL}">`);
    const xclip = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", "text/html", "-i", html], { stdio: "ignore" });
    try {
      await sleep(300);
      await openArticleComposer();
      await (await b().$("button=Clipboard")).click();
      const zone = await b().$(".add-paste-zone");
      await zone.click();
      await b().keys(["Control", "v"]);
      assert.ok(
        await waitFor(onStudy, 15000),
        `Study is shown after the paste (Add reads: ${await b().execute(() => document.querySelector(".add-area")?.innerText)})`,
      );
    } finally {
      xclip.kill();
    }
    const id = db("SELECT id FROM sources WHERE title = 'Pasted article'");
    assert.ok(id, "a pasted article source");
    assert.match(db(`SELECT kind || ' ' || path FROM media WHERE owner_id = '${id}'`), /^image images\/[0-9a-f-]{36}\.png$/);
  });

  it("queues a linked page when a reader asks for it", async () => {
    const url = server.url("linked.html");
    await b().execute(
      (url) => window.dispatchEvent(new CustomEvent("quorvale:queue-article", { detail: { url, linkText: "the link" } })),
      url,
    );
    assert.equal(await waitFor(async () => (await toastText()).startsWith("Queued") && toastText(), 15000), 'Queued: "Linked reading"');
    assert.equal(db(`SELECT type || '|' || title FROM sources WHERE url = '${url}'`), "article|Linked reading");
  });
});
