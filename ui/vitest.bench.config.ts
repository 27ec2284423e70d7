import { defineConfig } from "vitest/config";

// Page benchmarks: plain test bodies that print their figures and assert
// nothing. Run by scripts/bench.sh after the tests; never part of the test run.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  test: {
    environment: "node",
    include: ["bench/**/*.bench.ts"],
    globals: true,
    testTimeout: 1_800_000,
    hookTimeout: 1_800_000,
    pool: "forks",
    fileParallelism: false,
  },
});
