// Files of every kind the folder import meets, made by the real tools:
// ffmpeg (video), espeak-ng and ffmpeg (speech as MP3), pandoc (EPUB, HTML,
// Word), plus the PNG and PDF makers of the media tests.

import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

import { makePdf as pdfIn, makePng as pngIn } from "../../media/mediaFixtures";

/** The folder, made when missing; a fixture may be the first file in it. */
function folder(dir: string): string {
  mkdirSync(dir, { recursive: true });
  return dir;
}

export const makePng = (dir: string, name?: string) => pngIn(folder(dir), name);
export const makePdf = (dir: string, name?: string) => pdfIn(folder(dir), name);

function run(tool: string, args: string[], input?: string): void {
  execFileSync(tool, args, { input, stdio: ["pipe", "ignore", "pipe"] });
}

export function makeMp4(dir: string, name = "clip.mp4"): string {
  const file = join(folder(dir), name);
  run("ffmpeg", [
    "-v",
    "error",
    "-y",
    "-f",
    "lavfi",
    "-i",
    "testsrc=size=64x48:rate=10",
    "-t",
    "1",
    "-pix_fmt",
    "yuv420p",
    file,
  ]);
  return file;
}

export function makeMp3(
  dir: string,
  name = "speech.mp3",
  words = "Glaciers carve valleys",
): string {
  const file = join(folder(dir), name);
  const wav = `${file}.wav`;
  run("espeak-ng", ["-w", wav, words]);
  run("ffmpeg", ["-v", "error", "-y", "-i", wav, file]);
  execFileSync("rm", ["-f", wav]);
  return file;
}

/** A document converted by pandoc from Markdown: "epub", "html" (standalone) or "docx". */
export function makePandoc(
  dir: string,
  name: string,
  format: "epub" | "html" | "docx",
  title = "Moraines",
): string {
  const file = join(folder(dir), name);
  const markdown = `# Moraines\n\nRidges of rock left by a glacier.\n\n## Eskers\n\nSand laid by meltwater.\n`;
  const args = ["-f", "markdown", "-t", format, "--metadata", `title=${title}`, "-o", file];
  if (format === "html") args.push("-s");
  run("pandoc", args, markdown);
  return file;
}

export function writeFile(path: string, text: string): string {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
  return path;
}
