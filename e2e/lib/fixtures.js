// Files of each kind an import meets, made by the real tools: ffmpeg (video,
// PNG), espeak-ng and ffmpeg (speech as MP3), ghostscript (PDF) and pandoc
// (EPUB, standalone HTML, Word).

import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const run = (tool, args, input) => execFileSync(tool, args, { input, stdio: ["pipe", "ignore", "pipe"] });

const ffmpeg = (args, file) => run("ffmpeg", ["-v", "error", "-y", ...args, file]);

const markdown = "# Moraines\n\nRidges of rock left by a glacier.\n\n## Eskers\n\nSand laid by meltwater.\n";

const makers = {
  png: (file) => ffmpeg(["-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"], file),
  mp4: (file) =>
    ffmpeg(["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-pix_fmt", "yuv420p"], file),
  mp3: (file) => {
    run("espeak-ng", ["-w", `${file}.wav`, "Glaciers carve valleys"]);
    ffmpeg(["-i", `${file}.wav`], file);
    rmSync(`${file}.wav`);
  },
  pdf: (file) =>
    run("gs", [
      "-q",
      "-dNOPAUSE",
      "-dBATCH",
      "-sDEVICE=pdfwrite",
      `-sOutputFile=${file}`,
      "-c",
      "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Quorvale) show showpage",
    ]),
  md: (file) => writeFileSync(file, markdown),
  epub: (file) => run("pandoc", ["-f", "markdown", "-t", "epub", "--metadata", "title=Moraines", "-o", file], markdown),
  html: (file) =>
    run("pandoc", ["-f", "markdown", "-t", "html", "-s", "--metadata", "title=Moraines", "-o", file], markdown),
  docx: (file) => run("pandoc", ["-f", "markdown", "-t", "docx", "-o", file], markdown),
};

/** Makes `dir/name` from the kind its extension names; returns the path. */
export function makeFixture(dir, name) {
  mkdirSync(dir, { recursive: true });
  const file = join(dir, name);
  const make = makers[name.slice(name.lastIndexOf(".") + 1)];
  if (!make) throw new Error(`no fixture maker for ${name}`);
  make(file);
  return file;
}
