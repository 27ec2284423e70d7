// The tag list's rule for adding a name.

/** Adds the trimmed name unless it is blank or already chosen in another letter case. */
export function addTagName(chosen: readonly string[], name: string): string[] {
  const t = name.trim();
  if (t === "" || chosen.some((c) => c.toLowerCase() === t.toLowerCase())) return [...chosen];
  return [...chosen, t];
}
