// A region pane's toolbar: its end ("Open in reader" and the flash), and
// where the toolbar is drawn.

import { type ReactNode, useEffect, useMemo, useState } from "react";
import { createPortal } from "react-dom";

export function RegionPaneTail(props: { onShowFullReader?: () => void; flash: string | null }) {
  return (
    <>
      {props.onShowFullReader ? (
        <button type="button" onClick={props.onShowFullReader}>
          Open in reader
        </button>
      ) : null}
      {props.flash ? (
        <span className="region-pane-flash" role="status">
          {props.flash}
        </span>
      ) : null}
    </>
  );
}

/**
 * Where a pane's toolbar goes: inline in review; in Contents into a slot the
 * pane hands once to the tree's action bar (the slot stays the same element,
 * the buttons are drawn into it).
 */
export function usePaneToolbar(
  context: "review" | "contents" | undefined,
  onContentsActionsChange: ((node: ReactNode | null) => void) | undefined,
  buttons: ReactNode,
): ReactNode {
  const [slot, setSlot] = useState<HTMLElement | null>(null);
  const contents = context === "contents" && onContentsActionsChange !== undefined;
  const node = useMemo(() => <span className="region-pane-actions-slot" ref={setSlot} />, []);
  useEffect(() => {
    if (!contents || !onContentsActionsChange) return;
    onContentsActionsChange(node);
    return () => onContentsActionsChange(null);
  }, [contents, onContentsActionsChange, node]);
  if (!contents) return buttons;
  return slot ? createPortal(buttons, slot) : null;
}

/** A pane's toolbar as a component, for a child that builds the buttons itself. */
export function PaneToolbar(props: {
  context: "review" | "contents" | undefined;
  onContentsActionsChange: ((node: ReactNode | null) => void) | undefined;
  children: ReactNode;
}) {
  return <>{usePaneToolbar(props.context, props.onContentsActionsChange, props.children)}</>;
}
