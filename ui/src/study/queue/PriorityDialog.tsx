// "Topic priority & schedule": the topic's rank in the active queue (spectrum
// slider of its percentile, band chips, typed percentile or position), a
// preview of its new neighbours, and its next due date and A-Factor. OK hands
// the patch to the caller, which applies it with moveTopicInQueue; a failure
// is shown here. Shared by the Queue area and the review session.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { failureText } from "../../platform";
import { DialogFrame } from "../../shell/ConfirmDialog";
import {
  PRIORITY_BANDS,
  type PriorityHistogramBucket,
  percentileToRank,
  postponePresets,
  priorityForRank,
  priorityPercent,
  rankToPercentile,
} from "../scheduling/priority";
import "./queue.css";
import { previewQueuePositionMove } from "../scheduling/queuePosition";
import { localDateKey } from "../scheduling/studyDay";
import { exactMoveTopicLimit, type TopicSchedulePatch } from "../scheduling/topicSchedule";
import { dialogPatch, type ScheduleDraft, schedulePreview } from "./priorityDialogRules";
import {
  listActiveTopicsForMove,
  type MoveListTopic,
  priorityHistogram,
  queueNeighbours,
  topicQueuePosition,
} from "./queueLists";

export interface PriorityDialogTopic {
  id: string;
  title: string;
  priority: number;
  a_factor: number;
  due: number;
}

interface Rank {
  position: number;
  total: number;
  histogram: PriorityHistogramBucket[];
  /** The exact-move list, when it holds at most 5,000 topics and this one. */
  exact: MoveListTopic[] | null;
}

type Load = { kind: "loading" } | { kind: "unavailable" } | { kind: "ready"; rank: Rank };

const OVER_LIMIT = `Exact position editing is available for up to ${exactMoveTopicLimit.toLocaleString()} active topics. Named importance presets still work for larger queues.`;
const NO_LIST =
  "Exact position data is unavailable. Named importance presets and schedule changes still work.";
const READY_HELP =
  "Position means rank among all active topics, including topics not due yet. Quorvale keeps any tiny placement precision internal. Priority influences eligible due topics; it does not make future topics due or replace the topic already open in Study.";

async function loadRank(id: string): Promise<Load> {
  try {
    const [position, histogram, list] = await Promise.all([
      topicQueuePosition(id),
      priorityHistogram("active"),
      listActiveTopicsForMove(),
    ]);
    if (!position || histogram.length === 0) return { kind: "unavailable" };
    const exact = list.length <= exactMoveTopicLimit && list.some((t) => t.id === id) ? list : null;
    return { kind: "ready", rank: { ...position, histogram, exact } };
  } catch (error) {
    console.warn("[queue] priority dialog rank failed", error);
    return { kind: "unavailable" };
  }
}

interface Preview {
  above: string | null;
  below: string | null;
  priority: number;
}

export function PriorityDialog(props: {
  topic: PriorityDialogTopic;
  onApply: (patch: TopicSchedulePatch) => Promise<void>;
  onClose: () => void;
}) {
  const { topic } = props;
  const [load, setLoad] = useState<Load>({ kind: "loading" });
  const [rank, setRank] = useState<number | null>(null);
  const [chip, setChip] = useState<number | null>(null);
  const [moved, setMoved] = useState(false);
  const [percentText, setPercentText] = useState("");
  const [positionText, setPositionText] = useState("");
  const [draft, setDraft] = useState<ScheduleDraft>({ days: "", date: "", aFactor: "" });
  const [preview, setPreview] = useState<Preview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const now = useMemo(() => Date.now(), []);

  /** Puts the topic at a rank and shows it in both typed fields. */
  const showRank = useCallback((next: number, of: number) => {
    setRank(next);
    setPercentText(rankToPercentile(next, of).toFixed(1));
    setPositionText(String(next));
  }, []);

  useEffect(() => {
    let live = true;
    void loadRank(topic.id).then((result) => {
      if (!live) return;
      setLoad(result);
      if (result.kind === "ready") showRank(result.rank.position, result.rank.total);
    });
    return () => {
      live = false;
    };
  }, [topic.id, showRank]);

  const ready = load.kind === "ready" ? load.rank : null;
  const total = ready?.total ?? 0;
  const percentile = ready && rank !== null ? rankToPercentile(rank, total) : null;

  // The preview of the new place, 120 ms after the last change.
  useEffect(() => {
    if (!ready || rank === null) return;
    let live = true;
    const timer = window.setTimeout(async () => {
      try {
        let next: Preview;
        if (ready.exact && chip === null) {
          const plan = previewQueuePositionMove(ready.exact, topic.id, rank);
          const title = (id: string | null) =>
            id === null ? null : (ready.exact?.find((t) => t.id === id)?.title ?? "");
          next = {
            above: title(plan.beforeId),
            below: title(plan.afterId),
            priority: plan.priority,
          };
        } else {
          const priority = chip ?? priorityForRank(rank, total, ready.histogram);
          const around = await queueNeighbours(priority, topic.due, topic.id);
          next = {
            above: around.before ? around.before.title : null,
            below: around.after ? around.after.title : null,
            priority,
          };
        }
        if (live) setPreview(next);
      } catch (e) {
        if (live) setError(failureText(e));
      }
    }, 120);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [ready, rank, chip, total, topic.id, topic.due]);

  const moveTo = (nextRank: number) => {
    showRank(Math.min(Math.max(1, nextRank), Math.max(1, total)), total);
    setChip(null);
    setMoved(true);
  };
  const commitPercent = () => {
    const p = Number(percentText);
    if (ready && Number.isFinite(p)) moveTo(percentileToRank(Math.min(100, Math.max(0, p)), total));
  };
  const commitPosition = () => {
    if (!ready) return;
    if (!ready.exact) {
      setError(OVER_LIMIT);
      setPositionText(rank === null ? "" : String(rank));
      return;
    }
    const n = Math.round(Number(positionText));
    if (Number.isFinite(n) && n >= 1) moveTo(n);
  };

  const apply = async () => {
    if (saving) return;
    const priority = chip ?? preview?.priority ?? topic.priority;
    const exactMove = ready?.exact && moved && chip === null && rank !== null;
    setSaving(true);
    setError(null);
    try {
      await props.onApply(
        dialogPatch({
          priority,
          currentAFactor: topic.a_factor,
          draft,
          position: exactMove ? rank : null,
          now: Date.now(),
        }),
      );
      props.onClose();
    } catch (e) {
      setError(failureText(e));
      setSaving(false);
    }
  };
  const applyRef = useRef(apply);
  applyRef.current = apply;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        void applyRef.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const help =
    load.kind === "loading"
      ? "Loading active-topic rank…"
      : !ready
        ? null
        : total > exactMoveTopicLimit
          ? OVER_LIMIT
          : !ready.exact
            ? NO_LIST
            : READY_HELP;
  const shownPriority = chip ?? preview?.priority ?? topic.priority;
  const todayKey = localDateKey(now);

  return (
    <DialogFrame
      label="Topic priority & schedule"
      className="priority-dialog"
      onCancel={props.onClose}
      actions={
        <>
          <button type="button" onClick={props.onClose} disabled={saving}>
            Cancel
          </button>
          <button type="button" className="primary" onClick={() => void apply()} disabled={saving}>
            {saving ? "Saving…" : "OK"}
          </button>
        </>
      }
    >
      <h3>Topic priority & schedule</h3>
      {load.kind === "unavailable" ? (
        <p className="muted">
          Active-topic rank is unavailable. Schedule changes can still be saved.
        </p>
      ) : null}
      {help ? <p className="muted small priority-help">{help}</p> : null}
      {ready && percentile !== null ? (
        <div className="priority-rank">
          <input
            type="range"
            min={0}
            max={100}
            step={0.1}
            aria-label="Priority spectrum"
            value={percentile}
            onChange={(e) => moveTo(percentileToRank(Number(e.target.value), total))}
          />
          <fieldset className="priority-chips" aria-label="Importance bands">
            {[...PRIORITY_BANDS].reverse().map((band) => (
              <button
                type="button"
                key={band.key}
                className={chip === band.value ? "chip selected" : "chip"}
                style={{ borderColor: band.color }}
                onClick={() => {
                  setChip(band.value);
                  showRank(percentileToRank(band.value * 100, total), total);
                }}
              >
                {band.label}
              </button>
            ))}
          </fieldset>
          <label className="small">
            Active-topic percentile
            <input
              type="number"
              min={0}
              max={100}
              value={percentText}
              onChange={(e) => setPercentText(e.target.value)}
              onBlur={commitPercent}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.ctrlKey && !e.metaKey) commitPercent();
              }}
            />
          </label>
          <label className="small">
            Position / {total.toLocaleString()} active
            <input
              type="number"
              min={1}
              max={total}
              value={positionText}
              onChange={(e) => setPositionText(e.target.value)}
              onBlur={commitPosition}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.ctrlKey && !e.metaKey) commitPosition();
              }}
            />
          </label>
          {preview && rank !== null ? (
            <dl className="priority-preview small">
              <dt>Above</dt>
              <dd>{preview.above ?? "— top of queue —"}</dd>
              <dt>Now</dt>
              <dd>
                {topic.title || "(untitled)"} · #{rank} of {total.toLocaleString()} active topics ·
                priority {priorityPercent(shownPriority)}%
              </dd>
              <dt>Below</dt>
              <dd>{preview.below ?? "— bottom of queue —"}</dd>
            </dl>
          ) : null}
        </div>
      ) : null}
      <div className="priority-schedule">
        <label className="small">
          Next in (days)
          <input
            type="number"
            min={0}
            value={draft.days}
            onChange={(e) => setDraft({ ...draft, days: e.target.value, date: "" })}
          />
        </label>
        <fieldset className="priority-chips" aria-label="Next in">
          {postponePresets.map((p) => (
            <button
              type="button"
              key={p.label}
              className="chip"
              onClick={() => setDraft({ ...draft, days: String(p.days), date: "" })}
            >
              {p.label}
            </button>
          ))}
        </fieldset>
        <label className="small">
          On date
          <input
            type="date"
            min={todayKey}
            value={draft.date}
            onChange={(e) => setDraft({ ...draft, date: e.target.value, days: "" })}
          />
        </label>
        <label className="small">
          A-Factor
          <input
            type="number"
            min={1.1}
            max={9}
            step={0.1}
            placeholder={topic.a_factor.toFixed(2)}
            value={draft.aFactor}
            onChange={(e) => setDraft({ ...draft, aFactor: e.target.value })}
          />
        </label>
        <p className="small muted">{schedulePreview(draft, topic.a_factor, now)}</p>
      </div>
      {error ? (
        <p className="priority-error" role="alert">
          {error}
        </p>
      ) : null}
    </DialogFrame>
  );
}
