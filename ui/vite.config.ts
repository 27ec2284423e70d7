import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

// The article bridge and the extract editor's script are the only scripts
// the sandboxed documents run: they load them from the app by name, the
// files emitted here as they are written.
const frameScripts = ["article-bridge.js", "extract-editor.js"].map((name) => ({
  name,
  path: fileURLToPath(new URL(`./src/reading/bridge/${name}`, import.meta.url)),
}));

function articleBridgeAsset(): Plugin {
  return {
    name: "quorvale-article-bridge",
    generateBundle() {
      for (const script of frameScripts) {
        this.emitFile({
          type: "asset",
          fileName: script.name,
          source: readFileSync(script.path, "utf8"),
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
  plugins: [articleBridgeAsset(), pdfjsAssets()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
});
