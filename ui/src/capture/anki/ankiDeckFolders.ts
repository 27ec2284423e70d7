// Anki deck names ("A::B::C") as a tree of folder topics: parts trimmed,
// empty parts dropped, siblings in name order, listed depth first.

export interface DeckFolder {
  /** Index in `folders` of the parent, or -1 under the container. */
  parent: number;
  title: string;
  sortOrder: number;
}

export interface DeckFolderPlan {
  /** In insertion order: every parent comes before its children. */
  folders: DeckFolder[];
  /** Raw deck name -> index of its folder. */
  byDeck: Map<string, number>;
}

interface Node {
  title: string;
  children: Map<string, Node>;
  decks: string[];
}

export function planDeckFolders(rawNames: Iterable<string>): DeckFolderPlan {
  const root: Node = { title: "", children: new Map(), decks: [] };
  for (const raw of rawNames) {
    const parts = raw
      .split("::")
      .map((p) => p.trim())
      .filter((p) => p !== "");
    if (parts.length === 0) continue;
    let node = root;
    for (const part of parts) {
      let child = node.children.get(part);
      if (!child) {
        child = { title: part, children: new Map(), decks: [] };
        node.children.set(part, child);
      }
      node = child;
    }
    node.decks.push(raw);
  }
  const plan: DeckFolderPlan = { folders: [], byDeck: new Map() };
  const visit = (node: Node, parent: number) => {
    const sorted = [...node.children.values()].sort((a, b) => a.title.localeCompare(b.title));
    sorted.forEach((child, i) => {
      const index = plan.folders.length;
      plan.folders.push({ parent, title: child.title, sortOrder: i });
      for (const deck of child.decks) plan.byDeck.set(deck, index);
      visit(child, index);
    });
  };
  visit(root, -1);
  return plan;
}
