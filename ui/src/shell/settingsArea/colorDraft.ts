// The rules of a colour field's draft: only "#" and six hexadecimal digits
// is a colour; a draft equal to the stored value (ignoring case) is no change.

import { isColour } from "../settings";

export function sameColour(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

/** Whether a draft should be committed: a colour that differs from the stored one. */
export function colourChange(draft: string, value: string): boolean {
  return isColour(draft) && !sameColour(draft, value);
}

/** What a blur or Enter does with the draft: commit it, or revert to another text. */
export function settleColourDraft(
  draft: string,
  value: string,
): { commit: string | null; revertTo: string | null } {
  if (isColour(draft)) return { commit: sameColour(draft, value) ? null : draft, revertTo: null };
  return { commit: null, revertTo: isColour(value) ? value : "#000000" };
}

/** The colour shown by the picker. */
export function pickerColour(draft: string, value: string): string {
  if (isColour(draft)) return draft;
  return isColour(value) ? value : "#000000";
}
