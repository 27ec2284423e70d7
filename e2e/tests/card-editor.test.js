// The Add area's Quick card in the real window: a basic card and a cloze
// written through the card editor land in the collection with their exact
// fields; the note editor's undo depth, math and media rules, direction and
// source view; a picture pasted from the system clipboard; hostile Markdown
// that must run nothing.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { press as pressChord, typeIntoField } from "../lib/study.js";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR42mP8z8Dwn4GBgYGJAQoAAAD//wMAJ6wD/gGd0rkAAAAASUVORK5CYII=",
  "base64",
);

describe("Quick card and the note editor", () => {
  let app;
  let dataHome;
  const b = () => app.browser;

  /** The text of an editor field, as its lines read. */
  const fieldText = (cls) =>
    b().execute(
      (c) =>
        Array.from(document.querySelectorAll(`.${c} .cm-line`))
          .map((l) => l.textContent)
          .join("\n"),
      cls,
    );

  const typeInto = (cls, text) => typeIntoField(b(), cls, text);
  const press = (chord, times = 1) => pressChord(b(), chord, times);

  async function openQuickCard() {
    await (await b().$("button=Quick card")).click();
    assert.ok(await waitFor(() => b().execute(() => !!document.querySelector(".card-editor-modal"))));
  }

  async function savedCardFields(count) {
    const file = collectionFile(dataHome);
    assert.ok(
      await waitFor(() => Number(sqlite(file, "SELECT COUNT(*) FROM items")) === count, 8000),
      `expected ${count} cards`,
    );
    return sqlite(file, "SELECT fields FROM items ORDER BY created, rowid").split("\n");
  }

  before(async () => {
    dataHome = ownDataHome();
    app = await startInFrame(dataHome);
    await (await b().$("button.nav-tab=Add")).click();
    assert.ok(await waitFor(() => b().execute(() => !!document.querySelector(".add-area"))));
  });
  after(() => app?.stop());

  it("saves a basic card with Ctrl+Enter", async () => {
    await openQuickCard();
    await typeInto("card-editor-field-front", "What is 2+2?");
    await typeInto("card-editor-field-back", "4");
    await b().keys(["Control", "Enter"]);
    assert.deepEqual(await savedCardFields(1), ['{"front":"What is 2+2?","back":"4"}']);
    assert.ok(await waitFor(() => b().execute(() => document.body.textContent.includes("✓ Saved"))));
  });

  it("wraps the selection in a cloze with Ctrl+Shift+C and saves it", async () => {
    await (await b().$("button=Cloze deletion")).click();
    await typeInto("card-editor-field-clozeText", "Paris is the capital of France");
    await press(["Home"]);
    await press(["Shift", "ArrowRight"], 5);
    await press(["Control", "Shift", "c"]);
    assert.equal(
      await fieldText("card-editor-field-clozeText"),
      "{{c1::Paris}} is the capital of France",
    );
    await b().keys(["Control", "Enter"]);
    const fields = await savedCardFields(2);
    assert.equal(fields[1], '{"kind":"cloze","text":"{{c1::Paris}} is the capital of France"}');
  });

  it("undoes at most 200 edits", async () => {
    await (await b().$("button=Basic Q/A")).click();
    const keys = Array.from({ length: 201 }, (_, i) => "abcdefghij"[i % 10]);
    await typeInto("card-editor-field-back", keys.join(""));
    assert.equal((await fieldText("card-editor-field-back")).length, 201);
    await press(["Control", "z"], 210);
    assert.equal(await fieldText("card-editor-field-back"), "a");
  });

  it("reads dollar prices as text, refuses unsafe media, and shows the source unchanged", async () => {
    await (await b().$("button=Cloze deletion")).click();
    await b().execute(() => {
      document.querySelector(".card-editor-field-clozeText .cm-content")?.focus();
    });
    await press(["Control", "a"]);
    await press(["Backspace"]);
    const typed = "{{c1::x}} costs $5 and $6 ![](media:../x.png) **b**";
    await typeInto("card-editor-field-clozeText", typed);
    await sleep(300);
    const state = await b().execute(() => {
      const field = document.querySelector(".card-editor-field-clozeText");
      const preview = document.querySelector(".card-editor-preview");
      return {
        editorMath: field.querySelectorAll(".note-markdown-math").length,
        missing: field.querySelectorAll(".note-markdown-image-missing").length,
        previewMath: preview.querySelectorAll(".bw-rendered-math").length,
        blocked: Array.from(preview.querySelectorAll("img")).map((i) => [
          i.getAttribute("src"),
          i.getAttribute("data-blocked-media-src"),
        ]),
      };
    });
    assert.deepEqual(state, {
      editorMath: 0,
      missing: 1,
      previewMath: 0,
      blocked: [
        [null, "unsafe-media"],
        [null, "unsafe-media"],
      ],
    });
    await (await b().$(".card-editor-field-clozeText .note-markdown-mode-toggle")).click();
    assert.equal(await fieldText("card-editor-field-clozeText"), typed);
    assert.ok(
      await b().execute(
        () => document.querySelector(".card-editor-field-clozeText .note-markdown-strong, .card-editor-field-clozeText strong") === null,
      ),
    );
  });

  it("runs nothing from hostile Markdown in the rendered preview", async () => {
    await b().execute(() => {
      document.querySelector(".card-editor-field-clozeText .cm-content")?.focus();
    });
    await press(["Control", "a"]);
    await press(["Backspace"]);
    const payloads = [
      "{{c1::x}} <img src=x onerror=\"window.__pwned='img'\">",
      "[link](javascript:window.__pwned='link')",
      "<svg><script>window.__pwned='svg'</script><a xlink:href=\"javascript:window.__pwned='svga'\"><text y=\"20\">svg</text></a></svg>",
      "<math><mtext><table><mglyph><style><img src=x onerror=\"window.__pwned='mxss'\"></style></mglyph></table></mtext></math>",
      "$\\href{javascript:window.__pwned='katex'}{k}$",
      "<a href=\" JaVa&#10;script:window.__pwned='obf'\">obf</a> <iframe src=\"javascript:window.__pwned='frame'\"></iframe>",
    ];
    await typeInto("card-editor-field-clozeText", payloads.join(" "));
    await sleep(400);
    // Reveal preview links are clicked too: a click must never run or navigate.
    const links = await b().$$(".card-editor-preview a");
    for (const link of links) await link.click().catch(() => undefined);
    await sleep(300);
    const result = await b().execute(() => ({
      pwned: window.__pwned ?? null,
      scripts: document.querySelectorAll(".card-editor-preview script, .card-editor-preview iframe").length,
      handlers: Array.from(document.querySelectorAll(".card-editor-preview *")).filter((el) =>
        Array.from(el.attributes).some((a) => a.name.startsWith("on")),
      ).length,
      href: location.href,
    }));
    assert.deepEqual(
      { pwned: result.pwned, scripts: result.scripts, handlers: result.handlers },
      { pwned: null, scripts: 0, handlers: 0 },
    );
    assert.match(result.href, /^quorvale:\/\/app\//);
  });

  it("keeps a table left-to-right in a right-to-left editor", async () => {
    await (await b().$("button=Cancel")).click();
    await b().execute(() =>
      document.documentElement.setAttribute("data-markdown-editor-direction", "rtl"),
    );
    await openQuickCard();
    const lines = ["שלום", "| a | b |", "|---|---|", "| 1 | 2 |", "עוד"];
    for (const [i, line] of lines.entries()) {
      if (i > 0) await press(["Enter"]);
      await typeInto("card-editor-field-front", line);
    }
    const dirs = await b().execute(() =>
      Array.from(document.querySelectorAll(".card-editor-field-front .cm-line")).map((l) =>
        l.getAttribute("dir"),
      ),
    );
    assert.deepEqual(dirs, ["rtl", "ltr", "ltr", "ltr", "rtl"]);
  });

  it("saves a picture pasted from the system clipboard into the media store, byte for byte", async () => {
    const png = join(dataHome, "pasted.png");
    writeFileSync(png, PNG);
    const xclip = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png], {
      stdio: "ignore",
    });
    try {
      await sleep(300);
      const content = await b().$(".card-editor-field-back .cm-content");
      await content.click();
      await b().execute(() => {
        window.addEventListener("paste", (e) => {
          const d = e.clipboardData;
          window.__pasteInfo = {
            types: Array.from(d?.types ?? []),
            files: d?.files.length,
            items: Array.from(d?.items ?? []).map((i) => `${i.kind}:${i.type}`),
          };
        }, true);
      });
      await press(["Control", "v"]);
      await sleep(500);
      console.log("PASTE", JSON.stringify(await b().execute(() => window.__pasteInfo ?? null)));
      const images = join(dataHome, "com.quorvale.app", "media", "images");
      const saved = () => {
        try {
          return readdirSync(images).filter((n) => n.endsWith(".png"));
        } catch {
          return [];
        }
      };
      assert.ok(await waitFor(() => saved().length === 1, 8000), "the pasted picture was saved");
      const name = saved()[0];
      assert.ok(readFileSync(join(images, name)).equals(PNG), "saved bytes equal the clipboard's");
      assert.ok(
        await waitFor(async () =>
          (await fieldText("card-editor-field-back")).includes(`](media:images/${name})`),
        ),
      );
    } finally {
      xclip.kill();
    }
  });
});
