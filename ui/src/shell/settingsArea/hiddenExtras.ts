// The hidden extras switch: typing "quillfen" in the Settings area (outside
// text fields, without Ctrl, Meta or Alt) flips the structured-text import
// and the Slider card type on or off.

export const hiddenExtrasWord = "quillfen";
const keep = hiddenExtrasWord.length;

/** The typed-characters buffer after one key press; `matched` when the word is complete. */
export function typeHiddenExtrasKey(
  buffer: string,
  key: string,
  modifiers: { ctrlKey: boolean; metaKey: boolean; altKey: boolean },
): { buffer: string; matched: boolean } {
  if (modifiers.ctrlKey || modifiers.metaKey || modifiers.altKey || key.length !== 1) {
    return { buffer, matched: false };
  }
  const next = (buffer + key.toLowerCase()).slice(-keep);
  if (next === hiddenExtrasWord) return { buffer: "", matched: true };
  return { buffer: next, matched: false };
}

export function hiddenExtrasMessage(shown: boolean): string {
  return shown
    ? "Advanced extras unlocked - structured-text import and the Slider card type are now available"
    : "Advanced extras hidden again";
}
