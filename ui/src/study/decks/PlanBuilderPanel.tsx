// The study-plan builder on the Study page: saved plans (apply, default,
// rename, delete, save current), the mode, target rows with their pickers
// and caps, the pomodoro timer, and "Start Study Plan". The rules that turn
// rows into a plan live in studyPlans.ts.

import { useCallback, useEffect, useState } from "react";
import { failureText } from "../../platform";
import { ConfirmDialog } from "../../shell/ConfirmDialog";
import { getSettings } from "../../storage/settings";
import type { DeckRow } from "./decks";
import { PlanNameDialog } from "./PlanNameDialog";
import { StudySourcePicker, StudyTopicPicker } from "./PlanPickers";
import {
  builderRowsFromPlan,
  createStudyPlan,
  DEFAULT_PLAN_NAME,
  DEFAULT_POMODORO,
  deleteStudyPlan,
  listStudyPlans,
  newBuilderRow,
  type PlanBuilderRow,
  type PlanMode,
  type PlanTargetKind,
  type PomodoroConfig,
  planFromBuilderRows,
  renameStudyPlan,
  type StudyPlan,
  type StudyPlanConfig,
  type StudyPlanRow,
  setDefaultStudyPlan,
} from "./studyPlans";

const TARGETS: [PlanTargetKind, string][] = [
  ["all", "Autopilot"],
  ["deck", "Deck"],
  ["source", "Source"],
  ["topic", "Course / topic"],
  ["items", "Cards only"],
  ["topics", "Topics only"],
];

const whole = (text: string, min = 0) => Math.max(min, Math.trunc(Number(text) || 0));

async function currentLimits(): Promise<Omit<StudyPlanConfig, "version" | "plan">> {
  const v = await getSettings([
    "review_daily_limit",
    "review_daily_new_item_limit",
    "review_daily_topic_limit",
  ]);
  return {
    dailyItemLimit: whole(v.review_daily_limit ?? ""),
    dailyNewItemLimit: whole(v.review_daily_new_item_limit ?? ""),
    dailyTopicLimit: whole(v.review_daily_topic_limit ?? ""),
  };
}

export function PlanBuilderPanel(props: {
  decks: DeckRow[];
  onStart: (plan: StudyPlan) => void;
  /** Applies a plan's limits (with balancing); answers the balancing message, if any. */
  onApplyConfig: (config: StudyPlanConfig) => Promise<string | null>;
  onMessage: (message: string) => void;
}) {
  const { decks, onMessage } = props;
  const [rows, setRows] = useState<PlanBuilderRow[]>(() => [newBuilderRow()]);
  const [mode, setMode] = useState<PlanMode>("percent");
  const [pomodoro, setPomodoro] = useState<PomodoroConfig>(DEFAULT_POMODORO);
  const [plans, setPlans] = useState<StudyPlanRow[]>([]);
  const [selected, setSelected] = useState("");
  /** The question open over the panel: a name to save or rename with, or a delete to confirm. */
  const [asking, setAsking] = useState<"save" | "rename" | "delete" | null>(null);

  const reload = useCallback(async () => {
    try {
      const list = await listStudyPlans();
      setPlans(list);
      setSelected((id) => (list.some((p) => p.id === id) ? id : (list[0]?.id ?? "")));
    } catch (error) {
      console.warn("[review] study plans failed to load:", error);
    }
  }, []);
  useEffect(() => void reload(), [reload]);

  const plan = planFromBuilderRows(rows, mode, pomodoro, decks);
  const chosen = plans.find((p) => p.id === selected) ?? null;
  const quoted = (name: string) => `"${name}"`;

  const attempt = async (job: () => Promise<string | null>) => {
    try {
      const message = await job();
      if (message) onMessage(message);
    } catch (error) {
      onMessage(failureText(error));
    }
    await reload();
  };

  const applyPlan = (row: StudyPlanRow) =>
    attempt(async () => {
      setMode(row.config.plan.mode);
      setRows(builderRowsFromPlan(row.config.plan));
      setPomodoro({ ...DEFAULT_POMODORO, ...row.config.plan.pomodoro });
      const balanced = await props.onApplyConfig(row.config);
      if (balanced) onMessage(balanced);
      return `Applied ${quoted(row.name)}`;
    });

  const update = (id: string, patch: Partial<PlanBuilderRow>) =>
    setRows((list) => list.map((r) => (r.id === id ? { ...r, ...patch } : r)));

  return (
    <details className="study-plans">
      <summary>
        Study plans <span className="muted small">Optional custom session</span>
      </summary>
      <div className="study-plans-saved">
        {plans.length === 0 ? (
          <span className="muted small">No saved plans yet</span>
        ) : (
          <>
            <select
              aria-label="Saved plan"
              value={selected}
              onChange={(e) => setSelected(e.target.value)}
            >
              {plans.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                  {Number(p.is_default) === 1 ? " (default)" : ""}
                </option>
              ))}
            </select>
            <button
              type="button"
              disabled={!chosen}
              onClick={() => chosen && void applyPlan(chosen)}
            >
              Apply plan
            </button>
            <label className="small">
              <input
                type="checkbox"
                checked={chosen ? Number(chosen.is_default) === 1 : false}
                onChange={(e) =>
                  chosen &&
                  void attempt(async () => {
                    await setDefaultStudyPlan(e.target.checked ? chosen.id : null);
                    return e.target.checked
                      ? `${quoted(chosen.name)} is the default plan`
                      : "Default plan cleared";
                  })
                }
              />{" "}
              Default plan
            </label>
            <button type="button" disabled={!chosen} onClick={() => chosen && setAsking("rename")}>
              Rename
            </button>
            <button type="button" disabled={!chosen} onClick={() => chosen && setAsking("delete")}>
              Delete
            </button>
          </>
        )}
        <button type="button" disabled={!plan} onClick={() => plan && setAsking("save")}>
          Save current
        </button>
      </div>

      <div className="btn-group" title="Plan mode">
        <button
          type="button"
          className={mode === "percent" ? "btn-group-active" : ""}
          onClick={() => setMode("percent")}
        >
          Percentage mix
        </button>
        <button
          type="button"
          className={mode === "blocks" ? "btn-group-active" : ""}
          onClick={() => setMode("blocks")}
        >
          Time blocks
        </button>
      </div>

      {rows.map((row) => (
        <div className="study-plan-row" key={row.id}>
          <select
            aria-label="Target type"
            value={row.targetKind}
            onChange={(e) => update(row.id, { targetKind: e.target.value as PlanTargetKind })}
          >
            {TARGETS.map(([kind, label]) => (
              <option key={kind} value={kind}>
                {label}
              </option>
            ))}
          </select>
          {row.targetKind === "deck" ? (
            <select
              aria-label="Deck"
              value={row.deckId}
              onChange={(e) => update(row.id, { deckId: e.target.value })}
            >
              <option value="">Choose a deck</option>
              {decks.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.name || "Untitled deck"}
                </option>
              ))}
            </select>
          ) : null}
          {row.targetKind === "source" ? (
            <StudySourcePicker
              value={row.source}
              onChange={(source) => update(row.id, { source })}
            />
          ) : null}
          {row.targetKind === "topic" ? (
            <StudyTopicPicker value={row.topic} onChange={(topic) => update(row.id, { topic })} />
          ) : null}
          <label className="small">
            {mode === "percent" ? "Share" : "Minutes"}{" "}
            <input
              type="number"
              min={0}
              value={mode === "percent" ? row.weight : row.minuteCap}
              onChange={(e) =>
                update(
                  row.id,
                  mode === "percent"
                    ? { weight: whole(e.target.value) }
                    : { minuteCap: whole(e.target.value) },
                )
              }
            />
          </label>
          <label className="small">
            Stop after{" "}
            <input
              type="number"
              min={0}
              value={row.cardCap}
              onChange={(e) => update(row.id, { cardCap: whole(e.target.value) })}
            />
          </label>
          {mode === "percent" ? (
            <label className="small">
              Minute cap{" "}
              <input
                type="number"
                min={0}
                value={row.minuteCap}
                onChange={(e) => update(row.id, { minuteCap: whole(e.target.value) })}
              />
            </label>
          ) : null}
          {row.targetKind === "source" || row.targetKind === "topic" ? (
            <select
              aria-label="Order"
              value={row.order}
              onChange={(e) => update(row.id, { order: e.target.value as PlanBuilderRow["order"] })}
            >
              <option value="queue">Queue</option>
              <option value="ordered">In order</option>
              <option value="shuffle">Shuffle</option>
            </select>
          ) : null}
          <button
            type="button"
            className="danger-sm"
            onClick={() => setRows((list) => list.filter((r) => r.id !== row.id))}
          >
            Remove
          </button>
        </div>
      ))}
      <button type="button" onClick={() => setRows((list) => [...list, newBuilderRow()])}>
        + Add target
      </button>

      <div className="study-pomodoro">
        <label className="small">
          <input
            type="checkbox"
            checked={pomodoro.enabled}
            onChange={(e) => setPomodoro({ ...pomodoro, enabled: e.target.checked })}
          />{" "}
          Pomodoro
        </label>
        {pomodoro.enabled ? (
          <>
            {(
              [
                ["focusMin", "Focus"],
                ["breakMin", "Break"],
                ["longBreakMin", "Long"],
                ["longBreakEvery", "Every"],
              ] as const
            ).map(([key, label]) => (
              <label className="small" key={key}>
                {label}{" "}
                <input
                  type="number"
                  min={1}
                  value={pomodoro[key]}
                  onChange={(e) => setPomodoro({ ...pomodoro, [key]: whole(e.target.value, 1) })}
                />
              </label>
            ))}
            <span className="muted small">
              {pomodoro.focusMin}/{pomodoro.breakMin}, long {pomodoro.longBreakMin} after{" "}
              {pomodoro.longBreakEvery}
            </span>
          </>
        ) : null}
      </div>
      <button
        type="button"
        className="primary"
        disabled={!plan}
        onClick={() => plan && props.onStart(plan)}
      >
        Start Study Plan
      </button>
      {asking === "save" && plan ? (
        <PlanNameDialog
          initial={DEFAULT_PLAN_NAME}
          onCancel={() => setAsking(null)}
          onSave={(name) => {
            setAsking(null);
            void attempt(async () => {
              const row = await createStudyPlan({
                name,
                config: { version: 1, plan, ...(await currentLimits()) },
              });
              setSelected(row.id);
              return `Saved ${quoted(row.name)}`;
            });
          }}
        />
      ) : null}
      {asking === "rename" && chosen ? (
        <PlanNameDialog
          initial={chosen.name}
          onCancel={() => setAsking(null)}
          onSave={(name) => {
            setAsking(null);
            void attempt(async () => {
              await renameStudyPlan(chosen.id, name);
              return "Renamed plan";
            });
          }}
        />
      ) : null}
      {asking === "delete" && chosen ? (
        <ConfirmDialog
          message={`Delete ${quoted(chosen.name)}?`}
          confirmLabel="Delete"
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            setAsking(null);
            void attempt(async () => {
              await deleteStudyPlan(chosen.id);
              return "Deleted plan";
            });
          }}
        />
      ) : null}
    </details>
  );
}
