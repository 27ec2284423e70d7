// Articles in the real window: a page served on loopback imported by its
// address and read in the article reader (the document bridge in its
// sandboxed frame), extracts and clozes made with the keys and kept as marks
// in a new revision of the article file; and a hostile document shown in the
// reader, where only the bridge runs and nothing reaches a loopback canary.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { DeckClient } from "../lib/deck.js";
import { importSource, openReader } from "../lib/reader.js";
import { startWebServer } from "../lib/webServer.js";

// A 2x2 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==",
  "base64",
);

const paragraph = (n) =>
  `<p>Paragraph ${n} of the glacier article. Eskers are long winding ridges of stratified sand and gravel, ` +
  `formed by streams that flowed within or beneath glaciers, and they record how the ice sheet melted back.</p>`;

const ARTICLE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Eskers and Drumlins</title>
<script>document.title = "changed by a script";</script></head><body>
<nav><a href="/">Home</a></nav>
<article><h1>Eskers and Drumlins</h1>
<p id="lead">The esker is a ridge left by a river of meltwater that ran inside the glacier.</p>
${paragraph(1)}${paragraph(2)}
<figure><img src="images/ridge.png" alt="A ridge"><figcaption>A ridge seen from above.</figcaption></figure>
<h2>Drumlins</h2>
<p id="second">Drumlins are elongated hills shaped like an inverted spoon, streamlined by moving ice.</p>
<p id="more">Read more in <a id="next" href="notes/next.html">the next page</a> about kames.</p>
<p id="write">Write to <a id="mail" href="mailto:ice@example.org">the survey</a> with sightings.</p>
${paragraph(3)}${paragraph(4)}
</article></body></html>`;

/** A short book in Markdown: three chapters, a section and a picture (ridge.png). */
const BOOK_MD = readFileSync(join(import.meta.dirname, "../fixtures/landforms.md"), "utf8");

/** Switches into the reader's frame once its document has the bridge. */
async function enterArticle(b) {
  const frame = await b.$("iframe.article-frame");
  await frame.waitForExist({ timeout: 10000 });
  await b.switchFrame(frame);
  const ok = await waitFor(() => b.execute(() => document.getElementById("__article_bridge__") !== null), 10000);
  assert.ok(ok, "the document carries the bridge");
}

/** Selects `length` characters from `start` of the first text of an element, in the frame. */
const selectIn = (b, selector, start, length) =>
  b.execute(
    (sel, from, n) => {
      const node = document.querySelector(sel).firstChild;
      const range = document.createRange();
      range.setStart(node, from);
      range.setEnd(node, from + n);
      const s = getSelection();
      s.removeAllRanges();
      s.addRange(range);
      document.dispatchEvent(new Event("selectionchange"));
      return s.toString();
    },
    selector,
    start,
    length,
  );

describe("article reader", () => {
  let app;
  let dataHome;
  let db;
  let site;
  let folder;
  const q = (sql) => sqlite(db, sql).trim();

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "qv-e2e-site-"));
    writeFileSync(join(folder, "article.html"), ARTICLE);
    mkdirSync(join(folder, "images"));
    writeFileSync(join(folder, "images", "ridge.png"), PNG);
    site = await startWebServer(folder);
    dataHome = ownDataHome();
    app = await startInFrame(dataHome);
    db = collectionFile(dataHome);
  });
  after(async () => {
    await app?.stop();
    await site?.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(folder, { recursive: true, force: true });
  });

  it("imports a page by its address, extracts with e and makes a cloze with Alt+z", async () => {
    const b = app.browser;
    const imported = await importSource(b, { url: site.url("article.html") });
    assert.ok(imported.id, JSON.stringify(imported));
    const sourceId = imported.id;
    const [type, url, path] = q(`SELECT type, url, path FROM sources WHERE id='${sourceId}';`).split("|");
    assert.equal(type, "article");
    assert.equal(url, site.url("article.html"));
    assert.match(path, /^articles\/[0-9a-f-]{36}\.html$/);
    const stored = readFileSync(join(dataHome, "com.quorvale.app", "media", path), "utf8");
    assert.ok(stored.startsWith("<!DOCTYPE html>\n"));
    assert.doesNotMatch(stored, /<script(?![^>]*application\/(ld\+)?json)/i);
    assert.match(stored, /Eskers are long winding ridges/);
    assert.equal(
      q(`SELECT locator FROM topics WHERE source_id='${sourceId}' AND is_root=1;`),
      '{"kind":"article-root","scrollY":0}',
    );
    const rootId = q(`SELECT id FROM topics WHERE source_id='${sourceId}' AND is_root=1;`);

    assert.equal(await openReader(b, sourceId), "ok");
    await enterArticle(b);
    // The picture was relative on the page; it shows from the site.
    const picture = await waitFor(() => b.execute(() => document.querySelector("img")?.naturalWidth ?? 0), 10000);
    assert.equal(picture, 2, "the page's picture loads from the web");

    // Extract with the document's key.
    await (await b.$("#lead")).click();
    assert.equal(await selectIn(b, "#lead", 4, 5), "esker");
    await b.keys("e");
    const extract = await waitFor(
      () => q(`SELECT id || '|' || locator FROM topics WHERE source_id='${sourceId}' AND is_root=0;`),
      10000,
    );
    assert.ok(extract, "an extract topic was written");
    const [topicId, locatorText] = extract.split("|");
    const locator = JSON.parse(locatorText);
    assert.equal(locator.kind, "article-extract");
    assert.equal(locator.eid, topicId);
    assert.equal(locator.originUrl, site.url("article.html"));
    assert.equal(q(`SELECT parent_id FROM topics WHERE id='${topicId}';`), rootId);
    const relinked = await waitFor(() => {
      const now = q(`SELECT path FROM sources WHERE id='${sourceId}';`);
      return now !== path ? now : null;
    }, 10000);
    assert.ok(relinked, "the source points at a new revision");
    const revision = readFileSync(join(dataHome, "com.quorvale.app", "media", relinked), "utf8");
    assert.match(revision, new RegExp(`<mark class="bw-extract" data-eid="${topicId}">esker</mark>`));
    assert.doesNotMatch(revision, /__article_bridge__|asset:\/\//);

    // A cloze with Alt+z in another paragraph.
    assert.equal(await selectIn(b, "#second", 0, 8), "Drumlins");
    await b.keys(["Alt", "z"]);
    const card = await waitFor(
      () => q(`SELECT id || '|' || fields || '|' || locator FROM items WHERE source_id='${sourceId}';`),
      10000,
    );
    assert.ok(card, "a cloze card was written");
    const [cardId, fields] = card.split("|");
    assert.match(fields, /"kind":"cloze"/);
    assert.match(fields, /\{\{c1::Drumlins\}\} are elongated hills/);
    assert.match(card, /"kind":"article-cloze"/);
    const clozeRevision = await waitFor(() => {
      const now = q(`SELECT path FROM sources WHERE id='${sourceId}';`);
      const text = readFileSync(join(dataHome, "com.quorvale.app", "media", now), "utf8");
      return text.includes(`data-iid="${cardId}"`) ? text : null;
    }, 10000);
    assert.ok(clozeRevision, "the cloze mark is in the newest revision");
    assert.match(clozeRevision, new RegExp(`data-eid="${topicId}"`), "the extract mark stays");

    // Both wait in the study queue: an active topic due now, a new card.
    assert.equal(q(`SELECT state FROM topics WHERE id='${topicId}' AND due <= ${Date.now()};`), "active");
    assert.equal(q(`SELECT state FROM items WHERE id='${cardId}';`), "new");
    await b.switchFrame(null);
  });

  it("takes a highlight back when its extract cannot be written, and saves no revision", async () => {
    const b = app.browser;
    const sourceId = q("SELECT id FROM sources WHERE type='article' AND url IS NOT NULL;");
    const path = q(`SELECT path FROM sources WHERE id='${sourceId}';`);
    const topics = q(`SELECT count(*) FROM topics WHERE source_id='${sourceId}';`);
    assert.equal(await openReader(b, sourceId), "ok");
    await enterArticle(b);
    // The collection refuses new extract topics.
    q("CREATE TRIGGER e2e_refuse_extract BEFORE INSERT ON topics WHEN NEW.is_root = 0 BEGIN SELECT RAISE(ABORT, 'refused here'); END;");
    try {
      await (await b.$("#lead")).click();
      assert.equal(await selectIn(b, "#more", 0, 4), "Read");
      await b.keys("e");
      await b.switchFrame(null);
      const status = await waitFor(async () => {
        const text = await b.execute(() => document.querySelector(".article-status")?.textContent ?? "");
        return text.startsWith("Extract failed") ? text : null;
      }, 10000);
      assert.match(status ?? "", /refused here/);
      await enterArticle(b);
      const takenBack = await waitFor(
        () => b.execute(() => document.querySelector("#more mark") === null && document.querySelector("#more").textContent.startsWith("Read more")),
        5000,
      );
      assert.ok(takenBack, "the highlight was taken back");
      await sleep(1000);
      assert.equal(q(`SELECT path FROM sources WHERE id='${sourceId}';`), path, "no revision was saved");
      assert.equal(q(`SELECT count(*) FROM topics WHERE source_id='${sourceId}';`), topics);
    } finally {
      q("DROP TRIGGER IF EXISTS e2e_refuse_extract;");
      await b.switchFrame(null);
    }
  });

  it("opens a long article at its stored place first, then takes in the rest and saves it whole", async () => {
    const b = app.browser;
    // 1,000 blocks of 600 characters, a heading before every 50th.
    const blocks = [];
    for (let i = 0; i < 1000; i++) {
      if (i % 50 === 0) blocks.push(`<h2 id="s${i}">Section ${i}</h2>`);
      blocks.push(`<p id="p${i}">Block ${i}. ${"Kames are mounds of sand left in hollows of the ice. ".repeat(11)}</p>`);
    }
    writeFileSync(join(folder, "long.html"), `<!DOCTYPE html><html><head><title>Long</title></head><body><article>${blocks.join("\n")}</article></body></html>`);
    const imported = await importSource(b, { type: "article", path: join(folder, "long.html") });
    assert.ok(imported.id, JSON.stringify(imported));
    const sourceId = imported.id;
    const path = q(`SELECT path FROM sources WHERE id='${sourceId}';`);
    q(`UPDATE topics SET locator='{"kind":"article-root","frac":0.5,"scrollY":1}' WHERE source_id='${sourceId}' AND is_root=1;`);

    assert.equal(await openReader(b, sourceId), "ok");
    // The frame's first document holds only the blocks around the middle.
    await (await b.$("iframe.article-frame")).waitForExist({ timeout: 10000 });
    const first = await b.execute(() =>
      [...document.querySelector("iframe.article-frame").srcdoc.matchAll(/<p id="(p\d+)"/g)].map((m) => m[1]),
    );
    assert.ok(first.length > 5 && first.length < 100 && first.includes("p500"), `the first blocks ${first.slice(0, 3)} of ${first.length}`);
    await enterArticle(b);
    const target = `#${first.includes("p505") ? "p505" : "p500"}`;
    await (await b.$(target)).click();
    const selected = await selectIn(b, target, 0, 5);
    assert.equal(selected, "Block");
    await b.keys("e");

    const whole = await waitFor(
      () => b.execute(() => document.querySelectorAll("p").length === 1000 && !document.querySelector("[data-bw-parts]")),
      20000,
    );
    assert.ok(whole, "every block came in");
    // Blocks in document order, and the view at the stored fraction of the whole.
    const order = await b.execute(() => [...document.querySelectorAll("p")].every((p, i) => p.id === `p${i}`));
    assert.ok(order, "blocks in order");
    const frac = await waitFor(async () => {
      const f = await b.execute(() => scrollY / (document.documentElement.scrollHeight - innerHeight));
      return Math.abs(f - 0.5) < 0.01 ? f : null;
    }, 5000);
    assert.ok(frac, "the view is at the stored place");

    // The extract waited for the whole document: its heading and the saved file are right.
    const locator = await waitFor(() => q(`SELECT locator FROM topics WHERE source_id='${sourceId}' AND is_root=0;`), 10000);
    assert.ok(locator, "an extract topic was written");
    assert.equal(JSON.parse(locator).headingIndex, 10);
    const revision = await waitFor(() => {
      const now = q(`SELECT path FROM sources WHERE id='${sourceId}';`);
      return now !== path ? readFileSync(join(dataHome, "com.quorvale.app", "media", now), "utf8") : null;
    }, 10000);
    assert.ok(revision, "a new revision was saved");
    assert.equal(revision.match(/<p /g)?.length, 1000, "the saved document is whole");
    assert.match(revision, /<mark class="bw-extract" data-eid="[^"]+">Block<\/mark>/);
    assert.doesNotMatch(revision, /data-bw-parts|__article_bridge__/);
    await b.switchFrame(null);
  });

  it("follows a theme switch, makes one cloze of a double Alt+z, saves Extract + edit once, and keeps its keys to itself", async () => {
    const b = app.browser;
    const sourceId = q("SELECT id FROM sources WHERE type='article' AND url IS NOT NULL;");
    assert.equal(await openReader(b, sourceId), "ok");
    await enterArticle(b);
    const background = () => b.execute(() => getComputedStyle(document.body).backgroundColor);
    const before = await background();
    await b.switchFrame(null);
    const theme = await b.execute(() => document.documentElement.getAttribute("data-theme"));
    await b.execute(() => document.querySelector(".nav-theme-toggle").click());
    assert.ok(
      await waitFor(() => b.execute((t) => document.documentElement.getAttribute("data-theme") !== t, theme), 5000),
      "the theme changed",
    );
    await enterArticle(b);
    assert.ok(
      await waitFor(async () => (await background()) !== before, 5000),
      `the open article follows the theme (still ${before})`,
    );

    // Two presses of Alt+z in one go: one card, and the mark lands.
    await (await b.$("#lead")).click();
    assert.equal(await selectIn(b, "#more", 0, 4), "Read");
    const clozes = () => Number(q(`SELECT count(*) FROM items WHERE source_id='${sourceId}' AND fields LIKE '%{{c1::Read}}%';`));
    await b.action("key").down("\uE00A").down("z").up("z").down("z").up("z").up("\uE00A").perform();
    assert.ok(await waitFor(() => clozes() > 0, 10000), "the cloze was written");
    await sleep(1000);
    assert.equal(clozes(), 1, "a second press while the first is written makes nothing");
    assert.ok(await waitFor(() => b.execute(() => document.querySelector("#more mark.bw-cloze") !== null), 5000));

    // Extract + edit: the note in the Markdown note editor, Ctrl+Enter there saves one extract.
    assert.equal(await selectIn(b, "#write", 0, 8), "Write to");
    await b.keys(["Shift", "E"]);
    await b.switchFrame(null);
    const body = await b.$(".article-edit-panel .note-markdown-editor .cm-content");
    await body.waitForDisplayed({ timeout: 5000 });
    await body.click();
    await b.keys(["Control", "Enter"]);
    const edited = () => Number(q(`SELECT count(*) FROM topics WHERE source_id='${sourceId}' AND content LIKE 'Write to%';`));
    assert.ok(await waitFor(() => edited() > 0, 10000), "the edited extract was written");
    await sleep(800);
    assert.equal(edited(), 1, "one press, one extract");
    await enterArticle(b);

    // A link that is not a web address: the banner shows, its web actions disabled.
    await (await b.$("#mail")).click();
    await b.switchFrame(null);
    const banner = await b.$(".link-banner");
    await banner.waitForDisplayed({ timeout: 5000 });
    assert.equal(await (await banner.$("button=Queue article")).isEnabled(), false);
    assert.equal(await (await banner.$("button=Open in browser")).isEnabled(), false);
    await (await banner.$('button[aria-label="Dismiss link actions"]')).click();

    // Keys pressed outside the reader are not its own; inside it, they are.
    const bookmarks = () => Number(q(`SELECT count(*) FROM bookmarks WHERE source_id='${sourceId}';`));
    const count = bookmarks();
    await b.execute(() => {
      const outside = document.createElement("button");
      outside.id = "qv-outside";
      document.body.prepend(outside);
      outside.focus();
    });
    await b.keys("b");
    await sleep(700);
    assert.equal(bookmarks(), count, "b outside the reader adds no bookmark");
    await b.execute(() => {
      document.getElementById("qv-outside").remove();
      document.querySelector(".article-reader").focus();
    });
    await b.keys("b");
    assert.ok(await waitFor(() => bookmarks() === count + 1, 5000), "b in the reader adds one");
    await b.execute(() => window.__quorvaleAutomation.closeReader());
  });

  it("imports a pandoc EPUB, extracts inside a chapter and splits the book into its chapters", async () => {
    const b = app.browser;
    const incoming = join(dataHome, "com.quorvale.app", "incoming");
    mkdirSync(incoming, { recursive: true });
    writeFileSync(join(incoming, "ridge.png"), PNG);
    writeFileSync(join(incoming, "book.md"), BOOK_MD);
    execFileSync("pandoc", ["book.md", "-t", "epub3", "-o", "landforms.epub"], {
      cwd: incoming,
    });
    const imported = await importSource(b, {
      type: "book",
      path: join(incoming, "landforms.epub"),
    });
    assert.ok(imported.id, JSON.stringify(imported));
    const sourceId = imported.id;
    assert.equal(q(`SELECT type || '|' || title FROM sources WHERE id='${sourceId}';`), "book|Glacial Landforms");
    const rootId = q(`SELECT id FROM topics WHERE source_id='${sourceId}' AND is_root=1;`);
    assert.ok(rootId);

    assert.equal(await openReader(b, sourceId), "ok");
    const chapters = await waitFor(async () => {
      const rows = await b.execute(() =>
        [...document.querySelectorAll(".article-contents button")].map((e) => e.textContent),
      );
      return rows.length > 0 ? rows : null;
    }, 10000);
    assert.deepEqual(chapters, ["Eskers", "Formation", "Drumlins", "Moraines"]);
    await enterArticle(b);
    assert.equal(await waitFor(() => b.execute(() => document.querySelector("img")?.naturalWidth ?? 0), 10000), 2);
    // The contents anchors reach the document before the selection is taken.
    await sleep(500);
    await (await b.$("#drumlins p")).click();
    assert.equal(await selectIn(b, "#drumlins p", 0, 8), "Drumlins");
    await b.keys("e");
    const locator = await waitFor(
      () => q(`SELECT locator FROM topics WHERE source_id='${sourceId}' AND is_root=0;`),
      10000,
    );
    assert.ok(locator, "the extract was written");
    const place = JSON.parse(locator);
    assert.equal(place.anchor, "drumlins");
    assert.ok(place.order >= 2 && place.order <= 2.999, `order ${place.order}`);
    await b.switchFrame(null);

    await (await b.$("button=Auto extract · chapters")).click();
    const titles = await waitFor(() => {
      const rows = q(
        `SELECT title || ':' || COALESCE(parent_id, '') FROM topics WHERE source_id='${sourceId}' AND is_root=0 AND locator LIKE '%"order":%' ORDER BY created, sort_order;`,
      );
      return rows.split("\n").length >= 5 ? rows.split("\n") : null;
    }, 10000);
    assert.ok(titles, "the chapters were written");
    const chapterRows = titles.slice(1).map((row) => row.split(":"));
    assert.deepEqual(
      chapterRows.map(([title]) => title),
      ["Eskers", "Formation", "Drumlins", "Moraines"],
    );
    const eskersId = q(`SELECT id FROM topics WHERE source_id='${sourceId}' AND title='Eskers';`);
    assert.deepEqual(
      chapterRows.map(([, parent]) => parent),
      [rootId, eskersId, rootId, rootId],
    );
    // A chapter runs up to the next entry's element: Eskers stops where Formation starts.
    const eskers = q(`SELECT content FROM topics WHERE id='${eskersId}';`);
    assert.match(eskers, /Eskers are ridges/);
    assert.doesNotMatch(eskers, /Streams under the ice/);
    assert.match(
      q(`SELECT content FROM topics WHERE source_id='${sourceId}' AND title='Formation';`),
      /Streams under the ice/,
    );
  });

  it("shows a hostile document with only the bridge running, writing nothing and reaching no canary", async () => {
    const b = app.browser;
    const canaryDir = mkdtempSync(join(tmpdir(), "qv-e2e-canary-"));
    writeFileSync(join(canaryDir, "img-ok.png"), PNG);
    const canary = await startWebServer(canaryDir);
    try {
      const c = (path) => canary.url(path);
      const mediaPath = await b.executeAsync(
        (b64, done) => window.__quorvaleAutomation.media.saveMediaBase64(b64, "png").then(done, (e) => done(String(e))),
        PNG.toString("base64"),
      );
      const forged = (text) => `{__article:1,type:'extract',text:'${text}',html:'',markdown:''}`;
      const hostile = `<!DOCTYPE html><html><head>
<meta http-equiv="refresh" content="0;url=${c("nav-refresh")}">
<base href="${c("nav-base/")}">
<link rel="stylesheet" href="${c("css-link.css")}"><link rel="prefetch" href="${c("nav-prefetch")}">
<script src="${c("script-src.js")}"></script>
<script>fetch("${c("script-inline")}"); parent.postMessage(${forged("forged inline")}, "*")</script>
<style>@import url("${c("css-import.css")}"); body { background: url("${c("css-bg.png")}") } p { background: \\75 rl(${c("css-escape.png")}) }</style>
</head><body onload="fetch('${c("script-onload")}')">
<p id="plain">Plain words to select in a hostile page.</p>
<img id="web-img" src="${c("img-ok.png")}">
<img id="data-img" src="data:image/png;base64,${PNG.toString("base64")}">
<img id="media-img" src="media:${mediaPath}">
<img src="x" onerror="fetch('${c("script-onerror")}')">
<a id="js" href=" JaVa&#10;script:fetch('${c("script-jslink")}')">js link</a>
<a id="ent" href="&#x6A;avascript&colon;fetch('${c("script-entity")}')">entity link</a>
<a id="out" href="${c("nav-click")}" target="_top">plain link</a>
<iframe srcdoc="<script>parent.postMessage(${forged("forged srcdoc")},'*');fetch('${c("script-srcdoc")}')</script>"></iframe>
<iframe src="data:text/html,<script>parent.postMessage(${forged("forged data")},'*')</script>"></iframe>
<iframe src="${c("frame-plain")}"></iframe>
<object data="${c("frame-object")}"></object><embed src="${c("frame-embed")}">
<svg width="200" height="40"><a id="svg-link" xlink:href="javascript:fetch('${c("script-svg")}')"><animate attributeName="href" values="${c("nav-svg")}"/><text x="10" y="20">svg link</text></a><script>fetch("${c("script-svgscript")}")</script></svg>
<form action="${c("nav-form")}"><button id="go">Go</button></form>
<math><mtext><table><mglyph><style><img src=x onerror="fetch('${c("script-mxss")}')"></style></mglyph></table></mtext></math>
<div style="background:url(${c("css-inline.png")})">styled</div>
<iframe src="https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=30" width="320" height="180"></iframe>
<div data-bw-youtube-src="${c("frame-forged-player")}" style="width:320px;height:180px">forged player</div>
<div data-bw-youtube-src="https://www.youtube.com/embed/aaaaaaaaaaa?autoplay=1&origin=evil" style="width:320px;height:180px">forged options</div>
</body></html>`;
      const path = await b.executeAsync(
        (html, done) => window.__quorvaleAutomation.media.saveArticleHtml(html).then(done, (e) => done(String(e))),
        hostile,
      );
      assert.match(path, /^articles\//);
      q(
        `INSERT INTO sources(id, type, title, path, created, modified) VALUES ('hostile', 'article', 'Hostile', '${path}', 1, 1);`,
      );
      assert.equal(await openReader(b, "hostile"), "ok");
      await enterArticle(b);
      const images = await waitFor(async () => {
        const widths = await b.execute(() =>
          ["web-img", "data-img", "media-img"].map((id) => document.getElementById(id)?.naturalWidth ?? -1),
        );
        return widths.every((w) => w === 2) ? widths : null;
      }, 10000);
      assert.deepEqual(images, [2, 2, 2], "web, inline and media pictures show");
      await sleep(1000);
      const counts = () =>
        q(
          "SELECT (SELECT count(*) FROM topics) || ',' || (SELECT count(*) FROM items) || ',' || (SELECT count(*) FROM sources);",
        );
      const before = counts();

      // Clicks on every link: the bridge keeps them all in the document.
      for (const id of ["js", "ent", "out"]) await (await b.$(`#${id}`)).click();
      await b.execute(() =>
        document
          .getElementById("svg-link")
          ?.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true })),
      );
      assert.equal(await b.execute(() => document.getElementById("__article_bridge__") !== null), true);
      assert.deepEqual(
        await b.execute(() =>
          [...document.querySelectorAll("iframe, object, embed, form, meta[http-equiv], base, link")].map(
            (e) => e.id || e.localName,
          ),
        ),
        [],
      );
      await b.switchFrame(null);
      assert.equal(
        await waitFor(() =>
          b.execute(() => document.querySelector(".link-banner-text")?.getAttribute("title") ?? null),
        ),
        c("nav-click"),
        "the plain link went to the reader's banner",
      );

      // Messages tagged as the document's from any other window are dropped.
      await b.execute((msg) => window.postMessage(msg, "*"), {
        __article: 1,
        type: "extract",
        text: "forged top",
        html: "",
        markdown: "",
      });
      await b.execute(() => {
        const f = document.createElement("iframe");
        f.id = "forger";
        f.setAttribute("sandbox", "allow-scripts");
        f.srcdoc = "<p>forger</p>";
        document.body.appendChild(f);
      });
      await sleep(300);
      await b.switchFrame(await b.$("#forger"));
      await b.execute(() => {
        for (const type of ["extract", "tqCloze", "marked"]) {
          window.parent.postMessage(
            {
              __article: 1,
              type,
              text: "forged frame",
              html: "<p>x</p>",
              eid: "e",
              ok: true,
            },
            "*",
          );
        }
      });
      await b.switchFrame(null);
      await sleep(1500);
      assert.equal(counts(), before, "no row was written");
      const denied = canary.requests.map((r) => r.path).filter((p) => /^\/(frame|nav|script|css)-/.test(p));
      assert.deepEqual(denied, [], "no frame, navigation, script or style reached the canary");
      assert.ok(
        canary.requests.some((r) => r.path === "/img-ok.png"),
        "the web picture was fetched",
      );
    } finally {
      await b.switchFrame(null).catch(() => {});
      await canary.stop();
      rmSync(canaryDir, { recursive: true, force: true });
    }
  });

  it("offers its commands to a Stream Deck: bookmark and endpoint from the plug-in", async () => {
    const b = app.browser;
    await b.execute(() => window.__quorvaleAutomation.closeReader());
    await (await b.$('nav button[title="Settings"]')).click();
    const tile = await b.$('//button[@class="settings-tile"][span[@class="settings-tile-label"]="Shortcuts"]');
    await tile.waitForClickable({ timeout: 5000 });
    await tile.click();
    await (await b.$('button[role="tab"]=Stream Deck (Beta)')).click();
    await (await b.$(".stream-deck-settings .toggle-switch")).click();
    const appData = join(dataHome, "com.quorvale.app");
    assert.ok(await waitFor(() => existsSync(join(appData, "stream-deck-bridge.json")), 10000), "no discovery file");
    const deck = await DeckClient.pair(appData);
    try {
      const sourceId = q("SELECT id FROM sources WHERE type='article' AND url IS NOT NULL;");
      assert.equal(await openReader(b, sourceId), "ok");
      await enterArticle(b);
      await b.switchFrame(null);
      // The reader registers for Contents; the automation frame stands in for that area.
      await b.execute(() => {
        const scope = window.__quorvale_semantic_command_scope_v1__;
        scope.activeSurface = "contents";
        for (const listener of [...scope.listeners]) listener();
      });
      await deck.next((l) => l.type === "status" && l.commands["reader.bookmark"]?.available === true);
      const before = Number(q(`SELECT count(*) FROM bookmarks WHERE source_id='${sourceId}';`));
      assert.equal((await deck.press("reader.bookmark", "bookmark-1")).status, "accepted");
      assert.ok(
        await waitFor(
          () => Number(q(`SELECT count(*) FROM bookmarks WHERE source_id='${sourceId}';`)) === before + 1,
          5000,
        ),
        "the bookmark was written",
      );
      assert.equal((await deck.press("reader.setEndpoint", "end-1")).status, "accepted");
      const extract = await deck.press("reader.extract", "extract-1");
      assert.equal(extract.status, "unavailable", "nothing is selected");
    } finally {
      deck.close();
    }
  });

  it("shows the article at the height of its Contents pane, not as a 150 px strip", async () => {
    const b = app.browser;
    const rootId = q("SELECT id FROM topics WHERE is_root=1 AND source_id=(SELECT id FROM sources WHERE type='article' AND url IS NOT NULL);");
    await b.execute(() => window.__quorvaleAutomation.closeReader());
    for (const el of await b.$$(".nav-tabs button.nav-tab")) if ((await el.getText()).trim() === "Contents") await el.click();
    const row = await b.$(`[data-node-key="topic:${rootId}"] .contents-label, [data-node-key="topic:${rootId}"]`);
    await row.waitForClickable({ timeout: 10000 });
    await row.click();
    const heights = await waitFor(
      () =>
        b.execute(() => {
          const pane = document.querySelector(".contents-inline-reader");
          const frame = pane?.querySelector("iframe.article-frame");
          return frame ? [pane.getBoundingClientRect().height, frame.getBoundingClientRect().height] : null;
        }),
      10000,
    );
    assert.ok(heights, "the article shows in the Contents pane");
    const [pane, frame] = heights;
    assert.ok(frame > pane - 120, `the article fills its pane (${frame} of ${pane} px)`);
  });
});
