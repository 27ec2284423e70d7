// Pictures for the image reader and the occlusion editor, made by the real
// tools: ffmpeg (PNG, JPEG), ghostscript (a 30000 × 30000 PNG) and a
// hand-written SVG that carries a script.

import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const run = (tool, args) => execFileSync(tool, args, { stdio: ["ignore", "ignore", "pipe"] });

export function ffmpegImage(dir, name, size) {
  const file = join(dir, name);
  run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc=size=${size}`, "-frames:v", "1", file]);
  return file;
}

export function hugePng(dir) {
  const file = join(dir, "huge.png");
  run("gs", ["-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pnggray", "-g30000x30000", "-r72", `-sOutputFile=${file}`, "-c", "showpage"]);
  return file;
}

export function truncatedJpeg(dir) {
  const whole = ffmpegImage(dir, "whole.jpg", "640x480");
  const bytes = readFileSync(whole);
  const file = join(dir, "truncated.jpg");
  writeFileSync(file, bytes.subarray(0, Math.floor(bytes.length / 3)));
  return file;
}

export function scriptedSvg(dir) {
  const file = join(dir, "scripted.svg");
  writeFileSync(
    file,
    `<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80" onload="window.top.__svgRan = 1">
  <script>window.top.__svgRan = 2; parent.__svgRan = 2;</script>
  <rect width="120" height="80" fill="teal"/>
</svg>
`,
  );
  return file;
}
