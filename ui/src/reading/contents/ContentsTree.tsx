// The tree side panel's rows: drawn by a virtualizer so only visible rows
// cost, with selection (click, Shift range, Ctrl/Cmd toggle, rubber band),
// drag and drop of one row or a selection (placement shown only where the
// move would be accepted), the per-row actions and the pager of each parent.

import { type Range, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import {
  memo,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  useCallback,
  useEffect,
  useRef,
  useState,
} from "react";
import type { ItemRow } from "../../storage/repositories/items";
import type { TopicTreeRow } from "../../storage/repositories/topics";
import { extractLabel } from "../frame/extractLabel";
import {
  CARD_BADGE,
  cardPreviewLabel,
  isOcclusionCard,
  topicBadge,
  topicRole,
} from "./nodeDisplay";
import { type DropPlacement, dropPlacement, isAncestorOf, sortOrderForDrop } from "./ordering";
import { type NodeRef, nodeKey, pagerText, parseNodeKey } from "./reveal";
import { drawnRows } from "./rowWindow";
import type { TreeModel, TreeRow } from "./treeModel";

export const ROW_HEIGHT = 26;
const rowHeight = () => ROW_HEIGHT;
const DRAG_THRESHOLD = 5;
const EDGE = 24;
const EDGE_STEP = 10;

export type DropTarget =
  { kind: "topic"; topic: TopicTreeRow; placement: DropPlacement } | { kind: "root" };

export interface ContentsTreeProps {
  model: TreeModel;
  version: number;
  selected: ReadonlySet<string>;
  focusKey: string | null;
  onRowClick: (key: string, event: { shift: boolean; toggle: boolean }) => void;
  onBandSelect: (keys: string[], add: boolean) => void;
  onOpen: (node: NodeRef) => void;
  onContextMenu: (node: NodeRef, x: number, y: number) => void;
  onAddCard: (topic: TopicTreeRow) => void;
  onAddTopic: (topic: TopicTreeRow) => void;
  onEditCard: (card: ItemRow) => void;
  onDelete: (node: NodeRef) => void;
  onDrop: (dragged: string[], target: DropTarget) => void;
  /** The keys a drag carries when it starts on `key`. */
  dragKeysFor: (key: string) => string[];
  scrollToKey: { key: string; nonce: number } | null;
}

interface DragState {
  keys: string[];
  startX: number;
  startY: number;
  active: boolean;
  over: { key: string; placement: DropPlacement } | null;
  root: boolean;
}

/** Whether dropping `keys` on `target` would move anything, by the rows loaded now. */
export function dropAccepted(
  model: TreeModel,
  keys: readonly string[],
  target: TopicTreeRow,
  placement: DropPlacement,
): boolean {
  const nodes = keys.map(parseNodeKey).filter((n): n is NodeRef => n !== null);
  const parentOf = (id: string) => model.topics.get(id)?.parent_id;
  const siblingsOf = (parent: string | null) =>
    parent === null ? model.topLevel : (model.parent(parent)?.topics ?? []);
  if (nodes.length === 1) {
    const [node] = nodes as [NodeRef];
    if (node.kind === "item") {
      const card = model.cards.get(node.id);
      return placement === "inside" && card !== undefined && card.parent_id !== target.id;
    }
    const dragged = model.topics.get(node.id);
    if (!dragged) return false;
    if (placement === "inside" && model.parent(target.id) === undefined) {
      // Children not loaded: only the ancestor test can be made here; the move re-checks.
      return !isAncestorOf(dragged.id, target.id, parentOf);
    }
    return (
      sortOrderForDrop(dragged, target, placement, {
        siblingsOf,
        isAncestorOf: (a, b) => isAncestorOf(a, b, parentOf),
      }) !== null
    );
  }
  return nodes.some((node) => {
    if (node.kind === "item") {
      const card = model.cards.get(node.id);
      return placement === "inside" && card !== undefined && card.parent_id !== target.id;
    }
    if (node.id === target.id) return false;
    if (placement === "inside")
      return !isAncestorOf(node.id, target.id, parentOf) && parentOf(node.id) !== target.id;
    return target.parent_id === null || !isAncestorOf(node.id, target.parent_id, parentOf);
  });
}

/**
 * One row, drawn again only when the row, its look or the tree changed:
 * scrolling draws just the rows that come into view. Its handlers read the
 * newest props through the tree's ref, so an older drawing never acts stale.
 */
const MemoRow = memo(
  function MemoRow(props: {
    row: TreeRow;
    look: string;
    version: number;
    render: (row: TreeRow) => ReactNode;
  }) {
    return <>{props.render(props.row)}</>;
  },
  (a, b) => a.row === b.row && a.look === b.look && a.version === b.version,
);

/** A row's small action button; the click stays off the row (no selection). */
function RowAction(props: { title: string; label: string; run: () => void }) {
  return (
    <button
      type="button"
      title={props.title}
      onClick={(e) => {
        e.stopPropagation();
        props.run();
      }}
    >
      {props.label}
    </button>
  );
}

function statusLines(model: TreeModel, parentId: string): string[] {
  const p = model.parent(parentId);
  if (!p) return [];
  if (p.loading) return ["…"];
  if (p.failed) return ["(children unavailable)"];
  const lines: string[] = [];
  if (
    p.topicsState === "complete" &&
    p.cardsState === "complete" &&
    p.topics.length + p.cards.length === 0
  )
    lines.push("(empty)");
  if (p.topicsState === "overflow")
    lines.push("More topic children exist beyond the 5,000-row safety limit.");
  if (p.cardsState === "overflow")
    lines.push("More cards exist beyond the 5,000-row safety limit.");
  return lines;
}

function childCount(model: TreeModel, id: string): string {
  const p = model.parent(id);
  if (!p || p.topicsState === "unknown") return "";
  const n = p.topics.length + p.cards.length;
  const over = p.topicsState === "overflow" || p.cardsState === "overflow";
  return n === 0 && !over ? "" : ` (${n}${over ? "+" : ""})`;
}

export function ContentsTree(props: ContentsTreeProps) {
  const { model, selected, focusKey } = props;
  const rows = model.rows();
  const scroller = useRef<HTMLDivElement>(null);
  // The range is drawn by the direction the tree scrolls in, which the virtualizer knows.
  const scrolling = useRef<Virtualizer<HTMLDivElement, Element> | null>(null);
  const rangeExtractor = useCallback(
    (range: Range) => drawnRows(range, scrolling.current?.scrollDirection ?? null),
    [],
  );
  // Stable while the rows are: a new key function would have every scroll
  // frame lay out every row's position again.
  const getItemKey = useCallback((i: number) => rows[i]?.key ?? i, [rows]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: rowHeight,
    rangeExtractor,
    getItemKey,
  });
  scrolling.current = virtualizer;
  const [drag, setDrag] = useState<DragState | null>(null);
  const dragRef = useRef<DragState | null>(null);
  const endedDrag = useRef(false);
  const [band, setBand] = useState<{ x0: number; y0: number; x1: number; y1: number } | null>(null);
  const latest = useRef(props);
  latest.current = props;

  // Scrolls a requested row into view (after a reveal).
  const scrollRequest = props.scrollToKey;
  useEffect(() => {
    if (!scrollRequest) return;
    const index = model.rows().findIndex((r) => r.key === scrollRequest.key);
    if (index >= 0) virtualizer.scrollToIndex(index, { align: "auto" });
  }, [scrollRequest, model, virtualizer]);

  const setDragState = (next: DragState | null) => {
    dragRef.current = next;
    setDrag(next ? { ...next } : null);
  };

  // A press on a row arms a drag; it starts after the pointer moved 5 px.
  const armDrag = (key: string, event: React.PointerEvent) => {
    if (event.button !== 0) return;
    const keys = latest.current.dragKeysFor(key);
    const state: DragState = {
      keys,
      startX: event.clientX,
      startY: event.clientY,
      active: false,
      over: null,
      root: false,
    };
    dragRef.current = state;
    let autoScroll: number | null = null;
    const stopScroll = () => {
      if (autoScroll !== null) window.clearInterval(autoScroll);
      autoScroll = null;
    };
    const onMove = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      if (!d.active) {
        if (
          Math.abs(e.clientX - d.startX) < DRAG_THRESHOLD &&
          Math.abs(e.clientY - d.startY) < DRAG_THRESHOLD
        )
          return;
        d.active = true;
        document.body.style.cursor = "grabbing";
      }
      const box = scroller.current?.getBoundingClientRect();
      stopScroll();
      if (box && e.clientX >= box.left && e.clientX <= box.right) {
        const dir = e.clientY < box.top + EDGE ? -1 : e.clientY > box.bottom - EDGE ? 1 : 0;
        if (dir !== 0)
          autoScroll = window.setInterval(() => scroller.current?.scrollBy(0, dir * EDGE_STEP), 16);
      }
      d.over = null;
      d.root = false;
      const hit = document.elementFromPoint(e.clientX, e.clientY);
      const rowEl = hit?.closest<HTMLElement>("[data-topic-row]");
      const m = latest.current.model;
      if (rowEl) {
        const id = rowEl.dataset.topicRow as string;
        const target = m.topics.get(id);
        if (target && !(d.keys.length === 1 && d.keys[0] === `topic:${id}`)) {
          const first = parseNodeKey(d.keys[0] as string);
          const kind = d.keys.length === 1 && first?.kind === "item" ? "item" : "topic";
          const rect = rowEl.getBoundingClientRect();
          const placement = dropPlacement(kind, { top: rect.top, height: rect.height }, e.clientY);
          if (dropAccepted(m, d.keys, target, placement))
            d.over = { key: `topic:${id}`, placement };
        }
      } else if (hit && scroller.current?.contains(hit)) {
        d.root = d.keys.some((k) => {
          const n = parseNodeKey(k);
          return n?.kind === "topic" && (m.topics.get(n.id)?.parent_id ?? null) !== null;
        });
      }
      setDragState(d);
    };
    const finish = (drop: boolean) => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("blur", onBlur);
      stopScroll();
      document.body.style.cursor = "";
      const d = dragRef.current;
      setDragState(null);
      if (!d?.active) return;
      endedDrag.current = true;
      window.setTimeout(() => {
        endedDrag.current = false;
      }, 0);
      if (!drop) return;
      const m = latest.current.model;
      if (d.over) {
        const topic = m.topics.get(d.over.key.slice("topic:".length));
        if (topic)
          latest.current.onDrop(d.keys, { kind: "topic", topic, placement: d.over.placement });
      } else if (d.root) latest.current.onDrop(d.keys, { kind: "root" });
    };
    const onUp = () => finish(true);
    const onBlur = () => finish(false);
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("blur", onBlur);
  };

  // A press on the empty background starts a rubber band.
  const startBand = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || (event.target as Element).closest("[data-node-key], button")) return;
    const box = scroller.current?.getBoundingClientRect();
    if (!box) return;
    const add = event.ctrlKey || event.metaKey;
    const x0 = event.clientX;
    const y0 = event.clientY;
    let moved = false;
    const onMove = (e: PointerEvent) => {
      moved = true;
      setBand({ x0, y0, x1: e.clientX, y1: e.clientY });
    };
    const onUp = (e: PointerEvent) => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("blur", onCancel);
      setBand(null);
      if (!moved) return;
      const top = Math.min(y0, e.clientY);
      const bottom = Math.max(y0, e.clientY);
      const left = Math.min(x0, e.clientX);
      const right = Math.max(x0, e.clientX);
      const keys: string[] = [];
      for (const el of scroller.current?.querySelectorAll<HTMLElement>("[data-node-key]") ?? []) {
        const r = el.getBoundingClientRect();
        if (r.bottom >= top && r.top <= bottom && r.right >= left && r.left <= right)
          keys.push(el.dataset.nodeKey as string);
      }
      endedDrag.current = true;
      window.setTimeout(() => {
        endedDrag.current = false;
      }, 0);
      latest.current.onBandSelect(keys, add);
    };
    const onCancel = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("blur", onCancel);
      setBand(null);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("blur", onCancel);
  };

  const click = (key: string, event: ReactMouseEvent) => {
    if (endedDrag.current) return;
    latest.current.onRowClick(key, {
      shift: event.shiftKey,
      toggle: event.ctrlKey || event.metaKey,
    });
  };

  const dragged = new Set(drag?.active ? drag.keys : []);
  /** What of a row's look depends on selection and drag: a row re-renders only when it or the tree changes. */
  const rowLook = (key: string) =>
    [
      selected.has(key) ? "s" : "",
      focusKey === key ? "f" : "",
      dragged.has(key) ? "d" : "",
      drag?.active && drag.over?.key === key ? drag.over.placement : "",
    ].join("|");
  const rootActive = drag?.active === true && drag.root;

  const renderRow = (row: TreeRow) => {
    if (row.type === "pager") {
      return (
        <button
          type="button"
          className="contents-pager"
          style={{ marginLeft: row.depth * 16 + 22 }}
          onClick={() => model.showMore(row.parentId)}
        >
          {pagerText(row.remaining)}
        </button>
      );
    }
    if (row.type === "status") {
      return (
        <div className="contents-status muted small" style={{ paddingLeft: row.depth * 16 + 22 }}>
          {statusLines(model, row.parentId).join(" ")}
        </div>
      );
    }
    const key = row.key;
    const classes = ["contents-row"];
    if (selected.has(key)) classes.push("contents-row-selected");
    if (focusKey === key) classes.push("contents-row-focused");
    if (dragged.has(key)) classes.push("contents-row-dragged");
    if (drag?.active && drag.over?.key === key)
      classes.push(`contents-drop-${drag.over.placement}`);
    if (row.type === "item") {
      const card = row.node;
      const node: NodeRef = { kind: "item", id: card.id };
      return (
        // biome-ignore lint/a11y/useKeyWithClickEvents: the tree's keys act on the focused row
        <div
          className={classes.join(" ")}
          role="treeitem"
          tabIndex={-1}
          aria-selected={selected.has(key)}
          data-node-key={key}
          style={{ paddingLeft: row.depth * 16 + 22 }}
          onPointerDown={(e) => armDrag(key, e)}
          onClick={(e) => click(key, e)}
          onContextMenu={(e) => {
            e.preventDefault();
            latest.current.onContextMenu(node, e.clientX, e.clientY);
          }}
        >
          <span className={CARD_BADGE.className} title={CARD_BADGE.title}>
            {CARD_BADGE.letter}
          </span>
          <em className="contents-label">{cardPreviewLabel(card.fields)}</em>
          <span className="contents-row-actions">
            {isOcclusionCard(card.fields) ? null : (
              <RowAction
                title="Edit card"
                label="Edit"
                run={() => latest.current.onEditCard(card)}
              />
            )}
            <RowAction title="Delete card" label="Del" run={() => latest.current.onDelete(node)} />
          </span>
        </div>
      );
    }
    const topic = row.node;
    const badge = topicBadge(
      topic,
      topic.source_id ? model.sources.get(topic.source_id) : undefined,
    );
    const role = topicRole(topic);
    const expanded = model.isExpanded(topic.id);
    const toggle = model.childless(topic.id) ? "·" : expanded ? "▾" : "▸";
    const node: NodeRef = { kind: "topic", id: topic.id };
    return (
      // biome-ignore lint/a11y/useKeyWithClickEvents: the tree's keys act on the focused row
      <div
        className={classes.join(" ")}
        role="treeitem"
        tabIndex={-1}
        aria-selected={selected.has(key)}
        aria-expanded={expanded}
        data-node-key={key}
        data-topic-row={topic.id}
        style={{ paddingLeft: row.depth * 16 + 8 }}
        onPointerDown={(e) => {
          if ((e.target as Element).closest("button")) return;
          armDrag(key, e);
        }}
        onClick={(e) => click(key, e)}
        onDoubleClick={() => latest.current.onOpen(node)}
        onMouseEnter={() => model.prefetchContent(topic.id)}
        onContextMenu={(e) => {
          e.preventDefault();
          latest.current.onContextMenu(node, e.clientX, e.clientY);
        }}
      >
        <button
          type="button"
          className="contents-toggle"
          aria-label={expanded ? "Collapse" : "Expand"}
          onClick={(e) => {
            e.stopPropagation();
            void model.toggle(topic.id);
          }}
        >
          {toggle}
        </button>
        <span className={badge.className} title={badge.title}>
          {badge.letter}
        </span>
        <span
          className={role === "topic" ? "contents-label" : "contents-label contents-label-strong"}
        >
          {extractLabel(topic)}
        </span>
        <span className="contents-count muted small">{childCount(model, topic.id)}</span>
        <span className="contents-row-actions">
          <RowAction title="Add flashcard" label="+C" run={() => latest.current.onAddCard(topic)} />
          <RowAction
            title="Add sub-topic"
            label="+T"
            run={() => latest.current.onAddTopic(topic)}
          />
          <RowAction title="Delete" label="Del" run={() => latest.current.onDelete(node)} />
        </span>
      </div>
    );
  };

  return (
    <div
      ref={scroller}
      className={rootActive ? "contents-tree contents-root-drop-active" : "contents-tree"}
      onPointerDown={startBand}
    >
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((v) => {
          const row = rows[v.index];
          if (!row) return null;
          return (
            <div
              key={v.key}
              className="contents-row-slot"
              style={{
                position: "absolute",
                top: 0,
                left: 0,
                right: 0,
                height: ROW_HEIGHT,
                transform: `translateY(${v.start}px)`,
              }}
            >
              <MemoRow
                row={row}
                look={rowLook(row.key)}
                version={props.version}
                render={renderRow}
              />
            </div>
          );
        })}
      </div>
      {model.topLevelMore ? (
        <button
          type="button"
          className="contents-load-more"
          disabled={model.topLevelLoading}
          onClick={() => void model.loadMoreTopLevel()}
        >
          {model.topLevelLoading ? "Loading..." : "Load more"}
        </button>
      ) : null}
      {band ? (
        <div
          className="contents-selection-box"
          style={{
            position: "fixed",
            left: Math.min(band.x0, band.x1),
            top: Math.min(band.y0, band.y1),
            width: Math.abs(band.x1 - band.x0),
            height: Math.abs(band.y1 - band.y0),
          }}
        />
      ) : null}
    </div>
  );
}

export { nodeKey };
