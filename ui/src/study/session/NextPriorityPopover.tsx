// The Next & Priority popover of a topic in the review session: when it
// comes back (a preset or a date), its importance (a preset or Suspend), a
// preview line, Apply and "Advanced...". The session writes what Apply sends.

import { useEffect, useRef, useState } from "react";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import type { TopicRow } from "../../storage/repositories/topics";
import { ImportanceActions, ImportanceChoices } from "../queue/ImportanceChoices";
import { type ImportanceChoice, priorityPresetKey } from "../queue/priorityDialogRules";
import type { TopicSchedulePatch } from "../scheduling/topicPatch";
import {
  DEFAULT_NEXT_PRESET,
  type NextChoice,
  nextIntervalPresets,
  nextPriorityPreview,
  topicPatchForChoice,
} from "./nextPriority";

function localDateText(t: number): string {
  const d = new Date(t);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function NextPriorityPopover(props: {
  topic: TopicRow;
  busy: boolean;
  /** Writes the patch; `suspending` when it only suspends the topic. */
  onApply: (patch: TopicSchedulePatch, suspending: boolean) => void;
  onAdvanced: () => void;
  onClose: () => void;
}) {
  const [next, setNext] = useState<NextChoice>({ preset: DEFAULT_NEXT_PRESET });
  const [importance, setImportance] = useState<ImportanceChoice>(() =>
    priorityPresetKey(props.topic.priority),
  );
  const now = Date.now();
  const patch = topicPatchForChoice(next, importance, now);
  const preview = nextPriorityPreview(next, importance, now);

  const apply = useRef<() => void>(() => undefined);
  apply.current = () => {
    if (patch && !props.busy) props.onApply(patch, importance === "suspend");
  };
  const close = useRef(props.onClose);
  close.current = props.onClose;
  // Enter outside a field applies; Escape closes.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        close.current();
      } else if (event.key === "Enter" && !isEditableTarget(event.target)) {
        event.preventDefault();
        apply.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <div className="review-popover next-priority" role="dialog" aria-label="Next & Priority">
      <div className="next-priority-group">
        <strong className="small">Next</strong>
        {nextIntervalPresets.map((p) => (
          <button
            key={p.key}
            type="button"
            className={"preset" in next && next.preset === p.key ? "chip active" : "chip"}
            aria-pressed={"preset" in next && next.preset === p.key}
            onClick={() => setNext({ preset: p.key })}
          >
            {p.label}
          </button>
        ))}
        <input
          type="date"
          aria-label="Next on date"
          min={localDateText(now)}
          value={"date" in next ? next.date : ""}
          onChange={(e) =>
            setNext(e.target.value ? { date: e.target.value } : { preset: DEFAULT_NEXT_PRESET })
          }
        />
      </div>
      <div className="next-priority-group">
        <strong className="small">Importance</strong>
        <ImportanceChoices
          name="next-priority-importance"
          value={importance}
          onChange={setImportance}
        />
      </div>
      <p className="small muted next-priority-preview">{preview ?? "Pick a date from today on."}</p>
      <ImportanceActions
        className="next-priority-actions"
        applyDisabled={!patch || props.busy}
        onAdvanced={props.onAdvanced}
        onCancel={props.onClose}
        onApply={() => apply.current()}
      />
    </div>
  );
}
