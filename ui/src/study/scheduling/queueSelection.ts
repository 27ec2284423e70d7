// The composer's pure rules: how candidates are ordered, the run limits that
// force a switch between topics and cards, the subject penalty that breaks
// close ties away from what was just served, and the weighted pick of a deck
// or plan block.

import type {
  CandidateClass,
  InterleaveOptions,
  QueueElement,
  QueueRequest,
  StudyRun,
} from "./queueTypes";
import { ONE_DAY_MS } from "./studyDay";

export const DEFAULT_LOOKAHEAD = 8;
export const MAX_LOOKAHEAD = 20;
export const DEFAULT_TOPIC_RUN = 2;
export const DEFAULT_CARD_RUN = 5;
/** Cards count as this priority when they are ranked against topics. */
export const CARD_PRIORITY = 0.5;
const SUBJECT_PENALTIES = [4, 2, 1];

export const emptyStudyRun = (): StudyRun => ({ consecutiveTopics: 0, consecutiveItems: 0 });

export function candidateClass(element: QueueElement): CandidateClass {
  if (element.kind === "topic") return "topic";
  if (element.itemState === "learning" || element.itemState === "relearning") return "learning";
  return element.itemState === "new" ? "new" : "review";
}

function rankPriority(element: QueueElement): number {
  return element.kind === "item" ? CARD_PRIORITY : element.priority;
}

const CLASS_ORDER: Record<CandidateClass, number> = { learning: 0, review: 1, topic: 2, new: 3 };

export function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * Learning cards first; then priority (cards 0.5); then review before topic
 * before new; then due; then cards before topics; then id.
 */
export function compareCandidates(a: QueueElement, b: QueueElement): number {
  const ca = candidateClass(a);
  const cb = candidateClass(b);
  const la = ca === "learning" ? 0 : 1;
  const lb = cb === "learning" ? 0 : 1;
  if (la !== lb) return la - lb;
  const pa = rankPriority(a);
  const pb = rankPriority(b);
  if (pa !== pb) return pb - pa;
  if (ca !== cb) return CLASS_ORDER[ca] - CLASS_ORDER[cb];
  if (a.due !== b.due) return a.due - b.due;
  if (a.kind !== b.kind) return a.kind === "item" ? -1 : 1;
  return compareText(a.id, b.id);
}

function runLimit(value: number | undefined, fallback: number): number {
  return Math.max(1, typeof value === "number" && Number.isFinite(value) ? value : fallback);
}

/** The candidates the run limits allow, in sorted order. */
export function runPool(sorted: readonly QueueElement[], interleave?: InterleaveOptions) {
  const learning = sorted.filter((e) => candidateClass(e) === "learning");
  if (learning.length > 0) return learning;
  const topics = sorted.filter((e) => e.kind === "topic");
  const cards = sorted.filter((e) => e.kind === "item");
  if (topics.length === 0 || cards.length === 0) return [...sorted];
  const run = interleave?.run;
  const maxTopics = runLimit(interleave?.maxConsecutiveTopics, DEFAULT_TOPIC_RUN);
  const maxCards = runLimit(interleave?.maxConsecutiveItems, DEFAULT_CARD_RUN);
  if (run && run.consecutiveTopics >= maxTopics) return cards;
  if (run && run.consecutiveItems >= maxCards) return topics;
  return [...sorted];
}

/** 4, 2 and 1 for each of the three most recent subjects that equal the element's. */
export function subjectPenalty(element: QueueElement, recent: readonly string[]): number {
  const key = element.subjectId ?? element.sourceId;
  if (!key) return 0;
  let penalty = 0;
  recent.slice(0, SUBJECT_PENALTIES.length).forEach((subject, i) => {
    if (subject === key) penalty += SUBJECT_PENALTIES[i] as number;
  });
  return penalty;
}

/** Same class, same whole percent of priority, due times at most a day apart. */
export function isCloseTie(a: QueueElement, b: QueueElement): boolean {
  return (
    candidateClass(a) === candidateClass(b) &&
    Math.round(rankPriority(a) * 100) === Math.round(rankPriority(b) * 100) &&
    Math.abs(a.due - b.due) <= ONE_DAY_MS
  );
}

export function selectNextElement(
  candidates: readonly QueueElement[],
  interleave?: InterleaveOptions,
): QueueElement | null {
  if (candidates.length === 0) return null;
  const pool = runPool([...candidates].sort(compareCandidates), interleave);
  const head = pool[0];
  if (!head) return null;
  const recent = interleave?.recentSubjectIds ?? [];
  if (recent.length === 0) return head;
  let best = head;
  let bestPenalty = subjectPenalty(head, recent);
  if (bestPenalty === 0) return head;
  for (const element of pool) {
    if (!isCloseTie(head, element)) continue;
    const penalty = subjectPenalty(element, recent);
    if (penalty < bestPenalty) {
      best = element;
      bestPenalty = penalty;
    }
  }
  return best;
}

/** Reading ahead: the earliest due, then the higher priority, then the smaller id. */
export function compareAhead(a: QueueElement, b: QueueElement): number {
  if (a.due !== b.due) return a.due - b.due;
  if (a.priority !== b.priority) return b.priority - a.priority;
  return compareText(a.id, b.id);
}

export function earliestAhead(candidates: readonly QueueElement[]): QueueElement | null {
  return [...candidates].sort(compareAhead)[0] ?? null;
}

const SCORE_EPSILON = 1e-9;

/**
 * The target that is furthest behind its share: score = weight / W x (S + 1)
 * - served; ties go to the larger weight, then the smaller id.
 */
export function pickWeightedTarget(
  weights: ReadonlyMap<string, number>,
  served: ReadonlyMap<string, number>,
  ids: readonly string[],
): string | null {
  const live = [...new Set(ids)].filter((id) => (weights.get(id) ?? 0) > 0);
  if (live.length <= 1) return live[0] ?? null;
  const weight = (id: string) => weights.get(id) ?? 0;
  const count = (id: string) => served.get(id) ?? 0;
  const totalWeight = live.reduce((sum, id) => sum + weight(id), 0);
  const totalServed = live.reduce((sum, id) => sum + count(id), 0);
  const score = (id: string) => (weight(id) / totalWeight) * (totalServed + 1) - count(id);
  let best = live[0] as string;
  for (const id of live.slice(1)) {
    const diff = score(id) - score(best);
    if (diff > SCORE_EPSILON) best = id;
    else if (diff >= -SCORE_EPSILON) {
      if (weight(id) > weight(best) || (weight(id) === weight(best) && id < best)) best = id;
    }
  }
  return best;
}

/** How many rows each list fetches: the lookahead plus room for the excluded ids. */
export function lookaheadFor(request: QueueRequest): number {
  let n = 1;
  if (request.interleave && !request.sourceId) {
    const wanted = request.interleave.lookahead ?? DEFAULT_LOOKAHEAD;
    n = Math.min(MAX_LOOKAHEAD, Math.max(1, Number.isFinite(wanted) ? Math.trunc(wanted) : 8));
  }
  const excluded = Math.max(
    request.exclude?.topicIds?.length ?? 0,
    request.exclude?.itemIds?.length ?? 0,
  );
  return n + excluded;
}

/** n distinct elements drawn uniformly at random, in the order drawn. */
export function drawWithoutReplacement<T>(
  list: readonly T[],
  n: number,
  random: () => number = Math.random,
): T[] {
  const pool = [...list];
  const out: T[] = [];
  while (out.length < n && pool.length > 0) {
    const i = Math.min(pool.length - 1, Math.floor(random() * pool.length));
    out.push(pool.splice(i, 1)[0] as T);
  }
  return out;
}

/** Puts rows of several lists together by due, then id, and cuts to the limit. */
export function mergeByDue<T extends { due: number; id: string }>(
  lists: T[][],
  limit: number,
): T[] {
  return lists
    .flat()
    .sort((a, b) => (a.due !== b.due ? a.due - b.due : compareText(a.id, b.id)))
    .slice(0, limit);
}
