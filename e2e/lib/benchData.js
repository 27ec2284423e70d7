// The benchmark collections for the end-to-end benchmarks: made and cached by
// ui/bench/largeCollection.ts (through vite-node) under build/bench-data.

import { execFileSync } from "node:child_process";
import { join, resolve } from "node:path";

const root = resolve(import.meta.dirname, "../..");

/** The cached collection file of the scale [topics, cards, reviews], generated first when missing. */
export function collectionOfScale(scale) {
  const out = execFileSync(
    join(root, "ui/node_modules/.bin/vite-node"),
    ["bench/largeCollectionFile.ts", ...scale.map(String)],
    {
      cwd: join(root, "ui"),
      encoding: "utf8",
      env: { ...process.env, QV_STDIO_BIN: process.env.QV_STDIO_BIN ?? join(root, "build/quorvale-stdio") },
      stdio: ["ignore", "pipe", "inherit"],
      maxBuffer: 1 << 20,
    },
  );
  return out.trim().split("\n").at(-1);
}

/** Starts the program in its frame on a private copy of the benchmark collection of the scale. */
export async function startOnBenchCollection(scale) {
  const { copyFileSync, mkdirSync } = await import("node:fs");
  const { dirname } = await import("node:path");
  const { collectionFile, ownDataHome, startInFrame } = await import("./frame.js");
  const collection = collectionOfScale(scale);
  const dataHome = ownDataHome();
  mkdirSync(dirname(collectionFile(dataHome)), { recursive: true, mode: 0o700 });
  copyFileSync(collection, collectionFile(dataHome));
  const app = await startInFrame(dataHome);
  return { app, dataHome, collection };
}
