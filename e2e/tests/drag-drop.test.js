// Files dragged from another program onto the window reach the page as the
// host event "quorvale://drag-drop" with their real paths; a dropped file
// becomes readable through its asset address.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { hostEvents, recordHostEvents, sleep, startApp, waitFor } from "../lib/app.js";
import { appWindowBox, dragTo, hasGtkPython, startDragSource } from "../lib/desktop.js";

describe("file drag-and-drop", { skip: hasGtkPython ? false : "python3-gi with GTK 3 is not installed" }, () => {
  let app;
  let source;
  let folder;
  let files;
  before(async () => {
    app = await startApp();
    folder = mkdtempSync(join(tmpdir(), "qv-e2e-drop-"));
    files = [join(folder, "first note.md"), join(folder, "sécond.txt")];
    for (const f of files) writeFileSync(f, `content of ${f}`);
    source = await startDragSource(files);
  });
  after(async () => {
    source?.kill();
    await app?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  const fetchStatus = (file) =>
    app.browser.executeAsync((file, done) => {
      fetch(`asset://localhost/${encodeURIComponent(file)}`).then(
        (r) => done(r.status),
        (e) => done(String(e)),
      );
    }, file);

  it("reports a drag that leaves again without dropping", async () => {
    await recordHostEvents(app.browser);
    const box = appWindowBox();
    await dragTo([[box.x + 40, box.y + 40], [box.x + 80, box.y + 70]], false);
    const events = await waitFor(async () => {
      const all = await hostEvents(app.browser);
      return all.some((e) => e.payload.type === "leave") && all;
    });
    assert.ok(events, "a leave event came");
    const types = events.map((e) => e.payload.type);
    assert.equal(types[0], "enter");
    assert.equal(types.at(-1), "leave");
    assert.ok(!types.includes("drop"));
    for (const e of events) {
      assert.equal(e.name, "quorvale://drag-drop");
      assert.deepEqual(e.payload.paths, files);
    }
    assert.equal(await fetchStatus(files[0]), 403, "nothing was handed over");
  });

  it("reports the drop with the real paths and its position", async () => {
    await recordHostEvents(app.browser);
    const box = appWindowBox();
    await dragTo([[box.x + 30, box.y + 30], [box.x + 200, box.y + 150], [box.x + 300, box.y + 250]], true);
    const events = await waitFor(async () => {
      const all = await hostEvents(app.browser);
      return all.some((e) => e.payload.type === "drop") && all;
    });
    assert.ok(events, "a drop event came");
    const types = events.map((e) => e.payload.type);
    assert.equal(types[0], "enter");
    assert.equal(types.at(-1), "drop");
    assert.ok(!types.includes("leave"));
    const drop = events.at(-1).payload;
    assert.deepEqual(drop.paths, files);
    assert.deepEqual(drop.position, { x: 300, y: 250 });
    assert.equal(await app.browser.getUrl(), "quorvale://app/index.html", "the page stays");
    assert.equal(await fetchStatus(files[1]), 200, "a dropped file is readable through its asset address");
  });

  // A drop that carries no files (a link from a web browser) must not leave
  // a drop pending: the next file drag that only passes over the window is
  // no drop, and hands nothing over.
  it("after a drop of web links, a file drag passing over is no drop", async () => {
    const others = [join(folder, "passing.txt")];
    writeFileSync(others[0], "only passing");
    const links = await startDragSource(["urn:isbn:0451450523"]);
    let passing;
    try {
      await recordHostEvents(app.browser);
      const box = appWindowBox();
      await dragTo([[box.x + 30, box.y + 30], [box.x + 200, box.y + 150]], true);
      await sleep(300);
      assert.deepEqual(await hostEvents(app.browser), [], "links are no files");

      links.kill();
      await sleep(300);
      passing = await startDragSource(others);
      await recordHostEvents(app.browser);
      await dragTo([[box.x + 40, box.y + 40], [box.x + 80, box.y + 70]], false);
      const events = await waitFor(async () => {
        const all = await hostEvents(app.browser);
        return all.some((e) => ["leave", "drop"].includes(e.payload.type)) && all;
      });
      assert.ok(events, "the drag was reported");
      const types = events.map((e) => e.payload.type);
      assert.ok(!types.includes("drop"), `no drop: ${types.join(", ")}`);
      assert.equal(types.at(-1), "leave");
      assert.deepEqual(events[0].payload.paths, others);
      assert.equal(await fetchStatus(others[0]), 403, "nothing was handed over");
    } finally {
      links.kill();
      passing?.kill();
    }
  });
});
