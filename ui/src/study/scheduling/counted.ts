// Counts in the study texts: "1 topic", "3 topics".

/** n followed by the singular or the plural word. */
export function counted(n: number, one: string, many: string = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}
