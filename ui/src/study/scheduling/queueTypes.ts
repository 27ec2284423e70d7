// The shapes shared by the due queries, the queue composer and the session
// driver: what is asked for, and what comes back.

import type { CardState } from "./cardScheduler";

export type TopicOrder = "queue" | "shuffle" | "ordered";

/** Topics and cards served in a row in this session. */
export interface StudyRun {
  consecutiveTopics: number;
  consecutiveItems: number;
}

export interface InterleaveOptions {
  /** How many rows of each list to look at (default 8, limited to 1..20). */
  lookahead?: number;
  /** Subjects of the last elements served, most recent first. */
  recentSubjectIds?: readonly string[];
  run?: StudyRun;
  maxConsecutiveTopics?: number;
  maxConsecutiveItems?: number;
}

/** Deck mixing: which deck to serve from next, by weight and by what each deck served. */
export interface DeckMixState {
  weights: ReadonlyMap<string, number>;
  served: Map<string, number>;
  defaultDeckId: string;
  newCap: {
    capFor(deckId: string): number;
    served: Map<string, number>;
  };
}

export interface QueueRequest {
  sourceId?: string;
  topicId?: string;
  deckId?: string;
  deckIsDefault?: boolean;
  skipTopics?: boolean;
  skipItems?: boolean;
  skipNewItems?: boolean;
  includeFuture?: boolean;
  topicOrder?: string;
  interleave?: InterleaveOptions;
  exclude?: { topicIds?: readonly string[]; itemIds?: readonly string[] };
  deckMix?: DeckMixState;
}

interface ElementBase {
  id: string;
  due: number;
  priority: number;
  sourceId: string | null;
  subjectId: string | null;
  deckId: string | null;
}

export interface TopicElement extends ElementBase {
  kind: "topic";
  isFirstPassTopic: boolean;
}

export interface ItemElement extends ElementBase {
  kind: "item";
  isNewItem: boolean;
  itemState: CardState;
}

export type QueueElement = TopicElement | ItemElement;

export type CandidateClass = "topic" | "learning" | "new" | "review";

export interface DueTotals {
  topics: number;
  items: number;
  newItems: number;
  total: number;
}

/** Which deck a query is limited to: none, the default deck (deck_id NULL) or one deck. */
export type DeckFilter = null | { isDefault: true } | { isDefault: false; deckId: string };

export function deckFilterOf(request: QueueRequest): DeckFilter {
  if (request.deckId === undefined) return null;
  if (request.deckIsDefault) return { isDefault: true };
  return { isDefault: false, deckId: request.deckId };
}
