// Types of fiftyFormulaCard.mjs, which stays plain JavaScript so that the
// end-to-end benchmarks can import it too.

export const formulas: string[];
export function displayed(i: number): boolean;
export const card: string;
