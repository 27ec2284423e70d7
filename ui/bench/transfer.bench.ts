// Collection transfer figures: the portable export of the large collection
// with a media store of real PDFs (ghostscript), PNGs (ffmpeg) and MP3s
// (espeak-ng speech encoded by ffmpeg) against `zip -r -6` and
// `7z a -tzip` of the same files (goal: at most 1.2 times zip), and the
// restore of its backup against unzip followed by sqlite3's ".restore"
// (goal: at most 3 times). The media store is 2,000 MB in 10,000 files at
// full scale (scripts/bench.sh sets QV_BENCH_FULL) and a tenth of that in the
// test run (QV_BENCH_FULL=0); $QV_BENCH_TRANSFER_MB overrides the size.
// Generated files are cached under the bench data folder. Prints figures;
// asserts nothing.

import { execFile } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  readdirSync,
  renameSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { it } from "vitest";
import { startHarness } from "../src/platform/stdioTransport";
import {
  benchDataDir,
  copyIntoDataHome,
  ensureLargeCollection,
  scaleFromEnv,
  scaleName,
} from "./largeCollection";

const FULL_MB = 2000;
const FULL_FILES = 10_000;

function mediaMegabytes(): number {
  const fallback = process.env.QV_BENCH_FULL === "0" ? FULL_MB / 10 : FULL_MB;
  const n = Number(process.env.QV_BENCH_TRANSFER_MB ?? fallback);
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

// Tools run without blocking the event loop, which the test runner needs
// to stay responsive during minutes of generating and compressing.
function run(command: string, args: string[], cwd?: string): Promise<void> {
  return new Promise((resolve, reject) => {
    execFile(command, args, { cwd, maxBuffer: 64 << 20 }, (error) =>
      error ? reject(error) : resolve(),
    );
  });
}

function folderBytes(dir: string): { files: number; bytes: number } {
  let files = 0;
  let bytes = 0;
  for (const entry of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    files += 1;
    bytes += statSync(join(entry.parentPath, entry.name)).size;
  }
  return { files, bytes };
}

/**
 * A media store of `files` real files: half PNG frames, a quarter MP3
 * segments of speech, a quarter one-page PDFs; made once and kept.
 */
async function ensureMedia(megabytes: number): Promise<string> {
  const files = Math.max(40, Math.round((FULL_FILES * megabytes) / FULL_MB));
  const dir = join(benchDataDir(), `transfer-media-${files}`);
  if (existsSync(join(dir, ".done"))) return dir;
  const partial = `${dir}.partial`;
  rmSync(partial, { recursive: true, force: true });
  const pngs = Math.round(files / 2);
  const mp3s = Math.round(files / 4);
  const pdfs = files - pngs - mp3s;
  for (const folder of ["images", "audio", "pdfs"])
    mkdirSync(join(partial, folder), { recursive: true });

  await run("ffmpeg", [
    "-v",
    "error",
    "-f",
    "lavfi",
    "-i",
    "testsrc2=size=1280x960:rate=25",
    "-frames:v",
    String(pngs),
    join(partial, "images", "frame-%05d.png"),
  ]);

  // Ten minutes of speech, looped under a tone that changes over time, cut
  // into 30-second MP3s, so that no two files are alike.
  const speech = join(partial, "speech.wav");
  const sentences = Array.from(
    { length: 80 },
    (_, i) =>
      `Sentence ${i + 1}: spaced repetition keeps glaciers, valleys and the carbon cycle in memory.`,
  ).join(" ");
  await run("espeak-ng", ["-w", speech, sentences]);
  await run("ffmpeg", [
    "-v",
    "error",
    "-stream_loop",
    "-1",
    "-i",
    speech,
    "-f",
    "lavfi",
    "-i",
    "aevalsrc=0.05*sin(2*PI*(200+t/10)*t):s=22050",
    "-filter_complex",
    "amix=inputs=2:duration=first",
    "-t",
    String(mp3s * 30),
    "-b:a",
    "128k",
    "-f",
    "segment",
    "-segment_time",
    "30",
    join(partial, "audio", "speech-%05d.mp3"),
  ]);
  rmSync(speech);

  // One PostScript program of `pdfs` pages with text and a grey ramp,
  // written as one PDF per page.
  const ps = join(partial, "pages.ps");
  let program = "%!PS\n/Helvetica findfont 14 scalefont setfont\n";
  for (let p = 1; p <= pdfs; p++) {
    program += `newpath 0 0 moveto 612 0 lineto 612 792 lineto 0 792 lineto closepath ${(p % 10) / 10} setgray fill 0 setgray\n`;
    for (let line = 0; line < 40; line++) {
      program += `72 ${740 - line * 16} moveto (Page ${p}, line ${line}: extract and review the important ideas.) show\n`;
    }
    program += "showpage\n";
  }
  writeFileSync(ps, program);
  await run("gs", [
    "-q",
    "-dBATCH",
    "-dNOPAUSE",
    "-sDEVICE=pdfwrite",
    `-sOutputFile=${join(partial, "pdfs", "page-%05d.pdf")}`,
    ps,
  ]);
  rmSync(ps);

  writeFileSync(join(partial, ".done"), "");
  renameSync(partial, dir);
  return dir;
}

function seconds(start: number): number {
  return (performance.now() - start) / 1000;
}

async function timeCommand(command: string, args: string[], cwd?: string): Promise<number> {
  const start = performance.now();
  await run(command, args, cwd);
  return seconds(start);
}

it("portable export and restore against zip, 7z, unzip and sqlite3", async () => {
  const scale = scaleFromEnv();
  const media = await ensureMedia(mediaMegabytes());
  const { dataHome, collection } = copyIntoDataHome(await ensureLargeCollection(scale));
  const app = join(dataHome, "com.quorvale.app");
  // Hard links: the same files without copying two gigabytes.
  await run("cp", ["-al", media, join(app, "media")]);
  rmSync(join(app, "media", ".done"));
  const size = folderBytes(join(app, "media"));
  const harness = startHarness({ dataHome });
  const lines = [
    `[bench] transfer: collection ${scaleName(scale)} (${(statSync(collection).size / 1e6).toFixed(0)} MB), media ${size.files} files, ${(size.bytes / 1e6).toFixed(0)} MB`,
  ];
  try {
    const invoke = harness.transport.invoke;
    const scratch = (await invoke("get_backup_path", {})) as string;
    await run("sqlite3", [collection, `VACUUM INTO '${scratch}'`]);
    const out = join(dataHome, "export.zip");

    let start = performance.now();
    await invoke("export_collection_zip", { destPath: out, snapshotPath: scratch });
    const ours = seconds(start);
    const ourSize = statSync(out).size;
    rmSync(out);

    const zipOut = join(dataHome, "zip.zip");
    const zip = await timeCommand("zip", ["-q", "-r", "-6", zipOut, "collection.db", "media"], app);
    const zipSize = statSync(zipOut).size;
    rmSync(zipOut);
    const sevenOut = join(dataHome, "7z.zip");
    const seven = await timeCommand(
      "7z",
      ["a", "-tzip", "-bd", "-bso0", sevenOut, "collection.db", "media"],
      app,
    );
    const sevenSize = statSync(sevenOut).size;
    rmSync(sevenOut);
    lines.push(
      `  export_collection_zip ${ours.toFixed(1)} s, ${(ourSize / 1e6).toFixed(0)} MB (ratio to zip ${(ours / zip).toFixed(2)}, goal <= 1.2; to 7z ${(ours / seven).toFixed(2)})`,
      `  zip -r -6 ${zip.toFixed(1)} s, ${(zipSize / 1e6).toFixed(0)} MB; 7z a -tzip ${seven.toFixed(1)} s, ${(sevenSize / 1e6).toFixed(0)} MB`,
    );

    await invoke("finalize_backup", { scratchPath: scratch });
    const [backup] = (await invoke("list_backups", {})) as Array<{ name: string }>;
    const name = backup?.name ?? "";
    start = performance.now();
    await invoke("restore_backup", { name, dbName: "collection.db" });
    const restore = seconds(start);

    const reference = join(dataHome, "reference");
    mkdirSync(reference);
    start = performance.now();
    await run("unzip", ["-q", join(app, "backups", name), "collection.db", "-d", reference]);
    await run("sqlite3", [
      join(reference, "live.db"),
      `.restore '${join(reference, "collection.db")}'`,
    ]);
    const unzipRestore = seconds(start);
    lines.push(
      `  restore_backup ${restore.toFixed(1)} s (ratio to unzip + sqlite3 .restore ${(restore / unzipRestore).toFixed(2)}, goal <= 3)`,
      `  unzip + sqlite3 .restore ${unzipRestore.toFixed(1)} s`,
    );
  } finally {
    await harness.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
  console.log(lines.join("\n"));
});
