// The Contents tree's loaded state, outside React: the top level (loaded 250
// at a time), per parent its child topics and cards (one page each, up to
// 5,000 rows with an overflow flag), the reveal limit, expansion, load
// versions, and the sources of loaded rows. Loads of one parent are
// versioned so a late answer never overwrites a newer one. Views subscribe
// and re-render on `version`.

import { TREE_LIST_LIMIT } from "../../storage/repositories/common";
import { getItemsByIds, type ItemRow, listChildItemsPage } from "../../storage/repositories/items";
import { getSourcesByIds, type SourceRow } from "../../storage/repositories/sources";
import {
  getTopic,
  getTopicTreeRows,
  listChildTopicsPage,
  listTopLevelTopics,
  type TopicRow,
  type TopicTreeRow,
} from "../../storage/repositories/topics";
import {
  type FlatRow,
  flattenVisible,
  type NodeRef,
  nextRevealLimit,
  nodeKey,
  REVEAL_PAGE,
  revealForTargets,
} from "./reveal";

export type Completeness = "unknown" | "complete" | "overflow";

export interface ParentState {
  topics: TopicTreeRow[];
  cards: ItemRow[];
  topicsState: Completeness;
  cardsState: Completeness;
  version: number;
  expanded: boolean;
  loading: boolean;
  failed: boolean;
  limit: number;
}

export type TreeRow = FlatRow<TopicTreeRow, ItemRow>;

const newParent = (): ParentState => ({
  topics: [],
  cards: [],
  topicsState: "unknown",
  cardsState: "unknown",
  version: 0,
  expanded: false,
  loading: false,
  failed: false,
  limit: REVEAL_PAGE,
});

/** Keeps the first row of each id: two pages that both hold a row show it once. */
function uniqueById<T extends { id: string }>(rows: readonly T[]): T[] {
  const seen = new Set<string>();
  return rows.filter((r) => {
    if (seen.has(r.id)) return false;
    seen.add(r.id);
    return true;
  });
}

export class TreeModel {
  topLevel: TopicTreeRow[] = [];
  topLevelMore = false;
  topLevelLoading = false;
  topLevelFailed = false;
  readonly parents = new Map<string, ParentState>();
  readonly topics = new Map<string, TopicTreeRow>();
  readonly cards = new Map<string, ItemRow>();
  readonly sources = new Map<string, SourceRow>();
  version = 0;
  private topLevelVersion = 0;
  private flat: { version: number; rows: TreeRow[] } | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly full = new Map<string, Promise<TopicRow | null>>();

  /** The topic's whole row (tree rows cut `content`); cached until the tree refreshes. */
  fullTopic(id: string): Promise<TopicRow | null> {
    let pending = this.full.get(id);
    if (!pending) {
      pending = getTopic(id).catch(() => null);
      this.full.set(id, pending);
    }
    return pending;
  }

  prefetchContent(id: string): void {
    void this.fullTopic(id);
  }

  forgetContent(id: string): void {
    this.full.delete(id);
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  changed(): void {
    this.version += 1;
    for (const l of [...this.listeners]) l();
  }

  parent(id: string): ParentState | undefined {
    return this.parents.get(id);
  }

  /** The visible rows in tree order, computed once per change. */
  rows(): TreeRow[] {
    if (this.flat?.version === this.version) return this.flat.rows;
    const rows = flattenVisible<TopicTreeRow, ItemRow>(
      this.topLevel,
      (id) => this.parents.get(id),
      (id) => {
        const p = this.parents.get(id);
        return p?.expanded === true && (p.loading || p.failed || isEmpty(p) || overflowed(p));
      },
    );
    this.flat = { version: this.version, rows };
    return rows;
  }

  private remember(topics: readonly TopicTreeRow[], cards: readonly ItemRow[] = []): void {
    for (const t of topics) this.topics.set(t.id, t);
    for (const c of cards) this.cards.set(c.id, c);
  }

  async fetchSources(rows: ReadonlyArray<{ source_id: string | null }>): Promise<void> {
    const ids = [...new Set(rows.map((r) => r.source_id).filter((s): s is string => !!s))];
    if (ids.length === 0) return;
    try {
      for (const s of await getSourcesByIds(ids)) this.sources.set(s.id, s);
    } catch (error) {
      console.warn("[storage] reading the sources of the tree failed", error);
    }
  }

  /** The first `count` top-level topics (at least 250), read anew. */
  async loadTopLevel(count = REVEAL_PAGE): Promise<void> {
    const version = ++this.topLevelVersion;
    this.topLevelLoading = true;
    this.changed();
    try {
      const want = Math.max(REVEAL_PAGE, count);
      const rows = await listTopLevelTopics(want + 1, 0);
      if (version !== this.topLevelVersion) return;
      this.topLevel = uniqueById(rows.slice(0, want));
      this.topLevelMore = rows.length > want;
      this.topLevelFailed = false;
      this.remember(this.topLevel);
      // The rows paint first; their sources' types follow.
      this.topLevelLoading = false;
      this.changed();
      await this.fetchSources(this.topLevel);
    } catch (error) {
      console.warn("[storage] loading the top level failed", error);
      if (version === this.topLevelVersion) this.topLevelFailed = true;
    } finally {
      if (version === this.topLevelVersion) this.topLevelLoading = false;
      this.changed();
    }
  }

  /** "Load more": the next 250 top-level topics. */
  async loadMoreTopLevel(): Promise<void> {
    if (this.topLevelLoading) return;
    const version = ++this.topLevelVersion;
    this.topLevelLoading = true;
    this.changed();
    try {
      const offset = this.topLevel.length;
      const rows = await listTopLevelTopics(REVEAL_PAGE + 1, offset);
      if (version !== this.topLevelVersion) return;
      this.topLevel = uniqueById([...this.topLevel, ...rows.slice(0, REVEAL_PAGE)]);
      this.topLevelMore = rows.length > REVEAL_PAGE;
      this.remember(rows);
      await this.fetchSources(rows);
    } catch (error) {
      console.warn("[storage] loading more of the top level failed", error);
    } finally {
      if (version === this.topLevelVersion) this.topLevelLoading = false;
      this.changed();
    }
  }

  /**
   * Reads a parent's children under a new version; an older answer is dropped.
   * The rows a parent shows first are read on their own: a small parent is
   * complete with them, and a first opening of a large one paints them at
   * once while the rest of its page (up to 5,000 rows, megabytes of text)
   * is still on its way. The child count follows with the whole page.
   */
  async loadChildren(id: string): Promise<void> {
    const state = this.parents.get(id) ?? newParent();
    this.parents.set(id, state);
    const version = state.version + 1;
    state.version = version;
    state.loading = true;
    state.topicsState = "unknown";
    state.cardsState = "unknown";
    const firstLoad = state.topics.length === 0 && state.cards.length === 0;
    this.changed();
    try {
      const shown = Math.min(Math.max(REVEAL_PAGE, state.limit), TREE_LIST_LIMIT);
      // Past the rows first read, the whole page is read again (the safety limit's own read).
      const more = (page: { overflow: boolean }) => page.overflow && shown < TREE_LIST_LIMIT;
      const [firstTopics, firstCards] = await Promise.all([
        listChildTopicsPage(id, shown),
        listChildItemsPage(id, shown),
      ]);
      if (state.version !== version) return;
      if ((more(firstTopics) || more(firstCards)) && firstLoad) {
        state.topics = uniqueById(firstTopics.rows);
        state.cards = uniqueById(firstCards.rows);
        this.remember(state.topics, state.cards);
        this.changed();
      }
      const [topics, cards] = await Promise.all([
        more(firstTopics) ? listChildTopicsPage(id) : firstTopics,
        more(firstCards) ? listChildItemsPage(id) : firstCards,
      ]);
      if (state.version !== version) return;
      state.topics = uniqueById(topics.rows);
      state.cards = uniqueById(cards.rows);
      state.topicsState = topics.overflow ? "overflow" : "complete";
      state.cardsState = cards.overflow ? "overflow" : "complete";
      state.failed = false;
      this.remember(state.topics, state.cards);
      state.loading = false;
      this.changed();
      await this.fetchSources([...state.topics, ...state.cards]);
    } catch (error) {
      console.warn("[storage] loading children failed", error);
      if (state.version === version) state.failed = true;
    } finally {
      if (state.version === version) state.loading = false;
      this.changed();
    }
  }

  isExpanded(id: string): boolean {
    return this.parents.get(id)?.expanded === true;
  }

  /** Collapses an expanded topic; otherwise expands it and loads its children once. */
  async toggle(id: string): Promise<void> {
    const state = this.parents.get(id) ?? newParent();
    this.parents.set(id, state);
    if (state.expanded) {
      state.expanded = false;
      this.changed();
      return;
    }
    state.expanded = true;
    this.changed();
    if (state.topicsState === "unknown" && !state.loading) await this.loadChildren(id);
  }

  async expand(id: string): Promise<void> {
    if (!this.isExpanded(id)) await this.toggle(id);
  }

  showMore(parentId: string): void {
    const state = this.parents.get(parentId);
    if (!state) return;
    state.limit = nextRevealLimit(state.limit, state.topics.length + state.cards.length);
    this.changed();
  }

  /** Known to have no children: both kinds loaded and empty. */
  childless(id: string): boolean {
    const p = this.parents.get(id);
    return p !== undefined && isEmpty(p);
  }

  parentIdOf(node: NodeRef): string | null | undefined {
    if (node.kind === "topic") return this.topics.get(node.id)?.parent_id;
    return this.cards.get(node.id)?.parent_id;
  }

  /**
   * Shows the nodes: their parents are expanded (loading them when needed)
   * and opened far enough; a node beyond the next page or not loaded is
   * reported as not shown. The nodes are read in one pass, then each parent
   * is opened once for all of its nodes.
   */
  async reveal(nodes: readonly NodeRef[]): Promise<{ shown: string[]; hidden: string[] }> {
    const shown: string[] = [];
    const hidden: string[] = [];
    const topicIds = nodes.filter((n) => n.kind === "topic").map((n) => n.id);
    const cardIds = nodes.filter((n) => n.kind === "item").map((n) => n.id);
    const [topics, cards] = await Promise.all([
      topicIds.length > 0 ? getTopicTreeRows(topicIds) : Promise.resolve([]),
      cardIds.length > 0 ? getItemsByIds(cardIds) : Promise.resolve([]),
    ]);
    this.remember(topics, cards);
    const found = new Set([
      ...topics.map((t) => `topic:${t.id}`),
      ...cards.map((c) => `item:${c.id}`),
    ]);
    const byParent = new Map<string | null, NodeRef[]>();
    for (const node of nodes) {
      const row = node.kind === "topic" ? this.topics.get(node.id) : this.cards.get(node.id);
      if (!row || !found.has(nodeKey(node))) {
        hidden.push(nodeKey(node));
        continue;
      }
      const list = byParent.get(row.parent_id) ?? [];
      list.push(node);
      byParent.set(row.parent_id, list);
    }
    for (const [parentId, group] of byParent) {
      if (parentId === null) {
        const top = new Set(this.topLevel.map((t) => t.id));
        for (const node of group) (top.has(node.id) ? shown : hidden).push(nodeKey(node));
        continue;
      }
      if (!(await this.openChain(parentId))) {
        hidden.push(...group.map(nodeKey));
        continue;
      }
      const state = this.parents.get(parentId) as ParentState;
      const out = revealForTargets(state.topics, state.cards, group, state.limit);
      state.limit = out.limit;
      shown.push(...out.revealed);
      hidden.push(...out.deferred, ...out.missing);
    }
    this.changed();
    return { shown, hidden };
  }

  /**
   * Reads the parent's ancestors and expands each (top down), loading the
   * rows on the way. False when a link of the chain is gone, the chain
   * loops, or its top is not among the loaded top-level rows.
   */
  private async openChain(parentId: string): Promise<boolean> {
    const chain: string[] = [];
    const seen = new Set<string>();
    let at: string | null = parentId;
    while (at !== null) {
      if (seen.has(at)) return false;
      seen.add(at);
      chain.push(at);
      const row: TopicTreeRow | undefined =
        this.topics.get(at) ?? (await getTopicTreeRows([at]))[0];
      if (!row) return false;
      this.topics.set(row.id, row);
      at = row.parent_id;
    }
    const top = chain.at(-1) as string;
    if (!this.topLevel.some((t) => t.id === top)) return false;
    for (const id of chain.reverse()) {
      const state = this.parents.get(id) ?? newParent();
      this.parents.set(id, state);
      state.expanded = true;
      if (state.topicsState === "unknown" && !state.loading) await this.loadChildren(id);
    }
    return true;
  }

  /** Reloads the given parents (null = the top level) and reveals the nodes. */
  async refreshParents(
    parents: ReadonlyArray<string | null>,
    reveal: readonly NodeRef[] = [],
  ): Promise<{ shown: string[]; hidden: string[] }> {
    const unique = [...new Set(parents)];
    await Promise.all(
      unique.map((p) =>
        p === null
          ? this.loadTopLevel(this.topLevel.length)
          : this.parents.has(p)
            ? this.loadChildren(p)
            : Promise.resolve(),
      ),
    );
    return this.reveal(reveal);
  }

  /** The top level (as many as were loaded), every expanded parent, the cached sources. */
  async refreshAll(): Promise<void> {
    const expanded = [...this.parents.entries()].filter(([, p]) => p.expanded).map(([id]) => id);
    for (const [id, p] of this.parents) if (!p.expanded) this.parents.delete(id);
    await Promise.all([
      this.loadTopLevel(this.topLevel.length),
      ...expanded.map((id) => this.loadChildren(id)),
    ]);
    this.sources.clear();
    this.full.clear();
    await this.fetchSources([...this.topics.values()]);
    this.changed();
  }

  /** Drops a deleted node from the loaded rows at once. */
  forget(node: NodeRef): void {
    if (node.kind === "item") {
      this.cards.delete(node.id);
      for (const p of this.parents.values()) p.cards = p.cards.filter((c) => c.id !== node.id);
    } else {
      this.topics.delete(node.id);
      this.parents.delete(node.id);
      this.topLevel = this.topLevel.filter((t) => t.id !== node.id);
      for (const p of this.parents.values()) p.topics = p.topics.filter((t) => t.id !== node.id);
    }
    this.changed();
  }

  /** Applies a changed row (title, state, priority) to every loaded copy. */
  patchTopic(patch: Partial<TopicTreeRow> & { id: string }): void {
    const apply = (t: TopicTreeRow) => (t.id === patch.id ? { ...t, ...patch } : t);
    const known = this.topics.get(patch.id);
    if (known) this.topics.set(patch.id, apply(known));
    this.topLevel = this.topLevel.map(apply);
    for (const p of this.parents.values()) p.topics = p.topics.map(apply);
    this.changed();
  }

  patchCard(patch: Partial<ItemRow> & { id: string }): void {
    const apply = (c: ItemRow) => (c.id === patch.id ? { ...c, ...patch } : c);
    const known = this.cards.get(patch.id);
    if (known) this.cards.set(patch.id, apply(known));
    for (const p of this.parents.values()) p.cards = p.cards.map(apply);
    this.changed();
  }

  /** Adds a topic to the top level when it is missing there (a source opened by request). */
  addTopLevel(topic: TopicTreeRow): void {
    if (topic.parent_id !== null || this.topLevel.some((t) => t.id === topic.id)) return;
    this.topLevel = [...this.topLevel, topic];
    this.topics.set(topic.id, topic);
    this.changed();
  }
}

function isEmpty(p: ParentState): boolean {
  return (
    p.topicsState === "complete" &&
    p.cardsState === "complete" &&
    p.topics.length === 0 &&
    p.cards.length === 0
  );
}

function overflowed(p: ParentState): boolean {
  return p.topicsState === "overflow" || p.cardsState === "overflow";
}
