import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

// Files emitted as they are written. The article bridge is the one script
// the documents of the article reader run (from the app, /article-bridge.js);
// the stream player's document and script are served by the host under the
// player's own origin, from the player/ folder only.
const plainAssets: Record<string, string> = {
  "article-bridge.js": "./src/reading/bridge/article-bridge.js",
  "player/stream-player.html": "./src/reading/player/stream-player.html",
  "player/stream-player.js": "./src/reading/player/stream-player.js",
};

function plainAssetFiles(): Plugin {
  return {
    name: "quorvale-plain-assets",
    generateBundle() {
      for (const [fileName, source] of Object.entries(plainAssets)) {
        this.emitFile({
          type: "asset",
          fileName,
          source: readFileSync(fileURLToPath(new URL(source, import.meta.url)), "utf8"),
        });
      }
    },
  };
}

// The page is served from the host's own app origin; relative asset URLs keep
// it independent of that origin. JSX goes through esbuild's automatic runtime.
export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic" },
  plugins: [plainAssetFiles()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
});
