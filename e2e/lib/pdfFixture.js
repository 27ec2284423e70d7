// A PDF made by Ghostscript from PostScript: on every page the line "The
// quick brown fox jumps over the lazy dog" in Courier at a known place, a
// picture of noise (which does not compress, so the file grows with its
// pages) in a box with no text, and the page number. `pdftotext -bbox`
// gives the words' boxes to compare against. Files are cached by page count.

import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, renameSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const PAGE_W = 612;
export const PAGE_H = 792;
/** The picture, in points from the top-left corner of the page. */
export const PICTURE = { x: 72, y: 300, w: 220, h: 220 };
export const LINE = "The quick brown fox jumps over the lazy dog";

function postscript(pages, pictureSide) {
  return `%!PS-Adobe-3.0
%%BoundingBox: 0 0 ${PAGE_W} ${PAGE_H}
<< /PageSize [${PAGE_W} ${PAGE_H}] >> setpagedevice
/side ${pictureSide} def
/row side 3 mul string def
/seed 7 def
1 1 ${pages} {
  /n exch def
  /Courier findfont 14 scalefont setfont
  72 ${PAGE_H - 100} moveto (${LINE}) show
  72 ${PAGE_H - 130} moveto (Page ) show n 10 string cvs show
  gsave
  ${PICTURE.x} ${PAGE_H - PICTURE.y - PICTURE.h} translate ${PICTURE.w} ${PICTURE.h} scale
  side side 8 [side 0 0 side neg 0 side]
  { 0 1 row length 1 sub { row exch seed 1103515245 mul 12345 add 16#7fffffff and dup /seed exch def -16 bitshift 255 and put } for row }
  false 3 colorimage
  grestore
  showpage
} for
`;
}

/** The cached PDF of `pages` pages (built once); the picture side grows the file (~side² × 3 bytes a page). */
export function makeTestPdf(pages, pictureSide = 64) {
  const dir = join(process.env.QV_FIXTURE_CACHE ?? join(tmpdir(), "qv-e2e-fixtures"), "pdf");
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `words-${pages}-${pictureSide}.pdf`);
  if (existsSync(file)) return file;
  const ps = join(dir, `words-${pages}-${pictureSide}.ps`);
  writeFileSync(ps, postscript(pages, pictureSide));
  const partial = `${file}.part`;
  execFileSync(
    "gs",
    [
      "-q",
      "-dNOPAUSE",
      "-dBATCH",
      "-dSAFER",
      "-sDEVICE=pdfwrite",
      "-dAutoFilterColorImages=false",
      "-sColorImageFilter=FlateEncode",
      `-sOutputFile=${partial}`,
      ps,
    ],
    { stdio: ["ignore", "ignore", "inherit"] },
  );
  renameSync(partial, file);
  return file;
}

/** Word boxes of one page from `pdftotext -bbox`, in points from the top-left corner. */
export function wordBoxes(file, page) {
  const html = execFileSync("pdftotext", ["-bbox", "-f", String(page), "-l", String(page), file, "-"], {
    encoding: "utf8",
  });
  const words = [];
  for (const m of html.matchAll(
    /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g,
  )) {
    words.push({ xMin: +m[1], yMin: +m[2], xMax: +m[3], yMax: +m[4], text: m[5] });
  }
  return words;
}
