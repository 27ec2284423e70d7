// The Study page's "Load balance" panel: daily targets and mode, the 14-day
// forecast with the overload warning and the recovery panel, and the tools
// "Even out" and "Postpone all due" with their confirmations.

import { useEffect, useState } from "react";
import type { UpdateSetting } from "../../shell/settings";
import type { LandingCounts } from "../landing/landingData";
import { balanceStatus } from "../landing/landingTexts";
import { counted } from "../scheduling/counted";
import type { KeyValueStore } from "../scheduling/sessionCounters";
import { clampDailyLimit, type LoadBalanceSettings } from "./balanceSettings";
import {
  type ConfirmOutcome,
  confirmEvenOut,
  confirmPostpone,
  evenOutScope,
  type PostponePreview,
  previewEvenOut,
  previewPostpone,
  resumeNormalBalancing,
  saveDailyTargets,
  type TargetsDraft,
  type ToolPreview,
  writeTargetSettings,
} from "./balanceTools";
import { ConfirmDialog } from "./ConfirmDialog";
import { ForecastBars } from "./ForecastBars";
import { FORECAST_DAYS, type ForecastDay, overloadSummary, overloadWarning } from "./forecast";
import { RecoveryPanel } from "./RecoveryPanel";
import { isSevereSpike } from "./recovery";

function draftOf(s: LoadBalanceSettings): TargetsDraft {
  return {
    topicLimit: s.topicLimit,
    itemLimit: s.itemLimit,
    newItemLimit: s.newItemLimit,
    loadBalance: s.loadBalance,
    randomDispersal: s.randomDispersal,
  };
}

const sameDraft = (a: TargetsDraft, b: TargetsDraft) =>
  (Object.keys(a) as (keyof TargetsDraft)[]).every((k) => a[k] === b[k]);

export function BalancePanel(props: {
  counts: LandingCounts;
  forecast: ForecastDay[] | null;
  store: KeyValueStore;
  onUpdate?: UpdateSetting;
  onMessage: (message: string) => void;
  onChanged: () => Promise<void>;
}) {
  const { counts, store, onMessage, onChanged, onUpdate } = props;
  const saved = draftOf(counts.settings);
  const [draft, setDraft] = useState<TargetsDraft>(saved);
  const [busy, setBusy] = useState(false);
  const savedKey = JSON.stringify(saved);
  // A refresh with other stored values replaces the draft.
  // biome-ignore lint/correctness/useExhaustiveDependencies: keyed on the stored values
  useEffect(() => setDraft(saved), [savedKey]);
  const dirty = !sameDraft(draft, saved);

  const write = async (d: TargetsDraft) => {
    if (!onUpdate) return writeTargetSettings(d);
    await onUpdate("dailyTopicLimit", d.topicLimit);
    await onUpdate("dailyItemLimit", d.itemLimit);
    await onUpdate("dailyNewItemLimit", d.newItemLimit);
    await onUpdate("loadBalance", d.loadBalance);
    await onUpdate("randomDispersal", d.randomDispersal);
  };

  const act = async (job: () => Promise<string>) => {
    setBusy(true);
    try {
      onMessage(await job());
      await onChanged();
    } finally {
      setBusy(false);
    }
  };

  const s = counts.settings;
  const forecast = props.forecast;
  const warning = forecast
    ? overloadWarning(overloadSummary(forecast, s.topicLimit, s.itemLimit), FORECAST_DAYS)
    : null;
  const severe = forecast?.some((d) => isSevereSpike(d.items, d.reviewItems, s.itemLimit)) ?? false;

  const number = (key: "topicLimit" | "itemLimit" | "newItemLimit", label: string) => (
    <label className="study-target">
      <span>{label}</span>
      <input
        type="number"
        min={0}
        max={10000}
        step={1}
        aria-label={label}
        value={draft[key]}
        onChange={(e) => setDraft({ ...draft, [key]: clampDailyLimit(e.target.value) })}
      />
    </label>
  );

  return (
    <section className="panel study-balance" aria-label="Load balance">
      <h2>Load balance</h2>
      <p className="study-balance-status">{balanceStatus(s, counts.ahead)}</p>
      <p className="muted small">
        Upcoming 14-day workload. Balancing spreads topics and new-card introductions; FSRS review
        cards keep their due dates.
      </p>
      <div className="study-targets">
        {number("topicLimit", "Topics/day")}
        {number("itemLimit", "Cards/day")}
        {number("newItemLimit", "New/day")}
        <label className="study-switch">
          <span>Automatic balancing</span>
          <span className="toggle-switch">
            <input
              type="checkbox"
              aria-label="Automatic balancing"
              checked={draft.loadBalance}
              onChange={(e) => setDraft({ ...draft, loadBalance: e.target.checked })}
            />
            <span className="toggle-track" />
          </span>
        </label>
        <div className="btn-group" title="Balancing mode">
          <button
            type="button"
            className={draft.randomDispersal ? "" : "btn-group-active"}
            onClick={() => setDraft({ ...draft, randomDispersal: false })}
          >
            Pack earliest
          </button>
          <button
            type="button"
            className={draft.randomDispersal ? "btn-group-active" : ""}
            onClick={() => setDraft({ ...draft, randomDispersal: true })}
          >
            Spread across days
          </button>
        </div>
        <button
          type="button"
          className="primary"
          disabled={!dirty || busy}
          onClick={() => void act(() => saveDailyTargets(draft, store, write))}
        >
          Apply targets &amp; mode
        </button>
      </div>
      <p className="muted small">
        Automatic balancing runs when Study opens. Pack fills the earliest available days; Spread
        scatters adjustable topics and new-card introductions across days with room.
      </p>
      {counts.ahead ? (
        <div className="study-ahead-note">
          <span>
            Studying upcoming topics today. Auto-balance is paused until the next study day.
          </span>
          <button
            type="button"
            disabled={busy}
            onClick={() => void act(() => resumeNormalBalancing(store))}
          >
            Resume normal balancing
          </button>
        </div>
      ) : null}

      {forecast ? (
        <ForecastBars days={forecast} topicTarget={s.topicLimit} cardTarget={s.itemLimit} />
      ) : null}
      {warning ? (
        <div className="study-overload" role="note">
          <p>⚠ {warning[0]}</p>
          <p className="muted small">{warning[1]}</p>
        </div>
      ) : null}
      {severe ? <RecoveryPanel store={store} onDone={(m) => act(async () => m)} /> : null}

      <Tools
        store={store}
        busy={busy}
        setBusy={setBusy}
        onMessage={onMessage}
        onChanged={onChanged}
      />
    </section>
  );
}

type Pending =
  { kind: "evenOut"; preview: ToolPreview } | { kind: "postpone"; preview: PostponePreview } | null;

function Tools(props: {
  store: KeyValueStore;
  busy: boolean;
  setBusy: (b: boolean) => void;
  onMessage: (m: string) => void;
  onChanged: () => Promise<void>;
}) {
  const { store, onMessage, onChanged, setBusy } = props;
  const [days, setDays] = useState(1);
  const [checking, setChecking] = useState<"evenOut" | "postpone" | null>(null);
  const [pending, setPending] = useState<Pending>(null);
  const [working, setWorking] = useState(false);

  const preview = async (kind: "evenOut" | "postpone") => {
    setChecking(kind);
    try {
      const result = kind === "evenOut" ? await previewEvenOut() : await previewPostpone(days);
      if (!result.ok) onMessage(result.message);
      else if (kind === "evenOut") setPending({ kind, preview: result.preview });
      else setPending({ kind, preview: result.preview as PostponePreview });
    } finally {
      setChecking(null);
    }
  };

  const confirm = async () => {
    if (!pending) return;
    setWorking(true);
    setBusy(true);
    try {
      const outcome: ConfirmOutcome<ToolPreview | PostponePreview> =
        pending.kind === "evenOut"
          ? await confirmEvenOut(pending.preview, store)
          : await confirmPostpone(pending.preview);
      onMessage(outcome.message);
      if (outcome.kind === "refreshed") {
        setPending({ ...pending, preview: outcome.preview } as Pending);
      } else {
        setPending(null);
        await onChanged();
      }
    } finally {
      setWorking(false);
      setBusy(false);
    }
  };

  return (
    <div className="study-tools">
      <button
        type="button"
        disabled={props.busy || checking !== null}
        onClick={() => void preview("evenOut")}
      >
        {checking === "evenOut" ? "Checking schedules…" : "⚖ Even out topics & new cards…"}
      </button>
      <span className="study-postpone">
        <button
          type="button"
          disabled={props.busy || checking !== null}
          onClick={() => void preview("postpone")}
        >
          {checking === "postpone" ? "Counting due work…" : "Postpone all due…"}
        </button>
        <label>
          by{" "}
          <input
            type="number"
            min={1}
            max={365}
            aria-label="Postpone days"
            value={days}
            onChange={(e) =>
              setDays(Math.min(365, Math.max(1, Math.trunc(Number(e.target.value) || 1))))
            }
          />{" "}
          {days === 1 ? "day" : "days"}
        </label>
      </span>
      {pending ? (
        <ConfirmDialog
          title={
            pending.kind === "evenOut"
              ? "Even out these schedules?"
              : "Postpone all currently due work?"
          }
          lines={
            pending.kind === "evenOut"
              ? evenOutLines(pending.preview)
              : postponeLines(pending.preview)
          }
          action={pending.kind === "evenOut" ? "Confirm even out" : "Confirm postpone"}
          working={working}
          onCancel={() => setPending(null)}
          onConfirm={() => void confirm()}
        />
      ) : null}
    </div>
  );
}

function evenOutLines(p: ToolPreview): string[] {
  const scope = evenOutScope(p);
  const s = p.settings;
  const targets = [
    s.topicLimit > 0 ? `${s.topicLimit} topics/day` : null,
    s.itemLimit > 0 ? `${s.itemLimit} cards/day` : null,
    s.newItemLimit > 0 ? `${s.newItemLimit} new/day` : null,
  ]
    .filter(Boolean)
    .join(", ");
  return [
    `Using ${s.randomDispersal ? "Spread" : "Pack"} mode (${targets}), Quorvale will rewrite due dates for ${counted(scope.topics, "active topic")} and introduction dates for ${counted(scope.cards, "new card")}, including future schedules.`,
    "Review, learning, and relearning cards keep their FSRS due dates. No grade, review history, or FSRS memory field is changed. This schedule rewrite cannot be undone.",
  ];
}

function postponeLines(p: PostponePreview): string[] {
  return [
    `Quorvale will move ${counted(p.totals.dueTopics, "currently due topic")} and ${counted(p.totals.dueItems, "currently due card")} forward by ${counted(p.days, "study day")} at random times.`,
    `All due card states are included, including ${counted(p.totals.dueReviewItems, "mature FSRS review card")}. This explicitly changes their due dates, but does not add review history or change FSRS memory fields. This schedule rewrite cannot be undone.`,
  ];
}
