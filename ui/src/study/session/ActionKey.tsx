// The key hint of a review session button, read from the keybinding registry
// so that a changed shortcut shows at once.

import { getAction } from "../../shell/keybindings";

/** The key of a review action as typed in the registry ("" when it has none). */
export function actionKey(id: string): string {
  return getAction(id)?.key ?? "";
}

export function Key({ id }: { id: string }) {
  const key = actionKey(id);
  return key ? <kbd>{key}</kbd> : null;
}
