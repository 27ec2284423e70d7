// Folder import figures: a folder of 1,000 files (PNG frames, Markdown notes
// and PDF pages in sub-folders) imported through the readers with the real
// host (eight files side by side), against `cp -r` of the same folder
// followed by sync. The test command
// runs it at a tenth of the files. Prints figures and the ratio; asserts nothing.

import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { it } from "vitest";
import { autoImportPaths } from "../src/capture/add/folderImport";
import { setTransport } from "../src/platform";
import { startHarness } from "../src/platform/stdioTransport";
import { registerBuiltInReaders } from "../src/reading/frame/builtInReaders";
import { benchDataDir } from "./largeCollection";

const FILES = process.env.QV_BENCH_FULL === "0" ? 100 : 1000;
const PER_FOLDER = 50;

/** FILES files in folders of 50: two PNG frames of ffmpeg's pattern for every note and PDF. */
function makeFolder(root: string): void {
  const frames = join(root, "..", "frames");
  mkdirSync(frames, { recursive: true });
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-f",
    "lavfi",
    "-i",
    "testsrc=size=320x240:rate=25",
    "-frames:v",
    String(FILES),
    join(frames, "f%04d.png"),
  ]);
  const pdf = join(root, "..", "page.pdf");
  execFileSync("gs", [
    "-q",
    "-dNOPAUSE",
    "-dBATCH",
    "-sDEVICE=pdfwrite",
    `-sOutputFile=${pdf}`,
    "-c",
    "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Bench) show showpage",
  ]);
  for (let i = 0; i < FILES; i++) {
    const folder = join(root, `part ${String(Math.floor(i / PER_FOLDER)).padStart(2, "0")}`);
    mkdirSync(folder, { recursive: true });
    const stem = `item ${String(i).padStart(4, "0")}`;
    if (i % 4 === 1)
      writeFileSync(join(folder, `${stem}.md`), `# Note ${i}\n\n${"Text. ".repeat(200)}\n`);
    else if (i % 4 === 3) copyFileSync(pdf, join(folder, `${stem}.pdf`));
    else
      copyFileSync(
        join(frames, `f${String(i + 1).padStart(4, "0")}.png`),
        join(folder, `${stem}.png`),
      );
  }
}

it(`imports a folder of ${FILES} files against cp -r`, async () => {
  const work = mkdtempSync(join(benchDataDir(), "folder-import-"));
  const dataHome = join(work, "data");
  // The Markdown reader reads through the asset scheme, which serves the
  // app-data folder to the harness: the folder is made there.
  const folder = join(dataHome, "com.quorvale.app", "incoming", "Library");
  mkdirSync(folder, { recursive: true });
  const harness = startHarness({ dataHome });
  setTransport(harness.transport);
  registerBuiltInReaders();
  try {
    makeFolder(folder);
    let start = performance.now();
    const summary = await autoImportPaths([folder]);
    const imported = performance.now() - start;

    const target = join(work, "cp-target");
    start = performance.now();
    execFileSync("sh", ["-c", `cp -r "${folder}" "${target}" && sync`]);
    const cp = performance.now() - start;

    console.log(
      [
        `[bench] folder import of ${FILES} files (${summary.imported} imported, ${summary.failed} failed)`,
        `  import ${imported.toFixed(0)} ms (${(imported / FILES).toFixed(1)} ms per file; goal under 2 s for 1,000)`,
        `  cp -r then sync ${cp.toFixed(0)} ms`,
        `  ratio to cp -r ${(imported / cp).toFixed(1)}`,
      ].join("\n"),
    );
  } finally {
    setTransport(null);
    await harness.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
