// The Contents tree in the real window, driven as a learner would: rows
// dragged with the real pointer (xdotool), keys pressed, files dragged in
// from another program. The collection is read and changed from outside
// through the sqlite3 tool.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { appWindowBox, dragTo, hasGtkPython, startDragSource, xdotool } from "../lib/desktop.js";
import { collectionFile, ownDataHome, sqlite, startInFrame, windowId } from "../lib/frame.js";
import { selectInTextSurface, textSurfaceState } from "../lib/textSurface.js";

// The whole file as SQL, but for the weak-tag totals, which Study keeps on its
// own schedule (written a moment after start, whatever Contents does).
const dump = (file) =>
  execFileSync("sqlite3", [file, ".dump"], { encoding: "utf8", maxBuffer: 1 << 26 })
    .split("\n")
    .filter((line) => !line.startsWith("INSERT INTO schema_meta VALUES('tag_recall_totals'"))
    .join("\n");

describe("Contents tree", () => {
  let app;
  let dataHome;
  let file;
  let wid;
  const b = () => app.browser;

  before(async () => {
    dataHome = ownDataHome();
    app = await startInFrame(dataHome);
    file = collectionFile(dataHome);
    wid = windowId();
    // Every toast the page shows, in order.
    await b().execute(() => {
      window.__toasts = [];
      window.addEventListener("quorvale:undo-toast", (e) => window.__toasts.push(e.detail.message));
    });
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  const toasts = () => b().execute(() => window.__toasts.slice());
  const clearToasts = () => b().execute(() => window.__toasts.splice(0));

  /** Opens Contents anew so the tree reads the file as it is now. */
  async function openContents() {
    const tab = async (name) => {
      for (const el of await b().$$(".nav-tabs button.nav-tab")) if ((await el.getText()).trim() === name) return el;
      return null;
    };
    await (await tab("Add")).click();
    await waitFor(() => b().execute(() => document.querySelector(".contents-area") === null));
    await (await tab("Contents")).click();
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".contents-tree, .contents-empty-tree") !== null), 10000));
  }

  const rowSelector = (id) => `[data-node-key="topic:${id}"]`;
  const rowBox = (id) =>
    b().execute((sel) => {
      const r = document.querySelector(sel)?.getBoundingClientRect();
      return r ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;
    }, rowSelector(id));

  async function expand(id) {
    await (await b().$(`${rowSelector(id)} .contents-toggle`)).click();
  }

  /** Real pointer: press at (x0,y0) in the window, move in steps to (x1,y1), release. */
  async function pointerDrag([x0, y0], [x1, y1]) {
    xdotool("mousemove", "--window", wid, String(Math.round(x0)), String(Math.round(y0)));
    await sleep(100);
    xdotool("mousedown", "1");
    for (let i = 1; i <= 8; i++) {
      const x = x0 + ((x1 - x0) * i) / 8;
      const y = y0 + ((y1 - y0) * i) / 8;
      xdotool("mousemove", "--window", wid, String(Math.round(x)), String(Math.round(y)));
      await sleep(60);
    }
    await sleep(150);
    xdotool("mouseup", "1");
    await sleep(500);
  }

  const labelX = (box) => box.x + 60;

  /** A real click on a row's label, with a modifier held ("shift", "ctrl") when given. */
  async function clickRow(id, modifier) {
    const box = await waitFor(() => rowBox(id));
    assert.ok(box, `row ${id} is shown`);
    xdotool("mousemove", "--window", wid, String(Math.round(labelX(box))), String(Math.round(box.y + box.h / 2)));
    await sleep(80);
    if (modifier) xdotool("keydown", modifier);
    xdotool("click", "1");
    if (modifier) xdotool("keyup", modifier);
    await sleep(150);
  }

  it("drags three selected topics to the top level in one batch, and Ctrl+Z restores the file", async () => {
    sqlite(
      file,
      `DELETE FROM topics;
       INSERT INTO topics(id, parent_id, title, sort_order, created, modified) VALUES
        ('F', NULL, 'Folder F', 1, 1, 11), ('X', NULL, 'Loose X', 5, 2, 12),
        ('a', 'F', 'Alpha', 1, 3, 13), ('b', 'F', 'Beta', 2, 4, 14), ('c', 'F', 'Gamma', 3, 5, 15);`,
    );
    await openContents();
    await expand("F");
    assert.ok(await waitFor(() => rowBox("c")));
    await clickRow("a");
    await clickRow("c", "shift");
    assert.equal(await b().execute(() => document.querySelectorAll(".contents-row-selected").length), 3);
    const before = dump(file);

    // From Beta's label to the empty tree below the last row.
    const beta = await rowBox("b");
    const tree = await b().execute(() => {
      const r = document.querySelector(".contents-tree").getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    });
    await pointerDrag([labelX(beta), beta.y + beta.h / 2], [tree.x + tree.w / 2, tree.y + tree.h - 40]);

    const moved = await waitFor(() => sqlite(file, "SELECT group_concat(id || ':' || quote(parent_id) || ':' || sort_order, ' ') FROM (SELECT * FROM topics WHERE id IN ('a','b','c') ORDER BY id)") === "a:NULL:6.0 b:NULL:7.0 c:NULL:8.0");
    assert.ok(moved, sqlite(file, "SELECT id, parent_id, sort_order FROM topics ORDER BY id"));
    assert.ok((await toasts()).includes("Move 3 items to top level"));

    // Undo from the keyboard, outside any field.
    await (await b().$(".contents-detail")).click();
    await b().keys(["Control", "z"]);
    assert.ok(await waitFor(() => dump(file) === before, 5000), "the undo restored an identical dump");
  });

  it("refuses a drop whose target the sqlite3 tool deleted meanwhile", async () => {
    await openContents();
    await expand("F");
    assert.ok(await waitFor(() => rowBox("b")));
    sqlite(file, "DELETE FROM topics WHERE id = 'b';");
    const before = dump(file);
    await clearToasts();
    const x = await rowBox("X");
    const beta = await rowBox("b");
    await pointerDrag([labelX(x), x.y + x.h / 2], [labelX(beta), beta.y + beta.h * 0.9]);
    assert.ok(
      await waitFor(async () => (await toasts()).includes("The drop target changed before the move could be verified. Nothing was changed.")),
      JSON.stringify(await toasts()),
    );
    assert.equal(dump(file), before, "the file is unchanged");
  });

  it("lists topics found by their words best match first, with their snippet", async () => {
    sqlite(
      file,
      `DELETE FROM topics;
       INSERT INTO topics(id, title, content) VALUES
        ('g1', 'Once', 'a glacier among many other words in a long text'),
        ('g3', 'Thrice', 'glacier glaciers glaciated'),
        ('g2', 'Twice', 'glacier and glacier'),
        ('n', 'Nothing', 'a river');`,
    );
    await openContents();
    const field = await b().$(".contents-search input");
    await field.setValue("glac");
    const found = () =>
      b().execute(() =>
        [...document.querySelectorAll(".contents-result")].map(
          (r) => `${r.querySelector(".contents-label").textContent}|${r.querySelector(".contents-snippet")?.textContent ?? ""}`,
        ),
      );
    assert.ok(await waitFor(async () => (await found()).length === 3, 5000), String(await found()));
    assert.deepEqual(await found(), [
      "Thrice|glacier glaciers glaciated",
      "Twice|glacier and glacier",
      "Once|a glacier among many other words in a long text",
    ]);
    await (await b().$('button[aria-label="Clear search"]')).click();
  });

  it("reports a delete blocked by a trigger on the second row and offers to restore the first", async () => {
    sqlite(
      file,
      `DELETE FROM topics;
       INSERT INTO topics(id, parent_id, title, sort_order, created, modified) VALUES
         ('D1', NULL, 'First to delete', 1, 1, 1), ('D2', NULL, 'Guarded', 2, 2, 2);
       CREATE TRIGGER guard_d2 BEFORE DELETE ON topics WHEN old.id = 'D2' BEGIN SELECT RAISE(ABORT, 'guarded by a test trigger'); END;`,
    );
    await openContents();
    await clickRow("D1");
    await clickRow("D2", "ctrl");
    await clearToasts();
    await b().keys(["Delete"]);
    const confirm = await b().$(".contents-delete-dialog button.danger");
    await confirm.waitForClickable({ timeout: 5000 });
    assert.match(await (await b().$(".contents-delete-dialog")).getText(), /Delete selection\?[\s\S]*2 selected item\(s\)/);
    await confirm.click();
    assert.ok(await waitFor(async () => (await toasts()).some((t) => t.startsWith("Delete blocked: "))), JSON.stringify(await toasts()));
    const all = await toasts();
    assert.ok(all.includes("Restore 1 deleted item(s)"), JSON.stringify(all));
    assert.match(all.find((t) => t.startsWith("Delete blocked: ")), /guarded by a test trigger/);
    assert.equal(sqlite(file, "SELECT group_concat(id) FROM topics"), "D2");
    await (await b().$(".contents-detail")).click();
    await b().keys(["Control", "z"]);
    assert.ok(await waitFor(() => sqlite(file, "SELECT group_concat(id) FROM (SELECT id FROM topics ORDER BY id)") === "D1,D2"));
    sqlite(file, "DROP TRIGGER guard_d2;");
  });

  // The first reader this app start shows: the label stands while the reader's code loads.
  it("a link in a note opens its source as the linked page, saying so while it loads", async () => {
    const articles = join(dataHome, "com.quorvale.app", "media", "articles");
    mkdirSync(articles, { recursive: true });
    writeFileSync(join(articles, "moraine.html"), "<html><body><h1>Moraines</h1><p>Ridges of till.</p></body></html>");
    sqlite(
      file,
      `DELETE FROM topics; DELETE FROM sources;
       INSERT INTO sources(id, type, title, url, path, created, modified) VALUES
         ('art', 'article', 'Ice', 'https://example.org/ice', 'articles/moraine.html', 0, 0);
       INSERT INTO topics(id, source_id, title, content, sort_order) VALUES
         ('ln', 'art', 'Reading list', 'See [the moraine page](https://example.org/moraine) next', 1);`,
    );
    await openContents();
    await clickRow("ln");
    const link = await waitFor(async () => {
      const el = await b().$(".contents-note a");
      return (await el.isExisting()) && el;
    }, 10000);
    await link.click();
    // Every text the linked-page view shows on the way, however briefly.
    await b().execute(() => {
      window.__seen = new Set();
      window.__seenObserver = new MutationObserver(() => {
        const view = document.querySelector(".contents-linked-page");
        if (view) window.__seen.add(view.textContent);
      });
      window.__seenObserver.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await (await b().$("button=Open in Contents")).click();
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".contents-linked-page .contents-inline-reader iframe") !== null), 10000));
    const seen = await b().execute(() => {
      window.__seenObserver.disconnect();
      return [...window.__seen];
    });
    assert.ok(seen.some((text) => text.includes("Loading linked page...")), "the pane says what it loads");
    const header = await b().execute(() => document.querySelector(".contents-linked-page header")?.textContent);
    assert.match(header, /^Reading listLinked pageBack to extract$/);
  });

  it("opens the full reader when another area asks through quorvale:open-in-reader, and closes back to the tree", async () => {
    sqlite(
      file,
      `DROP TRIGGER IF EXISTS guard_d2; DELETE FROM topics; DELETE FROM sources;
       INSERT INTO sources(id, type, title) VALUES ('s-open', 'article', 'Requested article');
       INSERT INTO topics(id, source_id, title, locator, is_root, sort_order) VALUES
         ('r-open', 's-open', 'Requested article', '{"kind":"article-root","scrollY":0}', 1, 1);`,
    );
    // From Study, as the review session sends it.
    for (const el of await b().$$(".nav-tabs button.nav-tab")) if ((await el.getText()).trim() === "Study") await el.click();
    await b().execute(() =>
      window.dispatchEvent(
        new CustomEvent("quorvale:open-in-reader", {
          detail: { sourceId: "s-open", topicId: null, returnToReview: false },
        }),
      ),
    );
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".contents-full-reader .reader-skeleton") !== null), 10000));
    const close = await waitFor(async () => {
      for (const el of await b().$$(".contents-full-reader button")) if ((await el.getText()).includes("Contents")) return el;
      return null;
    });
    assert.ok(close, "the reader offers to close back to Contents");
    await close.click();
    assert.ok(await waitFor(() => b().execute(() => document.querySelector('[data-node-key="topic:r-open"]') !== null), 10000));
  });

  it("shows an HTML note in a preview document with no script, and a Markdown note rendered", async () => {
    sqlite(
      file,
      `DELETE FROM topics; DELETE FROM sources;
       INSERT INTO topics(id, title, content, sort_order) VALUES
         ('html', 'Saved page', '<p>Hello <b>world</b></p><script>parent.postMessage("ran", "*")</script>', 1),
         ('md', 'Notes', 'Plain **bold** words', 2);`,
    );
    await openContents();
    await clickRow("html");
    const frame = await waitFor(() =>
      b().execute(() => {
        const f = document.querySelector(".contents-detail iframe.contents-preview-frame");
        return f ? { sandbox: f.getAttribute("sandbox"), doc: f.getAttribute("srcdoc") } : null;
      }),
    );
    assert.ok(frame, "the preview document is shown");
    assert.equal(frame.sandbox, "", "the document may run nothing");
    assert.match(frame.doc, /Hello <b>world<\/b>/);
    await clickRow("md");
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".contents-note strong")?.textContent === "bold")));
  });

  it("stacks the detail header in a narrow window and lays it in a row again when wide", async () => {
    const direction = () =>
      b().execute(() => {
        const header = document.querySelector(".contents-detail-header");
        return header ? getComputedStyle(header).flexDirection : null;
      });
    const becomes = (want) => waitFor(async () => ((await direction()) === want ? want : null), 5000);
    assert.equal(await becomes("row"), "row");
    const { width, height } = await b().getWindowSize();
    try {
      await b().setWindowSize(700, height);
      assert.equal(await becomes("column"), "column");
    } finally {
      await b().setWindowSize(width, height);
    }
    assert.equal(await becomes("row"), "row");
  });

  it("lays real YouTube players over an HTML note's placeholders while the note's document stays script-free", async () => {
    sqlite(
      file,
      `DELETE FROM items; DELETE FROM topics; DELETE FROM sources;
       INSERT INTO topics(id, title, content, sort_order) VALUES
         ('yt', 'Clip', '<p>Before the clip.</p><p>More words.</p><iframe src="https://www.youtube.com/embed/dQw4w9WgXcQ" title="Clip" width="560" height="315"></iframe><p>After.</p>', 1);`,
    );
    await openContents();
    await clickRow("yt");
    const state = await waitFor(
      () =>
        b().execute(() => {
          const shown = document.querySelector(".contents-detail iframe.contents-preview-frame");
          const player = document.querySelector(".contents-detail .article-youtube-player");
          if (!shown || !player) return null;
          const s = shown.getBoundingClientRect();
          const p = player.getBoundingClientRect();
          return {
            sandbox: shown.getAttribute("sandbox"),
            doc: shown.getAttribute("srcdoc"),
            src: player.getAttribute("src"),
            top: p.top - s.top,
            width: p.width,
            frameHeight: s.height,
          };
        }),
      15000,
    );
    assert.ok(state, "a player is laid over the note");
    assert.equal(state.sandbox, "");
    assert.doesNotMatch(state.doc, /<iframe|<script/i);
    assert.match(state.doc, /bw-youtube-embed-placeholder/);
    assert.match(state.src, /provider=youtube&id=dQw4w9WgXcQ&embed=1/);
    assert.ok(state.top > 40, `the player sits below the text before it (${state.top})`);
    assert.ok(state.width > 100 && state.frameHeight > state.top, JSON.stringify(state));
    // The copy read for layout shares the page's origin: it may fetch nothing from the network.
    const measured = await b().execute(
      () => document.querySelector(".contents-detail iframe.contents-preview-measure")?.getAttribute("srcdoc") ?? "",
    );
    assert.match(measured, /<meta http-equiv="Content-Security-Policy" content="default-src 'none';/);
    assert.doesNotMatch(measured, /<iframe|<script/i);
  });

  describe("a Markdown note's text actions", () => {
    const NOTE = ".contents-detail .contents-note";
    const tool = (label) =>
      b().execute((text) => {
        const el = [...document.querySelectorAll(".contents-detail .topic-note-tools button")].find(
          (x) => x.textContent.trim() === text,
        );
        return el ? { disabled: el.disabled, title: el.title } : null;
      }, label);
    const pressTool = (label) =>
      b().execute((text) => {
        [...document.querySelectorAll(".contents-detail .topic-note-tools button")]
          .find((x) => x.textContent.trim() === text)
          .click();
      }, label);
    const markedText = async (id) => (await textSurfaceState(b(), NOTE))?.marks[id] ?? null;

    before(async () => {
      sqlite(
        file,
        `DELETE FROM items; DELETE FROM topics; DELETE FROM sources;
         INSERT INTO sources(id, type, title, url, created, modified) VALUES
           ('s-file', 'article', 'Local page', 'file:///etc/passwd', 1, 1),
           ('s-web', 'article', 'Web page', 'https://example.org/page', 1, 1);
         INSERT INTO topics(id, source_id, title, content, locator, sort_order) VALUES
           ('note', 's-web', 'Growth', '$x^2$ a b grows faster than any linear term.

Squares outrun lines.', '{"kind":"article-pos","frac":0.25,"scrollY":40}', 1),
           ('local', 's-file', 'Local note', 'Kept from a local file.', NULL, 2),
           ('page', 's-web', 'Web note', 'Kept from the web.', NULL, 3),
           ('raw', NULL, 'Raw', '<p>An <i>HTML</i> note</p>', NULL, 4);`,
      );
      await openContents();
    });

    it("extracts the selection as a child at its rendered-text range, marks it at once, and undoes it", async () => {
      await clickRow("note");
      assert.ok(await waitFor(() => b().execute((sel) => document.querySelector(sel) !== null, NOTE), 10000));
      const extract = await tool("Extract");
      assert.equal(extract.disabled, true, "Extract waits for a selection");
      assert.match(extract.title, /^Create a child extract from selected text/);
      assert.equal(await selectInTextSurface(b(), NOTE, "b"), "b");
      assert.ok(await waitFor(async () => (await tool("Extract"))?.disabled === false));
      await clearToasts();
      await pressTool("Extract");
      const row = await waitFor(() => sqlite(file, "SELECT id || '|' || title || '|' || content || '|' || locator FROM topics WHERE parent_id = 'note'"), 10000);
      const [id, title, content, locatorText] = row.split("|");
      assert.equal(title, "b");
      assert.equal(content, "b");
      const locator = JSON.parse(locatorText);
      assert.equal(locator.kind, "topic-text-range");
      // The formula counts as its source "$x^2$", five characters.
      assert.deepEqual([locator.textStart, locator.textEnd], [8, 9]);
      assert.deepEqual(locator.parentLocator, { kind: "article-pos", frac: 0.25, scrollY: 40 });
      const surface = await textSurfaceState(b(), NOTE);
      assert.equal(surface.text.slice(locator.textStart, locator.textEnd), "b");
      assert.ok(await waitFor(async () => (await markedText(id)) === "b"), "the extract's mark is drawn");
      assert.ok(await waitFor(async () => (await toasts()).includes("Extract “b”")), JSON.stringify(await toasts()));
      await (await b().$(".contents-detail-header")).click();
      await b().keys(["Control", "z"]);
      assert.ok(await waitFor(() => sqlite(file, "SELECT count(*) FROM topics WHERE parent_id = 'note'") === "0"));
    });

    it("makes a cloze card of the selection under the note and marks it", async () => {
      await clickRow("note");
      assert.equal(await selectInTextSurface(b(), NOTE, "outrun"), "outrun");
      assert.ok(await waitFor(async () => (await tool("Cloze"))?.disabled === false));
      await clearToasts();
      await pressTool("Cloze");
      const row = await waitFor(() => sqlite(file, "SELECT id || '|' || fields || '|' || locator FROM items WHERE parent_id = 'note'"), 10000);
      const [id, fields, locatorText] = row.split("|");
      assert.match(fields, /Squares \{\{c1::outrun\}\} lines\./);
      assert.equal(JSON.parse(locatorText).kind, "topic-text-range");
      assert.ok(await waitFor(async () => (await markedText(id)) === "outrun"), "the cloze's mark is drawn");
      assert.ok(await waitFor(async () => (await toasts()).includes("Create cloze card")));
      await (await b().$(".contents-detail-header")).click();
      await b().keys(["Control", "z"]);
      assert.ok(await waitFor(() => sqlite(file, "SELECT count(*) FROM items WHERE parent_id = 'note'") === "0"));
    });

    it("opens the card editor on the whole note without a selection", async () => {
      await clickRow("page");
      await clickRow("note");
      assert.ok(await waitFor(async () => (await tool("Card"))?.disabled === false, 10000));
      await pressTool("Card");
      const text = await waitFor(() =>
        b().execute(() => {
          const editor = document.querySelector(".card-editor-modal");
          return editor ? [...editor.querySelectorAll(".cm-line")].map((l) => l.textContent).join("\n") : null;
        }),
      );
      assert.match(text ?? "", /\$x\^2\$ a b grows faster/);
      assert.equal(
        await b().execute(() => document.querySelector(".card-editor-modes [aria-selected='true']")?.textContent ?? null),
        "Basic Q/A",
      );
      await (await b().$(".card-editor-close")).click();
      assert.ok(await waitFor(() => b().execute(() => document.querySelector(".card-editor-modal") === null)));
    });

    it("offers the reading-style button and no text actions on an HTML note", async () => {
      await clickRow("note");
      assert.ok(await waitFor(() => b().execute(() => document.querySelector(".contents-detail .topic-note-tools button[title='Text reading settings']") !== null)));
      await clickRow("raw");
      assert.ok(await waitFor(() => b().execute(() => document.querySelector(".contents-detail iframe.contents-preview-frame") !== null)));
      assert.equal(await tool("Extract"), null);
    });

    it("enables Open in browser only for http and https addresses", async () => {
      const openButton = () =>
        b().execute(() => {
          const el = [...document.querySelectorAll(".contents-detail button")].find((x) => x.textContent.trim() === "Open in browser");
          return el ? el.disabled : null;
        });
      const moreDetails = () =>
        b().execute(() => {
          [...document.querySelectorAll(".contents-detail-actions button")].find((x) => x.textContent.trim() === "More details").click();
        });
      for (const [id, disabled] of [["local", true], ["page", false]]) {
        await clickRow(id);
        await waitFor(() => b().execute(() => document.querySelector(".contents-detail-actions") !== null));
        await moreDetails();
        const shown = await waitFor(async () => {
          const v = await openButton();
          return v === null ? null : { disabled: v };
        });
        assert.equal(shown?.disabled, disabled, id);
      }
    });
  });

  describe("a folder dragged in from a file manager", { skip: hasGtkPython ? false : "python3-gi with GTK 3 is not installed" }, () => {
    let folder;
    let source;
    before(async () => {
      folder = join(dataHome, "Reading pile");
      mkdirSync(join(folder, "sub"), { recursive: true });
      writeFileSync(join(folder, "notes.md"), "# Notes\n\nGlaciers carve valleys.\n");
      execFileSync("gs", ["-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", `-sOutputFile=${join(folder, "sub", "paper.pdf")}`, "-c", "/Helvetica findfont 20 scalefont setfont 72 700 moveto (Moraine) show showpage"]);
      writeFileSync(join(dataHome, "book.md"), "# Book\n\nA chapter on ice.\n");
      execFileSync("pandoc", [join(dataHome, "book.md"), "-o", join(folder, "book.epub"), "--metadata", "title=Ice"]);
      writeFileSync(join(folder, "x.docx"), "not a document this program reads");
      source = await startDragSource([folder]);
    });
    after(() => source?.kill());

    it("keeps the folder's structure and names the unsupported file", async () => {
      sqlite(file, "DROP TRIGGER IF EXISTS guard_d2; DELETE FROM topics; DELETE FROM sources;");
      await openContents();
      await clearToasts();
      const box = appWindowBox();
      await dragTo([[box.x + 200, box.y + 200], [box.x + 500, box.y + 350], [box.x + 520, box.y + 360]], true);
      assert.ok(
        await waitFor(async () => (await toasts()).includes("Skipped unsupported: x.docx"), 30000),
        JSON.stringify(await toasts()),
      );
      const tree = sqlite(
        file,
        "SELECT t.title || '<' || coalesce(p.title, '') FROM topics t LEFT JOIN topics p ON p.id = t.parent_id WHERE t.source_id IS NULL ORDER BY t.title",
      );
      assert.deepEqual(tree.split("\n"), ["Reading pile<", "sub<Reading pile"]);
      const sources = sqlite(
        file,
        "SELECT s.type || ':' || p.title FROM sources s JOIN topics r ON r.source_id = s.id AND r.is_root = 1 JOIN topics p ON p.id = r.parent_id ORDER BY s.type",
      );
      assert.deepEqual(sources.split("\n"), ["book:Reading pile", "markdown:Reading pile", "pdf:sub"]);
    });
  });
});
