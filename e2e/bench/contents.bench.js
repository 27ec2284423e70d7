// Benchmarks of the Contents tree in the real window, run by scripts/bench.sh
// (never by the test lane's file list), each beside the sqlite3 CLI running
// the same query on the same file: opening Contents until the first rows are
// painted (goal: under 200 ms), expanding BIG_PARENT_ID (6,000 children)
// until its first rows are painted (goal: under 150 ms) and until all of its
// page is loaded, revealing all of its loaded children (goal: under 1 s) and
// scrolling through them with a wheel and with the scroll bar (worst frame,
// goal: under 50 ms, with the 95th percentile and median), the Cards view's
// tag cloud, and a 1,000-sibling group move in one batch and its undo.
// Prints figures; asserts nothing about them.
//
// The collection is ui/bench/largeCollection.ts at 100,000 topics and
// 1,000,000 cards with QV_BENCH_FULL=1, else 10,000 topics and 10,000 cards.

import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionOfScale } from "../lib/benchData.js";
import { xdotool } from "../lib/desktop.js";
import { collectionFile, ownDataHome, sqlite, startInFrame, windowId } from "../lib/frame.js";

const full = process.env.QV_BENCH_FULL === "1";
const scale = full ? [100_000, 1_000_000, 1_000_000] : [10_000, 10_000, 100_000];
const BIG_PARENT_ID = "00000000-0000-4000-8000-000000000001";
const fixed = (ms) => ms.toFixed(1);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * What the machine does while a sweep runs, read every 100 ms: the step of
 * the launch backup, the dirty and written-back page cache, how busy the
 * processors are and how much of their time the hypervisor took (steal),
 * so that a long frame can be laid beside the disk and processor load of
 * its moment. `stop()` returns the samples, each at its wall-clock time.
 */
function watchMachine(backupStep) {
  const cpu = () => readFileSync("/proc/stat", "utf8").split("\n")[0].trim().split(/\s+/).slice(1).map(Number);
  const vm = () => {
    const out = {};
    for (const line of readFileSync("/proc/vmstat", "utf8").split("\n")) {
      const [key, value] = line.split(" ");
      if (key === "nr_dirty" || key === "nr_writeback") out[key] = (Number(value) * 4096) / 1e6;
    }
    return out;
  };
  const samples = [];
  let last = cpu();
  const timer = setInterval(() => {
    const now = cpu();
    const d = now.map((v, i) => v - last[i]);
    last = now;
    const total = d.reduce((a, b) => a + b, 0) || 1;
    // user nice system idle iowait irq softirq steal
    const { nr_dirty, nr_writeback } = vm();
    samples.push({
      at: Date.now(),
      step: backupStep(),
      busy: (100 * (total - d[3] - d[4])) / total,
      steal: (100 * d[7]) / total,
      dirty: nr_dirty,
      writeback: nr_writeback,
    });
  }, 100);
  return { stop: () => (clearInterval(timer), samples) };
}

/** The machine around a frame that ended at `at` (wall clock) after `ms`. */
function machineAt(samples, at, ms) {
  const near = samples.filter((s) => s.at >= at - ms - 100 && s.at <= at + 100);
  if (near.length === 0) return "no machine sample";
  const most = (key) => Math.max(...near.map((s) => s[key]));
  return `backup ${near.at(-1).step}, dirty cache up to ${most("dirty").toFixed(0)} MB, under writeback up to ${most("writeback").toFixed(0)} MB, processors ${most("busy").toFixed(0)} % busy, steal up to ${most("steal").toFixed(0)} %`;
}

/** The sqlite3 CLI's own time for a statement (median of 5 runs, ms). */
function cliTime(file, sql) {
  const samples = [];
  for (let i = 0; i < 5; i++) {
    const t0 = process.hrtime.bigint();
    execFileSync("sqlite3", [file, sql], { stdio: ["ignore", "ignore", "inherit"], maxBuffer: 1 << 28 });
    samples.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return median(samples);
}

const TREE_COLUMNS =
  "id, source_id, parent_id, deck_id, title, SUBSTR(content, 1, 200) AS content, locator, priority, a_factor, interval, due, state, sort_order, created, modified";

describe("Contents in the window, timed", () => {
  let app;
  let dataHome;
  let file;
  const b = () => app.browser;

  before(async () => {
    const collection = collectionOfScale(scale);
    dataHome = ownDataHome();
    file = collectionFile(dataHome);
    mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
    copyFileSync(collection, file);
    // The big parent first at the top level, so its row is in the first page.
    sqlite(file, `UPDATE topics SET sort_order = -1 WHERE id = '${BIG_PARENT_ID}';`);
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  const tab = async (name) => {
    for (const el of await b().$$(".nav-tabs button.nav-tab")) if ((await el.getText()).trim() === name) return el;
    throw new Error(`no tab ${name}`);
  };

  /** From the click on the tab until the first tree row is painted. */
  const openContents = () =>
    b().executeAsync((done) => {
      const buttons = [...document.querySelectorAll(".nav-tabs button.nav-tab")];
      const t0 = performance.now();
      const check = () => {
        if (document.querySelector(".contents-row")) requestAnimationFrame(() => done(performance.now() - t0));
        else setTimeout(check, 1);
      };
      buttons.find((el) => el.textContent.trim() === "Contents").click();
      check();
    });

  it("opens Contents, expands the big parent, reveals and scrolls it", async () => {
    const opens = [];
    for (let i = 0; i < 6; i++) {
      await (await tab("Add")).click();
      await waitFor(() => b().execute(() => document.querySelector(".contents-area") === null));
      opens.push(await openContents());
    }
    const cliTop = cliTime(file, `SELECT ${TREE_COLUMNS} FROM topics WHERE parent_id IS NULL ORDER BY sort_order ASC, created ASC LIMIT 251 OFFSET 0`);

    const firstChild = sqlite(file, `SELECT id FROM topics WHERE parent_id = '${BIG_PARENT_ID}' ORDER BY sort_order ASC, created ASC LIMIT 1`);
    const expand = await b().executeAsync((id, child, done) => {
      // The last reply of the host to arrive: the rest until the paint is the page's own work.
      let lastReply = 0;
      const onReply = (event) => {
        if (event.data?.__qv === "reply") lastReply = performance.now();
      };
      window.addEventListener("message", onReply, { capture: true });
      const t0 = performance.now();
      let rows = 0;
      document.querySelector(`[data-node-key="topic:${id}"] .contents-toggle`).click();
      // Rows painted once the first child shows; all loaded once the parent's row shows its child count.
      const check = () => {
        if (rows === 0 && document.querySelector(`[data-node-key="topic:${child}"]`))
          requestAnimationFrame(() => {
            rows = performance.now() - t0;
          });
        const count = document.querySelector(`[data-node-key="topic:${id}"] .contents-count`)?.textContent ?? "";
        if (count.trim() !== "")
          requestAnimationFrame(() => {
            const now = performance.now();
            window.removeEventListener("message", onReply, { capture: true });
            done({ rows: rows || now - t0, ms: now - t0, replies: lastReply - t0, count: count.trim() });
          });
        else setTimeout(check, 1);
      };
      check();
    }, BIG_PARENT_ID, firstChild);
    const cliChildren =
      cliTime(file, `SELECT ${TREE_COLUMNS} FROM topics WHERE parent_id = '${BIG_PARENT_ID}' ORDER BY sort_order ASC, created ASC LIMIT 5001`) +
      cliTime(file, `SELECT * FROM items WHERE parent_id = '${BIG_PARENT_ID}' ORDER BY created ASC LIMIT 5001`);

    // Every loaded child revealed page by page, then the tree scrolled top to bottom.
    // The pager is the parent's last row: the tree scrolls to it to paint it.
    const reveal = await b().executeAsync((done) => {
      const tree = document.querySelector(".contents-tree");
      const t0 = performance.now();
      let pages = 0;
      let waited = 0;
      // The first frame painted without a pager: the idle frames that confirm it are not counted.
      let gone = 0;
      let clickWorst = 0;
      const step = () => {
        // The big parent is the first row: its pager follows its revealed children.
        tree.scrollTop = Math.max(0, (1 + 250 * (pages + 1)) * 26 - tree.clientHeight / 2);
        requestAnimationFrame(() => {
          const pager = document.querySelector(".contents-pager");
          if (!pager) {
            if (gone === 0) gone = performance.now();
            // The rows of the last click may still be on their way.
            if (++waited < 30) requestAnimationFrame(step);
            else done({ ms: gone - t0, pages, clickWorst });
            return;
          }
          waited = 0;
          gone = 0;
          const c0 = performance.now();
          pager.click();
          clickWorst = Math.max(clickWorst, performance.now() - c0);
          pages++;
          requestAnimationFrame(step);
        });
      };
      step();
    });
    // The learner's scroll through the revealed rows, top to bottom, one step
    // a frame: a wheel spun fast (120 px a frame, about 7,000 px a second),
    // then the scroll bar dragged (nine tenths of the view a frame) three
    // times. A frame is timed from one animation frame to the next. The worst
    // one also shows its own script (the tree drawing rows in the scroll
    // event) and its style and layout (forced as the interval starts), so
    // what made it long can be read off. The launch backup may still be
    // running, as it is for a learner right after starting: when it is, the
    // sweeps wait (up to a minute) for its copy to end, so that they meet
    // its heaviest step, the compression on every core.
    const sweep = (step, rows) =>
      b().executeAsync((step, rows, done) => {
        const tree = document.querySelector(".contents-tree");
        tree.scrollTop = 0;
        let scriptStart = 0;
        let script = 0;
        const onScrollStart = () => {
          scriptStart = performance.now();
        };
        const onScrollEnd = () => {
          script += performance.now() - scriptStart;
        };
        // Listeners on the tree run in the order added: the virtualizer's came first.
        document.addEventListener("scroll", onScrollStart, { capture: true });
        tree.addEventListener("scroll", onScrollEnd);
        const frames = [];
        let last = performance.now();
        let layout = 0;
        const t0 = last;
        const tick = () => {
          const now = performance.now();
          frames.push({ ms: now - last, script, layout, at: performance.timeOrigin + now });
          last = now;
          script = 0;
          const l0 = performance.now();
          void tree.getBoundingClientRect().height;
          layout = performance.now() - l0;
          // No row count: to the bottom.
          const end = rows > 0 ? Math.min(tree.scrollHeight, rows * 26) : tree.scrollHeight;
          if (tree.scrollTop + tree.clientHeight >= end - 2) {
            document.removeEventListener("scroll", onScrollStart, { capture: true });
            tree.removeEventListener("scroll", onScrollEnd);
            // The first frame holds the jump back to the top.
            const timed = frames.slice(1).sort((a, b) => a.ms - b.ms);
            const at = (q) => timed[Math.min(timed.length - 1, Math.floor(q * timed.length))].ms;
            done({
              worst: timed.at(-1),
              median: at(0.5),
              p95: at(0.95),
              over50: timed.filter((f) => f.ms > 50).length,
              frames: frames.length,
              ms: now - t0,
              rows: end / 26,
            });
            return;
          }
          tree.scrollTop += step === "page" ? tree.clientHeight * 0.9 : step;
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }, step, rows);
    // The launch backup copies the collection to a ".dbtmp", then compresses it into a ".zip.tmp".
    const backupDir = join(dirname(file), "backups");
    const backupStep = () => {
      const names = existsSync(backupDir) ? readdirSync(backupDir) : [];
      if (names.some((name) => name.endsWith(".zip.tmp"))) return "compressing";
      return names.some((name) => name.endsWith(".dbtmp")) ? "copying" : "done";
    };
    const scrolls = [];
    if (backupStep() === "copying") await waitFor(() => backupStep() !== "copying", 60000);
    // At the test command's small scale the wheel covers 1,000 rows and the scroll bar sweeps once.
    const bar = ["scroll bar, 0.9 view a frame", "page", 0];
    // A full-scale wheel sweep takes about 18 s, and longer on a loaded machine.
    await b().setTimeout({ script: 120000 });
    const timedSweep = async (how, step, rows) => {
      const backup = backupStep();
      const watch = watchMachine(backupStep);
      const swept = await sweep(step, rows);
      const samples = watch.stop();
      const maxDirty = Math.max(0, ...samples.map((x) => x.dirty));
      scrolls.push({ how, backup, load: loadavg()[0], ...swept, around: machineAt(samples, swept.worst.at, swept.worst.ms), maxDirty });
    };
    for (const [how, step, rows] of [
      ["wheel, 120 px a frame", 120, full ? 0 : 1000],
      ...(full ? [bar, bar, bar] : [bar]),
    ])
      await timedSweep(how, step, rows);
    // At full scale the wheel sweep once more after the backup has finished:
    // the same machine without the backup, as the reference for the first.
    if (full) {
      await waitFor(() => backupStep() === "done", 180000);
      await timedSweep("wheel, 120 px a frame, the backup finished", 120, 0);
    }
    for (const line of [
      `Contents on ${scale.join("/")} (topics/cards/reviews):`,
      `  open to first rows painted: first ${fixed(opens[0])} ms, median ${fixed(median(opens.slice(1)))} ms (goal < 200 ms); sqlite3 CLI top-level page ${fixed(cliTop)} ms`,
      `  expand BIG_PARENT_ID to rows painted: ${fixed(expand.rows)} ms (goal < 150 ms); to all ${expand.count} loaded and counted: ${fixed(expand.ms)} ms (last host reply at ${fixed(expand.replies)} ms); sqlite3 CLI child pages ${fixed(cliChildren)} ms`,
      `  reveal all loaded children: ${reveal.pages} pages in ${fixed(reveal.ms)} ms (goal < 1000 ms), the longest click ${fixed(reveal.clickWorst)} ms`,
      ...scrolls.map(
        (s) =>
          `  scroll ${Math.round(s.rows)} rows from the top (${s.how}): ${s.frames} frames in ${fixed(s.ms)} ms, worst frame ${fixed(s.worst.ms)} ms (its script ${fixed(s.worst.script)} ms, style and layout ${fixed(s.worst.layout)} ms) (goal < 50 ms), median ${fixed(s.median)} ms, 95th percentile ${fixed(s.p95)} ms, ${s.over50} over 50 ms; launch backup ${s.backup}, machine load average ${s.load.toFixed(1)}, dirty cache up to ${s.maxDirty.toFixed(0)} MB; around the worst frame: ${s.around}`,
      ),
    ])
      console.log(`[bench] ${line}`);
  });

  it("moves 1,000 siblings in one batch and undoes it", async () => {
    // The big parent's first 1,000 rows selected: a click, a scroll, a Shift+click.
    await b().execute(() => {
      document.querySelector(".contents-tree").scrollTop = 0;
    });
    await sleep(200);
    const keys = await b().execute((id) => {
      const rows = [...document.querySelectorAll(`[data-node-key^="topic:"]`)];
      const start = rows.findIndex((el) => el.dataset.nodeKey === `topic:${id}`);
      return rows.slice(start + 1, start + 2).map((el) => el.dataset.nodeKey);
    }, BIG_PARENT_ID);
    await (await b().$(`[data-node-key="${keys[0]}"] .contents-label`)).click();
    await b().execute(() => {
      const tree = document.querySelector(".contents-tree");
      tree.scrollTop = 1000 * 26 - tree.clientHeight / 2;
    });
    await sleep(300);
    const thousandth = await b().execute(() => {
      const slot = [...document.querySelectorAll(".contents-row-slot")].find((el) => {
        const y = Number(/translateY\((\d+)px\)/.exec(el.style.transform)?.[1]);
        return y === 1000 * 26;
      });
      return slot?.firstElementChild?.dataset.nodeKey ?? null;
    });
    const wid = windowId();
    const box = await b().execute((key) => {
      const r = document.querySelector(`[data-node-key="${key}"]`).getBoundingClientRect();
      return { x: r.left + 70, y: r.top + r.height / 2 };
    }, thousandth);
    xdotool("mousemove", "--window", wid, String(Math.round(box.x)), String(Math.round(box.y)));
    xdotool("keydown", "shift");
    xdotool("click", "1");
    xdotool("keyup", "shift");
    await sleep(200);
    const selected = await b().execute(() => document.querySelector(".contents-multi span")?.textContent ?? "");
    await b().execute(() => {
      document.querySelector(".contents-tree").scrollTop = 0;
    });
    await sleep(300);

    // Times from the release of the drag until the move's undo entry, then from Ctrl+Z until "Undid …".
    await b().execute(() => {
      window.__moveTimes = {};
      window.addEventListener("pointerup", () => {
        window.__moveTimes.up = performance.now();
      }, { capture: true });
      window.addEventListener("quorvale:undo-toast", (e) => {
        const m = e.detail.message;
        if (/^Move \d+ items/.test(m)) window.__moveTimes.moved = performance.now();
        if (/^Undid Move/.test(m)) window.__moveTimes.undone = performance.now();
      });
    });
    const rect = (key) =>
      b().execute((k) => {
        const r = document.querySelector(`[data-node-key="${k}"]`).getBoundingClientRect();
        return { x: r.left + 70, y: r.top, h: r.height };
      }, key);
    const from = await rect(keys[0]);
    const onto = await rect(`topic:${BIG_PARENT_ID}`);
    xdotool("mousemove", "--window", wid, String(Math.round(from.x)), String(Math.round(from.y + from.h / 2)));
    await sleep(100);
    xdotool("mousedown", "1");
    for (let i = 1; i <= 6; i++) {
      const y = from.y + from.h / 2 + ((onto.y + onto.h * 0.15 - (from.y + from.h / 2)) * i) / 6;
      xdotool("mousemove", "--window", wid, String(Math.round(from.x)), String(Math.round(y)));
      await sleep(60);
    }
    await sleep(200);
    const clock = await b().execute(() => performance.now());
    xdotool("mouseup", "1");
    await waitFor(() => b().execute(() => window.__moveTimes.moved !== undefined), 120000);
    const moved = await b().execute(() => window.__moveTimes);
    const movedCount = sqlite(file, "SELECT count(*) FROM topics WHERE parent_id IS NULL AND sort_order < -1");
    await b().execute(() => {
      window.__moveTimes.z = performance.now();
    });
    await (await b().$(".contents-detail")).click();
    await b().keys(["Control", "z"]);
    await waitFor(() => b().execute(() => window.__moveTimes.undone !== undefined), 120000);
    const undone = await b().execute(() => window.__moveTimes);

    // The same writes through the sqlite3 CLI: 1,000 UPDATEs in one transaction, on a copy.
    const copy = `${file}.cli-copy`;
    execFileSync("sqlite3", [file, `VACUUM INTO '${copy}'`]);
    const ids = sqlite(copy, `SELECT id FROM topics WHERE parent_id = '${BIG_PARENT_ID}' ORDER BY sort_order, created LIMIT 1000`).split("\n");
    const updates = ids.map((id, i) => `UPDATE topics SET parent_id = NULL, sort_order = ${-2 + (i + 1) / 1001}, modified = 1 WHERE id = '${id}';`).join("\n");
    const t0 = process.hrtime.bigint();
    execFileSync("sqlite3", [copy], { input: `BEGIN;\n${updates}\nCOMMIT;\n` });
    const cliMove = Number(process.hrtime.bigint() - t0) / 1e6;
    rmSync(copy, { force: true });

    for (const line of [
      `group move of ${selected || "?"} (${movedCount} landed before the big parent):`,
      `  release to undo entry: ${fixed(moved.moved - (moved.up ?? clock))} ms; undo (Ctrl+Z to "Undid"): ${fixed(undone.undone - undone.z)} ms; sqlite3 CLI, the same 1,000 updates in one transaction: ${fixed(cliMove)} ms`,
    ])
      console.log(`[bench] ${line}`);
  });

  it("shows the Cards view's tag cloud", async () => {
    const samples = [];
    for (let i = 0; i < 5; i++) {
      samples.push(
        await b().executeAsync((done) => {
          const buttons = [...document.querySelectorAll(".contents-switch button")];
          buttons.find((el) => el.textContent === "Tree").click();
          setTimeout(() => {
            const t0 = performance.now();
            [...document.querySelectorAll(".contents-switch button")].find((el) => el.textContent === "Cards").click();
            const check = () => {
              if (document.querySelectorAll(".contents-tag-chips .chip").length > 1 || performance.now() - t0 > 60000)
                requestAnimationFrame(() => done(performance.now() - t0));
              else setTimeout(check, 1);
            };
            check();
          }, 50);
        }),
      );
    }
    const cli = cliTime(
      file,
      "SELECT t.id, t.name, c.n AS count FROM (SELECT tag_id, COUNT(*) AS n FROM object_tags WHERE object_type = 'item' GROUP BY tag_id) c JOIN tags t ON t.id = c.tag_id ORDER BY c.n DESC, t.name LIMIT 30",
    );
    const chips = await b().execute(() => document.querySelectorAll(".contents-tag-chips .chip").length - 1);
    console.log(
      `[bench] Cards view with ${chips} tag chip(s): first ${fixed(samples[0])} ms, median ${fixed(median(samples.slice(1)))} ms to the chips painted; sqlite3 CLI tag cloud ${fixed(cli)} ms`,
    );
  });
});
