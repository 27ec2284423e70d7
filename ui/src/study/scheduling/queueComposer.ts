// The queue composer: asks the collection what is due in a few small windows,
// joins them into one candidate list and picks the next topic or card by the
// selection rules; with deck mixing it first picks a deck by weight.
//
// Stages: topicsForRequest -> gatherQueueCandidates -> selectNextElement
// (queueSelection.ts), wrapped by nextQueueElement and nextLearningCard.

import { countDueByDeck, type DeckDueCounts } from "../decks/decks";
import {
  type DueCardRow,
  type DueScope,
  type DueTopicRow,
  dueCardsByDue,
  dueCardsOnePerSubjectAnyState,
  dueLearningCards,
  dueReviewCards,
  dueSeenCards,
  dueSeenCardsOnePerSubject,
  dueTopicsByPriority,
  dueTopicsInDocumentOrder,
  dueTopicsOnePerSubject,
  resolveSubjectIds,
  upcomingTopics,
} from "./dueQueries";
import {
  CARD_PRIORITY,
  compareAhead,
  drawWithoutReplacement,
  earliestAhead,
  lookaheadFor,
  pickWeightedTarget,
  selectNextElement,
} from "./queueSelection";
import {
  type DeckFilter,
  type DeckMixState,
  deckFilterOf,
  type ItemElement,
  type QueueElement,
  type QueueRequest,
  type TopicElement,
} from "./queueTypes";

/** The shuffle order draws from at least this many due topics. */
export const SHUFFLE_POOL_MIN = 20;

function scopeOf(request: QueueRequest, deck: DeckFilter): DueScope {
  return { sourceId: request.sourceId, topicId: request.topicId, deck };
}

export function topicElement(row: DueTopicRow, deckId: string | null): TopicElement {
  return {
    kind: "topic",
    id: row.id,
    due: Number(row.due),
    priority: Number(row.priority),
    sourceId: row.source_id ?? null,
    subjectId: row.subject_id ?? null,
    deckId,
    isFirstPassTopic: row.interval === null || Number(row.interval) <= 0,
  };
}

export function itemElement(row: DueCardRow, deckId: string | null): ItemElement {
  return {
    kind: "item",
    id: row.id,
    due: Number(row.due),
    priority: CARD_PRIORITY,
    sourceId: row.source_id ?? null,
    subjectId: row.subject_id ?? null,
    deckId,
    isNewItem: row.state === "new",
    itemState: row.state,
  };
}

/** The topic window of a request: upcoming, queue order, document order or a shuffle of it. */
export async function topicsForRequest(
  request: QueueRequest,
  now: number,
  n: number,
  scope: DueScope,
  random: () => number = Math.random,
): Promise<DueTopicRow[]> {
  if (request.includeFuture) return upcomingTopics(now, n, scope);
  const scoped = request.sourceId !== undefined || request.topicId !== undefined;
  const order = request.topicOrder;
  if (!scoped || order === undefined || order === "queue")
    return dueTopicsByPriority(now, n, scope);
  if (order === "shuffle") {
    const pool = await dueTopicsInDocumentOrder(now, Math.max(n, SHUFFLE_POOL_MIN), scope);
    return drawWithoutReplacement(pool, n, random);
  }
  return dueTopicsInDocumentOrder(now, n, scope);
}

const none = <T>(): Promise<T[]> => Promise.resolve([]);

/**
 * The candidate set: six windows fetched at once (topics, cards, learning
 * cards, review cards and, when interleaving, one per subject of each), joined
 * in that order without excluded or repeated elements, each element carrying
 * its subject (the root topic when known).
 */
export async function gatherQueueCandidates(
  request: QueueRequest,
  now: number,
  deckFilter: DeckFilter,
  options: { deckId?: string; reviewItemsOnly?: boolean } = {},
): Promise<QueueElement[]> {
  const n = lookaheadFor(request);
  const m = 1 + (request.exclude?.itemIds?.length ?? 0);
  const subjectsOn =
    request.interleave !== undefined && !request.sourceId && !request.includeFuture;
  const scope = scopeOf(request, deckFilter);
  const noCards = request.skipItems || request.includeFuture;
  const reviewOnly = options.reviewItemsOnly === true;

  const [topics, cards, learning, reviews, topicsPerSubject, cardsPerSubject] = await Promise.all([
    request.skipTopics ? none<DueTopicRow>() : topicsForRequest(request, now, n, scope),
    noCards
      ? none<DueCardRow>()
      : reviewOnly
        ? dueSeenCards(now, n, scope)
        : dueCardsByDue(now, n, scope),
    noCards || reviewOnly ? none<DueCardRow>() : dueLearningCards(now, m, scope),
    noCards || reviewOnly ? none<DueCardRow>() : dueReviewCards(now, m, scope),
    subjectsOn && !request.skipTopics ? dueTopicsOnePerSubject(now, n, scope) : none<DueTopicRow>(),
    subjectsOn && !request.skipItems
      ? reviewOnly
        ? dueSeenCardsOnePerSubject(now, n, scope)
        : dueCardsOnePerSubjectAnyState(now, n, scope)
      : none<DueCardRow>(),
  ]);

  const deckId = options.deckId ?? null;
  const excludedTopics = new Set(request.exclude?.topicIds ?? []);
  const excludedItems = new Set(request.exclude?.itemIds ?? []);
  const seen = new Set<string>();
  const out: QueueElement[] = [];
  const add = (element: QueueElement) => {
    const key = `${element.kind}:${element.id}`;
    const excluded = element.kind === "topic" ? excludedTopics : excludedItems;
    if (excluded.has(element.id) || seen.has(key)) return;
    seen.add(key);
    out.push(element);
  };
  for (const row of topics) add(topicElement(row, deckId));
  for (const row of [...cards, ...learning, ...reviews]) add(itemElement(row, deckId));
  for (const row of topicsPerSubject) add(topicElement(row, deckId));
  for (const row of cardsPerSubject) add(itemElement(row, deckId));

  if (subjectsOn && out.length > 0) {
    const roots = await resolveSubjectIds(
      out.filter((e) => e.kind === "topic").map((e) => e.id),
      out.filter((e) => e.kind === "item").map((e) => e.id),
    );
    for (const element of out) {
      element.subjectId =
        roots.get(`${element.kind}:${element.id}`) ??
        element.subjectId ??
        element.sourceId ??
        element.id;
    }
  } else {
    for (const element of out) element.subjectId ??= element.sourceId ?? element.id;
  }
  return out;
}

export async function nextQueueElement(
  request: QueueRequest,
  now: number = Date.now(),
): Promise<QueueElement | null> {
  if (request.deckMix) {
    return request.includeFuture
      ? nextAheadFromDeckMix(request, request.deckMix, now)
      : nextFromDeckMix(request, request.deckMix, now);
  }
  const candidates = await gatherQueueCandidates(request, now, deckFilterOf(request), {
    reviewItemsOnly: request.skipNewItems === true,
  });
  if (request.includeFuture) return earliestAhead(candidates);
  return selectNextElement(candidates, request.interleave);
}

function firstNotExcluded(rows: DueCardRow[], request: QueueRequest, deckId: string | null) {
  const excluded = new Set(request.exclude?.itemIds ?? []);
  const row = rows.find((r) => !excluded.has(r.id));
  return row ? itemElement(row, deckId) : null;
}

/** The next due learning or relearning card in the request's scope. */
export async function nextLearningCard(
  request: QueueRequest,
  now: number = Date.now(),
): Promise<QueueElement | null> {
  if (request.skipItems) return null;
  if (request.deckMix) return nextLearningFromDeckMix(request, request.deckMix, now);
  const rows = await dueLearningCards(
    now,
    lookaheadFor(request),
    scopeOf(request, deckFilterOf(request)),
  );
  return firstNotExcluded(rows, request, null);
}

function deckFilterFor(deckId: string, mix: DeckMixState): DeckFilter {
  return deckId === mix.defaultDeckId ? { isDefault: true } : { isDefault: false, deckId };
}

function newCapReached(deckId: string, mix: DeckMixState): boolean {
  const cap = mix.newCap.capFor(deckId);
  return cap > 0 && (mix.newCap.served.get(deckId) ?? 0) >= cap;
}

/** Whether a deck has work this request could be served, under its new-card cap. */
export function deckEligible(counts: DeckDueCounts, request: QueueRequest, mix: DeckMixState) {
  const topics = counts.topicDue > 0 && !request.skipTopics;
  const seen = counts.reviewItemDue > 0 && !request.skipItems;
  const fresh = counts.newItemDue > 0 && !request.skipItems && !request.skipNewItems;
  if (topics || seen) return true;
  return fresh && !newCapReached(counts.deckId, mix);
}

/** Picks decks by weight until one of them gives an element. */
async function firstFromDecks(
  decks: string[],
  mix: DeckMixState,
  serve: (deckId: string) => Promise<QueueElement | null>,
): Promise<QueueElement | null> {
  const remaining = [...decks];
  for (;;) {
    const deckId = pickWeightedTarget(mix.weights, mix.served, remaining);
    if (deckId === null) return null;
    const element = await serve(deckId);
    if (element) return element;
    remaining.splice(remaining.indexOf(deckId), 1);
  }
}

export async function nextFromDeckMix(
  request: QueueRequest,
  mix: DeckMixState,
  now: number,
): Promise<QueueElement | null> {
  const counts = await countDueByDeck(now, {
    sourceId: request.sourceId,
    topicId: request.topicId,
  });
  const eligible = counts.filter((c) => deckEligible(c, request, mix)).map((c) => c.deckId);
  return firstFromDecks(eligible, mix, async (deckId) => {
    const candidates = await gatherQueueCandidates(request, now, deckFilterFor(deckId, mix), {
      deckId,
      reviewItemsOnly: request.skipNewItems === true || newCapReached(deckId, mix),
    });
    return selectNextElement(candidates, request.interleave);
  });
}

export async function nextLearningFromDeckMix(
  request: QueueRequest,
  mix: DeckMixState,
  now: number,
): Promise<QueueElement | null> {
  const counts = await countDueByDeck(now, {
    sourceId: request.sourceId,
    topicId: request.topicId,
    includeLearning: true,
  });
  const decks = counts.filter((c) => c.learningItemDue > 0).map((c) => c.deckId);
  const n = lookaheadFor(request);
  return firstFromDecks(decks, mix, async (deckId) => {
    const rows = await dueLearningCards(now, n, scopeOf(request, deckFilterFor(deckId, mix)));
    return firstNotExcluded(rows, request, deckId);
  });
}

export async function nextAheadFromDeckMix(
  request: QueueRequest,
  mix: DeckMixState,
  now: number,
): Promise<QueueElement | null> {
  if (request.skipTopics) return null;
  const excluded = new Set(request.exclude?.topicIds ?? []);
  const decks = [...mix.weights].filter(([, w]) => w > 0).map(([id]) => id);
  const perDeck = await Promise.all(
    decks.map(async (deckId) => {
      const rows = await upcomingTopics(
        now,
        1 + excluded.size,
        scopeOf(request, deckFilterFor(deckId, mix)),
      );
      return rows.filter((r) => !excluded.has(r.id)).map((r) => topicElement(r, deckId));
    }),
  );
  const all = perDeck.flat().sort(compareAhead);
  return all[0] ?? null;
}
