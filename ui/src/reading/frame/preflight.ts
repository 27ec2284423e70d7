// A reader's destination check before it writes: true only when the check
// answers true; a false, null or thrown answer means "write nothing" (the
// check has already told the user why).

import type { ReaderProps, StructuralPreflight } from "./readerTypes";

export async function preflightAllows(
  preflight: Pick<StructuralPreflight, "topic" | "card">,
  kind: "topic" | "card",
  parentId: string | null,
): Promise<boolean> {
  try {
    return (await preflight[kind](parentId)) === true;
  } catch {
    return false;
  }
}

/** New extracts and cards go under the selected extract, else the root topic. */
export const parentOf = (p: Pick<ReaderProps, "extractParentId" | "rootTopic">): string | null =>
  p.extractParentId ?? p.rootTopic?.id ?? null;
