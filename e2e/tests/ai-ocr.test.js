// OpenRouter in the real window, against a python3 stand-in on 127.0.0.1
// (which answers CORS preflights) and a private gnome-keyring:
// - without a keyring the key cannot be saved: the clear line, nothing written;
// - with one, the key lands in the keyring only, and "Clear" removes it;
// - OCR of an image sends the request fields, reads a fenced reply and saves
//   a topic; a region read twice updates one topic; the error statuses read
//   as their texts; the card editor's check shows the checker's table.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, startApp, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, pointer, skipWelcome, sqlite, startInFrame, waitForFrame, windowId } from "../lib/frame.js";
import { makeFixture } from "../lib/fixtures.js";
import { drag, pageBox } from "../lib/pdfPage.js";
import { ffmpegImage } from "../lib/imageFixtures.js";
import { startKeyring } from "../lib/keyring.js";
import { startOpenRouterMock } from "../lib/openRouterMock.js";
import { importSource, openReader } from "../lib/reader.js";
import { typeIntoField } from "../lib/study.js";

const KEY = "sk-or-v1-e2e-7d3f0a9c51";

/** Files under `folder` whose bytes hold `needle`. */
function filesHolding(folder, needle) {
  try {
    return execFileSync("grep", ["-rlaF", needle, folder], { encoding: "utf8" }).trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

async function openAiSection(b) {
  await (await b.$('nav button[title="Settings"]')).click();
  const tile = await b.$(`//button[@class="settings-tile"][span[@class="settings-tile-label"]="AI & OCR"]`);
  await tile.waitForClickable({ timeout: 5000 });
  await tile.click();
  await (await b.$("input[aria-label='OpenRouter API key']")).waitForExist({ timeout: 5000 });
}

const statusLine = (b) => b.execute(() => document.querySelector(".settings-status")?.textContent ?? "");

async function waitForStatus(b, probe, ms = 8000) {
  let last = "";
  const ok = await waitFor(async () => {
    last = await statusLine(b);
    return probe(last);
  }, ms, 50);
  assert.ok(ok, `status line: ${last}`);
  return last;
}

describe("OpenRouter key without a keyring", () => {
  it("fails with the clear line and writes the key nowhere", async () => {
    const dataHome = ownDataHome();
    const app = await startInFrame(dataHome);
    try {
      await openAiSection(app.browser);
      await (await app.browser.$("input[aria-label='OpenRouter API key']")).setValue(KEY);
      await (await app.browser.$("button=Save")).click();
      await waitForStatus(app.browser, (t) => t.startsWith("credential store: no system keyring is running: "));
      assert.deepEqual(filesHolding(dataHome, KEY), []);
    } finally {
      await app.stop();
      rmSync(dataHome, { recursive: true, force: true });
    }
  });
});

describe("OpenRouter with a keyring and a stand-in API", () => {
  let keyring;
  let mock;
  let app;
  let dataHome;
  let cacheHome;
  let dir;
  let db;
  let sourceId;
  const b = () => app.browser;
  const flashText = () => b().execute(() => document.querySelector(".image-reader-flash")?.textContent ?? "");

  before(async () => {
    keyring = await startKeyring();
    mock = await startOpenRouterMock();
    dataHome = ownDataHome();
    cacheHome = mkdtempSync(join(tmpdir(), "qv-e2e-cache-"));
    dir = mkdtempSync(join(tmpdir(), "qv-e2e-ocr-"));
    app = await startApp({ env: { XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: cacheHome, ...keyring.env } });
    assert.ok(await waitForFrame(app.browser));
    await skipWelcome(app.browser, dataHome);
    db = collectionFile(dataHome);
  });
  after(async () => {
    await app?.stop();
    await mock?.stop();
    await keyring?.stop();
    for (const d of [dataHome, cacheHome, dir]) if (d) rmSync(d, { recursive: true, force: true });
  });

  it("keeps the key in the keyring only, at the checked address", async () => {
    await openAiSection(b());
    await (await b().$("//summary[starts-with(., 'Advanced')]")).click();
    const address = await b().$("input[aria-label='OpenRouter API address']");
    await address.setValue("http://example.com");
    await (await b().$("button=Save address")).click();
    await waitForStatus(b(), (t) => t.startsWith("The OpenRouter API address must use https"));
    await address.setValue(mock.base);
    await (await b().$("button=Save address")).click();
    await waitForStatus(b(), (t) => t === `OpenRouter API address set to ${mock.base}`);

    await (await b().$("input[aria-label='OpenRouter API key']")).setValue(KEY);
    await (await b().$("button=Save")).click();
    await waitForStatus(b(), (t) => t === "AI & OCR settings saved");
    assert.equal(keyring.lookup(), KEY);
    assert.equal(await (await b().$("input[aria-label='OpenRouter API key']")).getValue(), "");
    await (await b().$("button=Test key")).click();
    await waitForStatus(b(), (t) => t === "OpenRouter key works and vision models are reachable.");
    // Local storage and the rest of WebKit's data live under the app-data folder.
    assert.deepEqual(filesHolding(dataHome, KEY), []);
    assert.deepEqual(filesHolding(cacheHome, KEY), []);
  });

  it("reads a whole image through the stand-in and saves the draft as a topic", async () => {
    const made = await importSource(b(), { type: "image", path: ffmpegImage(dir, "page.png", "320x240") });
    sourceId = made.id;
    assert.equal(await openReader(b(), sourceId), "ok");
    await (await b().$("button=OCR image")).waitForEnabled({ timeout: 10000 });
    await mock.reset();
    await (await b().$("button=OCR image")).click();
    const consent = await b().$("button=Continue");
    await consent.waitForClickable({ timeout: 5000 });
    assert.match(
      await b().execute(() => document.querySelector(".settings-confirm-box p")?.textContent ?? ""),
      /^OCR sends the selected image or region to OpenRouter using your API key and model google\/gemini-2\.5-flash\./,
    );
    await consent.click();
    const title = await b().$("input[aria-label='OCR draft title']");
    await title.waitForExist({ timeout: 10000 });
    assert.equal(await title.getValue(), "Mock page");
    assert.equal(await (await b().$("textarea[aria-label='OCR draft text']")).getValue(), "Recognised text");

    const log = await mock.log();
    const preflight = log.find((r) => r.method === "OPTIONS");
    assert.ok(preflight, "the web view asked the CORS preflight");
    assert.match(preflight.headers["access-control-request-headers"], /authorization/);
    const post = log.find((r) => r.method === "POST");
    assert.equal(post.path, "/api/v1/chat/completions");
    assert.equal(post.headers.authorization, `Bearer ${KEY}`);
    assert.equal(post.headers["x-title"], "Quorvale");
    assert.equal(post.body.model, "google/gemini-2.5-flash");
    assert.equal(post.body.temperature, 0);
    assert.equal(post.body.max_tokens, 4000);
    assert.equal(post.body.response_format.json_schema.name, "quorvale_ocr_result");
    const image = post.body.messages[1].content[1].image_url.url;
    assert.match(image, /^data:image\/png;base64,/);
    const png = Buffer.from(image.slice(image.indexOf(",") + 1), "base64");
    assert.equal(png.readUInt32BE(16), 320);
    assert.equal(png.readUInt32BE(20), 240);

    await (await b().$("button=Save OCR")).click();
    assert.ok(await waitFor(() => sqlite(db, `SELECT count(*) FROM topics WHERE source_id='${sourceId}' AND locator LIKE '%image-ocr%'`) === "1", 5000));
    const [content, locator] = sqlite(db, `SELECT content || '|' || locator FROM topics WHERE locator LIKE '%image-ocr%'`).split("|");
    assert.equal(content, "Recognised text");
    const ocr = JSON.parse(locator).ocr;
    assert.equal(ocr.provider, "openrouter");
    assert.equal(ocr.model, "google/gemini-2.5-flash");
    assert.equal(ocr.promptPresetId, "general");
  });

  async function selectRegion() {
    const r = await b().execute(() => {
      const box = document.querySelector(".image-reader-frame").getBoundingClientRect();
      return { x: box.left, y: box.top, w: box.width, h: box.height };
    });
    const wid = windowId();
    pointer.moveTo(wid, Math.round(r.x + r.w * 0.25), Math.round(r.y + r.h * 0.25));
    pointer.down();
    pointer.moveTo(wid, Math.round(r.x + r.w * 0.6), Math.round(r.y + r.h * 0.7));
    await sleep(60);
    pointer.up();
    await (await b().$("button=OCR region")).waitForEnabled({ timeout: 3000 });
  }

  const fenced = (o) => ({ body: { choices: [{ message: { content: `\`\`\`json\n${JSON.stringify(o)}\n\`\`\`` } }] } });

  it("a region read twice updates one topic", async () => {
    await selectRegion();
    await mock.queue(fenced({ title: "", text: "First reading", language: null, warnings: [] }));
    await (await b().$("button=OCR region")).click();
    const title = await b().$("input[aria-label='OCR draft title']");
    await title.waitForExist({ timeout: 10000 });
    assert.equal(await title.getValue(), "Image region OCR 1");
    await (await b().$("button=Save OCR")).click();
    const regionTopics = `SELECT count(*) FROM topics WHERE source_id='${sourceId}' AND locator LIKE '%image-region%'`;
    assert.ok(await waitFor(() => sqlite(db, regionTopics) === "1", 5000));

    await mock.queue(fenced({ title: "Better", text: "Second reading", language: "en", warnings: ["faint"] }));
    await (await b().$("button=OCR region")).click();
    await (await b().$("input[aria-label='OCR draft title']")).waitForExist({ timeout: 10000 });
    await (await b().$("button=Save OCR")).click();
    assert.ok(await waitFor(() => sqlite(db, `SELECT content FROM topics WHERE source_id='${sourceId}' AND locator LIKE '%image-region%'`) === "Second reading", 5000));
    assert.equal(sqlite(db, regionTopics), "1");
  });

  it("error statuses read as their texts", async () => {
    const cases = [
      [401, "No auth", "OpenRouter key was rejected: No auth"],
      [404, "No endpoints found", "OpenRouter model was not found: No endpoints found"],
      [429, "Slow down", "OpenRouter rate limit: Slow down"],
      [500, "Upstream failed", "OpenRouter or model provider error: Upstream failed"],
    ];
    for (const [status, message, text] of cases) {
      await mock.queue({ status, body: { error: { message } } });
      await (await b().$("button=OCR region")).click();
      assert.ok(await waitFor(async () => (await flashText()) === text, 5000, 30), `${status}: ${await flashText()}`);
      await (await b().$("button=OCR region")).waitForEnabled({ timeout: 3000 });
    }
  });

  it("the PDF reader reads a page with its own prompt and saves it with its provenance", async () => {
    const pdf = makeFixture(dir, "page.pdf");
    const made = await importSource(b(), { type: "pdf", path: pdf });
    assert.ok(made.id, made.error);
    assert.equal(await openReader(b(), made.id), "ok");
    await (await b().$(".pdf-canvas")).waitForExist({ timeout: 15000 });
    await mock.reset();
    await mock.queue(fenced({ title: "", text: "Quorvale", language: "en", warnings: [] }));
    const summary = await b().$(".pdf-reader .ocr-control summary");
    // The control names the model a run would use.
    assert.match(await summary.getText(), /^OCR · \S.*uses AI credits$/);
    assert.match(await summary.getAttribute("title"), /^OCR model: \S+\/\S+$/);
    await summary.click();
    const pageRun = await b().$("button=OCR page");
    await pageRun.waitForEnabled({ timeout: 10000 });
    await pageRun.click();
    const title = await b().$("input[aria-label='OCR draft title']");
    await title.waitForExist({ timeout: 10000 });
    assert.equal(await title.getValue(), "p.1 OCR");
    const post = (await mock.log()).find((r) => r.method === "POST");
    assert.match(post.body.messages[1].content[0].text, /Treat this as textbook or problem-set OCR\./);
    assert.match(post.body.messages[1].content[1].image_url.url, /^data:image\/png;base64,/);
    await (await b().$("button=Save OCR")).click();
    const query = `SELECT locator FROM topics WHERE source_id='${made.id}' AND content = 'Quorvale'`;
    assert.ok(await waitFor(() => sqlite(db, query) !== "", 5000));
    const locator = JSON.parse(sqlite(db, query));
    assert.equal(locator.page, 1);
    assert.deepEqual(
      { provider: locator.ocr.provider, scope: locator.ocr.scope, promptPresetId: locator.ocr.promptPresetId },
      { provider: "openrouter", scope: "page", promptPresetId: "math-textbook" },
    );
  });

  it("a PDF OCR rerun reads the draft's own region even after another selection", async () => {
    // The reader is still open on the page read above.
    const box = await pageBox(b());
    // PNG width and height from the IHDR of a data URL.
    const pngSize = (url) => {
      const bytes = Buffer.from(url.slice(url.indexOf(",") + 1), "base64");
      return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
    };
    const region = async (x, y, w, h) => {
      await drag(b(), { x: box.left + x, y: box.top + y }, { x: box.left + x + w, y: box.top + y + h });
      await waitFor(() => b().execute(() => document.querySelector(".pdf-selection-hint") !== null), 5000);
    };
    await mock.reset();
    await region(20, 20, 200, 100);
    await mock.queue(fenced({ title: "", text: "First region", language: null, warnings: [] }));
    const control = await b().$(".pdf-reader .ocr-control summary");
    if ((await b().$("button=OCR selection").isDisplayed()) === false) await control.click();
    const selectionRun = await b().$("button=OCR selection");
    await selectionRun.waitForEnabled({ timeout: 5000 });
    await selectionRun.click();
    await (await b().$("input[aria-label='OCR draft title']")).waitForExist({ timeout: 10000 });

    // A newer, smaller selection elsewhere on the page.
    await region(40, 200, 60, 40);
    await mock.queue(fenced({ title: "", text: "Region read again", language: null, warnings: [] }));
    const rerun = await b().$("button*=Rerun");
    await rerun.click();
    await (await b().$("button=Accept candidate")).waitForExist({ timeout: 10000 });
    const posts = (await mock.log()).filter((r) => r.method === "POST");
    assert.equal(posts.length, 2);
    const [first, second] = posts.map((p) => pngSize(p.body.messages[1].content[1].image_url.url));
    assert.deepEqual(second, first, "the rerun sends the draft's region again");
    await (await b().$("button=Accept candidate")).click();
    await (await b().$("button=Save OCR")).click();
    const query = "SELECT locator FROM topics WHERE content = 'Region read again'";
    assert.ok(await waitFor(() => sqlite(db, query) !== "", 5000));
    const { rect } = JSON.parse(sqlite(db, query));
    // The first region's shape and place (200 × 100 at 20, 20), not the newer one's (60 × 40 at 40, 200).
    assert.ok(Math.abs(rect.w / rect.x - 10) < 0.5 && Math.abs(rect.h / rect.y - 5) < 0.5, JSON.stringify(rect));
    assert.equal(
      sqlite(db, "SELECT count(*) FROM media WHERE owner_id = (SELECT id FROM topics WHERE content = 'Region read again')"),
      "1",
      "the draft's picture is kept with it",
    );
  });

  it("the card editor's check shows the checker's table", async () => {
    await b().execute(() => window.__quorvaleAutomation.closeReader());
    await (await b().$("button.nav-tab=Add")).click();
    await (await b().$("button=Quick card")).click();
    await typeIntoField(b(), "card-editor-field-front", "What does X refers to?");
    await typeIntoField(b(), "card-editor-field-back", "Y");
    await mock.reset();
    await mock.queue(
      fenced({
        overall: "needs_attention",
        score: 64,
        issues: [{ id: "wording-error", severity: "problem", title: "Typo", detail: "refers should be refer" }],
        suggested_repairs: ["What does X refer to?"],
        should_split: false,
        why_it_matters: "Clean wording avoids second-guessing.",
      }),
    );
    await (await b().$("//button[starts-with(., 'Check card')]")).click();
    const panel = () => b().execute(() => document.querySelector(".card-check-result")?.innerText ?? "");
    assert.ok(await waitFor(async () => (await panel()).includes("Needs attention"), 8000), await panel());
    const text = await panel();
    for (const line of ["AI check - Gemini 2.5 Flash", "Needs attention 64", "Clean wording avoids second-guessing.", "problem Typo - refers should be refer", "Repairs", "What does X refer to?"]) {
      assert.ok(text.includes(line), `${line} in ${text}`);
    }
    const post = (await mock.log()).find((r) => r.method === "POST");
    assert.equal(post.body.max_tokens, 700);
    const card = JSON.parse(post.body.messages[1].content).card;
    assert.equal(card.kind, "qa");
    assert.equal(card.prompt, "What does X refers to?");
    assert.equal(card.answer, "Y");
    await (await b().$("button=Cancel")).click();
  });

  it("Clear removes the key from the keyring", async () => {
    await openAiSection(b());
    await (await b().$("button=Clear")).click();
    await waitForStatus(b(), (t) => t === "OpenRouter key cleared");
    assert.equal(keyring.lookup(), "");
  });
});
