// Types of fiftyFormulaCard.mjs, which stays plain JavaScript so that the
// end-to-end benchmarks can import it too.

export function displayed(i: number): boolean;
export function fiftyFormulaCard(variant?: number): { formulas: string[]; card: string };
export const formulas: string[];
export const card: string;
