// @vitest-environment jsdom
// A card of 50 formulas through the whole Markdown renderer (formula cut-out,
// Markdown, KaTeX, sanitiser) against bare KaTeX rendering of the same 50
// formulas. Goal: at most 1.5x. Every round renders formulas not seen before,
// so the renderer's cache of recent formulas never answers for KaTeX. Prints
// figures; asserts nothing. The same card is timed in the real window by
// e2e/bench/study-window.bench.js.

import katex from "katex";
import { it } from "vitest";
import { renderMarkdownMath, renderMathElement } from "../src/reading/text/markdownMath";
import { displayed, fiftyFormulaCard } from "./fiftyFormulaCard.mjs";

function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] as number;
}

let variant = 1;

/** Median time of `run` over fresh cards. */
function time(run: (card: ReturnType<typeof fiftyFormulaCard>) => void, rounds: number): number {
  for (let i = 0; i < 5; i++) run(fiftyFormulaCard(variant++));
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const card = fiftyFormulaCard(variant++);
    const start = performance.now();
    run(card);
    times.push(performance.now() - start);
  }
  return median(times);
}

it("renders a card of 50 formulas", () => {
  const rounds = Number(process.env.QV_MARKDOWN_BENCH_ROUNDS ?? 40);
  const bare = time(({ formulas }) => {
    formulas.forEach((f, i) => {
      katex.renderToString(f, { displayMode: displayed(i), throwOnError: false });
    });
  }, rounds);
  // The window's benchmark takes this one as KaTeX alone: the same KaTeX
  // call with the renderer's options and its wrapping element.
  const element = time(({ formulas }) => {
    formulas.forEach((f, i) => {
      renderMathElement(f, displayed(i) ? "$$" : "$");
    });
  }, rounds);
  const whole = time(({ card }) => {
    renderMarkdownMath(card);
  }, rounds);
  console.log(
    `[bench] 50 formulas: renderMarkdownMath ${whole.toFixed(2)} ms, bare katex ${bare.toFixed(2)} ms, ratio ${(whole / bare).toFixed(2)}x (goal <= 1.5x); katex through renderMathElement ${element.toFixed(2)} ms, ratio ${(whole / element).toFixed(2)}x`,
  );
});
