// Makes sure the large benchmark collection exists and prints its path as the
// last line, for benchmarks outside Vitest (the real window's, run by
// scripts/bench.sh through vite-node). The full scale by default; a tenth of
// it when QV_BENCH_FULL=0; QV_BENCH_SCALE ("topics,cards,reviews") overrides.

import { ensureLargeCollection, FULL_SCALE, scaleFromEnv } from "./largeCollection";

const tenth = {
  topics: FULL_SCALE.topics / 10,
  cards: FULL_SCALE.cards / 10,
  reviews: FULL_SCALE.reviews / 10,
};
const scale = scaleFromEnv(process.env.QV_BENCH_FULL === "0" ? tenth : FULL_SCALE);
console.log(await ensureLargeCollection(scale));
