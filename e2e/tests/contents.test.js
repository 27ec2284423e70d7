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

const dump = (file) => execFileSync("sqlite3", [file, ".dump"], { encoding: "utf8", maxBuffer: 1 << 26 });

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
