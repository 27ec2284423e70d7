// The review session: one element at a time from the session queue driver.
// Topics (shown as notes) get Next rep, Skip and Done; cards get Show answer,
// the four grades, Bury and Edit. Grades go through the grade flow, topic
// reps through Algorithm A; the latest action can be undone. Every action
// runs through `runAction` by its id, so keys (context "review") and other
// callers reach the same code.

import { lazy, Suspense, useCallback, useEffect, useReducer, useRef, useState } from "react";
import { failureText } from "../../platform";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import {
  findActionForKey,
  keybindingsChangedEvent,
  keyComboFromEvent,
} from "../../shell/keybindings";
import {
  markOnboardingStep,
  type OnboardingStepId,
  onboardingStepEvent,
} from "../../shell/onboarding/guideState";
import { useOnboardingGuide } from "../../shell/onboarding/useOnboardingGuide";
import type { ItemRow } from "../../storage/repositories/items";
import { getItem } from "../../storage/repositories/items";
import { listObjectTags } from "../../storage/repositories/tags";
import { getTopic, type TopicRow } from "../../storage/repositories/topics";
import { getSettings } from "../../storage/settings";
import { useSemanticCommands } from "../../stream_deck/useSemanticCommands";
import { cardEditorCanRewrite } from "../cards/cardRules";
import type { StudyPlan } from "../decks/studyPlans";
import { PriorityDialog } from "../queue/PriorityDialog";
import { nextTopicInterval } from "../scheduling/algorithmA";
import type { CardRating } from "../scheduling/cardScheduler";
import { type QueueStatus, setCardQueueStatus } from "../scheduling/gradeStorage";
import type { StudyRun } from "../scheduling/queueTypes";
import type { TopicSchedulePatch } from "../scheduling/topicPatch";
import { moveTopicInQueue, updateTopicSchedule } from "../scheduling/topicSchedule";
import { type GradeUndoRecord, gradeInSession, undoGradeInSession } from "./gradeFlow";
import { coachingLine, elementKindLabel, FIRST_EXTRACT_MESSAGE } from "./guideCoaching";
import { NextPriorityPopover } from "./NextPriorityPopover";
import { RATINGS, ReviewCard } from "./ReviewCard";
import { ReviewEndState } from "./ReviewEndState";
import { CardBreak, LeechDialog, PomodoroBreak } from "./ReviewOverlays";
import { ReviewTopic } from "./ReviewTopic";
import { ReviewTopicBar } from "./ReviewTopicBar";
import { reviewCommandHandlers } from "./reviewDeckCommands";
import { reviewKeyApplies } from "./reviewKeys";
import {
  type DisplaySettings,
  focusClock,
  parseDisplaySettings,
  planBlockLabel,
  progressLine,
} from "./reviewRules";
import { type LoadedElement, SessionQueueDriver, type StudyAheadLaunch } from "./sessionQueue";
import { aFactorToSave, emptyTopicBarDraft, type TopicBarDraft, topicBarView } from "./topicBar";

const CardEditor = lazy(() =>
  import("../../capture/editor/CardEditor").then((m) => ({ default: m.CardEditor })),
);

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

type Overlay =
  | { kind: "break" }
  | { kind: "leech"; lapses: number }
  | { kind: "pomodoro"; long: boolean; minutes: number }
  | null;

/** The card editor over the session: a rewrite of the card on screen. */
interface EditorRequest {
  card: ItemRow;
  tags: string[];
  hint: string;
  onSaved: () => Promise<void>;
  onCancel: () => void;
}

const FLASH_MS = 6000;
const EDIT_HINT = "Editing this card — content only, your schedule is untouched";
const LEECH_EDIT_HINT = "Rewriting a hard card - make it stick";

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
  // A short message: a result ("Cloze created") or a failure, told apart by colour.
  const [flash, setFlash] = useState<{ text: string; failure: boolean } | null>(null);
  const [overlay, setOverlay] = useState<Overlay>(null);
  const [editor, setEditor] = useState<EditorRequest | null>(null);
  const [priorityOpen, setPriorityOpen] = useState(false);
  const [popoverOpen, setPopoverOpen] = useState(false);
  const guided = useOnboardingGuide().steps !== null;
  const [countdown, setCountdown] = useState<number | null>(null);
  const [topicDraft, setTopicDraft] = useState<TopicBarDraft>(emptyTopicBarDraft);
  const [focusLeft, setFocusLeft] = useState<number | null>(null);
  const pendingAfterLeech = useRef<(() => Promise<void>) | null>(null);
  /** Overlays and the editor suspend keys, prefetching and the pomodoro's break. */
  const suspended = overlay !== null || editor !== null || priorityOpen || popoverOpen;

  const current = driver.current;
  const currentKey = current ? `${current.element.kind}:${current.element.id}` : null;
  const currentCard = current && "card" in current ? current.card : null;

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

  // A new element: hidden answer, a fresh shown time and topic bar, the next element prepared.
  // biome-ignore lint/correctness/useExhaustiveDependencies: runs per element shown
  useEffect(() => {
    if (!current) return;
    setShownAt(Date.now());
    setTopicDraft(emptyTopicBarDraft);
    setPopoverOpen(false);
    if (!suspended)
      void driver.prefetchNext(
        current.element.kind === "topic" ? "after-topic-counted" : "after-item-grade",
      );
  }, [currentKey]);

  const showFlash = useCallback((text: string, failure = true) => {
    const shown = { text, failure };
    setFlash(shown);
    window.setTimeout(() => setFlash((f) => (f === shown ? null : f)), FLASH_MS);
  }, []);

  // The guide's first kept extract, wherever in the session it was cut, is told what became of it.
  useEffect(() => {
    const onStep = (event: Event) => {
      const id = (event as CustomEvent<{ id?: OnboardingStepId }>).detail?.id;
      if (id === "extract") showFlash(FIRST_EXTRACT_MESSAGE, false);
    };
    window.addEventListener(onboardingStepEvent, onStep);
    return () => window.removeEventListener(onboardingStepEvent, onStep);
  }, [showFlash]);

  /**
   * One save at a time; a failure leaves the element on screen and flashes
   * "<label>: <cause>". True when the job ran to the end.
   */
  const guarded = useCallback(
    async (label: string, job: () => Promise<void>): Promise<boolean> => {
      if (busy) return false;
      setBusy(true);
      try {
        await job();
        return true;
      } catch (error) {
        driver.dropPrefetch();
        showFlash(`${label}: ${failureText(error)}`);
        return false;
      } finally {
        setBusy(false);
      }
    },
    [busy, driver, showFlash],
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
      void markOnboardingStep("card");
      setUndo({ kind: "grade", grade: outcome.undo, loaded: current, runBefore, blockId });
      onProgress?.();
      const buried = new Set(outcome.undo.buriedSiblingIds);
      const proceed = async () => {
        if (driver.breakDue()) {
          setOverlay({ kind: "break" });
          return;
        }
        await next(
          "after-item-grade",
          (el) => outcome.undo.parentBump !== null || buried.has(el.id),
        );
      };
      if (outcome.undo.leechSuspended) {
        pendingAfterLeech.current = proceed;
        setOverlay({ kind: "leech", lapses: outcome.result.schedule.lapses });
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

  /** Opens the card editor on the card on screen, with its tags; `afterSave` runs once it closed. */
  const openEditor = (hint: string, afterSave: (cardId: string) => Promise<void>) =>
    guarded("Couldn't open the card editor", async () => {
      if (!current || !("card" in current) || !cardEditorCanRewrite(current.card.fields)) return;
      const card = current.card;
      // The rewrite replaces the card's tags with the editor's: they must be known first.
      const tags = (await listObjectTags("item", card.id)).map((t) => t.name);
      const previous = overlay;
      setOverlay(null);
      setEditor({
        card,
        tags,
        hint,
        onSaved: async () => {
          setEditor(null);
          await afterSave(card.id);
        },
        onCancel: () => {
          setEditor(null);
          setOverlay(previous);
        },
      });
    });

  /** Edit: after the save the card is read again and shown as it now is. */
  const edit = () =>
    openEditor(EDIT_HINT, async (id) => {
      try {
        const fresh = await getItem(id);
        if (!fresh) throw new Error("the card no longer exists");
        driver.replaceCurrentRow(fresh);
      } catch (error) {
        showFlash(`Card saved, but couldn't refresh it on screen: ${failureText(error)}`);
      }
    });

  /** The leech dialog's "Edit card": a saved rewrite makes the card normal again, then the session goes on. */
  const editLeech = () =>
    openEditor(LEECH_EDIT_HINT, async (id) => {
      try {
        await setCardQueueStatus(id, "normal");
      } catch (error) {
        showFlash(`Card saved, but couldn't reactivate it: ${failureText(error)}`);
      }
      await pendingAfterLeech.current?.();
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
          const days = topicBarView(topic, now, topicDraft).explicitDays;
          const schedule = nextTopicInterval(topic, now, days);
          await updateTopicSchedule(topic.id, schedule);
          driver.countTopicRep();
          void markOnboardingStep("topic");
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

  /**
   * Next & Priority's Apply: a new due and importance counts like a rep;
   * suspending records the rep uncounted and moves on.
   */
  const applyNextPriority = (patch: TopicSchedulePatch, suspending: boolean) =>
    void guarded("Couldn't save Next & Priority", async () => {
      if (!current || !("topic" in current)) return;
      const topic = current.topic;
      const runBefore = driver.run;
      const blockId = driver.activeBlock?.id ?? null;
      await updateTopicSchedule(topic.id, patch);
      setPopoverOpen(false);
      if (suspending) {
        setUndo({ kind: "topicRep", topic, counted: false, runBefore, blockId });
        await driver.loadNext();
        return;
      }
      driver.countTopicRep();
      void markOnboardingStep("topic");
      setUndo({ kind: "topicRep", topic, counted: true, runBefore, blockId });
      onProgress?.();
      await next("after-topic-counted");
    });

  /** A typed A-Factor that differs from the stored one is saved (on blur or Enter). */
  const commitAFactor = () => {
    if (!current || !("topic" in current)) return;
    const topic = current.topic;
    const aFactor = aFactorToSave(topic, topicDraft);
    if (aFactor === null) return;
    void guarded("Couldn't save the A-Factor", async () => {
      await updateTopicSchedule(topic.id, { a_factor: aFactor });
      // The row on screen (and an undo of its rep) carries the saved value from now on.
      driver.replaceCurrentRow({ ...topic, a_factor: aFactor });
    });
  };

  const undoLast = () =>
    guarded("Couldn't undo", async () => {
      if (!undo) return;
      // The element on screen goes back to the queue only once the undo is written.
      const shownDeck = current?.element.deckId ?? null;
      if (undo.kind === "grade") {
        await undoGradeInSession(undo.grade);
        driver.giveBackServed(shownDeck);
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
        driver.giveBackServed(shownDeck);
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
        driver.giveBackServed(shownDeck);
        driver.readAheadTopics.delete(t.id);
        if (undo.counted) driver.uncountTopicRep(undo.runBefore, undo.blockId);
        setUndo(null);
        onProgress?.();
        await driver.loadNext();
      }
    });

  const reviewLearningNow = () =>
    void guarded("Couldn't load the card", async () => {
      setRevealed(false);
      await driver.reviewLearningNow();
    });

  // Auto-reveal countdown on an unrevealed card.
  useEffect(() => {
    if (
      current?.element.kind !== "item" ||
      revealed ||
      backgrounded ||
      suspended ||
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
  }, [current, revealed, backgrounded, suspended, display.autoRevealSecs]);

  // The study plan's pomodoro: the focus time left, and at zero a break.
  const onBreak = overlay?.kind === "pomodoro";
  const mayBreak = useRef(false);
  mayBreak.current = !suspended && driver.status === "active";
  useEffect(() => {
    const focus = driver.focus;
    if (!focus || backgrounded || onBreak) return;
    const tick = () => {
      const left = focus.remainingMs(Date.now());
      setFocusLeft(left);
      if (left > 0 || !mayBreak.current) return;
      const pause = driver.startFocusBreak();
      if (pause) setOverlay({ kind: "pomodoro", ...pause });
    };
    tick();
    const timer = window.setInterval(tick, 1000);
    return () => window.clearInterval(timer);
  }, [driver, backgrounded, onBreak]);

  // Every action of the session by its id: keys come here, and so can any other caller.
  const runAction = useRef<(action: string) => void>(() => undefined);
  runAction.current = (action: string) => {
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
      case "review.edit":
        if (onCard) void edit();
        return;
      case "review.undo":
        if (undo) void undoLast();
        return;
      case "review.priority":
        if (onTopic) setPopoverOpen((open) => !open);
        return;
      case "review.priorityAdvanced":
        if (onTopic) setPriorityOpen((open) => !open);
        return;
    }
    const rating = RATINGS.find(([, , id]) => id === action);
    if (rating && onCard && revealed) void grade(rating[0]);
  };
  // The same actions as Stream Deck commands, while the session is in front.
  const onCard = current?.element.kind === "item";
  const ready = !busy && !suspended;
  useSemanticCommands(
    !backgrounded,
    () =>
      reviewCommandHandlers({
        canReveal: () => ready && onCard && !revealed,
        canGrade: () => ready && onCard && revealed,
        onTopic: () => ready && current?.element.kind === "topic",
        onCard: () => ready && onCard,
        canUndo: () => ready && undo !== null,
        canEdit: () =>
          ready &&
          current !== null &&
          "card" in current &&
          cardEditorCanRewrite(current.card.fields),
        revealed,
        reveal: async () => reveal(),
        grade,
        topicAction,
        bury,
        undoLast,
        edit,
        openPriority: async () => {
          setPopoverOpen(true);
          return true;
        },
      }),
    { surface: "review" },
    `${currentKey}|${revealed}|${ready}|${undo !== null}`,
  );

  const shownKind = useRef<"topic" | "item" | null>(null);
  shownKind.current = current?.element.kind ?? null;
  useEffect(() => {
    if (backgrounded || suspended) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target)) return;
      if (document.querySelector("[aria-modal='true']")) return;
      const action = findActionForKey(keyComboFromEvent(event), ["review"]);
      if (action?.context !== "review") return;
      if (!reviewKeyApplies(action.id, shownKind.current)) return;
      event.preventDefault();
      runAction.current(action.id);
    };
    window.addEventListener("keydown", onKey);
    const onChanged = () => rerender();
    window.addEventListener(keybindingsChangedEvent, onChanged);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener(keybindingsChangedEvent, onChanged);
    };
  }, [backgrounded, suspended]);

  const autoRevealSecs = display.autoRevealSecs;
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
        {countdown !== null ? (
          <span className="review-countdown muted small">
            Revealing in {countdown}s
            <span className="review-countdown-bar" aria-hidden="true">
              <span style={{ width: `${(100 * countdown) / Math.max(1, autoRevealSecs)}%` }} />
            </span>
          </span>
        ) : null}
        {driver.activeBlock ? (
          <span className="small review-plan">Plan: {planBlockLabel(driver.activeBlock)}</span>
        ) : null}
        {focusLeft !== null ? (
          <span className="small review-focus">Focus {focusClock(focusLeft)}</span>
        ) : null}
        {display.showProgress ? <span className="small muted">{progressLine(driver)}</span> : null}
        {current ? (
          <span className="small muted review-kind">
            {elementKindLabel(current.element.kind, guided)}
          </span>
        ) : null}
      </div>
      {flash ? (
        <p
          className={flash.failure ? "review-flash review-flash-failure" : "review-flash"}
          role={flash.failure ? "alert" : "status"}
        >
          {flash.text}
        </p>
      ) : null}

      {guided && driver.status === "active" && current ? (
        <p className="review-coaching small">{coachingLine(current.element.kind, revealed)}</p>
      ) : null}
      {driver.status === "active" && current ? (
        "card" in current ? (
          <ReviewCard
            card={current.card}
            revealed={revealed}
            busy={busy}
            showStats={display.showCardStats}
            centerActions={display.centerActions}
            simple={guided}
            canEdit={cardEditorCanRewrite(current.card.fields)}
            onReveal={reveal}
            onGrade={(rating) => void grade(rating)}
            onBury={() => void bury()}
            onEdit={() => void edit()}
          />
        ) : (
          <>
            <ReviewTopic
              key={current.topic.id}
              topic={current.topic}
              source={current.source}
              backgrounded={backgrounded}
              onFlash={showFlash}
            />
            <ReviewTopicBar
              topic={current.topic}
              busy={busy}
              draft={topicDraft}
              centered={display.centerActions}
              simple={guided}
              onDraft={setTopicDraft}
              onCommitAFactor={commitAFactor}
              onRep={() => void topicAction("rep")}
              onSkip={() => void topicAction("skip")}
              onDone={() => void topicAction("done")}
              onPriority={() => setPopoverOpen((open) => !open)}
              popover={
                popoverOpen ? (
                  <NextPriorityPopover
                    topic={current.topic}
                    busy={busy}
                    onApply={applyNextPriority}
                    onAdvanced={() => {
                      setPopoverOpen(false);
                      setPriorityOpen(true);
                    }}
                    onClose={() => setPopoverOpen(false)}
                  />
                ) : null
              }
            />
          </>
        )
      ) : (
        <ReviewEndState driver={driver} onExit={onExit} onReviewLearningNow={reviewLearningNow} />
      )}

      {overlay?.kind === "break" ? (
        <CardBreak
          cards={driver.sessionCounts.items}
          onEnd={onExit}
          onKeepGoing={() => {
            setOverlay(null);
            void next("after-item-grade");
          }}
        />
      ) : null}
      {overlay?.kind === "pomodoro" ? (
        <PomodoroBreak
          long={overlay.long}
          minutes={overlay.minutes}
          onEnd={onExit}
          onNextBlock={() => {
            driver.startNextBlock();
            setOverlay(null);
          }}
        />
      ) : null}
      {overlay?.kind === "leech" && currentCard ? (
        <LeechDialog
          lapses={overlay.lapses}
          canEdit={cardEditorCanRewrite(currentCard.fields)}
          busy={busy}
          onEdit={() => void editLeech()}
          onKeepActive={() =>
            void guarded("Couldn't reactivate the card", async () => {
              await setCardQueueStatus(currentCard.id, "normal");
              setOverlay(null);
              await pendingAfterLeech.current?.();
            })
          }
          onLeave={() => {
            setOverlay(null);
            void pendingAfterLeech.current?.();
          }}
        />
      ) : null}
      {priorityOpen && current && "topic" in current ? (
        <PriorityDialog
          topic={current.topic}
          onApply={async (patch) => {
            const shown = current;
            await moveTopicInQueue(shown.topic.id, patch);
            const fresh = await getTopic(shown.topic.id);
            // The same topic stays on screen with its new values: not served (or counted) again.
            if (fresh) driver.replaceCurrentRow(fresh);
          }}
          onClose={() => setPriorityOpen(false)}
        />
      ) : null}
      {editor ? (
        <Suspense fallback={null}>
          <CardEditor
            itemId={editor.card.id}
            initialFields={editor.card.fields}
            initialTemplateId={editor.card.template_id}
            initialTags={editor.tags}
            locator={editor.card.locator}
            contextHint={editor.hint}
            onSaved={() => void editor.onSaved()}
            onCancel={editor.onCancel}
          />
        </Suspense>
      ) : null}
    </div>
  );
}
