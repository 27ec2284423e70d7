// The review session: one element at a time from the session queue driver.
// Topics (shown as notes) get Next rep, Skip and Done; cards get Show answer,
// the four grades and Bury. Grades go through the grade flow, topic reps
// through Algorithm A; the latest action can be undone. Keys come from the
// keybinding registry (context "review").

import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { failureText } from "../platform";
import { MarkdownContent } from "../reading/MarkdownContent";
import { isEditableTarget } from "../shell/frame/fieldTarget";
import { findActionForKey, keybindingsChangedEvent, keyComboFromEvent } from "../shell/keybindings";
import type { ItemRow } from "../storage/repositories/items";
import { getItem } from "../storage/repositories/items";
import type { TopicRow } from "../storage/repositories/topics";
import { getSettings } from "../storage/settings";
import { nextTopicInterval } from "./algorithmA";
import { type CardRating, gradeCard } from "./cardScheduler";
import { CardView } from "./cards/CardView";
import { counted } from "./counted";
import { type GradeUndoRecord, gradeInSession, undoGradeInSession } from "./gradeFlow";
import { type QueueStatus, setCardQueueStatus } from "./gradeStorage";
import type { StudyRun } from "./queueTypes";
import { type DisplaySettings, dueLabel, parseDisplaySettings, progressLine } from "./reviewRules";
import { type LoadedElement, SessionQueueDriver, type StudyAheadLaunch } from "./sessionQueue";
import type { StudyPlan } from "./studyPlans";
import { updateTopicSchedule } from "./topicSchedule";

export interface ReviewSessionProps {
  studyPlan?: StudyPlan | null;
  studyAheadLaunch?: StudyAheadLaunch;
  backgrounded?: boolean;
  onExit: () => void;
  onProgress?: () => void;
}

type UndoRecord =
  | {
      kind: "grade";
      grade: GradeUndoRecord;
      loaded: LoadedElement;
      runBefore: StudyRun;
      blockId: string | null;
    }
  | { kind: "bury"; loaded: Extract<LoadedElement, { card: ItemRow }> }
  | {
      kind: "topicRep";
      topic: TopicRow;
      counted: boolean;
      runBefore: StudyRun;
      blockId: string | null;
    };

const FLASH_MS = 6000;
const RATINGS: [CardRating, string, string][] = [
  [1, "Again", "review.gradeAgain"],
  [2, "Hard", "review.gradeHard"],
  [3, "Good", "review.gradeGood"],
  [4, "Easy", "review.gradeEasy"],
];

export default function ReviewSession(props: ReviewSessionProps) {
  const { backgrounded = false, onExit, onProgress } = props;
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const driverRef = useRef<SessionQueueDriver | null>(null);
  driverRef.current ??= new SessionQueueDriver({
    studyPlan: props.studyPlan ?? null,
    studyAheadLaunch: props.studyAheadLaunch ?? "stored",
    onChange: rerender,
    onStudyAhead: () => onProgress?.(),
  });
  const driver = driverRef.current;
  const [display, setDisplay] = useState<DisplaySettings>(parseDisplaySettings({}));
  const [revealed, setRevealed] = useState(false);
  const [shownAt, setShownAt] = useState(Date.now());
  const [busy, setBusy] = useState(false);
  const [undo, setUndo] = useState<UndoRecord | null>(null);
  const [flash, setFlash] = useState<string | null>(null);
  const [overlay, setOverlay] = useState<"break" | "leech" | null>(null);
  const [countdown, setCountdown] = useState<number | null>(null);
  const pendingAfterLeech = useRef<(() => Promise<void>) | null>(null);

  const current = driver.current;
  const currentKey = current ? `${current.element.kind}:${current.element.id}` : null;

  useEffect(() => {
    void getSettings([
      "review_auto_reveal_secs",
      "review_show_card_stats",
      "review_show_progress",
      "review_center_actions",
    ]).then(
      (values) => setDisplay(parseDisplaySettings(values)),
      () => undefined,
    );
    void driver.start();
    return () => driver.stop();
  }, [driver]);

  useEffect(() => driver.setBackgrounded(backgrounded), [backgrounded, driver]);

  // A new element: hidden answer, a fresh shown time, the next element prepared.
  // biome-ignore lint/correctness/useExhaustiveDependencies: runs per element shown
  useEffect(() => {
    if (!current) return;
    setShownAt(Date.now());
    if (!overlay)
      void driver.prefetchNext(
        current.element.kind === "topic" ? "after-topic-counted" : "after-item-grade",
      );
  }, [currentKey]);

  const showFlash = useCallback((text: string) => {
    setFlash(text);
    window.setTimeout(() => setFlash((f) => (f === text ? null : f)), FLASH_MS);
  }, []);

  const guarded = useCallback(
    async (label: string, job: () => Promise<void>) => {
      if (busy) return;
      setBusy(true);
      try {
        await job();
      } catch (error) {
        showFlash(`${label}: ${failureText(error)}`);
      } finally {
        setBusy(false);
      }
    },
    [busy, showFlash],
  );

  const reveal = useCallback(() => {
    if (current?.element.kind === "item") setRevealed(true);
  }, [current]);

  const show = (loaded: LoadedElement, asRevealed: boolean) => {
    driver.showAgain(loaded);
    setRevealed(asRevealed);
  };

  const next = async (
    mode: "after-item-grade" | "after-topic-counted",
    reject?: Parameters<SessionQueueDriver["useNextOrReload"]>[1],
  ) => {
    setRevealed(false);
    // biome-ignore lint/correctness/useHookAtTopLevel: the driver's method, not a React hook
    await driver.useNextOrReload(mode, reject);
  };

  const grade = (rating: CardRating) =>
    guarded("Couldn't save that grade", async () => {
      if (!current || !("card" in current) || !revealed) return;
      const card = current.card;
      const runBefore = driver.run;
      const blockId = driver.activeBlock?.id ?? null;
      const outcome = await gradeInSession(
        card,
        rating,
        {
          burySiblings: driver.settings.burySiblings,
          leechThreshold: driver.settings.leechThreshold,
        },
        Date.now(),
        shownAt,
      );
      driver.countGrade({ isNew: card.state === "new", deckId: current.element.deckId });
      setUndo({ kind: "grade", grade: outcome.undo, loaded: current, runBefore, blockId });
      onProgress?.();
      const buried = new Set(outcome.undo.buriedSiblingIds);
      const proceed = async () => {
        if (driver.breakDue()) {
          setOverlay("break");
          return;
        }
        await next(
          "after-item-grade",
          (el) => outcome.undo.parentBump !== null || buried.has(el.id),
        );
      };
      if (outcome.undo.leechSuspended) {
        pendingAfterLeech.current = proceed;
        setOverlay("leech");
        return;
      }
      await proceed();
    });

  const bury = () =>
    guarded("Couldn't bury the card", async () => {
      if (!current || !("card" in current)) return;
      await setCardQueueStatus(current.card.id, "buried");
      setUndo({ kind: "bury", loaded: current });
      await next("after-item-grade", () => true);
    });

  const topicAction = (kind: "rep" | "skip" | "done") =>
    guarded(
      kind === "rep"
        ? "Couldn't save the next rep"
        : kind === "skip"
          ? "Couldn't skip"
          : "Couldn't mark done",
      async () => {
        if (!current || !("topic" in current)) return;
        const topic = current.topic;
        const runBefore = driver.run;
        const blockId = driver.activeBlock?.id ?? null;
        const now = Date.now();
        if (kind === "rep") {
          const schedule = nextTopicInterval(topic, now);
          await updateTopicSchedule(topic.id, schedule);
          driver.countTopicRep();
          setUndo({ kind: "topicRep", topic, counted: true, runBefore, blockId });
          onProgress?.();
          await next("after-topic-counted");
          return;
        }
        await updateTopicSchedule(
          topic.id,
          kind === "skip" ? { due: now + 600_000 } : { state: "done" },
        );
        setUndo({ kind: "topicRep", topic, counted: false, runBefore, blockId });
        await driver.loadNext();
      },
    );

  const undoLast = () =>
    guarded("Couldn't undo", async () => {
      if (!undo) return;
      driver.giveBackServed(current?.element.deckId ?? null);
      if (undo.kind === "grade") {
        await undoGradeInSession(undo.grade);
        const card = undo.grade.card;
        driver.uncountGrade(
          { isNew: card.state === "new", deckId: undo.loaded.element.deckId },
          undo.runBefore,
          undo.blockId,
        );
        const fresh = await getItem(card.id);
        setUndo(null);
        onProgress?.();
        if (fresh && undo.loaded.element.kind === "item")
          show({ element: undo.loaded.element, card: fresh }, true);
        else await driver.loadNext();
      } else if (undo.kind === "bury") {
        await setCardQueueStatus(undo.loaded.card.id, undo.loaded.card.queue_status as QueueStatus);
        setUndo(null);
        show(undo.loaded, false);
      } else {
        const t = undo.topic;
        await updateTopicSchedule(t.id, {
          interval: t.interval,
          due: t.due,
          a_factor: t.a_factor,
          state: t.state as TopicRow["state"] & ("active" | "suspended" | "done"),
          priority: t.priority,
        });
        driver.readAheadTopics.delete(t.id);
        if (undo.counted) driver.uncountTopicRep(undo.runBefore, undo.blockId);
        setUndo(null);
        onProgress?.();
        await driver.loadNext();
      }
    });

  // Auto-reveal countdown on an unrevealed card.
  useEffect(() => {
    if (
      current?.element.kind !== "item" ||
      revealed ||
      backgrounded ||
      display.autoRevealSecs <= 0
    ) {
      setCountdown(null);
      return;
    }
    let left = display.autoRevealSecs;
    setCountdown(left);
    const timer = window.setInterval(() => {
      left -= 1;
      if (left <= 0) {
        window.clearInterval(timer);
        setCountdown(null);
        setRevealed(true);
      } else setCountdown(left);
    }, 1000);
    return () => window.clearInterval(timer);
  }, [current, revealed, backgrounded, display.autoRevealSecs]);

  // Keys of the review context.
  const handlers = useRef<(action: string) => void>(() => undefined);
  handlers.current = (action: string) => {
    const onCard = current?.element.kind === "item";
    const onTopic = current?.element.kind === "topic";
    switch (action) {
      case "review.advance":
        if (onCard) reveal();
        else if (onTopic) void topicAction("rep");
        return;
      case "review.reveal":
        if (onCard) reveal();
        return;
      case "review.skip":
        if (onTopic) void topicAction("skip");
        return;
      case "review.done":
        if (onTopic) void topicAction("done");
        return;
      case "review.bury":
        if (onCard) void bury();
        return;
      case "review.undo":
        if (undo) void undoLast();
        return;
    }
    const rating = RATINGS.find(([, , id]) => id === action);
    if (rating && onCard && revealed) void grade(rating[0]);
  };
  useEffect(() => {
    if (backgrounded || overlay) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target)) return;
      if (document.querySelector("[aria-modal='true']")) return;
      const action = findActionForKey(keyComboFromEvent(event), ["review"]);
      if (action?.context !== "review") return;
      event.preventDefault();
      handlers.current(action.id);
    };
    window.addEventListener("keydown", onKey);
    const onChanged = () => rerender();
    window.addEventListener(keybindingsChangedEvent, onChanged);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener(keybindingsChangedEvent, onChanged);
    };
  }, [backgrounded, overlay]);

  const now = Date.now();
  return (
    <div className="area review-session">
      <div className="review-top">
        <button type="button" onClick={onExit}>
          ← Done reviewing
        </button>
        {undo ? (
          <button
            type="button"
            className="review-undo"
            disabled={busy}
            onClick={() => void undoLast()}
          >
            ↶ Undo <kbd>z</kbd>
          </button>
        ) : null}
        {countdown !== null ? <span className="muted small">Revealing in {countdown}s</span> : null}
        {driver.activeBlock ? (
          <span className="small">Plan: {driver.activeBlock.target.label}</span>
        ) : null}
        {display.showProgress ? <span className="small muted">{progressLine(driver)}</span> : null}
        {current ? (
          <span className="small muted review-kind">
            {current.element.kind === "topic" ? "Topic · read / watch" : "Item · recall"}
          </span>
        ) : null}
      </div>
      {flash ? (
        <p className="review-flash" role="alert">
          {flash}
        </p>
      ) : null}

      {driver.status === "active" && current ? (
        "card" in current ? (
          <div className="review-card" data-card-id={current.card.id} data-revealed={revealed}>
            <CardView key={current.card.id} row={current.card} revealed={revealed} />
            {display.showCardStats ? <CardStats card={current.card} /> : null}
            <div
              className={`review-actions${display.centerActions ? " review-actions-center" : ""}`}
            >
              {revealed ? (
                RATINGS.map(([rating, label]) => (
                  <button
                    key={rating}
                    type="button"
                    className={`review-grade review-grade-${rating}`}
                    disabled={busy}
                    onClick={() => void grade(rating)}
                  >
                    {label}{" "}
                    <span className="small muted">
                      {dueLabel(gradeCard(current.card, rating, now).schedule.due - now)}
                    </span>
                  </button>
                ))
              ) : (
                <button type="button" className="primary" onClick={reveal}>
                  Show answer
                </button>
              )}
              <button type="button" disabled={busy} onClick={() => void bury()}>
                Bury
              </button>
            </div>
          </div>
        ) : (
          <TopicNote
            topic={current.topic}
            busy={busy}
            onRep={() => void topicAction("rep")}
            onSkip={() => void topicAction("skip")}
            onDone={() => void topicAction("done")}
          />
        )
      ) : (
        <EndState driver={driver} onExit={onExit} />
      )}

      {overlay === "break" ? (
        <div className="settings-confirm-overlay">
          <div className="settings-confirm-box" role="alertdialog" aria-modal="true">
            <h3>Time for a break</h3>
            <p>
              You've reviewed {counted(driver.sessionCounts.items, "card")} this session. Step away,
              breathe, then come back stronger.
            </p>
            <div className="settings-confirm-actions">
              <button type="button" onClick={onExit}>
                End session
              </button>
              <button
                type="button"
                className="primary"
                onClick={() => {
                  setOverlay(null);
                  void next("after-item-grade");
                }}
              >
                Keep going
              </button>
            </div>
          </div>
        </div>
      ) : null}
      {overlay === "leech" && current && "card" in current ? (
        <div className="settings-confirm-overlay">
          <div className="settings-confirm-box" role="alertdialog" aria-modal="true">
            <h3>Hard card suspended</h3>
            <p>
              This card has lapsed {current.card.lapses + 1}×. It's been suspended so it stops
              crowding your queue. Rewrite it (split it, simplify the wording) so it actually
              sticks, or keep it active.
            </p>
            <div className="settings-confirm-actions">
              <button
                type="button"
                onClick={() =>
                  void guarded("Couldn't reactivate the card", async () => {
                    await setCardQueueStatus(current.card.id, "normal");
                    setOverlay(null);
                    await pendingAfterLeech.current?.();
                  })
                }
              >
                Keep active
              </button>
              <button
                type="button"
                className="primary"
                onClick={() => {
                  setOverlay(null);
                  void pendingAfterLeech.current?.();
                }}
              >
                Leave suspended →
              </button>
            </div>
          </div>
        </div>
      ) : null}
    </div>
  );
}

function CardStats({ card }: { card: ItemRow }) {
  return (
    <p className="review-stats small muted">
      S: {Number(card.stability).toFixed(1)}d · D: {Number(card.difficulty).toFixed(2)} · R:{" "}
      {card.reps} · L: {card.lapses} · {card.state}
    </p>
  );
}

function TopicNote(props: {
  topic: TopicRow;
  busy: boolean;
  onRep: () => void;
  onSkip: () => void;
  onDone: () => void;
}) {
  const { topic } = props;
  const interval = nextTopicInterval(topic, Date.now()).interval;
  const days = Math.max(1, Math.round(interval));
  return (
    <div className="review-topic" data-topic-id={topic.id}>
      <h2>{topic.title || "Untitled"}</h2>
      <MarkdownContent text={topic.content} className="review-topic-text" />
      <div className="review-actions">
        <button type="button" className="primary" disabled={props.busy} onClick={props.onRep}>
          Next rep
        </button>
        <span className="muted small">comes back in ~{counted(days, "day")}</span>
        <button type="button" disabled={props.busy} onClick={props.onSkip}>
          Skip
        </button>
        <button type="button" disabled={props.busy} onClick={props.onDone}>
          Done
        </button>
      </div>
    </div>
  );
}

function EndState({ driver, onExit }: { driver: SessionQueueDriver; onExit: () => void }) {
  switch (driver.status) {
    case "loading":
      return driver.showLoading ? <p className="muted">Loading next…</p> : null;
    case "error":
      return (
        <div className="review-end">
          <h2>Couldn't load the next element</h2>
          <p>{driver.errorMessage ?? "Something went wrong while loading the queue."}</p>
          <button type="button" onClick={() => void driver.loadNext()}>
            Try again
          </button>
        </div>
      );
    case "target":
      return (
        <div className="review-end">
          <h2>Daily target reached</h2>
          <p>
            You've hit today's limit of {counted(driver.settings.topicLimit, "topic")} /{" "}
            {counted(driver.settings.itemLimit, "card")}. Stop here, or keep going — there's still
            due work or upcoming topics.
          </p>
          <button type="button" className="primary" onClick={() => void driver.studyAhead()}>
            Keep studying ▶
          </button>
        </div>
      );
    case "plan-complete":
      return (
        <div className="review-end">
          <h2>Study Plan complete</h2>
          <p>Every plan target is capped, finished, or has nothing due right now.</p>
          <button type="button" onClick={onExit}>
            ← Done reviewing
          </button>
        </div>
      );
    default: {
      const pending = driver.learningPending;
      return (
        <div className="review-end">
          <h2>Queue clear</h2>
          {pending ? (
            <>
              <p>
                {pending.count === 1
                  ? "1 learning card comes due"
                  : `${pending.count} learning cards come due`}{" "}
                in {dueLabel(pending.nextDue - Date.now())} — it'll appear here automatically, or
                grab it now to finish the step.
              </p>
              <button type="button" onClick={() => void driver.reviewLearningNow()}>
                Review it now ▶
              </button>
            </>
          ) : (
            <p>
              Nothing else is due right now.
              {driver.readAheadOffered
                ? " You can optionally read upcoming topics early; flashcards keep their due dates."
                : ""}
            </p>
          )}
          {driver.readAheadOffered ? (
            <button type="button" onClick={() => void driver.studyAhead()}>
              Read ahead
            </button>
          ) : null}
        </div>
      );
    }
  }
}
