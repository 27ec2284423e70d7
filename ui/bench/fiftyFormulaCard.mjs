// The card of 50 formulas that the renderer benchmarks time, in jsdom
// (markdownMath.bench.ts) and in the real window (e2e/bench): sums, integrals,
// matrices, roots and Greek letters, every tenth one displayed, between
// Markdown sentences. The renderer keeps recent formulas, so a benchmark
// that times rendering asks for a fresh variant each round: the same shapes
// with other numbers, none of them seen before.

/** Whether formula i is displayed ("$$") rather than inline ("$"). */
export const displayed = (i) => i % 10 === 0;

/** The 50 formulas and the card's Markdown; `variant` changes every number in them. */
export function fiftyFormulaCard(variant = 0) {
  const v = variant * 100;
  const formulas = Array.from({ length: 50 }, (_, i) =>
    i % 5 === 0
      ? `\\sum_{k=1}^{${v + i + 2}} \\frac{k^2}{${v + i + 1}}`
      : i % 5 === 1
        ? `\\int_0^{${v + i}} e^{-x^2}\\,dx`
        : i % 5 === 2
          ? `\\begin{pmatrix} a_{${v + i}} & b \\\\ c & d \\end{pmatrix}`
          : i % 5 === 3
            ? `\\sqrt{x_{${v + i}} + y^{2}}`
            : `\\alpha_{${v + i}} + \\beta = \\gamma`,
  );
  const card = formulas
    .map((f, i) => (displayed(i) ? `Step ${i}:\n\n$$${f}$$\n` : `Then **note** $${f}$ holds.`))
    .join("\n");
  return { formulas, card };
}

export const { formulas, card } = fiftyFormulaCard();
