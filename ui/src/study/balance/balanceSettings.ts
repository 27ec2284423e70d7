// The load-balance settings and the device-local record of the last
// balancing, which tells the Study page whether it needs to balance again.

import { getSettings } from "../../storage/settings";
import { counted } from "../scheduling/counted";
import type { DueTotals } from "../scheduling/queueTypes";
import type { KeyValueStore } from "../scheduling/sessionCounters";
import { DEFAULT_DAY_START_HOUR, parseDayStartHour } from "../scheduling/studyDay";

export interface LoadBalanceSettings {
  topicLimit: number;
  itemLimit: number;
  newItemLimit: number;
  loadBalance: boolean;
  randomDispersal: boolean;
  dayStartHour: number;
}

export const LOAD_BALANCE_KEYS = [
  "review_daily_topic_limit",
  "review_daily_limit",
  "review_daily_new_item_limit",
  "review_load_balance",
  "review_random_dispersal",
  "review_day_start_hour",
] as const;

export const DAILY_LIMIT_MAX = 10_000;
export const BALANCE_RECORD_KEY = "bw_last_balance_due";
/** How long the Study page waits before balancing on opening. */
export const AUTO_BALANCE_DELAY_MS = 900;

/** A daily target as a whole number in 0..10,000 (0 = no target). */
export function clampDailyLimit(value: number | string): number {
  const n = Math.trunc(typeof value === "number" ? value : Number(String(value).trim() || "0"));
  if (!Number.isFinite(n)) return 0;
  return Math.min(DAILY_LIMIT_MAX, Math.max(0, n));
}

function flag(text: string | undefined, fallback: boolean): boolean {
  const t = (text ?? "").trim();
  if (t === "") return fallback;
  return t === "true";
}

export function parseLoadBalanceSettings(values: Record<string, string>): LoadBalanceSettings {
  const hour = parseDayStartHour(values.review_day_start_hour);
  return {
    topicLimit: clampDailyLimit(values.review_daily_topic_limit ?? ""),
    itemLimit: clampDailyLimit(values.review_daily_limit ?? ""),
    newItemLimit: clampDailyLimit(values.review_daily_new_item_limit ?? ""),
    loadBalance: flag(values.review_load_balance, true),
    randomDispersal: flag(values.review_random_dispersal, true),
    dayStartHour: Number.isFinite(hour)
      ? Math.min(23, Math.max(0, Math.round(hour)))
      : DEFAULT_DAY_START_HOUR,
  };
}

export async function loadBalanceSettings(): Promise<LoadBalanceSettings> {
  return parseLoadBalanceSettings(await getSettings([...LOAD_BALANCE_KEYS]));
}

/** The JSON text that changes whenever a setting that affects balancing changes. */
export function balanceSignature(s: LoadBalanceSettings): string {
  return JSON.stringify({
    version: 2,
    topicLimit: s.topicLimit,
    itemLimit: s.itemLimit,
    newItemLimit: s.newItemLimit,
    loadBalance: s.loadBalance,
    randomDispersal: s.randomDispersal,
    dayStartHour: s.dayStartHour,
  });
}

export interface LoadBalanceRecord {
  due: number;
  topics: number | null;
  items: number | null;
  signature: string | null;
}

const finiteOrNull = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** The stored record; a plain number (old form) is a due total with nothing else known. */
export function parseBalanceRecord(text: string | null): LoadBalanceRecord | null {
  if (text === null || text.trim() === "") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    value = Number(text);
  }
  if (typeof value === "number") {
    return Number.isFinite(value)
      ? { due: value, topics: null, items: null, signature: null }
      : null;
  }
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  const due = finiteOrNull(v.due);
  if (due === null) return null;
  return {
    due,
    topics: finiteOrNull(v.topics),
    items: finiteOrNull(v.items),
    signature: typeof v.signature === "string" ? v.signature : null,
  };
}

export function readBalanceRecord(store: KeyValueStore): LoadBalanceRecord | null {
  return parseBalanceRecord(store.getItem(BALANCE_RECORD_KEY));
}

export function storeBalanceRecord(
  store: KeyValueStore,
  totals: DueTotals,
  settings: LoadBalanceSettings,
): void {
  const record: LoadBalanceRecord = {
    due: totals.total,
    topics: totals.topics,
    items: totals.items,
    signature: balanceSignature(settings),
  };
  store.setItem(BALANCE_RECORD_KEY, JSON.stringify(record));
}

/** True when settings changed since the last balancing or due work has grown beyond it. */
export function needsAutoBalance(
  totals: DueTotals,
  record: LoadBalanceRecord | null,
  settings: LoadBalanceSettings,
): boolean {
  if (!record || record.signature !== balanceSignature(settings)) return true;
  if (record.topics === null || record.items === null) return true;
  return totals.topics > record.topics || totals.items > record.items || totals.total > record.due;
}

/** The summary "N topics + M new cards" of what moved, or "" when nothing did. */
export function movedSummary(topics: number, cards: number): string {
  const parts: string[] = [];
  if (topics > 0) parts.push(counted(topics, "topic"));
  if (cards > 0) parts.push(counted(cards, "new card"));
  return parts.join(" + ");
}
