// Test fixtures made by real tools: a PNG from ffmpeg's test pattern and a
// one-page PDF from ghostscript.

import { execFileSync } from "node:child_process";
import { join } from "node:path";

export function makePng(dir: string, name = "pattern.png"): string {
  const file = join(dir, name);
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-y",
    "-f",
    "lavfi",
    "-i",
    "testsrc=size=64x48",
    "-frames:v",
    "1",
    file,
  ]);
  return file;
}

export function makePdf(dir: string, name = "page.pdf"): string {
  const file = join(dir, name);
  execFileSync("gs", [
    "-q",
    "-dNOPAUSE",
    "-dBATCH",
    "-sDEVICE=pdfwrite",
    `-sOutputFile=${file}`,
    "-c",
    "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Quorvale) show showpage",
  ]);
  return file;
}
