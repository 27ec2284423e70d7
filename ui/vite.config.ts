import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

// Files emitted as they are written. The article bridge and the extract
// editor's script are the only scripts the sandboxed documents run (from the
// app, by name); the stream player's document and script are served by the
// host under the player's own origin, from the player/ folder only.
const plainAssets: Record<string, string> = {
  "article-bridge.js": "./src/reading/article/bridge/article-bridge.js",
  "extract-editor.js": "./src/reading/article/bridge/extract-editor.js",
  "player/stream-player.html": "./src/reading/time/player/stream-player.html",
  "player/stream-player.js": "./src/reading/time/player/stream-player.js",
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

// pdf.js runs its parser in a worker and fetches its resources (wasm
// decoders, ICC profiles, packed character maps, standard fonts) at run
// time: all are copied as they ship into the page's own /pdfjs/ folder.
const pdfjsRoot = fileURLToPath(new URL("./node_modules/pdfjs-dist/", import.meta.url));
const PDFJS_FOLDERS = ["wasm", "iccs", "cmaps", "standard_fonts"];

function pdfjsAssets(): Plugin {
  return {
    name: "quorvale-pdfjs-assets",
    generateBundle() {
      const copy = (from: string, to: string) =>
        this.emitFile({ type: "asset", fileName: to, source: readFileSync(pdfjsRoot + from) });
      copy("build/pdf.worker.min.mjs", "pdfjs/pdf.worker.min.mjs");
      for (const folder of PDFJS_FOLDERS) {
        for (const name of readdirSync(pdfjsRoot + folder)) {
          copy(`${folder}/${name}`, `pdfjs/${folder}/${name}`);
        }
      }
    },
  };
}

// The page is served from the host's own app origin; relative asset URLs keep
// it independent of that origin. JSX goes through esbuild's automatic runtime.
export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic" },
  plugins: [plainAssetFiles(), pdfjsAssets()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
});
