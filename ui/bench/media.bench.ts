// Media store figures: copy_file of 1,000 real files through the harness
// against cp followed by sync, and collect_media_refs (run by the host's
// bench_media_refs) on the large collection at a tenth of its scale and at
// full scale. Prints figures and ratios; asserts nothing.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { it } from "vitest";
import { startHarness, stdioBinary } from "../src/platform/stdioTransport";
import {
  benchDataDir,
  type CollectionScale,
  copyIntoDataHome,
  ensureLargeCollection,
  scaleFromEnv,
  scaleName,
} from "./largeCollection";

const FILES = 1000;

it("copy_file of 1,000 files against cp and sync", async () => {
  const work = mkdtempSync(join(benchDataDir(), "copy-"));
  try {
    // Real PNG frames of ffmpeg's test pattern, some tens of KiB each.
    const sources = join(work, "sources");
    mkdirSync(sources);
    execFileSync("ffmpeg", [
      "-v",
      "error",
      "-f",
      "lavfi",
      "-i",
      "testsrc=size=320x240:rate=25",
      "-frames:v",
      String(FILES),
      join(sources, "frame%04d.png"),
    ]);
    const names = readdirSync(sources);
    const harness = startHarness({ dataHome: join(work, "data") });
    const lines = [`[bench] copy_file of ${names.length} PNG files`];
    try {
      const one = (name: string, folder: string) =>
        harness.transport.invoke("copy_file", {
          src: join(sources, name),
          destSubpath: `${folder}/${name}`,
        });
      let start = performance.now();
      for (const name of names) await one(name, "one-by-one");
      const sequential = performance.now() - start;
      start = performance.now();
      await Promise.all(names.map((name) => one(name, "all-at-once")));
      const concurrent = performance.now() - start;

      const target = join(work, "cp-target");
      mkdirSync(target);
      start = performance.now();
      execFileSync("sh", ["-c", `cp "${sources}"/* "${target}"/ && sync`]);
      const cp = performance.now() - start;

      lines.push(
        `  one at a time ${sequential.toFixed(0)} ms (ratio to cp ${(sequential / cp).toFixed(2)})`,
      );
      lines.push(
        `  all in flight ${concurrent.toFixed(0)} ms (ratio to cp ${(concurrent / cp).toFixed(2)})`,
      );
      lines.push(`  cp then sync ${cp.toFixed(0)} ms`);
    } finally {
      await harness.stop();
    }
    console.log(lines.join("\n"));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

it("collect_media_refs at a tenth of the scale and at full scale", async () => {
  const full = scaleFromEnv();
  const tenth: CollectionScale = {
    topics: Math.round(full.topics / 10),
    cards: Math.round(full.cards / 10),
    reviews: Math.round(full.reviews / 10),
  };
  const copies = [];
  for (const scale of [tenth, full]) {
    copies.push(copyIntoDataHome(await ensureLargeCollection(scale)));
  }
  try {
    const bench = join(stdioBinary(), "..", "bench_media_refs");
    const out = execFileSync(
      bench,
      copies.map((c) => c.collection),
      { encoding: "utf8" },
    );
    console.log(
      `[bench] media reference scan on ${scaleName(tenth)} and ${scaleName(full)}\n${out}`,
    );
  } finally {
    for (const c of copies) rmSync(c.dataHome, { recursive: true, force: true });
  }
});
