// OCR in the real window against the python3 stand-in for OpenRouter on
// 127.0.0.1, with the key in a private gnome-keyring: from the click on
// "OCR image" to the draft shown (reading the key from the keyring, drawing
// the picture to PNG, the request with its CORS preflight, parsing), for a
// small picture and one scaled to the OCR limits.
// Prints figures only; it never fails.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { callHost, startApp, waitFor } from "../lib/app.js";
import { ownDataHome, skipWelcome, waitForFrame } from "../lib/frame.js";
import { ffmpegImage } from "../lib/imageFixtures.js";
import { startKeyring } from "../lib/keyring.js";
import { startOpenRouterMock } from "../lib/openRouterMock.js";
import { importSource, openReader } from "../lib/reader.js";

const RUNS = process.env.QV_BENCH_FULL === "1" ? 15 : 5;

let keyring;
let mock;
let app;
let dataHome;
let dir;

before(async () => {
  keyring = await startKeyring();
  mock = await startOpenRouterMock();
  dataHome = ownDataHome();
  dir = mkdtempSync(join(tmpdir(), "qv-bench-ocr-"));
  app = await startApp({ env: { XDG_DATA_HOME: dataHome, ...keyring.env } });
  await waitForFrame(app.browser);
  await skipWelcome(app.browser, dataHome);
  await callHost(app.browser, "openrouter_key_save", { key: "sk-or-bench" });
  await app.browser.execute((base) => {
    localStorage.setItem("quorvale_openrouter_api_base_v1", base);
    localStorage.setItem("quorvale_ocr_privacy_ack_v1", "1");
  }, mock.base);
});

after(async () => {
  await app?.stop();
  await mock?.stop();
  await keyring?.stop();
  for (const d of [dataHome, dir]) if (d) rmSync(d, { recursive: true, force: true });
});

async function clickToDraft(size) {
  const b = app.browser;
  const made = await importSource(b, { type: "image", path: ffmpegImage(dir, `ocr-${size}.png`, size) });
  await openReader(b, made.id);
  await (await b.$("button=OCR image")).waitForEnabled({ timeout: 20000 });
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    await b.execute(() => {
      window.__ocrStart = performance.now();
    });
    await (await b.$("button=OCR image")).click();
    const shown = await waitFor(
      () => b.execute(() => document.querySelector("input[aria-label='OCR draft title']") !== null),
      20000,
      5,
    );
    if (!shown) break;
    times.push(await b.execute(() => performance.now() - window.__ocrStart));
    await (await b.$("button=Discard")).click();
  }
  times.sort((x, y) => x - y);
  const median = times[Math.floor(times.length / 2)] ?? Number.NaN;
  console.log(
    `[bench] OCR click to draft, ${size} picture: median ${median.toFixed(0)} ms, min ${times[0]?.toFixed(0)} ms, max ${times.at(-1)?.toFixed(0)} ms (${times.length} runs)`,
  );
}

it("OCR round trip on the stand-in", async () => {
  await clickToDraft("320x240");
  await clickToDraft("6000x4000");
});
