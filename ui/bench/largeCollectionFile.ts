// Prints the path of the cached large collection of a scale, generating it
// first when missing; for benchmarks outside Vitest (the end-to-end lane).
//
// usage: vite-node bench/largeCollectionFile.ts <topics> <cards> <reviews>

import { ensureLargeCollection } from "./largeCollection";

const [topics, cards, reviews] = process.argv.slice(2).map(Number);
if (![topics, cards, reviews].every((n) => Number.isInteger(n) && (n as number) >= 0)) {
  console.error("usage: vite-node bench/largeCollectionFile.ts <topics> <cards> <reviews>");
  process.exit(2);
}
const file = await ensureLargeCollection({
  topics: topics as number,
  cards: cards as number,
  reviews: reviews as number,
});
console.log(file);
