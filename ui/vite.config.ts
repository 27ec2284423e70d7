import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

// The article bridge is inlined into the documents the article reader shows;
// the host's page policy allows it by the hash of this exact text, which it
// reads from the copy emitted here (the page imports the same file raw).
const articleBridge = fileURLToPath(
  new URL("./src/reading/bridge/article-bridge.js", import.meta.url),
);

function articleBridgeAsset(): Plugin {
  return {
    name: "quorvale-article-bridge",
    generateBundle() {
      this.emitFile({
        type: "asset",
        fileName: "article-bridge.js",
        source: readFileSync(articleBridge, "utf8"),
      });
    },
  };
}

// The page is served from the host's own app origin; relative asset URLs keep
// it independent of that origin. JSX goes through esbuild's automatic runtime.
export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic" },
  plugins: [articleBridgeAsset()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
});
