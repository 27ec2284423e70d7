// The session driver's pure rules: daily limits and how they split a request,
// run lengths, when deck mixing is active, and which study-plan block to serve.

import type { StudyPlan, StudyPlanBlock } from "../decks/studyPlans";
import { pickWeightedTarget } from "../scheduling/queueSelection";
import type { QueueRequest, StudyRun } from "../scheduling/queueTypes";

export const maxConsecutiveCards = 5;
export const DEFAULT_TOPIC_RUN = 2;

export interface DailyLimits {
  topics: number;
  items: number;
  newItems: number;
}

export interface DailyLimitStatus {
  topicLimitHit: boolean;
  itemLimitHit: boolean;
  newItemLimitHit: boolean;
  bothMainLimitsHit: boolean;
}

/** A limit of 0 means none; reading ahead lifts the topic and card limits, not the new-card one. */
export function evaluateDailyLimits(
  limits: DailyLimits,
  today: DailyLimits,
  ahead: boolean,
): DailyLimitStatus {
  const topicLimitHit = !ahead && limits.topics > 0 && today.topics >= limits.topics;
  const itemLimitHit = !ahead && limits.items > 0 && today.items >= limits.items;
  const newItemLimitHit = limits.newItems > 0 && today.newItems >= limits.newItems;
  return {
    topicLimitHit,
    itemLimitHit,
    newItemLimitHit,
    bothMainLimitsHit: topicLimitHit && itemLimitHit,
  };
}

/**
 * The learning request (learning cards keep coming after the card limit) and
 * the regular request with the hit limits turned into skip flags.
 */
export function splitRequestByLimits(
  request: QueueRequest,
  status: DailyLimitStatus,
): { learningFilter: QueueRequest | null; regularFilter: QueueRequest | null } {
  const learningFilter = status.itemLimitHit && !request.skipItems ? request : null;
  const regularFilter = status.bothMainLimitsHit
    ? null
    : {
        ...request,
        skipTopics: request.skipTopics || status.topicLimitHit,
        skipItems: request.skipItems || status.itemLimitHit,
        skipNewItems: request.skipNewItems || status.newItemLimitHit,
      };
  return { learningFilter, regularFilter };
}

export function maxConsecutiveTopicsFor(itemsPerTopic: number): number {
  return Number.isFinite(itemsPerTopic) && itemsPerTopic > 0
    ? Math.max(1, Math.floor(itemsPerTopic))
    : DEFAULT_TOPIC_RUN;
}

export function advanceStudyRun(run: StudyRun, kind: "topic" | "item"): StudyRun {
  return kind === "topic"
    ? { consecutiveTopics: run.consecutiveTopics + 1, consecutiveItems: 0 }
    : { consecutiveTopics: 0, consecutiveItems: run.consecutiveItems + 1 };
}

/** Mixing needs decks to mix: not one single deck of weight above 0. */
export function deckMixActive(enabled: boolean, weights: readonly number[]): boolean {
  if (!enabled || weights.length === 0) return false;
  return !(weights.length === 1 && (weights[0] as number) > 0);
}

export interface BlockStats {
  completed: number;
  elapsedMs: number;
}

function blockCapped(
  block: StudyPlanBlock,
  stats: BlockStats | undefined,
  now: number,
  active: boolean,
  startedAt: number | null,
): boolean {
  const completed = stats?.completed ?? 0;
  if (block.cardCap > 0 && completed >= block.cardCap) return true;
  if (block.minuteCap > 0) {
    const running = active && startedAt !== null ? Math.max(0, now - startedAt) : 0;
    if ((stats?.elapsedMs ?? 0) + running >= block.minuteCap * 60_000) return true;
  }
  return false;
}

/** The block to serve next: the first open one (blocks), or the one furthest behind its share (percent). */
export function pickStudyPlanBlock(
  plan: StudyPlan,
  stats: ReadonlyMap<string, BlockStats>,
  now: number,
  activeBlockId: string | null,
  activeBlockStartedAt: number | null,
  excludedBlockIds: ReadonlySet<string> = new Set(),
): StudyPlanBlock | null {
  const open = plan.blocks.filter(
    (block) =>
      !excludedBlockIds.has(block.id) &&
      !blockCapped(
        block,
        stats.get(block.id),
        now,
        block.id === activeBlockId,
        activeBlockStartedAt,
      ),
  );
  const first = open[0];
  if (!first) return null;
  if (plan.mode === "blocks") return first;
  const weights = new Map(open.map((b) => [b.id, Math.max(0, b.weight)]));
  const served = new Map(open.map((b) => [b.id, stats.get(b.id)?.completed ?? 0]));
  const picked = pickWeightedTarget(
    weights,
    served,
    open.map((b) => b.id),
  );
  return open.find((b) => b.id === picked) ?? first;
}

/** The session request narrowed to a block's target; deck mixing does not apply inside a plan. */
export function requestForBlock(request: QueueRequest, block: StudyPlanBlock): QueueRequest {
  const { deckMix: _dropped, ...rest } = request;
  const merged: QueueRequest = { ...rest, topicOrder: block.order };
  const target = block.target;
  if (target.kind === "deck" && target.id) {
    merged.deckId = target.id;
    merged.deckIsDefault = target.deckIsDefault === true;
  } else if (target.kind === "source" && target.id) merged.sourceId = target.id;
  else if (target.kind === "topic" && target.id) merged.topicId = target.id;
  merged.skipTopics = request.skipTopics || target.kind === "items" || undefined;
  merged.skipItems = request.skipItems || target.kind === "topics" || undefined;
  return merged;
}
