// The Study area: what is due now and what is left of today's targets, the
// ways to start a session, the balancing tools, the 14-day forecast and the
// review calendar. While a session runs, the session takes the page's place.

import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../../platform";
import { GettingStartedPanel } from "../../shell/onboarding/GettingStartedPanel";
import { markOnboardingStep } from "../../shell/onboarding/guideState";
import { guideProgress } from "../../shell/onboarding/steps";
import { useOnboardingGuide } from "../../shell/onboarding/useOnboardingGuide";
import type { UpdateSetting } from "../../shell/settings";
import { BalancePanel } from "../balance/BalancePanel";
import { balanceAfterTargetChange, landingAutoBalance } from "../balance/balanceTools";
import { introduceDeferredNewCards } from "../balance/loadBalance";
import { type DeckRow, listDecks } from "../decks/decks";
import { PlanBuilderPanel } from "../decks/PlanBuilderPanel";
import {
  listStudyPlans,
  type StudyPlan,
  type StudyPlanConfig,
  writePlanLimits,
} from "../decks/studyPlans";
import {
  clearStudyAheadToday,
  defaultStore,
  markStudyAheadToday,
} from "../scheduling/sessionCounters";
import type { StudyAheadLaunch } from "../session/sessionQueue";
import { loadNudgeWeakTags } from "../stats/keptTagRecall";
import { collectWeakAreaCards, type TagRecallRow } from "../stats/studyStats";
import { ConsistencyPanel } from "./ConsistencyPanel";
import {
  announceDueTotal,
  type LandingBackground,
  type LandingCounts,
  loadLandingBackground,
  loadLandingCounts,
} from "./landingData";
import { createdTodayText, deferredText, leftTodayLines } from "./landingTexts";
import "./study.css";

const ReviewSession = lazy(() => import("../session/ReviewSession"));
const DrillSession = lazy(() =>
  import("../drill/DrillSession").then((m) => ({ default: m.DrillSession })),
);

export interface StudyLandingProps {
  /** True while the frame shows another area. */
  backgrounded?: boolean;
  onUpdate?: UpdateSetting;
}

interface Launch {
  plan: StudyPlan | null;
  mode: StudyAheadLaunch;
}

export default function StudyLanding({ backgrounded = false, onUpdate }: StudyLandingProps) {
  const store = useRef(defaultStore()).current;
  const [counts, setCounts] = useState<LandingCounts | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [background, setBackground] = useState<LandingBackground | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [decks, setDecks] = useState<DeckRow[]>([]);
  const [launch, setLaunch] = useState<Launch | null>(null);
  const [starting, setStarting] = useState(false);
  const [weakTags, setWeakTags] = useState<TagRecallRow[]>([]);
  const [drilling, setDrilling] = useState(false);
  const refreshSeq = useRef(0);
  const guide = useOnboardingGuide();
  const guideUnfinished = guide.steps !== null && !guideProgress(guide.steps).complete;
  const running = launch !== null || drilling;
  const runningRef = useRef(running);
  runningRef.current = running;
  const backgroundedRef = useRef(backgrounded);
  backgroundedRef.current = backgrounded;

  const refresh = useCallback(
    async (awaitBackground = false) => {
      const seq = ++refreshSeq.current;
      try {
        const next = await loadLandingCounts(store);
        if (seq !== refreshSeq.current) return;
        setCounts(next);
        setLoadError(null);
        announceDueTotal(next.totals.total);
      } catch (error) {
        if (seq === refreshSeq.current)
          setLoadError(`Couldn't load the queue: ${failureText(error)}`);
        return;
      }
      const more = loadLandingBackground().then(
        (bg) => {
          if (seq === refreshSeq.current) setBackground(bg);
        },
        (error) => console.warn("[review] forecast refresh failed:", error),
      );
      if (awaitBackground) await more;
    },
    [store],
  );

  // Opening, and each return to the foreground without a session: the counts
  // and the forecast first, then the decks, the automatic balancing and the
  // counts after it, then the weak tags. The host answers the collection's
  // queries one at a time, so a long step (unburying, a first read of the
  // whole log for the weak tags) never holds up what the page shows first.
  // Leaving or starting a session cancels.
  useEffect(() => {
    if (backgrounded || running) return;
    let cancelled = false;
    const stopped = () => cancelled || runningRef.current || backgroundedRef.current;
    void (async () => {
      await refresh(true);
      if (stopped()) return;
      listDecks().then(
        (list) => !cancelled && setDecks(list),
        () => undefined,
      );
      const balanced = await landingAutoBalance(store, stopped);
      if (cancelled) return;
      if (balanced) setMessage(balanced);
      await refresh();
      if (stopped()) return;
      loadNudgeWeakTags().then(
        (tags) => !cancelled && setWeakTags(tags),
        (error) => console.warn("[review] weak tags failed:", error),
      );
    })();
    return () => {
      cancelled = true;
    };
  }, [backgrounded, running, refresh, store]);

  const run = useCallback((plan: StudyPlan | null, mode: StudyAheadLaunch) => {
    setLaunch({ plan, mode });
  }, []);

  /**
   * "Start studying": with the default plan when there is one (its limits
   * applied quietly). True when the session was started.
   */
  const startStudying = useCallback(
    async (mode: StudyAheadLaunch = "stored"): Promise<boolean> => {
      void markOnboardingStep("start");
      setStarting(true);
      try {
        const plans = await listStudyPlans();
        const plan = plans.find((p) => Number(p.is_default) === 1);
        if (plan) await writePlanLimits(plan.config, onUpdate);
        run(plan ? plan.config.plan : null, mode);
        return true;
      } catch (error) {
        setMessage(
          mode === "on"
            ? `Starting upcoming topics failed: ${failureText(error)}`
            : `Couldn't start plan: ${failureText(error)}`,
        );
        return false;
      } finally {
        setStarting(false);
      }
    },
    [run, onUpdate],
  );

  /** Reading ahead holds from a start that succeeded until that session ends. */
  const readAhead = useCallback(async () => {
    if (await startStudying("on")) markStudyAheadToday(store, Date.now());
  }, [startStudying, store]);

  const studyDeferredNow = useCallback(async () => {
    try {
      const changed = await introduceDeferredNewCards();
      if (changed > 0) await startStudying();
      else await refresh();
    } catch (error) {
      setMessage(`Couldn't start today's new cards: ${failureText(error)}`);
    }
  }, [refresh, startStudying]);

  const applyPlanConfig = useCallback(
    async (config: StudyPlanConfig): Promise<string | null> => {
      await writePlanLimits(config, onUpdate);
      const { summary } = await balanceAfterTargetChange(store);
      await refresh();
      return summary ? `Plan limits applied - moved ${summary}` : null;
    },
    [refresh, store, onUpdate],
  );

  if (launch) {
    return (
      <Suspense fallback={<div className="study-preparing muted">Preparing study session…</div>}>
        <ReviewSession
          studyPlan={launch.plan}
          studyAheadLaunch={launch.mode}
          backgrounded={backgrounded}
          onProgress={() => void refresh()}
          onExit={() => {
            // Reading ahead (or keeping on past the target) ends with its session.
            clearStudyAheadToday(store, Date.now());
            setLaunch(null);
            void refresh();
          }}
        />
      </Suspense>
    );
  }

  if (drilling) {
    return (
      <Suspense fallback={<div className="study-preparing muted">Loading drill…</div>}>
        <DrillSession
          title="Weak areas"
          loadItems={() => collectWeakAreaCards(weakTags)}
          onExit={() => setDrilling(false)}
        />
      </Suspense>
    );
  }

  const totals = counts?.totals ?? null;
  const somethingDue = (totals?.total ?? 0) > 0;
  const ahead = counts?.ahead ?? false;
  const heading =
    !counts || somethingDue ? "Due now" : ahead ? "Reading ahead today" : "All caught up";

  return (
    <div className="area study-landing">
      <div className="area-narrow">
        <h1>Study</h1>
        <p className="subhead muted">
          {guideUnfinished
            ? "Everything you add comes back here for a short daily session. Open this once a day and Quorvale chooses what needs attention."
            : "Press Start and Quorvale serves the next reading, note or card across everything you've added."}
        </p>
        {guide.steps ? <GettingStartedPanel steps={guide.steps} onHide={guide.hide} /> : null}

        <section className="panel study-due" aria-label="Due now">
          <h2>{heading}</h2>
          {loadError ? (
            <div className="study-error" role="alert">
              <span>{loadError}</span>
              <button type="button" onClick={() => void refresh()}>
                Retry
              </button>
            </div>
          ) : !counts || !totals ? (
            <p className="muted">Counting…</p>
          ) : somethingDue ? (
            <>
              <div className="study-tiles">
                <Tile value={totals.total} label="total due" />
                <Tile value={totals.topics} label="topics" />
                <Tile value={totals.items} label="cards" />
                {counts.settings.newItemLimit > 0 ? (
                  <Tile value={totals.newItems} label="new cards" />
                ) : null}
              </div>
              {leftTodayLines(counts.settings, counts.today).map((line) => (
                <p key={line} className="study-left-today">
                  {line}
                </p>
              ))}
              <button
                type="button"
                className="primary study-start"
                disabled={starting}
                onClick={() => void startStudying()}
              >
                {starting ? "Starting..." : "Start studying"}
              </button>
              {guideUnfinished ? null : (
                <PlanBuilderPanel
                  decks={decks}
                  onStart={(plan) => run(plan, "stored")}
                  onApplyConfig={applyPlanConfig}
                  onMessage={setMessage}
                />
              )}
            </>
          ) : (
            <>
              <p>
                {ahead
                  ? "No reviews are due. Optional future-topic reading is active for today."
                  : "Nothing is due right now. Your reviews are clear."}
              </p>
              {counts.deferred > 0 ? (
                <div className="study-deferred">
                  <strong>{deferredText(counts.deferred)}</strong>
                  <p className="muted small">
                    New cards start the next day by default (changeable in Settings, "New card first
                    review"). You can bring today's into the queue right now instead.
                  </p>
                  <button type="button" className="primary" onClick={() => void studyDeferredNow()}>
                    {counts.deferred === 1 ? "Study it now" : "Study them now"}
                  </button>
                </div>
              ) : null}
            </>
          )}
          {message ? (
            <p className="study-message" role="status">
              {message}
            </p>
          ) : null}
          {counts && totals ? (
            <MoreOptions
              somethingDue={somethingDue}
              ahead={ahead}
              hasTarget={counts.settings.topicLimit > 0 || counts.settings.itemLimit > 0}
              onReadAhead={() => void readAhead()}
              onLearningOnly={() => run(null, "off")}
            />
          ) : null}
          {counts ? <CreatedToday counts={counts} somethingDue={somethingDue} /> : null}
          {weakTags.length > 0 ? (
            <p className="small study-weak">
              Your weakest areas:{" "}
              {weakTags
                .slice(0, 3)
                .map((t) => t.name)
                .join(", ")}{" "}
              —{" "}
              <button type="button" className="link" onClick={() => setDrilling(true)}>
                drill them?
              </button>
            </p>
          ) : null}
        </section>

        {counts && !guideUnfinished ? (
          <BalancePanel
            counts={counts}
            forecast={background?.forecast ?? null}
            store={store}
            onUpdate={onUpdate}
            onMessage={setMessage}
            onChanged={() => refresh(true)}
          />
        ) : null}
        <ConsistencyPanel
          activity={background?.activity ?? null}
          streak={background?.streak ?? 0}
        />
      </div>
    </div>
  );
}

function Tile({ value, label }: { value: number; label: string }) {
  return (
    <div className="study-tile">
      <span className="study-tile-value">{value}</span>
      <span className="study-tile-label muted">{label}</span>
    </div>
  );
}

function CreatedToday({ counts, somethingDue }: { counts: LandingCounts; somethingDue: boolean }) {
  const text = createdTodayText(counts.created, counts.deferred, somethingDue);
  return text ? <p className="muted small study-created">{text}</p> : null;
}

function MoreOptions(props: {
  somethingDue: boolean;
  ahead: boolean;
  hasTarget: boolean;
  onReadAhead: () => void;
  onLearningOnly: () => void;
}) {
  // With due work, the study-past-target variant only makes sense with a target.
  if (props.somethingDue && !props.hasTarget) return null;
  const [label, hint] = props.ahead
    ? ["Continue optional reading", ""]
    : props.somethingDue
      ? [
          "Study past today's target",
          "Keep going with upcoming topics after today's target. Review cards stay on their due dates.",
        ]
      : [
          "Read ahead",
          "Read future topics early. Review cards stay scheduled for their due dates.",
        ];
  return (
    <details className="study-more">
      <summary>
        More study options <span className="muted small">Optional</span>
      </summary>
      <div className="study-more-row">
        <button type="button" onClick={props.onReadAhead}>
          {label}
        </button>
        {hint ? <span className="muted small">{hint}</span> : null}
      </div>
      {props.somethingDue ? null : (
        <div className="study-more-row">
          <button type="button" onClick={props.onLearningOnly}>
            Check only learning cards due soon
          </button>
          <span className="muted small">
            Does not start read-ahead or change flashcard due dates.
          </span>
        </div>
      )}
    </details>
  );
}
