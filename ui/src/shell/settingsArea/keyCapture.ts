// Capturing a new key for a shortcut. A press of modifiers alone does not
// save at once, or Ctrl+K could never be captured (the Ctrl press would win);
// it is kept pending and saved when a modifier is released with no other key
// pressed in between, so pressing Shift alone still binds "Shift".

import { type KeyEventLike, keyComboFromEvent } from "../keybindings";

const modifierKeys = new Set(["Control", "Meta", "Alt", "Shift"]);

export type CaptureStep =
  { kind: "cancel" } | { kind: "save"; key: string } | { kind: "pending"; key: string };

export function captureKeyDown(event: KeyEventLike): CaptureStep {
  if (event.key === "Escape") return { kind: "cancel" };
  const key = keyComboFromEvent(event);
  return modifierKeys.has(event.key) ? { kind: "pending", key } : { kind: "save", key };
}

/** The pending modifiers to save when a modifier is released, else null. */
export function captureKeyUp(pending: string | null, event: { key: string }): string | null {
  return pending && modifierKeys.has(event.key) ? pending : null;
}
