// Anki import figures: a package of 50,000 notes with 2,000 media files
// (the test command runs 5,000 notes with 200 files) staged, previewed and
// imported with the real host; seconds per step and the page's heap before
// and at its peak. The package is written once by the host tree's package
// writer and cached. Prints figures; asserts nothing.

import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { it } from "vitest";
import { BASIC_MODEL, legacyTables, writePackage } from "../src/capture/anki/ankiFixtures";
import { importAnkiDeck, previewAnkiDeck, stageAnkiPackage } from "../src/capture/anki/ankiImport";
import { setTransport } from "../src/platform";
import { startHarness } from "../src/platform/stdioTransport";
import { benchDataDir } from "./largeCollection";

const FULL = process.env.QV_BENCH_FULL !== "0";
const NOTES = FULL ? 50_000 : 5_000;
const MEDIA = FULL ? 2_000 : 200;

function cachedPackage(): string {
  const dir = join(benchDataDir(), "anki");
  mkdirSync(dir, { recursive: true });
  const name = `notes-${NOTES}-media-${MEDIA}.apkg`;
  if (existsSync(join(dir, name))) return join(dir, name);
  const models = { "1": BASIC_MODEL };
  const decks = { "1": { name: "Default" }, "2": { name: "Big::One" }, "3": { name: "Big::Two" } };
  return writePackage(
    {
      format: "modern",
      sql: [
        ...legacyTables(models, decks),
        `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${NOTES}) INSERT INTO notes SELECT i, 1, 'Question ' || i || ' <b>bold</b> <img src="pic' || (i % ${MEDIA}) || '.png">' || char(31) || 'Answer ' || i || '<br>[sound:s' || (i % ${MEDIA}) || '.mp3]', 'tag' || (i % 40) || ' shared' FROM n`,
        "INSERT INTO cards SELECT id, id, 2 + (id % 2), 0, id % 3, 0, id % 300, 5, 2, 0 FROM notes",
      ],
      media: Array.from({ length: MEDIA }, (_, i) => ({
        name: `pic${i}.png`,
        text: `picture ${i} `.repeat(500),
      })),
    },
    name,
    dir,
  );
}

const mib = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);

it(`imports an Anki package of ${NOTES} notes and ${MEDIA} media files`, async () => {
  const pkg = cachedPackage();
  const dataHome = mkdtempSync(join(benchDataDir(), "anki-import-"));
  const harness = startHarness({ dataHome });
  setTransport(harness.transport);
  try {
    let peak = process.memoryUsage().heapUsed;
    const heapBefore = peak;
    const watch = setInterval(() => {
      peak = Math.max(peak, process.memoryUsage().heapUsed);
    }, 20);
    const t0 = performance.now();
    const staged = await stageAnkiPackage(pkg);
    const t1 = performance.now();
    await previewAnkiDeck(staged.dbRelPath);
    const t2 = performance.now();
    const result = await importAnkiDeck({
      dbRelPath: staged.dbRelPath,
      containerTitle: "Bench",
      keepScheduling: true,
      tagWithDeck: true,
      extraTags: ["bench"],
      deckId: null,
      onProgress: () => {
        peak = Math.max(peak, process.memoryUsage().heapUsed);
      },
    });
    const t3 = performance.now();
    clearInterval(watch);
    console.log(
      `Anki import of ${result.notes} notes, ${result.mediaFiles} media: stage ${((t1 - t0) / 1000).toFixed(2)} s, ` +
        `preview ${((t2 - t1) / 1000).toFixed(2)} s, import ${((t3 - t2) / 1000).toFixed(2)} s, ` +
        `whole ${((t3 - t0) / 1000).toFixed(2)} s (goal under 30 s at 50,000 notes); ` +
        `page heap ${mib(heapBefore)} MiB before, peak ${mib(peak)} MiB`,
    );
  } finally {
    setTransport(null);
    await harness.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
});
