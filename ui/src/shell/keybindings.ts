// The keybinding registry: every keyboard action of the program with its
// context and default key, the user's overrides (stored as one JSON object
// under the device setting `keybinding_overrides`), and the shortcut groups
// that let one change move the same action in every reader at once.
// Key texts join the modifiers Ctrl, Alt and Shift (in that order) and the
// key with "+", and compare exactly.

export interface ShortcutGroup {
  id: string;
  label: string;
  context: string;
}

export interface KeyAction {
  id: string;
  label: string;
  context: string;
  key: string;
  shortcutGroup?: ShortcutGroup;
}

export interface KeyConflict {
  context: string;
  key: string;
  ids: string[];
}

export interface ShortcutGroupRow {
  id: string;
  label: string;
  context: string;
  key: string;
  defaultKey: string;
  customized: boolean;
  mixed: boolean;
  actionIds: string[];
}

export type KeyOverrides = Record<string, string>;

export const keybindingOverridesKey = "keybinding_overrides";
export const keybindingsChangedEvent = "quorvale:keybindings-changed";
export const readerContextId = "reader";
export const reviewContextId = "review";
export const readerActionIds = { togglePanel: "reader.togglePanel" } as const;

function group(id: string, label: string, context: string): ShortcutGroup {
  return { id, label, context };
}

export const sharedShortcutGroups = {
  togglePanel: group("reader.togglePanel", "Toggle reader side panel", "reader.common"),
  extract: group("reader.extract", "Extract selection / toggle range", "reader.common"),
  newCard: group("reader.newCard", "New card from reader", "reader.common"),
  setEndpoint: group("reader.setEndpoint", "Set reading endpoint", "reader.common"),
  goEndpoint: group("reader.goEndpoint", "Go to reading endpoint", "reader.common"),
  extractEdit: group("reader.extractEdit", "Extract and edit", "reader.document"),
  tqCloze: group("reader.tqCloze", "Cloze from selection", "reader.document"),
  bookmark: group("reader.bookmark", "Bookmark current position", "reader.document"),
  playPause: group("reader.playPause", "Play / Pause", "reader.media"),
  back: group("reader.back", "Seek backward", "reader.media"),
  forward: group("reader.forward", "Seek forward", "reader.media"),
  slower: group("reader.slower", "Slower", "reader.media"),
  faster: group("reader.faster", "Faster", "reader.media"),
  rangeStart: group("reader.rangeStart", "Mark range start (explicit)", "reader.media"),
  rangeEnd: group("reader.rangeEnd", "Close range / create extract", "reader.media"),
} as const;

export const globalActions: KeyAction[] = [
  { id: "global.undo", label: "Undo last structural change", context: "global", key: "Ctrl+z" },
  { id: "global.commandPalette", label: "Open command palette", context: "global", key: "Ctrl+k" },
  { id: "global.fullscreen", label: "Toggle fullscreen", context: "global", key: "F11" },
];

export const readerCommonActions: KeyAction[] = [
  {
    id: readerActionIds.togglePanel,
    label: "Toggle reader side panel",
    context: readerContextId,
    key: "[",
    shortcutGroup: sharedShortcutGroups.togglePanel,
  },
];

export const reviewActions: KeyAction[] = [
  {
    id: "review.advance",
    label: "Next repetition (space it out)",
    context: "review",
    key: "Enter",
  },
  { id: "review.skip", label: "Skip for now", context: "review", key: "s" },
  { id: "review.done", label: "Mark done (stop resurfacing)", context: "review", key: "x" },
  { id: "review.priority", label: "Open Next & Priority", context: "review", key: "p" },
  {
    id: "review.priorityAdvanced",
    label: "Open advanced priority dialog",
    context: "review",
    key: "Shift+P",
  },
  {
    id: "review.tqCloze",
    label: "Cloze from selected topic text",
    context: "review",
    key: "Alt+z",
  },
  { id: "review.gradeAgain", label: "Grade: Again", context: "review", key: "1" },
  { id: "review.gradeHard", label: "Grade: Hard", context: "review", key: "2" },
  { id: "review.gradeGood", label: "Grade: Good", context: "review", key: "3" },
  { id: "review.gradeEasy", label: "Grade: Easy", context: "review", key: "4" },
  { id: "review.reveal", label: "Show answer", context: "review", key: "Space" },
  { id: "review.bury", label: "Bury card until tomorrow", context: "review", key: "b" },
  { id: "review.edit", label: "Edit this card", context: "review", key: "e" },
  { id: "review.undo", label: "Undo last grade / rep", context: "review", key: "z" },
];

const current = new Map<string, KeyAction>();
const defaults = new Map<string, KeyAction>();
const overrides = new Map<string, string>();

function emitChanged(): void {
  if (typeof window !== "undefined" && typeof window.dispatchEvent === "function") {
    window.dispatchEvent(new Event(keybindingsChangedEvent));
  }
}

function groupIdOf(action: KeyAction): string {
  return action.shortcutGroup?.id ?? action.id;
}

/** The key an action gets from the overrides: its group's, else its own, else none. */
function overrideFor(action: KeyAction): string | undefined {
  const byGroup = action.shortcutGroup ? overrides.get(action.shortcutGroup.id) : undefined;
  return byGroup ?? overrides.get(action.id);
}

export interface KeyEventLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const modifierKeys = new Set(["Control", "Meta", "Alt", "Shift"]);

export function keyComboFromEvent(event: KeyEventLike): string {
  const parts: string[] = [];
  if (event.ctrlKey || event.metaKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  if (!modifierKeys.has(event.key)) parts.push(event.key === " " ? "Space" : event.key);
  return parts.join("+");
}

export function registerActions(actions: KeyAction[]): KeyConflict[] {
  for (const action of actions) {
    defaults.set(action.id, { ...action });
    current.set(action.id, { ...action, key: overrideFor(action) ?? action.key });
  }
  return listKeyConflicts();
}

let globalRegistered = false;
let readerCommonRegistered = false;
let reviewRegistered = false;

export function registerGlobalActions(): void {
  if (globalRegistered) return;
  globalRegistered = true;
  registerActions(globalActions);
}

export function registerReaderCommonActions(): void {
  if (readerCommonRegistered) return;
  readerCommonRegistered = true;
  registerActions(readerCommonActions);
}

export function registerReviewActions(): void {
  if (reviewRegistered) return;
  reviewRegistered = true;
  registerActions(reviewActions);
}

export function getAction(id: string): KeyAction | undefined {
  return current.get(id);
}

export function findActionForKey(key: string, contexts: string[] = []): KeyAction | undefined {
  const order = [...contexts.filter((c) => c !== "global"), "global"];
  for (const context of order) {
    for (const action of current.values()) {
      if (action.context === context && action.key === key) return action;
    }
  }
  return undefined;
}

export function listKeyConflicts(): KeyConflict[] {
  const byContextKey = new Map<string, KeyConflict>();
  for (const action of current.values()) {
    const slot = `${action.context}\u0000${action.key}`;
    const found = byContextKey.get(slot);
    if (found) found.ids.push(action.id);
    else byContextKey.set(slot, { context: action.context, key: action.key, ids: [action.id] });
  }
  return [...byContextKey.values()].filter((c) => c.ids.length > 1);
}

function membersOf(groupId: string): KeyAction[] {
  return [...current.values()].filter((a) => groupIdOf(a) === groupId);
}

/**
 * Rebinds a whole shortcut group (or a single ungrouped action). The group's
 * override is dropped only when the key equals the default of every member:
 * members of one group may have different defaults, and an override removed
 * because the key matched just one of them would be lost at the next start.
 */
export function setActionKey(id: string, key: string): void {
  if (!key) return;
  const action = current.get(id);
  const groupId = action ? groupIdOf(action) : id;
  const members = membersOf(groupId);
  if (members.length === 0) {
    overrides.set(id, key);
    emitChanged();
    return;
  }
  if (members.every((m) => defaults.get(m.id)?.key === key)) overrides.delete(groupId);
  else overrides.set(groupId, key);
  for (const member of members) {
    if (member.id !== groupId) overrides.delete(member.id);
    member.key = key;
  }
  emitChanged();
}

export function resetActionKey(id: string): void {
  const action = current.get(id);
  const groupId = action ? groupIdOf(action) : id;
  overrides.delete(groupId);
  for (const member of membersOf(groupId)) {
    overrides.delete(member.id);
    member.key = defaults.get(member.id)?.key ?? member.key;
  }
  emitChanged();
}

export function resetAllActionKeys(): void {
  overrides.clear();
  for (const action of current.values()) action.key = defaults.get(action.id)?.key ?? action.key;
  emitChanged();
}

export function listShortcutGroups(): ShortcutGroupRow[] {
  const rows = new Map<string, ShortcutGroupRow>();
  for (const action of current.values()) {
    const id = groupIdOf(action);
    const defaultKey = defaults.get(action.id)?.key ?? action.key;
    const row = rows.get(id);
    if (!row) {
      rows.set(id, {
        id,
        label: action.shortcutGroup?.label ?? action.label,
        context: action.shortcutGroup?.context ?? action.context,
        key: action.key,
        defaultKey,
        customized: action.key !== defaultKey,
        mixed: false,
        actionIds: [action.id],
      });
      continue;
    }
    row.actionIds.push(action.id);
    if (action.key !== row.key) row.mixed = true;
    if (action.key !== defaultKey) row.customized = true;
  }
  return [...rows.values()];
}

export function findShortcutConflict(groupId: string, key: string): KeyAction | null {
  const members = membersOf(groupId);
  const memberIds = new Set(members.map((m) => m.id));
  for (const member of members) {
    for (const other of current.values()) {
      if (memberIds.has(other.id)) continue;
      if (other.context === member.context && other.key === key) return other;
    }
  }
  return null;
}

export function serializeKeyOverrides(): KeyOverrides {
  const out: KeyOverrides = {};
  for (const id of [...overrides.keys()].sort()) out[id] = overrides.get(id) as string;
  return out;
}

export function parseKeyOverrides(text: string): KeyOverrides {
  if (!text) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
  const out: KeyOverrides = {};
  for (const [id, key] of Object.entries(parsed as Record<string, unknown>)) {
    if (id && typeof key === "string" && key) out[id] = key;
  }
  return out;
}

export function applyKeyOverrides(next: KeyOverrides): void {
  overrides.clear();
  for (const [id, key] of Object.entries(next)) {
    if (id && key) overrides.set(id, key);
  }
  for (const action of current.values()) {
    action.key = overrideFor(action) ?? defaults.get(action.id)?.key ?? action.key;
  }
  emitChanged();
}
