// The Contents area's dialogs: delete (one row or a selection, with what it
// would take), rename, the section priority and the row context menu.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { DialogFrame } from "../../shell/ConfirmDialog";
import type { DeleteImpact } from "../../storage/cascadeDelete";
import { impactText, summedImpact } from "./deleteNodes";
import type { TopicRole } from "./nodeDisplay";
import type { NodeRef } from "./reveal";

export type DeleteKind = "flashcard" | "source" | "folder / concept" | "topic";

const DELETE_TEXTS: Record<DeleteKind, string> = {
  flashcard: "This removes the flashcard and its review history.",
  source: "This removes the source, its extracts, sub-topics, cards, and source record.",
  "folder / concept": "This removes the folder/concept plus any nested sources, topics, and cards.",
  topic: "This removes the topic/extract plus its descendants and cards.",
};

export function deleteKindOf(node: NodeRef, role: TopicRole | null): DeleteKind {
  if (node.kind === "item") return "flashcard";
  return role === "source" ? "source" : role === "folder" ? "folder / concept" : "topic";
}

function useImpact(nodes: readonly NodeRef[]): string {
  const [text, setText] = useState("Checking affected content...");
  const key = nodes.map((n) => `${n.kind}:${n.id}`).join(",");
  // biome-ignore lint/correctness/useExhaustiveDependencies: the nodes are named by `key`
  useEffect(() => {
    let live = true;
    setText("Checking affected content...");
    summedImpact(nodes).then(
      (impact: DeleteImpact) => live && setText(impactText(impact)),
      () => live && setText("Affected content count unavailable."),
    );
    return () => {
      live = false;
    };
  }, [key]);
  return text;
}

export function DeleteDialog(props: {
  nodes: ReadonlyArray<NodeRef & { name: string; kind2: DeleteKind }>;
  onCancel: () => void;
  onConfirm: () => Promise<void>;
}) {
  const [busy, setBusy] = useState(false);
  const impact = useImpact(props.nodes);
  const single = props.nodes.length === 1 ? props.nodes[0] : null;
  const confirm = () => {
    if (busy) return;
    setBusy(true);
    void props.onConfirm().finally(() => setBusy(false));
  };
  return (
    <DialogFrame
      label={single ? `Delete ${single.kind2}?` : "Delete selection?"}
      className="contents-delete-dialog"
      onCancel={() => !busy && props.onCancel()}
      actions={
        <>
          <button type="button" data-autofocus disabled={busy} onClick={props.onCancel}>
            Cancel
          </button>
          <button type="button" className="danger" disabled={busy} onClick={confirm}>
            {busy ? "Deleting..." : "Delete"}
          </button>
        </>
      }
    >
      {single ? (
        <>
          <h3>Delete {single.kind2}?</h3>
          <p className="contents-delete-name">{single.name}</p>
          <p>{DELETE_TEXTS[single.kind2]}</p>
        </>
      ) : (
        <>
          <h3>Delete selection?</h3>
          <p className="contents-delete-name">{props.nodes.length} selected item(s)</p>
          <p>
            Selected folders or sources include their nested sources, topics, cards, and review
            history.
          </p>
        </>
      )}
      <p className="contents-delete-impact">{impact}</p>
      <p className="muted small">You can undo this immediately after deletion.</p>
    </DialogFrame>
  );
}

export function RenameDialog(props: {
  what: "source" | "folder" | "topic";
  initial: string;
  onCancel: () => void;
  onSave: (name: string) => Promise<void>;
}) {
  const [name, setName] = useState(props.initial);
  const [busy, setBusy] = useState(false);
  const save = () => {
    const trimmed = name.trim();
    if (trimmed === "" || trimmed === props.initial.trim()) {
      props.onCancel();
      return;
    }
    setBusy(true);
    void props.onSave(trimmed).finally(() => setBusy(false));
  };
  return (
    <DialogFrame
      label={`Rename ${props.what}`}
      onCancel={props.onCancel}
      actions={
        <>
          <button type="button" onClick={props.onCancel}>
            Cancel
          </button>
          <button type="button" disabled={busy} onClick={save}>
            Save
          </button>
        </>
      }
    >
      <h3>Rename {props.what}</h3>
      <input
        className="contents-rename-input"
        data-autofocus
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") save();
        }}
      />
    </DialogFrame>
  );
}

export function SectionPriorityDialog(props: {
  label: string;
  initialPercent: number;
  subtreeSize: number | null;
  onCancel: () => void;
  onApply: (percent: number) => Promise<void>;
}) {
  const [percent, setPercent] = useState(props.initialPercent);
  const [busy, setBusy] = useState(false);
  const n = props.subtreeSize;
  return (
    <DialogFrame
      label="Set section priority"
      onCancel={props.onCancel}
      actions={
        <>
          <button type="button" onClick={props.onCancel}>
            Cancel
          </button>
          <button
            type="button"
            data-autofocus
            disabled={busy}
            onClick={() => {
              setBusy(true);
              void props.onApply(percent).finally(() => setBusy(false));
            }}
          >
            {busy ? "Applying…" : "Apply"}
          </button>
        </>
      }
    >
      <h3>{props.label}</h3>
      <input
        type="range"
        min={0}
        max={100}
        step={1}
        value={percent}
        aria-label="Priority"
        onChange={(e) => setPercent(Number(e.target.value))}
      />
      <p>
        Set {n === null ? "…" : n} topic(s) in this section to {percent}%. 100% = top of the queue.
      </p>
    </DialogFrame>
  );
}

export interface MenuEntry {
  label: string;
  danger?: boolean;
  run: () => void;
}

/** A menu at the pointer, kept inside the window with a 6 px margin; Escape or a click outside closes it. */
export function ContextMenu(props: {
  x: number;
  y: number;
  title: string;
  entries: MenuEntry[];
  onClose: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState({ x: props.x, y: props.y });
  useLayoutEffect(() => {
    const r = box.current?.getBoundingClientRect();
    if (!r) return;
    setAt({
      x: Math.max(6, Math.min(props.x, window.innerWidth - r.width - 6)),
      y: Math.max(6, Math.min(props.y, window.innerHeight - r.height - 6)),
    });
  }, [props.x, props.y]);
  const close = useRef(props.onClose);
  close.current = props.onClose;
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) close.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current();
    };
    window.addEventListener("pointerdown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, []);
  return (
    <div
      ref={box}
      className="contents-menu"
      role="menu"
      style={{ position: "fixed", left: at.x, top: at.y }}
    >
      <div className="contents-menu-title">{props.title}</div>
      {props.entries.map((entry) => (
        <button
          key={entry.label}
          type="button"
          role="menuitem"
          className={entry.danger ? "contents-menu-item danger" : "contents-menu-item"}
          onClick={() => {
            props.onClose();
            entry.run();
          }}
        >
          {entry.label}
        </button>
      ))}
    </div>
  );
}
