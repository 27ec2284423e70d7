// The card of 50 formulas that the renderer benchmarks time, in jsdom
// (markdownMath.bench.ts) and in the real window (e2e/bench): sums, integrals,
// matrices, roots and Greek letters, every tenth one displayed, between
// Markdown sentences.

export const formulas = Array.from({ length: 50 }, (_, i) =>
  i % 5 === 0
    ? `\\sum_{k=1}^{${i + 2}} \\frac{k^2}{${i + 1}}`
    : i % 5 === 1
      ? `\\int_0^{${i}} e^{-x^2}\\,dx`
      : i % 5 === 2
        ? `\\begin{pmatrix} a_{${i}} & b \\\\ c & d \\end{pmatrix}`
        : i % 5 === 3
          ? `\\sqrt{x_${i} + y^{2}}`
          : `\\alpha_{${i}} + \\beta = \\gamma`,
);

/** Whether formula i is displayed ("$$") rather than inline ("$"). */
export const displayed = (i) => i % 10 === 0;

export const card = formulas
  .map((f, i) => (displayed(i) ? `Step ${i}:\n\n$$${f}$$\n` : `Then **note** $${f}$ holds.`))
  .join("\n");
