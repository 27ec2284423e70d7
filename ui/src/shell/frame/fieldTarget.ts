// Whether a key or paste event happens inside a text field, where global
// shortcuts and image pasting must leave the event alone.

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== "string") return false;
  const element = target as HTMLElement;
  const tag = element.tagName.toLowerCase();
  return tag === "input" || tag === "textarea" || element.isContentEditable === true;
}

/** A key that types text: no Ctrl, Meta or Alt, and one character, the space or Enter. */
export function isTypingKey(event: {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}): boolean {
  if (event.ctrlKey || event.metaKey || event.altKey) return false;
  return event.key.length === 1 || event.key === " " || event.key === "Enter";
}
