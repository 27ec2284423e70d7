// A virtual list of fixed-height rows over WindowedRows: only the rows in
// view (and 12 either side) are drawn, and the windows they fall in are
// loaded. The owner keeps the WindowedRows and resets or reconciles it.

import { useVirtualizer } from "@tanstack/react-virtual";
import { type ReactNode, useEffect, useReducer, useRef, useState } from "react";
import { RECONCILE_JUMP, type WindowedRows, type WindowLoader } from "./windowedRows";

export const ROW_HEIGHT = 56;
const OVERSCAN = 12;

/** Rows and the re-render they ask for; stable across renders. */
export function useWindowedRows<T>(
  factory: (onChange: () => void) => WindowedRows<T>,
): WindowedRows<T> {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const [rows] = useState(() => factory(rerender));
  return rows;
}

export interface WindowedListHandle {
  /** Clears the rows; scrolls to the top. */
  reset: (total: number) => void;
  /** Clears the rows; scrolls to the top only when far down the list. */
  reconcile: (total: number) => void;
}

export function WindowedList<T>(props: {
  rows: WindowedRows<T>;
  loader: WindowLoader<T>;
  label: string;
  renderRow: (row: T | undefined, index: number) => ReactNode;
  handle?: (handle: WindowedListHandle) => void;
}) {
  const { rows, loader } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.total,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
  });
  const items = virtualizer.getVirtualItems();
  const first = items[0]?.index ?? 0;
  const last = items[items.length - 1]?.index ?? -1;

  useEffect(() => {
    if (last >= first) rows.ensure(first, last, loader);
  });

  const handle = useRef<WindowedListHandle>({ reset: () => undefined, reconcile: () => undefined });
  handle.current.reset = (total) => {
    rows.clear(total);
    virtualizer.scrollToOffset(0);
  };
  handle.current.reconcile = (total) => {
    const lastStart = Math.floor(last / 100) * 100;
    rows.clear(total);
    if (lastStart > RECONCILE_JUMP) virtualizer.scrollToOffset(0);
  };
  const register = props.handle;
  useEffect(() => register?.(handle.current), [register]);

  return (
    <div className="windowed-list" ref={scroller}>
      <ul
        aria-label={props.label}
        style={{ height: virtualizer.getTotalSize(), position: "relative", margin: 0, padding: 0 }}
      >
        {items.map((item) => (
          <li
            key={item.key}
            className="windowed-row"
            data-index={item.index}
            style={{
              position: "absolute",
              top: 0,
              left: 0,
              right: 0,
              height: ROW_HEIGHT,
              transform: `translateY(${item.start}px)`,
              listStyle: "none",
            }}
          >
            {props.renderRow(rows.row(item.index), item.index)}
          </li>
        ))}
      </ul>
    </div>
  );
}
