import { defineConfig } from "vitest/config";

// Storage and study tests talk to the real host through the quorvale-stdio
// harness; each test file starts its own harness process.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    globals: true,
    testTimeout: 30000,
    hookTimeout: 30000,
    pool: "forks",
  },
});
