// The balancing flows of the Study page, with their messages: balancing both
// kinds at once, the automatic balancing on opening, saving daily targets,
// "Even out" and "Postpone" (preview, then a confirmation that re-checks
// what it previewed), and recovery behind a safety backup.

import { safetyBackup } from "../../backups/backupRun";
import { failureText } from "../../platform";
import { setSetting } from "../../storage/settings";
import { counted } from "../scheduling/counted";
import { countDueTotals } from "../scheduling/dueQueries";
import {
  countCardsGradedToday,
  countNewCardsGradedToday,
  unburyCards,
} from "../scheduling/gradeStorage";
import {
  clearStudyAheadToday,
  type KeyValueStore,
  studyAheadToday,
  topicsDoneToday,
} from "../scheduling/sessionCounters";
import { setDayStartHour, studyDayKey, studyDayStart } from "../scheduling/studyDay";
import {
  AUTO_BALANCE_DELAY_MS,
  balanceSignature,
  type LoadBalanceSettings,
  loadBalanceSettings,
  movedSummary,
  needsAutoBalance,
  readBalanceRecord,
  storeBalanceRecord,
} from "./balanceSettings";
import {
  balanceDueNewCards,
  balanceDueTopics,
  countQueueTotals,
  evenOutNewCards,
  evenOutTopics,
  type QueueTotals,
} from "./loadBalance";
import { clampPostponeDays, postponeDueCards, postponeDueTopics } from "./postpone";
import {
  planReviewRecovery,
  RECOVERY_CONFIRM_WORD,
  RECOVERY_HORIZON_DAYS,
  type RecoveryPlan,
  runReviewRecovery,
} from "./recovery";

export type Clock = () => number;

const hasTarget = (s: LoadBalanceSettings) => s.topicLimit > 0 || s.itemLimit > 0;

/** Reads the balancing settings and applies their study-day start hour. */
async function currentSettings(): Promise<LoadBalanceSettings> {
  const settings = await loadBalanceSettings();
  setDayStartHour(settings.dayStartHour);
  return settings;
}

async function storeCurrentRecord(
  settings: LoadBalanceSettings,
  store: KeyValueStore,
  now: number,
): Promise<void> {
  storeBalanceRecord(store, await countDueTotals({}, now), settings);
}

/** Runs the first failure's cause, or all causes of parallel operations joined by "; ". */
async function allOrCauses<T>(jobs: Promise<T>[]): Promise<T[]> {
  const settled = await Promise.allSettled(jobs);
  const causes = settled.flatMap((r) => (r.status === "rejected" ? [failureText(r.reason)] : []));
  if (causes.length > 0) throw new Error(causes.join("; "));
  return settled.map((r) => (r as PromiseFulfilledResult<T>).value);
}

/** Balances topics and new cards at once with today's counts, then stores the record. */
export async function balanceBoth(
  settings: LoadBalanceSettings,
  store: KeyValueStore,
  now: number = Date.now(),
): Promise<{ topicsMoved: number; cardsMoved: number }> {
  const [gradedToday, newGradedToday] = await Promise.all([
    countCardsGradedToday(now),
    countNewCardsGradedToday(now),
  ]);
  const spread = settings.randomDispersal;
  const [topicsMoved, cardsMoved] = await allOrCauses([
    settings.topicLimit > 0
      ? balanceDueTopics(settings.topicLimit, {
          doneToday: topicsDoneToday(store, now),
          spread,
          now,
        })
      : Promise.resolve(0),
    settings.itemLimit > 0
      ? balanceDueNewCards(settings.itemLimit, {
          gradedToday,
          spread,
          newTarget: settings.newItemLimit,
          newGradedToday,
          now,
        })
      : Promise.resolve(0),
  ]);
  await storeCurrentRecord(settings, store, now);
  return { topicsMoved: topicsMoved ?? 0, cardsMoved: cardsMoved ?? 0 };
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The balancing when the Study page opens: unburies cards of earlier study
 * days, then, after a short pause and unless `stopped()` says the page was
 * left or a session started, balances when due work grew or settings changed.
 * Answers the message to show, or null. Failures are only logged.
 */
export async function landingAutoBalance(
  store: KeyValueStore,
  stopped: () => boolean,
  clock: Clock = Date.now,
  pause: (ms: number) => Promise<void> = wait,
): Promise<string | null> {
  try {
    const settings = await currentSettings();
    const ahead = studyAheadToday(store, clock());
    await unburyCards(studyDayStart(clock()));
    if (!settings.loadBalance || !hasTarget(settings) || ahead) return null;
    await pause(AUTO_BALANCE_DELAY_MS);
    if (stopped()) return null;
    const now = clock();
    const totals = await countDueTotals({}, now);
    if (stopped() || !needsAutoBalance(totals, readBalanceRecord(store), settings)) return null;
    const { topicsMoved, cardsMoved } = await balanceBoth(settings, store, now);
    const summary = movedSummary(topicsMoved, cardsMoved);
    return summary ? `Balanced - spread ${summary} across upcoming days` : null;
  } catch (error) {
    console.warn("[review] landing auto-balance failed:", error);
    return null;
  }
}

export interface TargetsDraft {
  topicLimit: number;
  itemLimit: number;
  newItemLimit: number;
  loadBalance: boolean;
  randomDispersal: boolean;
}

/**
 * Balances after targets changed (saving targets, applying a plan's limits)
 * when balancing is on, a target is set and the user is not studying ahead;
 * otherwise only stores the record. Answers the summary of what moved, or
 * null when balancing did not run.
 */
export async function balanceAfterTargetChange(
  store: KeyValueStore,
  clock: Clock = Date.now,
): Promise<{ summary: string | null; ahead: boolean }> {
  const settings = await currentSettings();
  const now = clock();
  const ahead = studyAheadToday(store, now);
  if (settings.loadBalance && hasTarget(settings) && !ahead) {
    const moved = await balanceBoth(settings, store, now);
    return { summary: movedSummary(moved.topicsMoved, moved.cardsMoved), ahead };
  }
  await storeCurrentRecord(settings, store, now);
  return { summary: null, ahead };
}

/** Writes the five target settings straight to the collection. */
export async function writeTargetSettings(draft: TargetsDraft): Promise<void> {
  const values: [string, string][] = [
    ["review_daily_topic_limit", String(draft.topicLimit)],
    ["review_daily_limit", String(draft.itemLimit)],
    ["review_daily_new_item_limit", String(draft.newItemLimit)],
    ["review_load_balance", String(draft.loadBalance)],
    ["review_random_dispersal", String(draft.randomDispersal)],
  ];
  for (const [key, value] of values) await setSetting(key, value);
}

/**
 * "Apply targets & mode": stores the five settings (through `write`, which
 * the page points at the frame's settings) and balances; answers the message.
 */
export async function saveDailyTargets(
  draft: TargetsDraft,
  store: KeyValueStore,
  write: (draft: TargetsDraft) => Promise<void> = writeTargetSettings,
  clock: Clock = Date.now,
): Promise<string> {
  try {
    await write(draft);
    const { summary, ahead } = await balanceAfterTargetChange(store, clock);
    if (summary) return `Daily targets saved - moved ${summary}`;
    if (ahead) return "Daily targets saved. Upcoming-topic study is still active for today.";
    return "Daily targets saved.";
  } catch (error) {
    return `Saving targets failed: ${failureText(error)}`;
  }
}

/** "Resume normal balancing": clears the study-ahead flag and balances. */
export async function resumeNormalBalancing(
  store: KeyValueStore,
  clock: Clock = Date.now,
): Promise<string> {
  try {
    const settings = await currentSettings();
    const now = clock();
    clearStudyAheadToday(store, now);
    if (settings.loadBalance && hasTarget(settings)) {
      const moved = await balanceBoth(settings, store, now);
      const summary = movedSummary(moved.topicsMoved, moved.cardsMoved);
      return summary ? `Normal balancing resumed - moved ${summary}` : "Normal balancing resumed.";
    }
    await storeCurrentRecord(settings, store, now);
    return "Upcoming-topic study cleared.";
  } catch (error) {
    return `Resume balancing failed: ${failureText(error)}`;
  }
}

// ---- Even out and Postpone: preview, then a checked confirmation ----

export interface ToolPreview {
  settings: LoadBalanceSettings;
  totals: QueueTotals;
  dayKey: string;
  /** When the preview was made; Postpone moves what was due then. */
  at: number;
}

export interface PostponePreview extends ToolPreview {
  days: number;
}

export type PreviewResult<P> = { ok: true; preview: P } | { ok: false; message: string };

export type ConfirmOutcome<P> =
  | { kind: "done"; message: string }
  | { kind: "refreshed"; preview: P; message: string }
  | { kind: "nothing"; message: string }
  | { kind: "failed"; message: string };

const CHANGED_SINCE_PREVIEW =
  "Schedules or balancing settings changed since this preview. Review the refreshed counts, then confirm again.";
const DAY_CHANGED =
  "The study day changed during confirmation. Review the refreshed counts, then confirm again.";

async function readPreview(clock: Clock): Promise<ToolPreview> {
  const settings = await currentSettings();
  const at = clock();
  const totals = await countQueueTotals(at);
  return { settings, totals, dayKey: studyDayKey(at), at };
}

/** What Even out would re-place with the enabled targets. */
export function evenOutScope(p: ToolPreview): { topics: number; cards: number } {
  return {
    topics: p.settings.topicLimit > 0 ? p.totals.activeTopics : 0,
    cards: p.settings.itemLimit > 0 ? p.totals.newItems : 0,
  };
}

function evenOutRefusal(p: ToolPreview): string | null {
  if (!hasTarget(p.settings))
    return "Set a daily topic or card limit first (Settings → Load Balancing).";
  const scope = evenOutScope(p);
  if (scope.topics + scope.cards === 0) return "Nothing to even out with the enabled targets.";
  return null;
}

export async function previewEvenOut(clock: Clock = Date.now): Promise<PreviewResult<ToolPreview>> {
  try {
    const preview = await readPreview(clock);
    const refusal = evenOutRefusal(preview);
    return refusal ? { ok: false, message: refusal } : { ok: true, preview };
  } catch (error) {
    return { ok: false, message: `Even out preview failed: ${failureText(error)}` };
  }
}

export async function previewPostpone(
  days: number,
  clock: Clock = Date.now,
): Promise<PreviewResult<PostponePreview>> {
  try {
    const preview = { ...(await readPreview(clock)), days: clampPostponeDays(days) };
    if (preview.totals.dueTopics + preview.totals.dueItems === 0) {
      return { ok: false, message: "Nothing is currently due to postpone." };
    }
    return { ok: true, preview };
  } catch (error) {
    return { ok: false, message: `Postpone preview failed: ${failureText(error)}` };
  }
}

/**
 * Reads the state again for a confirmation: null means go ahead; otherwise
 * the outcome that stops it (nothing left, or a refreshed preview).
 */
async function recheck<P extends ToolPreview>(
  preview: P,
  clock: Clock,
  remains: (fresh: ToolPreview) => boolean,
  nothingText: string,
  same: (a: ToolPreview, b: ToolPreview) => boolean,
): Promise<{ fresh: ToolPreview; stop: ConfirmOutcome<P> | null }> {
  const dayBefore = studyDayKey(clock());
  let fresh = await readPreview(clock);
  if (fresh.dayKey !== dayBefore) {
    fresh = await readPreview(clock);
    return {
      fresh,
      stop: { kind: "refreshed", preview: { ...preview, ...fresh }, message: DAY_CHANGED },
    };
  }
  if (!remains(fresh)) return { fresh, stop: { kind: "nothing", message: nothingText } };
  if (fresh.dayKey !== preview.dayKey || !same(preview, fresh)) {
    return {
      fresh,
      stop: {
        kind: "refreshed",
        preview: { ...preview, ...fresh },
        message: CHANGED_SINCE_PREVIEW,
      },
    };
  }
  return { fresh, stop: null };
}

export async function confirmEvenOut(
  preview: ToolPreview,
  store: KeyValueStore,
  clock: Clock = Date.now,
): Promise<ConfirmOutcome<ToolPreview>> {
  let fresh: ToolPreview;
  try {
    const checked = await recheck(
      preview,
      clock,
      (p) => evenOutRefusal(p) === null,
      "Nothing remains to even out with the enabled targets.",
      (a, b) =>
        balanceSignature(a.settings) === balanceSignature(b.settings) &&
        a.totals.activeTopics === b.totals.activeTopics &&
        a.totals.newItems === b.totals.newItems,
    );
    if (checked.stop) return checked.stop;
    fresh = checked.fresh;
  } catch (error) {
    return {
      kind: "failed",
      message: `Even out confirmation check failed; no scheduling write was started. ${failureText(error)}`,
    };
  }
  try {
    const now = clock();
    const s = fresh.settings;
    const scope = evenOutScope(fresh);
    const [gradedToday, newGradedToday] = await Promise.all([
      countCardsGradedToday(now),
      countNewCardsGradedToday(now),
    ]);
    const [topics, cards] = await allOrCauses([
      scope.topics > 0
        ? evenOutTopics(s.topicLimit, s.randomDispersal, now, topicsDoneToday(store, now))
        : Promise.resolve(0),
      scope.cards > 0
        ? evenOutNewCards(
            s.itemLimit,
            s.randomDispersal,
            now,
            s.newItemLimit,
            gradedToday,
            newGradedToday,
          )
        : Promise.resolve(0),
    ]);
    clearStudyAheadToday(store, now);
    await storeCurrentRecord(s, store, now);
    return {
      kind: "done",
      message: `Evened out ${counted(topics ?? 0, "topic")} + ${counted(cards ?? 0, "new card")} across days`,
    };
  } catch (error) {
    return {
      kind: "failed",
      message: `Even out failed after scheduling began; some due dates may have changed. Open a fresh preview before retrying. ${failureText(error)}`,
    };
  }
}

export async function confirmPostpone(
  preview: PostponePreview,
  clock: Clock = Date.now,
): Promise<ConfirmOutcome<PostponePreview>> {
  try {
    const checked = await recheck(
      preview,
      clock,
      (p) => p.totals.dueTopics + p.totals.dueItems > 0,
      "Nothing remains due to postpone.",
      (a, b) =>
        a.settings.dayStartHour === b.settings.dayStartHour &&
        a.totals.dueTopics === b.totals.dueTopics &&
        a.totals.dueItems === b.totals.dueItems &&
        a.totals.dueReviewItems === b.totals.dueReviewItems,
    );
    if (checked.stop) return checked.stop;
  } catch (error) {
    return {
      kind: "failed",
      message: `Postpone confirmation check failed; no scheduling write was started. ${failureText(error)}`,
    };
  }
  try {
    const now = clock();
    const [topics, cards] = await allOrCauses([
      postponeDueTopics(preview.days, preview.at, now),
      postponeDueCards(preview.days, preview.at, now),
    ]);
    return {
      kind: "done",
      message: `Postponed ${counted(topics ?? 0, "topic")} + ${counted(cards ?? 0, "card")} by ${counted(preview.days, "day")}`,
    };
  } catch (error) {
    return {
      kind: "failed",
      message: `Postpone failed after scheduling began; some due dates may have changed. Open a fresh preview before retrying. ${failureText(error)}`,
    };
  }
}

// ---- Recovery ----

/** "today", "tomorrow", "in N days", or "No moved cards". */
export function latestDayPhrase(offset: number | null): string {
  if (offset === null) return "No moved cards";
  if (offset <= 0) return "today";
  if (offset === 1) return "tomorrow";
  return `in ${offset} days`;
}

export async function previewRecovery(): Promise<PreviewResult<RecoveryPlan>> {
  try {
    const settings = await currentSettings();
    if (settings.itemLimit <= 0) {
      return { ok: false, message: "Set a daily card target before using recovery." };
    }
    return {
      ok: true,
      preview: await planReviewRecovery(settings.itemLimit, RECOVERY_HORIZON_DAYS),
    };
  } catch (error) {
    return { ok: false, message: `Recovery preview failed: ${failureText(error)}` };
  }
}

/** The confirmation word, typed exactly (surrounding blanks ignored). */
export function recoveryWordTyped(text: string): boolean {
  return text.trim() === RECOVERY_CONFIRM_WORD;
}

/** Backs up, then runs recovery; answers the message. Nothing runs without the word. */
export async function runRecoveryWithBackup(
  word: string,
  store: KeyValueStore,
  clock: Clock = Date.now,
  backup: () => Promise<void> = safetyBackup,
): Promise<string> {
  if (!recoveryWordTyped(word)) return `Type ${RECOVERY_CONFIRM_WORD} to enable`;
  try {
    await backup();
  } catch (error) {
    return `Recovery stopped before changing due dates because the safety backup failed: ${failureText(error)}`;
  }
  try {
    const settings = await currentSettings();
    const now = clock();
    const result = await runReviewRecovery(settings.itemLimit, RECOVERY_HORIZON_DAYS, now);
    if (result.moved === 0)
      return "Recovery skipped - the severe review spike is no longer present.";
    clearStudyAheadToday(store, now);
    await storeCurrentRecord(settings, store, now);
    let message = `Recovery applied - moved ${counted(result.moved, "mature review card")}.`;
    message += ` Latest moved card lands ${latestDayPhrase(result.latestDayOffset)}.`;
    if (result.remainingOverLimit > 0) {
      message += ` ${counted(result.remainingOverLimit, "card")} remain over target because they are fixed non-review load.`;
    }
    return message;
  } catch (error) {
    return `Recovery failed after the safety backup was created: ${failureText(error)}`;
  }
}
