// Study reads every kind of source inside its own reader: an article fetched
// by its address, a saved website, a Markdown file with math, a PDF, an EPUB,
// a video, a recording, a stream, structured text and a picture each show
// their text, page or player in the session; e there makes an extract that
// Contents shows with its mark, and the full reader comes back to the same
// topic; Next rep keeps the playback place of a video, a recording and a
// stream and the scroll place of a website, and the next visit resumes there;
// a text extract is a note with "Open in reader"; a media
// extract's times are edited in place; a card cut from far down an article
// opens the article at its own sentence, from "Review the concept ↗" and
// "↗ source" alike, and comes back to the card. One app start serves every
// case.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, afterEach, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { makeFixture } from "../lib/fixtures.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { importSource, openReader } from "../lib/reader.js";
import { makeTestPdf } from "../lib/pdfFixture.js";
import { clickButton, DAY, insertRows, key, reopenStudy, waitForCard } from "../lib/study.js";
import { selectInTextSurface, textSurfaceState } from "../lib/textSurface.js";
import { startWebServer } from "../lib/webServer.js";

const ARTICLE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>How drumlins form</title></head><body><article><h1>How drumlins form</h1>${[1, 2, 3, 4, 5]
  .map((n) => `<p>Drumlins are smooth hills shaped by moving ice, lined up with its flow; part ${n} tells how till is moulded beneath a glacier.</p>`)
  .join("")}</article></body></html>`;

// A long page whose one sentence far down becomes a cloze.
const LONG_ARTICLE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Moraines</title></head><body><article><h1>Moraines</h1>${Array.from(
  { length: 60 },
  (_, n) => `<p>Part ${n + 1}: a moraine is rock and soil carried by a glacier and dropped where the ice melts.</p>`,
).join("")}<p id="far">Terminal moraines mark the furthest advance of the ice.</p><p>The end.</p></article></body></html>`;

// Long notes whose last paragraph holds a card's text.
const LONG_NOTES = `# Outwash\n\n${Array.from({ length: 80 }, (_, n) => `Note ${n + 1}: meltwater sorts sand from gravel as it leaves the ice.`).join("\n\n")}\n\nOutwash plains spread beyond the moraine.\n`;

const MARKDOWN = "# Ice ages\n\nRidges of rock left by a glacier mark its furthest reach.\n\nThe energy is $E = mc^2$ here.\n";

// A saved website long enough to scroll through.
const WEBSITE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>Cirques</title></head><body><article><h1>Cirques</h1>${Array.from(
  { length: 80 },
  (_, n) => `<p>Part ${n + 1}: a cirque is a bowl carved by ice at the head of a valley, its walls steepened by frost.</p>`,
).join("")}</article></body></html>`;

const HAND_TEXT = "ESKERS:\n- ridges of sand left by meltwater streams\nNote: they wind like rivers";
const STREAM_ID = "M7lc1UVf-VE";

describe("reading in the review session", () => {
  let app;
  let dataHome;
  let work;
  let server;
  const sources = {};
  const b = () => app.browser;
  // The program may be writing (a session ending saves its reader's place): wait for the lock.
  const q = (sql) => sqlite(collectionFile(dataHome), `.timeout 5000\n${sql}`);
  const rootOf = (kind) => q(`SELECT id FROM topics WHERE source_id = '${sources[kind]}' AND is_root = 1;`);

  async function endSession() {
    const done = await b().$("button=← Done reviewing");
    if (await done.isExisting()) await done.click();
  }

  /** Leaves only topic `id` due and starts a new session on it; `shown` is what must show it. */
  async function serveTopic(id, shown = ".review-reader") {
    await endSession();
    const now = Date.now();
    q(`UPDATE topics SET due = ${now + 365 * DAY}; UPDATE topics SET due = ${now - 60_000} WHERE id = '${id}';`);
    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    assert.ok(
      await waitFor(() => b().execute((t, s) => !!document.querySelector(`.review-topic[data-topic-id='${t}'] ${s}`), id, shown), 15000),
      `topic ${id} is served (${shown})`,
    );
  }

  const serveRoot = (kind) => serveTopic(rootOf(kind));

  /** Text of the article document shown in the session's reader frame. */
  async function frameText(selector) {
    const frame = await b().$(selector);
    await frame.waitForExist({ timeout: 15000 });
    await b().switchFrame(frame);
    try {
      return await waitFor(() => b().execute(() => document.body?.innerText.trim() || null), 15000);
    } finally {
      await b().switchFrame(null);
    }
  }

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "qv-e2e-review-readers-"));
    writeFileSync(join(work, "drumlins.html"), ARTICLE);
    writeFileSync(join(work, "moraines.html"), LONG_ARTICLE);
    writeFileSync(join(work, "cirques.html"), WEBSITE);
    server = await startWebServer(work);
    dataHome = ownDataHome();
    app = await startInFrame(dataHome);
    // Files are read where the program may read them: its own incoming folder.
    const incoming = join(dataHome, "com.quorvale.app", "incoming");
    mkdirSync(incoming, { recursive: true });
    writeFileSync(join(incoming, "ice.md"), MARKDOWN);
    makeFixture(incoming, "slides.pdf");
    writeFileSync(join(incoming, "outwash.md"), LONG_NOTES);
    copyFileSync(makeTestPdf(3), join(incoming, "pages.pdf"));
    makeFixture(incoming, "book.epub");
    makeFixture(incoming, "diagram.png");
    // Twenty seconds of video, room enough for a playback place to keep.
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "20", "-pix_fmt", "yuv420p", join(incoming, "lecture.mp4")]);
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=20", "-c:a", "libmp3lame", "-b:a", "64k", join(incoming, "talk.mp3")]);
    for (const [kind, request] of [
      ["article", { url: server.url("drumlins.html") }],
      ["long", { url: server.url("moraines.html") }],
      ["markdown", { type: "markdown", path: join(incoming, "ice.md") }],
      ["pdf", { type: "pdf", path: join(incoming, "slides.pdf") }],
      ["pages", { type: "pdf", path: join(incoming, "pages.pdf") }],
      ["notes", { type: "markdown", path: join(incoming, "outwash.md") }],
      ["book", { type: "book", path: join(incoming, "book.epub") }],
      ["video", { type: "video", path: join(incoming, "lecture.mp4") }],
      ["audio", { type: "audio", path: join(incoming, "talk.mp3") }],
      ["image", { type: "image", path: join(incoming, "diagram.png") }],
      ["website", { url: server.url("cirques.html") }],
    ]) {
      const imported = await importSource(b(), request);
      assert.ok(imported.id, `${kind}: ${JSON.stringify(imported)}`);
      sources[kind] = imported.id;
    }
    // A page saved whole from a link is a website; its file is the same sanitised article.
    q(`UPDATE sources SET type = 'website' WHERE id = '${sources.website}';`);
    // Streams and structured text come from the Add area's composers; their rows
    // are written here, and opening them once makes their root topics.
    const now = Date.now();
    q(
      `INSERT INTO sources(id, type, title, url, meta, created, modified) VALUES
        ('stream', 'stream', 'Glacier talk', 'https://www.youtube.com/watch?v=${STREAM_ID}', '{"provider":"youtube","videoId":"${STREAM_ID}"}', ${now}, ${now}),
        ('hand', 'hand', 'Eskers', NULL, '${JSON.stringify({ text: HAND_TEXT })}', ${now}, ${now});`,
    );
    for (const id of ["stream", "hand"]) {
      assert.equal(await openReader(b(), id), "ok");
      assert.ok(await waitFor(() => q(`SELECT id FROM topics WHERE source_id = '${id}' AND is_root = 1;`), 10000), `${id}: a root topic`);
      await b().execute(() => window.__quorvaleAutomation.closeReader());
      sources[id] = id;
    }
  });
  afterEach(() => endSession());
  after(async () => {
    await app?.stop();
    await server?.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  });

  it("shows each root topic in its source's own reader", async () => {
    const inReader = (probe) => waitFor(() => b().execute(probe), 20000);
    await serveRoot("article");
    assert.match(await frameText(".review-reader iframe.article-frame"), /Drumlins are smooth hills/);
    await serveRoot("book");
    assert.match(await frameText(".review-reader iframe.article-frame"), /Ridges of rock left by a glacier/);
    await serveRoot("markdown");
    assert.ok(
      await inReader(() => {
        const text = document.querySelector(".review-reader .markdown-reader-text");
        return !!text?.querySelector(".katex") && text.textContent.includes("Ridges of rock");
      }),
      "the Markdown text with its formula",
    );
    await serveRoot("pdf");
    assert.equal(await inReader(() => Number(document.querySelector(".review-reader .pdf-overlay")?.dataset.page ?? 0)), 1);
    await serveRoot("video");
    assert.ok(await inReader(() => (document.querySelector(".review-reader .time-video")?.readyState ?? 0) >= 1), "the player has the video");
    await serveRoot("image");
    assert.ok(await inReader(() => (document.querySelector(".review-reader .image-reader-frame img")?.naturalWidth ?? 0) > 0), "the picture is drawn");
    await serveRoot("website");
    assert.match(await frameText(".review-reader iframe.article-frame"), /a cirque is a bowl carved by ice/);
    await serveRoot("audio");
    assert.ok(await inReader(() => (document.querySelector(".review-reader .time-audio")?.readyState ?? 0) >= 1), "the player has the recording");
    await serveRoot("hand");
    assert.equal(
      await inReader(() => document.querySelector(".review-reader .hand-page")?.textContent ?? null),
      HAND_TEXT,
      "the structured text",
    );
    // No provider can load here: the stream's own player frame says so for this video.
    await serveRoot("stream");
    const frameSrc = await b().execute(() => document.querySelector(".review-reader .time-stream-frame")?.getAttribute("src") ?? "");
    assert.ok(frameSrc.includes(`id=${STREAM_ID}`), frameSrc);
    assert.match(await inReader(() => document.querySelector(".review-reader .time-error")?.textContent ?? null), new RegExp(`YouTube · ${STREAM_ID}`));
  });

  it("e in the session's reader extracts; Contents shows its mark and comes back", async () => {
    await serveRoot("markdown");
    const surface = ".review-reader .markdown-reader-text";
    await waitFor(() => b().execute((s) => !!document.querySelector(s)?.querySelector(".katex"), surface), 15000);
    assert.equal(await selectInTextSurface(b(), surface, "Ridges of rock"), "Ridges of rock");
    await sleep(100);
    // e edits a card; on a topic it belongs to the reader.
    await key(b(), "e");
    const root = rootOf("markdown");
    const extract = await waitFor(() => q(`SELECT id || '|' || locator FROM topics WHERE parent_id = '${root}';`), 10000);
    assert.ok(extract, "an extract under the root");
    const [extractId, locator] = extract.split("|");
    assert.equal(JSON.parse(locator).kind, "topic-text-range");
    const marked = async (sel) => (await textSurfaceState(b(), sel))?.marks[extractId] ?? null;
    assert.equal(await waitFor(() => marked(surface), 10000), "Ridges of rock", "the session's reader marks it");
    // Whatever line the extract adds above the reader, Next stays in the window.
    const bar = await b().execute(() => [document.querySelector(".review-topic-bar")?.getBoundingClientRect().bottom, window.innerHeight]);
    assert.ok(bar[0] <= bar[1], `the bar ends inside the window (${bar[0]} of ${bar[1]} px)`);

    // The full reader shows the same mark, and its bar leads back to the topic.
    await clickButton(b(), "← Open in Contents");
    const full = ".contents-full-reader .markdown-reader-text";
    assert.equal(await waitFor(() => marked(full), 15000), "Ridges of rock", "Contents marks it");
    await clickButton(b(), "← Back to review item");
    assert.ok(
      await waitFor(() => b().execute((t) => document.querySelector(`.review-topic[data-topic-id='${t}'] .review-reader`)?.offsetParent != null, root), 10000),
      "the session shows the same topic again",
    );
  });

  it("Next rep keeps the playback place of a video and a recording, and the next visit resumes there", async () => {
    for (const [kind, player] of [
      ["video", ".review-reader .time-video"],
      ["audio", ".review-reader .time-audio"],
    ]) {
      await serveRoot(kind);
      // The session opens the player at the root's place, playing; the learner
      // then pauses and moves the playhead, and the move lands.
      const opened = await waitFor(
        () => b().execute((s) => {
          const el = document.querySelector(s);
          return !!el && el.readyState >= 1 && !el.paused;
        }, player),
        20000,
      );
      assert.ok(opened, `${kind}: the session plays the root from its place`);
      await b().execute((s) => {
        const el = document.querySelector(s);
        el.pause();
        el.currentTime = 12;
      }, player);
      const moved = await waitFor(
        () => b().execute((s) => {
          const el = document.querySelector(s);
          return !el.seeking && Math.abs(el.currentTime - 12) < 0.5;
        }, player),
        10000,
      );
      assert.ok(moved, `${kind}: the playhead is at 0:12`);
      await b().execute(() => document.activeElement?.blur());
      await key(b(), "Enter");
      const root = rootOf(kind);
      const position = await waitFor(() => {
        const kept = JSON.parse(q(`SELECT locator FROM topics WHERE id = '${root}';`)).position;
        return kept >= 11 && kept <= 13 ? kept : null;
      }, 10000);
      assert.ok(position, `${kind}: the root keeps the place (${q(`SELECT locator FROM topics WHERE id = '${root}';`)})`);
      assert.ok(Number(q(`SELECT due FROM topics WHERE id = '${root}';`)) > Date.now(), `${kind}: the rep was saved`);

      await serveRoot(kind);
      const resumed = await waitFor(
        () => b().execute((s) => {
          const t = document.querySelector(s)?.currentTime ?? 0;
          return t >= 11 ? t : null;
        }, player),
        15000,
      );
      assert.ok(resumed, `${kind}: the player starts where the last visit stopped`);
    }
  });

  it("Next rep keeps the place a stream's player reports, and the next visit sends the player there", async () => {
    const frame = ".review-reader .time-stream-frame";
    /** Runs `script` inside the stream's own player frame. */
    async function inPlayer(script, ...args) {
      await b().switchFrame(await b().$(frame));
      try {
        return await b().execute(script, ...args);
      } finally {
        await b().switchFrame(null);
      }
    }
    // No provider loads here: once the frame has said so, the test stands in
    // for the provider inside that frame, reporting as its player would and
    // recording what the reader asks of it.
    const providerReady = async () => {
      await waitFor(() => b().execute(() => document.querySelector(".review-reader .time-error") !== null), 20000);
      await inPlayer(() => {
        window.__asked = [];
        window.addEventListener("message", (e) => {
          if (e.data?.__qvPlayer === 1) window.__asked.push(e.data);
        });
        parent.postMessage({ __qvPlayer: 1, type: "ready", duration: 600 }, "quorvale://app");
      });
    };
    const providerAt = (time) =>
      inPlayer((t) => {
        const state = { type: "state", time: t, duration: 600, playing: false, rate: 1, volume: 1, muted: false };
        parent.postMessage({ __qvPlayer: 1, ...state }, "quorvale://app");
      }, time);
    const root = rootOf("stream");
    const kept = () => JSON.parse(q(`SELECT locator FROM topics WHERE id = '${root}';`));

    await serveRoot("stream");
    await providerReady();
    // 42 s is saved as the player gets there; 44 s, too near to save on its own, only at Next rep.
    await providerAt(42);
    assert.ok(await waitFor(() => kept().position === 42, 10000), JSON.stringify(kept()));
    await providerAt(44);
    const clock = () => b().execute(() => document.querySelector(".review-reader .time-clock")?.textContent ?? "");
    assert.ok(await waitFor(async () => (await clock()).startsWith("0:44"), 10000), await clock());
    // Keys reach the session from its own page, not from inside the player's frame.
    await (await b().$(".review-topic-head h2")).click();
    await key(b(), "Enter");
    assert.ok(await waitFor(() => kept().position === 44, 10000), `the root keeps 0:44 (${JSON.stringify(kept())})`);
    assert.deepEqual([kept().provider, kept().videoId, kept().kind], ["youtube", STREAM_ID, "stream-root"]);

    await serveRoot("stream");
    await providerReady();
    const seek = await waitFor(() => inPlayer(() => window.__asked.find((m) => m.type === "seek") ?? null), 10000);
    assert.equal(seek?.time, 44, "the reader sends the player to the kept place");
  });

  it("Next rep keeps a website's scroll place, and the next visit opens there", async () => {
    const article = ".review-reader iframe.article-frame";
    /** The article document's scroll offset once it is at least `least`, read inside its frame. */
    async function scrolledTo(least, scroll = null) {
      await b().switchFrame(await b().$(article));
      try {
        await waitFor(() => b().execute(() => document.getElementById("__article_bridge__") !== null), 15000);
        if (scroll !== null) await b().execute((y) => window.scrollTo(0, y), scroll);
        return await waitFor(() => b().execute((l) => (scrollY >= l ? scrollY : null), least), 15000);
      } finally {
        await b().switchFrame(null);
      }
    }
    await serveRoot("website");
    await frameText(article);
    const y = await scrolledTo(1200, 1500);
    assert.ok(y, "the page scrolls");
    // The reader hears of the scroll before the rep is taken; keys reach the
    // session from its own page, not from inside the article's frame.
    await sleep(500);
    await (await b().$(".review-topic-head h2")).click();
    await key(b(), "Enter");
    const root = rootOf("website");
    const kept = await waitFor(() => {
      const locator = JSON.parse(q(`SELECT locator FROM topics WHERE id = '${root}';`));
      return locator.scrollY >= 1200 ? locator : null;
    }, 10000);
    assert.ok(kept, `the root keeps the place (${q(`SELECT locator FROM topics WHERE id = '${root}';`)})`);
    assert.ok(Number(q(`SELECT due FROM topics WHERE id = '${root}';`)) > Date.now(), "the rep was saved");

    await serveRoot("website");
    assert.ok(await scrolledTo(1200), "the page opens where the last visit stopped");
  });

  it("a text extract is a note that opens in the reader, and comes back", async () => {
    const root = rootOf("markdown");
    const extract = q(`SELECT id FROM topics WHERE parent_id = '${root}' LIMIT 1;`);
    assert.ok(extract, "the extract made above");
    await serveTopic(extract, ".review-open-reader");
    assert.equal(await b().execute(() => document.querySelector(".review-reader")), null, "no reader in the session");
    await clickButton(b(), "Open in reader");
    assert.ok(await waitFor(() => b().execute(() => !!document.querySelector(".contents-full-reader .markdown-reader-text")), 15000));
    await clickButton(b(), "← Back to review item");
    assert.ok(
      await waitFor(() => b().execute((t) => document.querySelector(`.review-topic[data-topic-id='${t}']`)?.offsetParent != null, extract), 10000),
      "the session shows the same extract again",
    );
  });

  it("✎ Edit times checks the typed times and saves the title and the new range", async () => {
    const root = rootOf("video");
    const file = JSON.parse(q(`SELECT locator FROM topics WHERE id = '${root}';`)).file;
    const now = Date.now();
    const range = JSON.stringify({ file, start: 2, end: 6 }).replaceAll("'", "''");
    q(
      `INSERT INTO topics(id, source_id, parent_id, title, content, locator, due, created, modified) VALUES ('clip', '${sources.video}', '${root}', 'Clip', '', '${range}', ${now}, ${now}, ${now});`,
    );
    await serveTopic("clip");
    await clickButton(b(), "✎ Edit times");
    const popover = await b().$(".review-edit-times");
    await popover.waitForExist({ timeout: 5000 });
    const field = (label) => popover.$(`input[aria-label='${label}']`);
    const type = async (label, value) => {
      const input = await field(label);
      await input.clearValue();
      if (value) await input.addValue(value);
    };
    assert.deepEqual([await (await field("Start")).getValue(), await (await field("End")).getValue()], ["0:02", "0:06"]);
    const error = () => b().execute(() => document.querySelector(".review-edit-times-error")?.textContent ?? null);
    for (const [start, end, text] of [
      ["0:05", "0:04", "End time must be after start."],
      ["0:05", "soon", "End time needs seconds, m:ss, or h:mm:ss."],
      ["1:75", "", "Start time needs seconds, m:ss, or h:mm:ss."],
    ]) {
      await type("Start", start);
      await type("End", end);
      await clickButton(b(), "Save");
      assert.equal(await waitFor(async () => ((await error()) === text ? text : null), 5000), text);
    }
    assert.equal(JSON.parse(q("SELECT locator FROM topics WHERE id = 'clip';")).start, 2, "nothing saved on an error");

    // The title is saved when its field loses the focus.
    await type("Title", "Clip two");
    await (await field("Start")).click();
    assert.ok(await waitFor(() => q("SELECT title FROM topics WHERE id = 'clip';") === "Clip two", 5000));
    await type("Start", "0:03");
    await type("End", "9");
    await clickButton(b(), "Save");
    const saved = await waitFor(() => {
      const locator = JSON.parse(q("SELECT locator FROM topics WHERE id = 'clip';"));
      return locator.start === 3 && locator.end === 9 ? locator : null;
    }, 5000);
    assert.equal(saved?.file, file, "the new range keeps its file");
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".review-edit-times") === null), 5000), "Save closes it");
    assert.equal(await b().execute(() => document.querySelector(".review-topic h2")?.textContent), "Clip two");
  });

  it("a card cut far down an article opens the article at its sentence, and comes back", async () => {
    // The cloze is made in the reader, as a learner makes it: select the sentence, Alt+z.
    assert.equal(await openReader(b(), sources.long), "ok");
    const frame = await b().$("iframe.article-frame");
    await frame.waitForExist({ timeout: 15000 });
    await b().switchFrame(frame);
    await waitFor(() => b().execute(() => document.getElementById("__article_bridge__") !== null), 15000);
    const selected = await b().execute(() => {
      const node = document.getElementById("far").firstChild;
      const range = document.createRange();
      range.setStart(node, 0);
      range.setEnd(node, 16);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      document.dispatchEvent(new Event("selectionchange"));
      return getSelection().toString();
    });
    assert.equal(selected, "Terminal moraine");
    await b().keys(["Alt", "z"]);
    await b().switchFrame(null);
    const cardId = await waitFor(() => q(`SELECT id FROM items WHERE source_id = '${sources.long}';`), 10000);
    assert.ok(cardId, "the cloze card was written");
    const marked = await waitFor(() => {
      const path = q(`SELECT path FROM sources WHERE id = '${sources.long}';`);
      return readFileSync(join(dataHome, "com.quorvale.app", "media", path), "utf8").includes(`data-iid="${cardId}"`);
    }, 10000);
    assert.ok(marked, "the article keeps the cloze mark");
    await b().execute(() => window.__quorvaleAutomation.closeReader());

    // Only the card is due.
    const now = Date.now();
    q(`UPDATE topics SET due = ${now + 365 * DAY}; UPDATE items SET due = ${now + 365 * DAY}; UPDATE items SET due = ${now - 60_000} WHERE id = '${cardId}';`);
    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    assert.ok(await waitForCard(b(), cardId, 15000), "the card is served");

    /** Where the card's mark sits in the full reader's article: its top within the view, and the scroll offset. */
    const markPlace = async () => {
      const full = await b().$(".contents-full-reader iframe.article-frame");
      if (!(await full.isExisting())) return null;
      await b().switchFrame(full);
      try {
        return await b().execute((id) => {
          const mark = document.querySelector(`mark.bw-cloze[data-iid='${id}']`);
          if (!mark) return null;
          const top = mark.getBoundingClientRect().top;
          return top >= 0 && top < innerHeight && scrollY > 0 ? { top, scrollY } : null;
        }, cardId);
      } finally {
        await b().switchFrame(null);
      }
    };
    for (const opener of ["Review the concept ↗", "↗ source"]) {
      await clickButton(b(), opener);
      assert.ok(await waitFor(markPlace, 15000), `${opener}: the article is scrolled to the card's sentence`);
      await clickButton(b(), "← Back to review item");
      assert.ok(
        await waitFor(() => b().execute((id) => document.querySelector(`.review-card[data-card-id='${id}']`)?.offsetParent != null, cardId), 10000),
        `${opener}: the session shows the card again`,
      );
    }
  });

  it("↗ source opens a PDF at the card's page and Markdown at the card's text", async () => {
    const pdfFile = JSON.parse(q(`SELECT locator FROM topics WHERE id = '${rootOf("pages")}';`)).file;
    const cases = [
      [
        "pages",
        { file: pdfFile, page: 3, rect: { x: 0.1, y: 0.1, w: 0.5, h: 0.1 }, kind: "pdf-region" },
        () => document.querySelector(".contents-full-reader .pdf-overlay")?.dataset.page === "3",
      ],
      [
        "notes",
        { kind: "topic-text-range", textStart: LONG_NOTES.length - 45, textEnd: LONG_NOTES.length - 2 },
        () => {
          const box = document.querySelector(".contents-full-reader .markdown-reader-scroller");
          const last = [...(box?.querySelectorAll("p") ?? [])].find((p) => p.textContent.startsWith("Outwash plains"));
          if (!box || !last || box.scrollTop === 0) return false;
          const top = last.getBoundingClientRect().top - box.getBoundingClientRect().top;
          return top >= 0 && top < box.clientHeight;
        },
      ],
    ];
    for (const [kind, locator, atPlace] of cases) {
      const now = Date.now();
      const id = `card-${kind}`;
      q(`UPDATE topics SET due = ${now + 365 * DAY}; UPDATE items SET due = ${now + 365 * DAY};`);
      insertRows(collectionFile(dataHome), "items", [
        {
          id,
          source_id: sources[kind],
          parent_id: rootOf(kind),
          fields: JSON.stringify({ kind: "cloze", text: "{{c1::Outwash}} plains spread beyond the moraine." }),
          locator: JSON.stringify(locator),
          due: now - 60_000,
          state: "new",
          queue_status: "normal",
          created: now,
          modified: now,
        },
      ]);
      await reopenStudy(b());
      await clickButton(b(), "Start studying");
      assert.ok(await waitForCard(b(), id, 15000), `${kind}: the card is served`);
      // "↗ source · p.3" for the PDF card, "↗ source" for the other.
      await (await b().$(".review-card button.card-source-open")).click();
      assert.ok(await waitFor(() => b().execute(atPlace), 15000), `${kind}: the reader opens at the card's place`);
      await clickButton(b(), "← Back to review item");
      assert.ok(await waitForCard(b(), id, 10000), `${kind}: back at the card`);
      await endSession();
    }
  });
});
