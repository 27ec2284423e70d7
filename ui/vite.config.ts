import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

// The article bridge is the one script the documents of the article reader
// run: they load it from the app as /article-bridge.js, the file emitted here
// as it is written.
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
