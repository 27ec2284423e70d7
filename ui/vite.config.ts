import { readdirSync, readFileSync } from "node:fs";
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
  plugins: [articleBridgeAsset(), pdfjsAssets()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
});
