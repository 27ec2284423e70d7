// The side panel's tree of a source's extracts: the root row (the whole
// source) and, below it, the loaded extracts nested by parent, each with a
// collapse toggle and a delete button.

import { type ReactNode, useMemo, useState } from "react";
import { isFiniteNumber, parseLocatorObject } from "../locators/rootLocator";
import { formatClock } from "./clock";
import { extractLabel } from "./extractLabel";
import { childrenByParent } from "./extractList";
import type { ReaderTopic } from "./readerTypes";

export interface KnowledgeTreeProps {
  rootLabel: string;
  topics: readonly ReaderTopic[];
  rootTopic: ReaderTopic | null;
  selectedId: string | null;
  onSelect: (topic: ReaderTopic) => void;
  onDelete: (topic: ReaderTopic) => void;
  deletingId: string | null;
}

const TIME_ROOTS = new Set(["video-root", "audio-root", "stream-root"]);

/** " · end 1:05" or " · watched to 0:42" for a time medium's root; else nothing. */
export function rootProgressSuffix(rootLocator: string | null | undefined): string {
  const locator = parseLocatorObject(rootLocator);
  if (!locator || !TIME_ROOTS.has(String(locator.kind))) return "";
  if (isFiniteNumber(locator.endpoint) && locator.endpoint > 0) {
    return ` · end ${formatClock(locator.endpoint)}`;
  }
  if (isFiniteNumber(locator.position) && locator.position > 0) {
    return ` · watched to ${formatClock(locator.position)}`;
  }
  return "";
}

/**
 * The rows directly below the tree's top: the root's children, or the
 * parentless topics without a root. A loaded topic whose parent is not
 * loaded hangs there too, so that every loaded extract can be reached.
 */
function topLevelOf(
  topics: readonly ReaderTopic[],
  byParent: Map<string | null, ReaderTopic[]>,
  root: ReaderTopic | null,
): ReaderTopic[] {
  const loaded = new Set(topics.map((t) => t.id));
  const top = root ? [...(byParent.get(root.id) ?? [])] : [];
  for (const topic of topics) {
    if (topic.id === root?.id) continue;
    const parent = topic.parent_id ?? null;
    if (parent === null || !loaded.has(parent)) top.push(topic);
  }
  return top;
}

export function KnowledgeTree(props: KnowledgeTreeProps) {
  const { topics, rootTopic, selectedId, onSelect, onDelete, deletingId } = props;
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const byParent = useMemo(() => childrenByParent(topics), [topics]);
  const top = useMemo(() => topLevelOf(topics, byParent, rootTopic), [topics, byParent, rootTopic]);

  const toggle = (id: string) =>
    setCollapsed((old) => {
      const next = new Set(old);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const rows: ReactNode[] = [];
  const seen = new Set<string>(rootTopic ? [rootTopic.id] : []);
  const walk = (list: readonly ReaderTopic[], depth: number) => {
    for (const topic of list) {
      if (seen.has(topic.id)) continue;
      seen.add(topic.id);
      const children = (byParent.get(topic.id) ?? []).filter((c) => !seen.has(c.id));
      const open = !collapsed.has(topic.id);
      const deleting = deletingId === topic.id;
      rows.push(
        <div
          key={topic.id}
          className={`reader-tree-row${selectedId === topic.id ? " selected" : ""}`}
          style={{ paddingLeft: `${depth * 0.9}rem` }}
        >
          {children.length > 0 ? (
            <button
              type="button"
              className="reader-tree-toggle"
              title={open ? "Collapse" : "Expand"}
              onClick={() => toggle(topic.id)}
            >
              {open ? "▾" : "▸"}
            </button>
          ) : (
            <span className="reader-tree-leaf">•</span>
          )}
          <button type="button" className="reader-tree-label" onClick={() => onSelect(topic)}>
            {extractLabel(topic)}
          </button>
          <button
            type="button"
            className="reader-tree-delete"
            title="Delete extract"
            disabled={deletingId !== null}
            onClick={() => onDelete(topic)}
          >
            {deleting ? "..." : "x"}
          </button>
        </div>,
      );
      if (open) walk(children, depth + 1);
    }
  };
  walk(top, rootTopic ? 1 : 0);

  return (
    <div className="reader-tree" role="tree">
      {rootTopic ? (
        <button
          type="button"
          className={`reader-tree-root${selectedId === rootTopic.id ? " selected" : ""}`}
          title="Resume the whole source"
          onClick={() => onSelect(rootTopic)}
        >
          {props.rootLabel}
          {rootProgressSuffix(rootTopic.locator)}
        </button>
      ) : null}
      {rows}
    </div>
  );
}
