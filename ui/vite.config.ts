import { defineConfig } from "vite";

// The page is served from the host's own app origin; relative asset URLs keep
// it independent of that origin. JSX goes through esbuild's automatic runtime.
export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
});
