// The session queue driver: turns the session's situation (today's counts
// against the daily targets, the run just served, recent subjects, deck
// mixing, the active study-plan block, reading ahead) into composer requests,
// tries them in a fixed order and reports an element or an end state. It also
// prepares the next element while the current one is worked on, and watches
// for learning cards that come due while the queue is empty.

import { failureText } from "../../platform";
import { getItem, type ItemRow } from "../../storage/repositories/items";
import { getSource, type SourceRow } from "../../storage/repositories/sources";
import {
  getTopic,
  listRootTopics,
  type TopicRow,
  type TopicTreeRow,
} from "../../storage/repositories/topics";
import { getSettings } from "../../storage/settings";
import { countNewCardsServedByDeckToday, defaultDeckId, listDecks } from "../decks/decks";
import type { StudyPlan, StudyPlanBlock } from "../decks/studyPlans";
import { type LearningDue, nextLearningDue } from "../scheduling/dueQueries";
import { countCardsGradedToday, countNewCardsGradedToday } from "../scheduling/gradeStorage";
import { nextLearningCard, nextQueueElement } from "../scheduling/queueComposer";
import { emptyStudyRun } from "../scheduling/queueSelection";
import type { DeckMixState, QueueElement, QueueRequest, StudyRun } from "../scheduling/queueTypes";
import {
  addTopicsDoneToday,
  defaultStore,
  type KeyValueStore,
  markStudyAheadToday,
  studyAheadToday,
  topicsDoneToday,
} from "../scheduling/sessionCounters";
import { parseDayStartHour, setDayStartHour } from "../scheduling/studyDay";
import { FocusTimer } from "./focusTimer";
import {
  advanceStudyRun,
  type BlockStats,
  type DailyLimitStatus,
  type DailyLimits,
  deckMixActive,
  evaluateDailyLimits,
  maxConsecutiveCards,
  maxConsecutiveTopicsFor,
  pickStudyPlanBlock,
  requestForBlock,
  splitRequestByLimits,
} from "./sessionRules";

export type DriverStatus = "loading" | "active" | "target" | "plan-complete" | "empty" | "error";
export type StudyAheadLaunch = "stored" | "on" | "off";
export type PrefetchMode = "after-topic-counted" | "after-item-grade";

export const LEARNING_WATCH_WINDOW_MS = 1_200_000;
export const LEARNING_RELOAD_DELAY_MS = 500;
export const LOADING_INDICATOR_DELAY_MS = 150;
const MAX_RECENT_SUBJECTS = 3;
const MAX_VANISHED_RETRIES = 20;

export interface SessionSettings {
  topicLimit: number;
  itemLimit: number;
  newItemLimit: number;
  itemsPerTopic: number;
  breakAfter: number;
  leechThreshold: number;
  burySiblings: boolean;
  dayStartHour: number;
  deckMixEnabled: boolean;
}

export const SESSION_SETTING_KEYS = [
  "review_daily_topic_limit",
  "review_daily_limit",
  "review_daily_new_item_limit",
  "review_items_per_topic",
  "review_break_after",
  "review_leech_threshold",
  "review_bury_siblings",
  "review_day_start_hour",
  "deck_mix_enabled",
] as const;

function integer(text: string | undefined, fallback: number): number {
  const n = Number.parseInt((text ?? "").trim(), 10);
  return Number.isFinite(n) ? n : fallback;
}

/** Session settings from their stored texts; empty texts take the defaults. */
export function parseSessionSettings(values: Record<string, string>): SessionSettings {
  return {
    topicLimit: integer(values.review_daily_topic_limit, 0),
    itemLimit: integer(values.review_daily_limit, 0),
    newItemLimit: integer(values.review_daily_new_item_limit, 0),
    itemsPerTopic: integer(values.review_items_per_topic, 0),
    breakAfter: integer(values.review_break_after, 0),
    leechThreshold: integer(values.review_leech_threshold, 8),
    burySiblings: (values.review_bury_siblings ?? "").trim() === "true",
    dayStartHour: parseDayStartHour(values.review_day_start_hour),
    deckMixEnabled: (values.deck_mix_enabled ?? "").trim() === "true",
  };
}

/** An element ready to show: its row and, for a topic, its source's single root topic. */
export type LoadedElement =
  | {
      element: QueueElement & { kind: "topic" };
      topic: TopicRow;
      /** As the tree lists give it (content cut); read it again for the whole text. */
      rootTopic: TopicTreeRow | null;
      /** The topic's source, read with it so that its reader can open at once. */
      source: SourceRow | null;
    }
  | { element: QueueElement & { kind: "item" }; card: ItemRow };

type Found = { element: QueueElement; block: StudyPlanBlock | null };
type Search =
  { found: Found } | { found: null; limitHit: boolean; moreWork: boolean; topicsSkipped: boolean };

interface SearchContext {
  today: DailyLimits;
  run: StudyRun;
  stats: Map<string, BlockStats>;
  exclude: QueueElement | null;
  /** loadNext may read ahead and probe for the end states; a prefetch does neither. */
  full: boolean;
}

interface Prefetched {
  seq: number;
  mode: PrefetchMode;
  forId: string;
  result: { loaded: LoadedElement; block: StudyPlanBlock | null } | null;
}

export interface SessionDriverOptions {
  studyPlan?: StudyPlan | null;
  studyAheadLaunch?: StudyAheadLaunch;
  store?: KeyValueStore;
  clock?: () => number;
  /** Called after every change of what the driver shows. */
  onChange?: () => void;
  /** Called when the user chose to study ahead (the Study page refreshes its counts). */
  onStudyAhead?: () => void;
}

/** The source's root topic when it has exactly one. */
async function singleRootTopic(sourceId: string | null): Promise<TopicTreeRow | null> {
  if (!sourceId) return null;
  const roots = await listRootTopics(sourceId);
  return roots.length === 1 ? (roots[0] as TopicTreeRow) : null;
}

async function loadElement(element: QueueElement): Promise<LoadedElement | null> {
  if (element.kind === "topic") {
    const topic = await getTopic(element.id);
    if (!topic) return null;
    const [rootTopic, source] = await Promise.all([
      singleRootTopic(topic.source_id),
      topic.source_id ? getSource(topic.source_id) : null,
    ]);
    return { element, topic, rootTopic, source };
  }
  const card = await getItem(element.id);
  return card ? { element, card } : null;
}

export class SessionQueueDriver {
  status: DriverStatus = "loading";
  /** True once a load has run for 150 ms without anything shown. */
  showLoading = false;
  current: LoadedElement | null = null;
  errorMessage: string | null = null;
  /** The error state's heading ("Couldn't start…" or "Couldn't load…") and its cause. */
  errorTitle: string | null = null;
  errorCause: string | null = null;
  /** Learning cards coming due soon while the queue is empty. */
  learningPending: LearningDue | null = null;
  /** Future topics exist that "Read ahead" could serve. */
  readAheadOffered = false;

  settings: SessionSettings = parseSessionSettings({});
  ahead = false;
  futureFallback = false;
  run: StudyRun = emptyStudyRun();
  recentSubjects: string[] = [];
  readonly readAheadTopics = new Set<string>();
  readonly startCounts: DailyLimits = { topics: 0, items: 0, newItems: 0 };
  readonly sessionCounts: DailyLimits = { topics: 0, items: 0, newItems: 0 };
  deckMix: DeckMixState | null = null;

  readonly plan: StudyPlan | null;
  readonly blockStats = new Map<string, BlockStats>();
  activeBlock: StudyPlanBlock | null = null;
  private activeBlockStartedAt: number | null = null;
  private backgrounded = false;
  readonly focus: FocusTimer | null;

  private readonly store: KeyValueStore;
  private readonly clock: () => number;
  private readonly launch: StudyAheadLaunch;
  private loadSeq = 0;
  private prefetchSeq = 0;
  private prefetched: Prefetched | null = null;
  private watcher: ReturnType<typeof setTimeout> | null = null;
  private loadingTimer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;
  /** The start itself failed: "Try again" must read the settings and counts again. */
  private startFailed = false;

  constructor(private readonly options: SessionDriverOptions = {}) {
    this.plan = options.studyPlan && options.studyPlan.blocks.length > 0 ? options.studyPlan : null;
    this.store = options.store ?? defaultStore();
    this.clock = options.clock ?? Date.now;
    this.launch = options.studyAheadLaunch ?? "stored";
    this.focus = this.plan?.pomodoro.enabled
      ? new FocusTimer(this.plan.pomodoro, this.clock())
      : null;
  }

  private changed(): void {
    this.options.onChange?.();
  }

  /** Reads the settings and today's counts, sets up deck mixing, and loads the first element. */
  async start(): Promise<void> {
    const now = this.clock();
    try {
      const values = await getSettings([...SESSION_SETTING_KEYS]);
      this.settings = parseSessionSettings(values);
      setDayStartHour(this.settings.dayStartHour);
      const [items, newItems] = await Promise.all([
        countCardsGradedToday(now),
        countNewCardsGradedToday(now),
      ]);
      Object.assign(this.startCounts, {
        topics: topicsDoneToday(this.store, now),
        items,
        newItems,
      });
      this.ahead =
        this.launch === "on"
          ? true
          : this.launch === "off"
            ? false
            : studyAheadToday(this.store, now);
      this.futureFallback = this.launch === "on";
    } catch (error) {
      this.startFailed = true;
      this.fail("Couldn't start the review session", failureText(error));
      return;
    }
    this.startFailed = false;
    if (this.settings.deckMixEnabled) await this.setUpDeckMix(now);
    await this.loadNext();
  }

  private async setUpDeckMix(now: number): Promise<void> {
    try {
      const [decks, served, defaultId] = await Promise.all([
        listDecks(),
        countNewCardsServedByDeckToday(now),
        defaultDeckId(),
      ]);
      if (
        !deckMixActive(
          true,
          decks.map((d) => Number(d.weight)),
        )
      )
        return;
      const perDay = new Map(decks.map((d) => [d.id, Number(d.new_per_day)]));
      const dailyNew = this.settings.newItemLimit;
      this.deckMix = {
        weights: new Map(decks.map((d) => [d.id, Number(d.weight)])),
        served: new Map(),
        defaultDeckId: defaultId,
        newCap: {
          capFor: (deckId) => {
            const own = perDay.get(deckId) ?? 0;
            return own > 0 ? own : Math.max(dailyNew, 0);
          },
          served,
        },
      };
    } catch (error) {
      console.warn("[review] deck mixing is off for this session:", error);
      this.deckMix = null;
    }
  }

  /** "Try again" of the error state: the start again when it failed, else the next element. */
  async retry(): Promise<void> {
    if (!this.startFailed) return this.loadNext();
    this.status = "loading";
    this.errorMessage = this.errorTitle = this.errorCause = null;
    this.changed();
    return this.start();
  }

  private fail(title: string, cause: string): void {
    this.clearLoadingTimer();
    this.status = "error";
    this.errorTitle = title;
    this.errorCause = cause;
    this.errorMessage = `${title}: ${cause}`;
    this.current = null;
    this.changed();
  }

  private limits(): DailyLimits {
    const s = this.settings;
    return { topics: s.topicLimit, items: s.itemLimit, newItems: s.newItemLimit };
  }

  private today(): DailyLimits {
    return {
      topics: this.startCounts.topics + this.sessionCounts.topics,
      items: this.startCounts.items + this.sessionCounts.items,
      newItems: this.startCounts.newItems + this.sessionCounts.newItems,
    };
  }

  private baseRequest(ctx: SearchContext): QueueRequest {
    const request: QueueRequest = {
      interleave: {
        recentSubjectIds: [...this.recentSubjects],
        run: ctx.run,
        maxConsecutiveTopics: maxConsecutiveTopicsFor(this.settings.itemsPerTopic),
        maxConsecutiveItems: maxConsecutiveCards,
      },
    };
    if (!this.plan && this.deckMix && this.deckMix.defaultDeckId) request.deckMix = this.deckMix;
    if (ctx.exclude) {
      request.exclude =
        ctx.exclude.kind === "topic"
          ? { topicIds: [ctx.exclude.id] }
          : { itemIds: [ctx.exclude.id] };
    }
    return request;
  }

  private withFuture(request: QueueRequest): QueueRequest {
    return {
      ...request,
      includeFuture: true,
      exclude: {
        ...request.exclude,
        topicIds: [...(request.exclude?.topicIds ?? []), ...this.readAheadTopics],
      },
    };
  }

  /** One request under the daily limits: learning first past the card limit, then the rest. */
  private async tryRequest(
    request: QueueRequest,
    status: DailyLimitStatus,
    ctx: SearchContext,
    now: number,
  ): Promise<{ element: QueueElement | null; moreWork: boolean }> {
    const { learningFilter, regularFilter } = splitRequestByLimits(request, status);
    let element: QueueElement | null = null;
    if (learningFilter) element = await nextLearningCard(learningFilter, now);
    if (!element && regularFilter) {
      element = await nextQueueElement(regularFilter, now);
      if (!element && ctx.full && this.futureFallback) {
        element = await nextQueueElement(this.withFuture(regularFilter), now);
      }
    }
    let moreWork = false;
    if (!element && ctx.full && (status.topicLimitHit || status.itemLimitHit)) {
      const probe: QueueRequest = {
        ...request,
        skipNewItems: request.skipNewItems || status.newItemLimitHit,
      };
      moreWork =
        (await nextQueueElement(probe, now)) !== null ||
        (!probe.skipTopics && (await nextQueueElement(this.withFuture(probe), now)) !== null);
    }
    return { element, moreWork };
  }

  /** The block loop: each open block in turn until one gives an element. */
  private async search(ctx: SearchContext, now: number): Promise<Search | "plan-complete"> {
    const status = evaluateDailyLimits(this.limits(), ctx.today, this.ahead);
    const base = this.baseRequest(ctx);
    const limitHit = status.topicLimitHit || status.itemLimitHit;
    if (!this.plan) {
      const { element, moreWork } = await this.tryRequest(base, status, ctx, now);
      if (element) return { found: { element, block: null } };
      return { found: null, limitHit, moreWork, topicsSkipped: base.skipTopics === true };
    }
    const excluded = new Set<string>();
    let moreWork = false;
    for (;;) {
      const block = pickStudyPlanBlock(
        this.plan,
        ctx.stats,
        now,
        this.activeBlock?.id ?? null,
        this.activeBlockStartedAt,
        excluded,
      );
      if (!block) {
        if (excluded.size === 0) return "plan-complete";
        return { found: null, limitHit, moreWork, topicsSkipped: true };
      }
      const { element, moreWork: more } = await this.tryRequest(
        requestForBlock(base, block),
        status,
        ctx,
        now,
      );
      if (element) return { found: { element, block } };
      moreWork ||= more;
      excluded.add(block.id);
    }
  }

  private currentContext(): SearchContext {
    return {
      today: this.today(),
      run: this.run,
      stats: this.blockStats,
      exclude: null,
      full: true,
    };
  }

  /** Finds, loads and shows the next element, or ends in one of the end states. */
  async loadNext(): Promise<void> {
    this.stopWatcher();
    const seq = ++this.loadSeq;
    this.prefetched = null;
    this.clearLoadingTimer();
    this.loadingTimer = setTimeout(() => {
      if (seq === this.loadSeq && this.status === "loading") {
        this.showLoading = true;
        this.changed();
      }
    }, LOADING_INDICATOR_DELAY_MS);
    this.status = "loading";
    try {
      for (let attempt = 0; attempt < MAX_VANISHED_RETRIES; attempt++) {
        const now = this.clock();
        const outcome = await this.search(this.currentContext(), now);
        if (seq !== this.loadSeq || this.stopped) return;
        if (outcome === "plan-complete") return this.end("plan-complete", false);
        if (!outcome.found) {
          // Awaited here so that a failed read-ahead probe ends in the error state.
          await this.endWithNothing(outcome, now);
          return;
        }
        const loaded = await loadElement(outcome.found.element);
        if (seq !== this.loadSeq || this.stopped) return;
        if (!loaded) continue; // the row vanished meanwhile: ask again
        this.serve(loaded, outcome.found.block, now);
        return;
      }
      throw new Error("the queue kept offering rows that no longer exist");
    } catch (error) {
      if (seq === this.loadSeq) this.fail("Couldn't load the next element", failureText(error));
    }
  }

  private async endWithNothing(
    outcome: Extract<Search, { found: null }>,
    now: number,
  ): Promise<void> {
    const final = this.plan ? "plan-complete" : "empty";
    if (outcome.limitHit) {
      if (outcome.moreWork) return this.end("target", false);
      return this.end(final, true);
    }
    this.readAheadOffered = false;
    if (!this.plan && !this.futureFallback && !outcome.topicsSkipped) {
      const future = await nextQueueElement(
        this.withFuture({ interleave: this.baseRequest(this.currentContext()).interleave }),
        now,
      );
      this.readAheadOffered = future !== null;
    }
    return this.end(final, true);
  }

  private end(state: "target" | "plan-complete" | "empty", watch: boolean): void {
    this.clearLoadingTimer();
    this.status = state;
    this.current = null;
    if (state !== "empty") this.readAheadOffered = false;
    this.changed();
    if (watch) void this.startWatcher();
  }

  /** Makes a found element the active one: block, deck share, read-ahead set and recent subjects. */
  private serve(loaded: LoadedElement, block: StudyPlanBlock | null, now: number): void {
    this.clearLoadingTimer();
    this.switchBlock(block, now);
    const element = loaded.element;
    if (this.deckMix && element.deckId) {
      this.deckMix.served.set(element.deckId, (this.deckMix.served.get(element.deckId) ?? 0) + 1);
    }
    if (element.kind === "topic" && this.futureFallback) this.readAheadTopics.add(element.id);
    const subject = element.subjectId ?? element.sourceId;
    if (subject)
      this.recentSubjects = [subject, ...this.recentSubjects].slice(0, MAX_RECENT_SUBJECTS);
    this.current = loaded;
    this.status = "active";
    this.errorMessage = this.errorTitle = this.errorCause = null;
    this.learningPending = null;
    this.readAheadOffered = false;
    this.changed();
  }

  private switchBlock(block: StudyPlanBlock | null, now: number): void {
    if (block?.id === this.activeBlock?.id) return;
    this.pauseBlockTiming(now);
    this.activeBlock = block;
    this.activeBlockStartedAt = block && !this.backgrounded ? now : null;
  }

  private pauseBlockTiming(now: number): void {
    if (this.activeBlock && this.activeBlockStartedAt !== null) {
      const stats = this.statsOf(this.activeBlock.id);
      stats.elapsedMs += Math.max(0, now - this.activeBlockStartedAt);
    }
    this.activeBlockStartedAt = null;
  }

  private statsOf(blockId: string): BlockStats {
    let stats = this.blockStats.get(blockId);
    if (!stats) {
      stats = { completed: 0, elapsedMs: 0 };
      this.blockStats.set(blockId, stats);
    }
    return stats;
  }

  /** Elapsed time of a block, the running part of the active block included. */
  blockElapsedMs(blockId: string, now: number = this.clock()): number {
    const base = this.blockStats.get(blockId)?.elapsedMs ?? 0;
    const running =
      this.activeBlock?.id === blockId && this.activeBlockStartedAt !== null
        ? Math.max(0, now - this.activeBlockStartedAt)
        : 0;
    return base + running;
  }

  /** The session went to the background (or came back): plan and focus timers pause. */
  setBackgrounded(backgrounded: boolean, now: number = this.clock()): void {
    if (backgrounded === this.backgrounded) return;
    this.backgrounded = backgrounded;
    if (backgrounded) {
      this.pauseBlockTiming(now);
      this.focus?.pause(now);
    } else {
      if (this.activeBlock) this.activeBlockStartedAt = now;
      this.focus?.resume(now);
    }
  }

  /** A pomodoro break begins: the block's timing stops until the next block starts. */
  startFocusBreak(now: number = this.clock()): { long: boolean; minutes: number } | null {
    if (!this.focus) return null;
    this.pauseBlockTiming(now);
    return this.focus.startBreak(now);
  }

  /** "Start next block": a fresh focus period and the active block's timing running again. */
  startNextBlock(now: number = this.clock()): void {
    this.focus?.restart(now);
    if (this.activeBlock && !this.backgrounded) this.activeBlockStartedAt = now;
  }

  private async startWatcher(): Promise<void> {
    this.stopWatcher();
    const seq = this.loadSeq;
    try {
      const now = this.clock();
      const pending = await nextLearningDue(now, LEARNING_WATCH_WINDOW_MS);
      if (seq !== this.loadSeq || this.stopped || this.status === "active") return;
      this.learningPending = pending;
      this.changed();
      if (!pending) return;
      const delay = Math.max(
        LEARNING_RELOAD_DELAY_MS,
        pending.nextDue - this.clock() + LEARNING_RELOAD_DELAY_MS,
      );
      this.watcher = setTimeout(() => {
        this.watcher = null;
        void this.loadNext();
      }, delay);
    } catch {
      // No watcher: the user can still reload by hand.
    }
  }

  private stopWatcher(): void {
    if (this.watcher !== null) clearTimeout(this.watcher);
    this.watcher = null;
  }

  private clearLoadingTimer(): void {
    if (this.loadingTimer !== null) clearTimeout(this.loadingTimer);
    this.loadingTimer = null;
    this.showLoading = false;
  }

  /** "Review it now": shows the first learning card coming due, at once. */
  async reviewLearningNow(): Promise<void> {
    const pending = this.learningPending;
    if (!pending) return;
    this.stopWatcher();
    const card = await getItem(pending.nextId);
    if (!card) throw new Error("the card no longer exists");
    const element: QueueElement = {
      kind: "item",
      id: card.id,
      due: Number(card.due),
      priority: 0.5,
      sourceId: card.source_id,
      subjectId: card.source_id ?? card.id,
      deckId: null,
      isNewItem: card.state === "new",
      itemState: card.state,
    };
    ++this.loadSeq;
    this.serve({ element, card }, this.activeBlock, this.clock());
  }

  /** Shows an element again (after an undo), as the active one of the current block. */
  showAgain(loaded: LoadedElement): void {
    this.stopWatcher();
    ++this.loadSeq;
    this.prefetched = null;
    this.serve(loaded, this.activeBlock, this.clock());
  }

  /** After a failed action the element stays; what was prepared for its end is dropped. */
  dropPrefetch(): void {
    ++this.prefetchSeq;
    this.prefetched = null;
  }

  /**
   * The row on screen was rewritten (a card's fields, a topic's A-Factor): the
   * new row replaces the old one; nothing is counted or served again.
   */
  replaceCurrentRow(row: ItemRow | TopicRow): void {
    const current = this.current;
    if (!current || current.element.id !== row.id) return;
    this.current =
      "card" in current
        ? { ...current, card: row as ItemRow }
        : { ...current, topic: row as TopicRow };
    this.changed();
  }

  /** "Keep studying" / "Read ahead": past today's targets for the rest of the session. */
  async studyAhead(): Promise<void> {
    this.ahead = true;
    this.futureFallback = true;
    markStudyAheadToday(this.store, this.clock());
    this.options.onStudyAhead?.();
    await this.loadNext();
  }

  /**
   * Works out, in the background, what loadNext would give once the current
   * element is finished as `mode` says. Failures are silent.
   */
  async prefetchNext(mode: PrefetchMode): Promise<void> {
    const current = this.current;
    if (!current || this.status !== "active") return;
    const seq = ++this.prefetchSeq;
    const element = current.element;
    const today = this.today();
    let run = this.run;
    if (mode === "after-topic-counted") {
      today.topics++;
      run = advanceStudyRun(run, "topic");
    } else {
      today.items++;
      if (element.kind === "item" && element.isNewItem) today.newItems++;
      run = advanceStudyRun(run, "item");
    }
    const stats = new Map([...this.blockStats].map(([id, s]) => [id, { ...s }]));
    if (this.activeBlock) {
      const s = stats.get(this.activeBlock.id) ?? { completed: 0, elapsedMs: 0 };
      stats.set(this.activeBlock.id, { ...s, completed: s.completed + 1 });
    }
    const record = (result: Prefetched["result"]) => {
      if (seq === this.prefetchSeq && this.current === current) {
        this.prefetched = { seq, mode, forId: element.id, result };
      }
    };
    try {
      const outcome = await this.search(
        { today, run, stats, exclude: element, full: false },
        this.clock(),
      );
      if (outcome === "plan-complete" || !outcome.found) return record(null);
      const loaded = await loadElement(outcome.found.element);
      record(loaded ? { loaded, block: outcome.found.block } : null);
    } catch {
      // A failed prefetch simply means a normal load afterwards.
    }
  }

  /**
   * After the action: takes the prefetched element when it was made for this
   * element and action and the caller does not reject it; otherwise loads.
   */
  async useNextOrReload(
    mode: PrefetchMode,
    reject?: (element: QueueElement) => boolean,
  ): Promise<void> {
    const prefetched = this.prefetched;
    const current = this.current;
    this.prefetched = null;
    if (
      prefetched?.result &&
      current &&
      prefetched.mode === mode &&
      prefetched.forId === current.element.id &&
      !reject?.(prefetched.result.loaded.element)
    ) {
      this.stopWatcher();
      ++this.loadSeq;
      this.serve(prefetched.result.loaded, prefetched.result.block, this.clock());
      return;
    }
    await this.loadNext();
  }

  /** A counted topic rep: session and day counters, the run and the plan block. */
  countTopicRep(): void {
    const now = this.clock();
    this.sessionCounts.topics++;
    addTopicsDoneToday(this.store, now, 1);
    this.run = advanceStudyRun(this.run, "topic");
    if (this.activeBlock) this.statsOf(this.activeBlock.id).completed++;
  }

  /** Takes back a counted topic rep, restoring the run from before it. */
  uncountTopicRep(runBefore: StudyRun, blockId: string | null): void {
    this.sessionCounts.topics = Math.max(0, this.sessionCounts.topics - 1);
    addTopicsDoneToday(this.store, this.clock(), -1);
    this.run = runBefore;
    if (blockId) {
      const stats = this.statsOf(blockId);
      stats.completed = Math.max(0, stats.completed - 1);
    }
  }

  /** A committed grade: cards graded, new cards (per deck when mixing), the run and the block. */
  countGrade(card: { isNew: boolean; deckId: string | null }): void {
    this.sessionCounts.items++;
    if (card.isNew) {
      this.sessionCounts.newItems++;
      if (this.deckMix && card.deckId) {
        const served = this.deckMix.newCap.served;
        served.set(card.deckId, (served.get(card.deckId) ?? 0) + 1);
      }
    }
    this.run = advanceStudyRun(this.run, "item");
    if (this.activeBlock) this.statsOf(this.activeBlock.id).completed++;
  }

  /** Takes back an undone grade. */
  uncountGrade(
    card: { isNew: boolean; deckId: string | null },
    runBefore: StudyRun,
    blockId: string | null,
  ): void {
    this.sessionCounts.items = Math.max(0, this.sessionCounts.items - 1);
    if (card.isNew) {
      this.sessionCounts.newItems = Math.max(0, this.sessionCounts.newItems - 1);
      if (this.deckMix && card.deckId) {
        const served = this.deckMix.newCap.served;
        served.set(card.deckId, Math.max(0, (served.get(card.deckId) ?? 0) - 1));
      }
    }
    this.run = runBefore;
    if (blockId) {
      const stats = this.statsOf(blockId);
      stats.completed = Math.max(0, stats.completed - 1);
    }
  }

  /** Undo in a deck-mixed session: the deck of the element on screen gives back one serving. */
  giveBackServed(deckId: string | null): void {
    if (!this.deckMix || !deckId) return;
    this.deckMix.served.set(deckId, Math.max(0, (this.deckMix.served.get(deckId) ?? 0) - 1));
  }

  /** After every N-th card graded in the session a break is offered (N = `review_break_after`). */
  breakDue(): boolean {
    const n = this.settings.breakAfter;
    return n > 0 && this.sessionCounts.items > 0 && this.sessionCounts.items % n === 0;
  }

  /** Ends the driver: timers stop and late results are dropped. */
  stop(): void {
    this.stopped = true;
    this.stopWatcher();
    this.clearLoadingTimer();
    this.pauseBlockTiming(this.clock());
  }
}
