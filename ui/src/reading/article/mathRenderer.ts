// The math renderer for documents shown in sandboxed frames (the article
// reader, the article-extract editor), loaded on demand once: the module is
// large and only documents that may hold a formula need it.

import type { MathRenderer } from "./bridge/articleDocument";

let mathLoad: Promise<MathRenderer | null> | null = null;

/** The renderer; null when it cannot be loaded (formulas then stay text, and a later call tries again). */
export function loadMathRenderer(): Promise<MathRenderer | null> {
  mathLoad ??= import("../text/markdownMath").then(
    (m) => ({ renderMathInDocument: m.renderMathInDocument, katexCss: m.KATEX_CSS }),
    (error: unknown) => {
      console.warn("[reading] the math renderer failed to load", error);
      mathLoad = null;
      return null;
    },
  );
  return mathLoad;
}

/** Only text with a "$" can hold a formula. */
export function mayHoldMath(text: string | null | undefined): boolean {
  return !!text?.includes("$");
}
