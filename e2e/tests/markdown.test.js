// The Markdown reader in the real window: selections stored as rendered-text
// offsets (a formula counting as its source), auto extract whose marks
// cover the sections as shown, links handed to the desktop only when they
// are web addresses (a test-only handler records what the opener launches),
// a linked page queued from the link banner, and damaged or hostile files
// shown or refused with a message, never crashing the page.

import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { callHost, sleep, startApp, waitFor } from "../lib/app.js";
import { collectionFile, skipWelcome, sqlite, waitForFrame } from "../lib/frame.js";
import { importSource, openReader } from "../lib/reader.js";
import { startWebServer } from "../lib/webServer.js";
import { selectInTextSurface, textSurfaceState } from "../lib/textSurface.js";

const SECTIONS_MD = [
  "Intro line before any heading.",
  "",
  "Glaciers",
  "========",
  "",
  "Ice that *flows* under its own weight, $v = A\\tau^n$.",
  "",
  "```",
  "# a comment in code, not a heading",
  "```",
  "",
  "## Moraines ##",
  "",
  "Ridges of **till** left at the margin.",
  "",
].join("\n");

const LINKS_MD = (site) =>
  [
    "# Links",
    "",
    `Read [the web page](${site}), [the password file](file:///etc/passwd) or [write to us](mailto:ice@example.org).`,
    "",
  ].join("\n");

const surfaceState = (b) => textSurfaceState(b, ".markdown-reader-text");
const selectInSurface = (b, needle) => selectInTextSurface(b, ".markdown-reader-text", needle);

const statusText = (b) =>
  b.execute(() => document.querySelector(".markdown-reader .article-status")?.textContent ?? "");

describe("Markdown reader", () => {
  let app;
  let dataHome;
  let configHome;
  let db;
  let site;
  let siteFolder;
  let launchLog;
  let incoming;
  const q = (sql) => sqlite(db, sql).trim();
  const b = () => app.browser;

  /** Imports a Markdown file written into the app's incoming folder; returns the source id. */
  async function importMarkdown(name, content) {
    writeFileSync(join(incoming, name), content);
    const imported = await importSource(b(), { type: "markdown", path: join(incoming, name) });
    assert.ok(imported.id, JSON.stringify(imported));
    return imported.id;
  }

  async function openAndWait(sourceId, probe) {
    assert.equal(await openReader(b(), sourceId), "ok");
    return waitFor(() => b().execute(probe), 20000);
  }

  before(async () => {
    siteFolder = mkdtempSync(join(tmpdir(), "qv-e2e-mdsite-"));
    writeFileSync(
      join(siteFolder, "linked.html"),
      `<!DOCTYPE html><html><head><title>Outwash Plains</title></head><body><article><h1>Outwash Plains</h1>${"<p>Meltwater spreads sand and gravel across a wide plain beyond the ice margin.</p>".repeat(6)}</article></body></html>`,
    );
    site = await startWebServer(siteFolder);

    // A test-only handler for web addresses and files: it records what it is given.
    dataHome = mkdtempSync(join(tmpdir(), "qv-e2e-md-"));
    configHome = mkdtempSync(join(tmpdir(), "qv-e2e-mdcfg-"));
    launchLog = join(configHome, "launched.txt");
    const recorder = join(configHome, "record.sh");
    writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${launchLog}'\n`);
    chmodSync(recorder, 0o755);
    mkdirSync(join(dataHome, "applications"), { recursive: true });
    writeFileSync(
      join(dataHome, "applications", "qv-test-recorder.desktop"),
      [
        "[Desktop Entry]",
        "Type=Application",
        "Name=Quorvale test recorder",
        `Exec=${recorder} %u`,
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/file;text/plain;",
        "NoDisplay=true",
        "",
      ].join("\n"),
    );
    writeFileSync(
      join(configHome, "mimeapps.list"),
      [
        "[Default Applications]",
        "x-scheme-handler/http=qv-test-recorder.desktop",
        "x-scheme-handler/https=qv-test-recorder.desktop",
        "x-scheme-handler/file=qv-test-recorder.desktop",
        "text/plain=qv-test-recorder.desktop",
        "",
      ].join("\n"),
    );
    app = await startApp({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: configHome } });
    assert.ok(await waitForFrame(app.browser), "the frame appears");
    await skipWelcome(app.browser, dataHome);
    db = collectionFile(dataHome);
    incoming = join(dataHome, "com.quorvale.app", "incoming");
    mkdirSync(incoming, { recursive: true });
  });

  after(async () => {
    await app?.stop();
    await site?.stop();
    for (const dir of [dataHome, configHome, siteFolder]) {
      if (dir) rmSync(dir, { recursive: true, force: true });
    }
  });

  it("stores a selection's place in rendered text, a formula counting as its source", async () => {
    const sourceId = await importMarkdown("offsets.md", "$x^2$ a b\n");
    const ready = await openAndWait(sourceId, () => !!document.querySelector(".markdown-reader-text .katex"));
    assert.ok(ready, "the formula is rendered");
    assert.equal(await selectInSurface(b(), "b"), "b");
    await sleep(100);
    await b().keys("e");
    const locator = await waitFor(
      () => q(`SELECT locator FROM topics WHERE source_id='${sourceId}' AND is_root=0;`),
      10000,
    );
    assert.ok(locator, "an extract was written");
    const parsed = JSON.parse(locator);
    assert.equal(parsed.kind, "topic-text-range");
    assert.equal(parsed.textStart, 8);
    assert.equal(parsed.textEnd, 9);
    assert.equal(parsed.parentLocator.kind, "markdown-root");
    const state = await waitFor(async () => {
      const s = await surfaceState(b());
      return Object.keys(s?.marks ?? {}).length > 0 ? s : null;
    }, 5000);
    assert.deepEqual(Object.values(state.marks), ["b"], "the new extract is marked on the b");
  });

  it("cuts Setext, ATX and fenced Markdown into two sections whose marks cover them", async () => {
    const sourceId = await importMarkdown("sections.md", SECTIONS_MD);
    assert.ok(await openAndWait(sourceId, () => document.querySelectorAll(".markdown-reader-text h1, .markdown-reader-text h2").length === 2));
    await (await b().$("button=Auto extract · all")).click();
    assert.equal(await waitFor(async () => ((await statusText(b())).includes("extracted") ? statusText(b()) : null), 10000), "2 sections extracted");
    const rows = q(
      `SELECT id || '|' || title || '|' || locator FROM topics WHERE source_id='${sourceId}' AND is_root=0 ORDER BY sort_order;`,
    )
      .split("\n")
      .map((line) => {
        const [id, title, ...rest] = line.split("|");
        return { id, title, locator: JSON.parse(rest.join("|")) };
      });
    assert.deepEqual(
      rows.map((r) => r.title),
      ["Glaciers", "Moraines"],
    );
    const state = await waitFor(async () => {
      const s = await surfaceState(b());
      return rows.every((r) => s?.marks[r.id]) ? s : null;
    }, 10000);
    assert.ok(state, "both sections are marked");
    for (const r of rows) {
      const shown = state.text.slice(r.locator.textStart, r.locator.textEnd);
      assert.equal(state.marks[r.id], shown, `the mark of ${r.title} is its stored range`);
    }
    assert.match(state.marks[rows[0].id], /^Glaciers\s+Ice that flows under its own weight, \$v = A\\tau\^n\$\.\s+# a comment in code, not a heading$/);
    assert.match(state.marks[rows[1].id], /^Moraines\s+Ridges of till left at the margin\.$/);
  });

  it("reopens a source at its saved place and resumes there from the root row", async () => {
    const long = Array.from({ length: 120 }, (_, i) => `Paragraph ${i + 1} about drumlins and eskers.`).join("\n\n");
    const sourceId = await importMarkdown("long.md", long);
    const scroller = () => b().execute(() => document.querySelector(".markdown-reader-scroller")?.scrollTop ?? -1);
    assert.ok(await openAndWait(sourceId, () => (document.querySelector(".markdown-reader-scroller")?.scrollHeight ?? 0) > 3000));
    await b().execute(() => {
      const box = document.querySelector(".markdown-reader-scroller");
      box.scrollTop = 1800;
      box.dispatchEvent(new Event("scroll"));
    });
    const saved = await waitFor(() => {
      const text = q(`SELECT locator FROM topics WHERE source_id='${sourceId}' AND is_root=1;`);
      return text.includes('"scrollTop":1800') ? JSON.parse(text) : null;
    }, 5000);
    assert.ok(saved, "the place is written into the root locator");
    assert.equal(saved.kind, "markdown-root");

    await b().execute(() => window.__quorvaleAutomation.closeReader());
    assert.ok(await openAndWait(sourceId, () => (document.querySelector(".markdown-reader-scroller")?.scrollTop ?? 0) > 0));
    assert.ok(Math.abs((await scroller()) - 1800) <= 2, "reopened at the saved place");

    // Back at the top (as the user scrolls, the place is written again), the root row returns to the stored place.
    await (await b().$("button=Set end")).click();
    await b().execute(() => document.querySelector(".markdown-reader-scroller").scrollTo({ top: 0 }));
    await sleep(100);
    await (await b().$(".reader-tree-root")).click();
    assert.ok(await waitFor(async () => Math.abs((await scroller()) - 1800) <= 2, 5000), "the root row resumes the whole source");
    await b().execute(() => window.__quorvaleAutomation.closeReader());
  });

  it("opens only web links in the browser and queues a linked page from the banner", async () => {
    const page = site.url("linked.html");
    const sourceId = await importMarkdown("links.md", LINKS_MD(page));
    assert.ok(await openAndWait(sourceId, () => document.querySelectorAll(".markdown-reader-text a").length >= 2));
    const banner = async (text) => {
      await (await (await b().$(".markdown-reader-text")).$(`a=${text}`)).click();
      const shown = await b().$(".link-banner");
      await shown.waitForExist({ timeout: 5000 });
      return shown;
    };
    const browserButton = async () => (await b().$(".link-banner")).$("button=Open in browser");

    // A file link is no link at all once sanitised; a mail link is, but not one for the browser.
    assert.equal(
      await b().execute(() => [...document.querySelectorAll(".markdown-reader-text a")].map((a) => a.getAttribute("href") ?? "")
        .some((href) => href.startsWith("file:"))),
      false,
    );
    await banner("write to us");
    assert.equal(await (await browserButton()).isEnabled(), false, "a mail link cannot go to the browser");
    assert.equal(await (await (await b().$(".link-banner")).$("button=Queue article")).isEnabled(), false);
    // The host refuses a file address even when asked directly.
    assert.match((await callHost(b(), "opener_open_url", { url: "file:///etc/passwd" })).err ?? "", /only http, https and mailto/);
    await (await b().$("button[aria-label='Dismiss link actions']")).click();

    await banner("the web page");
    await (await browserButton()).click();
    const launched = await waitFor(() => (existsSync(launchLog) ? readFileSync(launchLog, "utf8") : null), 10000);
    assert.ok(launched, "the handler was launched");
    assert.ok(launched.includes(page), `the web address reached the handler: ${launched}`);
    assert.ok(!launched.includes("/etc/passwd"), "the file address never did");

    await (await (await b().$(".link-banner")).$("button=Queue article")).click();
    const toast = () => b().execute(() => document.querySelector(".app-undo-toast, .app-saved-flash")?.textContent ?? "");
    assert.equal(await waitFor(async () => ((await toast()).startsWith("Queued") ? toast() : null), 15000), 'Queued: "Outwash Plains"');
    assert.equal(q(`SELECT type || '|' || title FROM sources WHERE url = '${page}';`), "article|Outwash Plains");
    await sleep(300);
    assert.ok(!readFileSync(launchLog, "utf8").includes("/etc/passwd"), "still no file address");
  });

  it("draws a long text's formulas as they come into view, keeping the text on screen still", async () => {
    const parts = [];
    for (let i = 0; i < 60; i++) {
      parts.push(`## Part ${i}\n`);
      for (let k = 0; k < 4; k++) {
        parts.push(`Line ${i}.${k}: $\\int_0^{${i}} x^{${k}}\\,dx$ and $a_{${i}}$ so $$\\frac{${i}}{${k + 1}}$$ holds.\n`);
      }
    }
    const sourceId = await importMarkdown("long-math.md", parts.join("\n"));
    // Formulas in view are drawn; those far below still show their source.
    const inView = () =>
      b().execute(() => {
        const box = document.querySelector(".markdown-reader-scroller");
        const root = document.querySelector(".markdown-reader-text:not([aria-busy])");
        if (!box || !root) return null;
        const view = box.getBoundingClientRect();
        const all = [...root.querySelectorAll("[data-quor-math]")];
        const seen = all.filter((el) => {
          const r = el.getBoundingClientRect();
          return r.bottom > view.top && r.top < view.bottom;
        });
        if (seen.length === 0 || seen.some((el) => el.classList.contains("bw-math-pending"))) return null;
        return { pending: root.querySelectorAll(".bw-math-pending").length, drawn: seen.length };
      });
    assert.equal(await openReader(b(), sourceId), "ok");
    const first = await waitFor(inView, 20000);
    assert.ok(first && first.pending > 0, `formulas far below wait to be drawn: ${JSON.stringify(first)}`);

    // Far down the formulas are drawn, and drawing the ones just above the
    // view does not move the heading on screen.
    const headingTop = () =>
      b().execute(() => {
        const box = document.querySelector(".markdown-reader-scroller");
        const h = [...document.querySelectorAll(".markdown-reader-text h2")].find((e) => e.textContent === "Part 40");
        return h.getBoundingClientRect().top - box.getBoundingClientRect().top;
      });
    // Reads to a heading a screen at a time, so every formula on the way is drawn.
    const readTo = (name) =>
      b().executeAsync((title, done) => {
        const box = document.querySelector(".markdown-reader-scroller");
        const h = [...document.querySelectorAll(".markdown-reader-text h2")].find((e) => e.textContent === title);
        const step = () => {
          const d = h.getBoundingClientRect().top - box.getBoundingClientRect().top - 100;
          if (Math.abs(d) < 1) return done();
          box.scrollTop += Math.max(-box.clientHeight, Math.min(box.clientHeight, d));
          setTimeout(step, 60);
        };
        step();
      }, name);
    await readTo("Part 40");
    assert.ok(await waitFor(inView, 10000), "the formulas in view are drawn");
    await sleep(300);
    assert.ok(Math.abs((await headingTop()) - 100) <= 2, `the heading stays in place: ${await headingTop()}`);

    // Paragraphs far above show their sources again at the height they had
    // drawn; read back up to them, they are drawn again and nothing below moves.
    const firstLine = () =>
      b().execute(() => {
        const p = [...document.querySelectorAll(".markdown-reader-text p")].find((e) => e.textContent.startsWith("Line 0.0"));
        return { held: p.hasAttribute("data-quor-held"), pending: p.querySelectorAll(".bw-math-pending").length };
      });
    assert.deepEqual(await firstLine(), { held: true, pending: 3 }, "a paragraph far above shows its sources again");
    const partTop = () =>
      b().execute(() => {
        const box = document.querySelector(".markdown-reader-scroller");
        const h = [...document.querySelectorAll(".markdown-reader-text h2")].find((e) => e.textContent === "Part 40");
        return h.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
      });
    const before = await partTop();
    await readTo("Part 28");
    assert.ok(await waitFor(inView, 10000), "the paragraphs read back up to are drawn again");
    await sleep(300);
    assert.ok(Math.abs((await partTop()) - before) <= 2, `nothing below moved: ${before} -> ${await partTop()}`);
    await readTo("Part 40");
    assert.ok(await waitFor(inView, 10000), "the formulas in view are drawn");
    await sleep(300);

    // The place is stored as the reopened text lays out before drawing its
    // formulas, so reopening shows the same heading at the same height.
    await sleep(900);
    assert.equal(await openReader(b(), sourceId), "ok");
    assert.ok(await waitFor(inView, 20000), "the reopened text draws the formulas in view");
    await sleep(300);
    assert.ok(Math.abs((await headingTop()) - 100) <= 4, `reopened at the same place: ${await headingTop()}`);

    // The rendered text and a selection's offsets are those of the formulas' sources, drawn or not.
    const state = await surfaceState(b());
    assert.ok(state.text.includes("Line 40.1: $\\int_0^{40} x^{1}\\,dx$ and $a_{40}$"), "formulas count as their source");
  });

  const shownText = () =>
    b().execute(() => {
      const reader = document.querySelector(".markdown-reader");
      const text = reader?.querySelector(".markdown-reader-text:not([aria-busy])");
      const empty = reader?.querySelector(".empty-state:not(.reader-loading)");
      return text ? `text:${text.textContent.length}` : empty ? `message:${empty.textContent}` : null;
    });

  for (const [name, content, expected] of [
    ["unclosed.md", () => `${"$a ".repeat(180_000)}\n${"{{c1::x ".repeat(120_000)}`, /^text:/],
    // Rendered when the engine's stack allows, else refused with a message: never a crash.
    ["nested.md", () => `${"> ".repeat(10_000)}deep\n`, /^text:|^message:Markdown failed to load: the text is nested too deeply to show$/],
    ["latin1.md", () => Buffer.from([0x23, 0x20, 0x43, 0x61, 0x66, 0xe9, 0x0a, 0xff, 0xfe, 0x41, 0x0a]), /^text:/],
    // 4 MB of prose: the web view's engine lexes Markdown at about 0.2 ms a paragraph, so
    // a 20 MB file holds the page for minutes, longer than a WebDriver request may wait.
    ["big.md", () => "Some *text* with `code` and [a link](https://example.org/) in a line.\n\n".repeat(60_000), /^text:/],
  ]) {
    it(`shows ${name} or says why it cannot`, async () => {
      const sourceId = await importMarkdown(name, content());
      const started = Date.now();
      assert.equal(await openReader(b(), sourceId), "ok");
      const result = await waitFor(shownText, 100000, 250);
      console.log(`# ${name}: ${result} after ${Date.now() - started} ms`);
      assert.match(result ?? "(nothing shown)", expected, name);
    });
  }

  it("says a stored file is missing and keeps hostile markup inert", async () => {
    // A missing stored file says so.
    const goneId = await importMarkdown("gone.md", "# soon gone\n");
    const path = q(`SELECT path FROM sources WHERE id='${goneId}';`);
    unlinkSync(join(dataHome, "com.quorvale.app", "media", path));
    assert.equal(await openReader(b(), goneId), "ok");
    assert.match((await waitFor(shownText, 10000)) ?? "", /^message:Markdown failed to load: /);

    // Hostile markup stays inert: no script runs, no frame document, no animation, no javascript: link.
    const hostile = [
      "<script>window.__pwned = 'script'</script>",
      `<iframe srcdoc="<script>parent.__pwned='srcdoc'</script>"></iframe>`,
      `<svg><a><animate attributeName="href" values="javascript:parent.__pwned='svg'"/><text y="20">svg</text></a></svg>`,
      `<a href="jav&#x09;ascript:window.__pwned='entity'">split</a> [md](jav&#x0A;ascript:window.__pwned='md')`,
      `<img src="x" onerror="window.__pwned='img'">`,
    ].join("\n\n");
    const hostileId = await importMarkdown("hostile.md", hostile);
    assert.ok(await openAndWait(hostileId, () => !!document.querySelector(".markdown-reader-text")));
    for (const a of await b().$$(".markdown-reader-text a, .markdown-reader-text svg text")) {
      await a.click().catch(() => undefined);
    }
    await sleep(500);
    const seen = await b().execute(() => ({
      pwned: window.__pwned ?? null,
      scripts: document.querySelectorAll(".markdown-reader-text script").length,
      frames: document.querySelectorAll(".markdown-reader-text iframe").length,
      animations: document.querySelectorAll(".markdown-reader-text animate, .markdown-reader-text set").length,
      scriptLinks: [...document.querySelectorAll(".markdown-reader-text [href]")].filter((e) =>
        /script:/i.test(e.getAttribute("href").replace(/[\u0000-\u0020\u007f]/g, "")),
      ).length,
    }));
    assert.deepEqual(seen, { pwned: null, scripts: 0, frames: 0, animations: 0, scriptLinks: 0 });
  });
});
