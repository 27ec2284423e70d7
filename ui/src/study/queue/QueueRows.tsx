// Rows of the Queue area's lists: a topic (rank, title, priority slider and
// band button on the Active tab, due text, Suspend/Reactivate) with its quick
// importance menu, and a card (kind, preview, due badge with reschedule,
// Open in Obsidian for cards from a vault, Suspend/Reactivate, delete).

import { useEffect, useState } from "react";
import { ObsidianOpenButton } from "../../obsidian/ObsidianOpenButton";
import { dueBadge, rescheduleDefault } from "../../reading/contents/cardBrowser";
import { cardKindPill } from "../../reading/contents/nodeDisplay";
import { priorityBand, priorityPercent } from "../scheduling/priority";
import { cardPreviewText, queueDueText } from "./cardLabels";
import { ImportanceActions, ImportanceChoices } from "./ImportanceChoices";
import {
  bandLine,
  type ImportanceChoice,
  priorityPresetKey,
  priorityPresets,
} from "./priorityDialogRules";
import { showSourceTitle } from "./queueAreaRules";
import type { QueueCardRow, QueueTopicRow } from "./queueLists";

export interface TopicRowActions {
  onPriorityInput: (id: string, value: number) => void;
  onPriorityCommit: (topic: QueueTopicRow, value: number) => void;
  onToggleState: (topic: QueueTopicRow) => void;
  onOpen: (topic: QueueTopicRow) => void;
  onMenu: (topic: QueueTopicRow) => void;
  onSelect: (id: string, selected: boolean) => void;
  onDelete: (topic: QueueTopicRow) => void;
}

export function TopicRowView(props: {
  topic: QueueTopicRow;
  rank: number;
  selected: boolean;
  shownPriority: number | undefined;
  actions: TopicRowActions;
}) {
  const { topic, actions } = props;
  const priority = props.shownPriority ?? topic.priority;
  const band = priorityBand(priority);
  const due = queueDueText(topic.due, Date.now());
  const commit = (e: { currentTarget: HTMLInputElement }) =>
    actions.onPriorityCommit(topic, Number(e.currentTarget.value));
  return (
    <div className="queue-row queue-topic-row" data-id={topic.id}>
      <input
        type="checkbox"
        aria-label="Select"
        checked={props.selected}
        onChange={(e) => actions.onSelect(topic.id, e.target.checked)}
      />
      <span className="queue-rank muted small">#{props.rank}</span>
      <span className="queue-title">
        <button type="button" className="link" onClick={() => actions.onOpen(topic)}>
          {topic.title || "(untitled)"}
        </button>
        {showSourceTitle(topic.title, topic.source_title) ? (
          <span className="muted small"> · {topic.source_title}</span>
        ) : null}
      </span>
      {topic.state === "active" ? (
        <>
          <input
            type="range"
            min={0}
            max={1}
            step={0.01}
            aria-label="Priority"
            value={priority}
            onChange={(e) => actions.onPriorityInput(topic.id, Number(e.target.value))}
            onPointerUp={commit}
            onKeyUp={commit}
          />
          <button
            type="button"
            className="queue-band"
            style={{ borderColor: band.color }}
            onClick={() => actions.onMenu(topic)}
          >
            {band.label} · {priorityPercent(priority)}%
          </button>
        </>
      ) : null}
      <span className={due === "now" ? "queue-due queue-due-now" : "queue-due muted"}>{due}</span>
      <button type="button" onClick={() => actions.onToggleState(topic)}>
        {topic.state === "active" ? "Suspend" : "Reactivate"}
      </button>
      <button
        type="button"
        aria-label="Delete topic"
        className="queue-delete"
        onClick={() => actions.onDelete(topic)}
      >
        ✕
      </button>
    </div>
  );
}

export interface CardRowActions {
  onReschedule: (card: QueueCardRow, days: number) => void;
  onToggleStatus: (card: QueueCardRow) => void;
  onDelete: (card: QueueCardRow) => void;
}

export function CardRowView(props: { card: QueueCardRow; rank: number; actions: CardRowActions }) {
  const { card, actions } = props;
  const now = Date.now();
  const [asking, setAsking] = useState(false);
  const initialDays = rescheduleDefault(card, now);
  const [days, setDays] = useState(String(initialDays));
  useEffect(() => setDays(String(initialDays)), [initialDays]);
  const apply = () => {
    const n = Math.round(Number(days));
    if (!Number.isFinite(n) || n < 0 || n > 36_500) return;
    setAsking(false);
    actions.onReschedule(card, n);
  };
  return (
    <div className="queue-row queue-card-row" data-id={card.id}>
      <span className="queue-rank muted small">#{props.rank}</span>
      <span className="queue-pill small">{cardKindPill(card.fields)}</span>
      <span className="queue-title">
        {cardPreviewText(card, card.source_title)}
        {card.source_title ? <span className="muted small"> · {card.source_title}</span> : null}
      </span>
      <span className="muted small">FSRS scheduled</span>
      <button type="button" className="queue-due-badge" onClick={() => setAsking(!asking)}>
        {dueBadge(card, now).text}
      </button>
      {asking ? (
        <span className="queue-reschedule small">
          <label>
            Reschedule this card — days from now:
            <input
              type="number"
              min={0}
              max={36500}
              value={days}
              onChange={(e) => setDays(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") apply();
              }}
            />
          </label>
          <button type="button" onClick={apply}>
            Apply
          </button>
        </span>
      ) : null}
      <ObsidianOpenButton locator={card.locator} compact />
      <button type="button" onClick={() => actions.onToggleStatus(card)}>
        {card.queue_status === "suspended" ? "Reactivate" : "Suspend"}
      </button>
      <button
        type="button"
        aria-label="Delete card"
        className="queue-delete"
        onClick={() => actions.onDelete(card)}
      >
        ✕
      </button>
    </div>
  );
}

/** "Importance": the presets or Suspend for one topic; Enter or Apply writes, Escape closes. */
export function QuickImportanceMenu(props: {
  topic: QueueTopicRow;
  onApply: (choice: { priority: number } | { state: "suspended" }) => void;
  onAdvanced: () => void;
  onClose: () => void;
}) {
  const { topic } = props;
  const [choice, setChoice] = useState<ImportanceChoice>(priorityPresetKey(topic.priority));
  const apply = () => {
    const preset = priorityPresets.find((p) => p.key === choice);
    props.onApply(preset ? { priority: preset.value } : { state: "suspended" });
  };
  return (
    <div
      className="queue-menu"
      role="dialog"
      aria-label="Importance"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          props.onClose();
        } else if (e.key === "Enter") {
          e.preventDefault();
          apply();
        }
      }}
    >
      <strong>Importance</strong>
      <p className="small">{topic.title || "(untitled)"}</p>
      <p className="muted small">Current {bandLine(topic.priority)}</p>
      <ImportanceChoices name="queue-importance" value={choice} onChange={setChoice} />
      <ImportanceActions
        className="queue-menu-actions"
        focusApply
        onAdvanced={props.onAdvanced}
        onCancel={props.onClose}
        onApply={apply}
      />
    </div>
  );
}
