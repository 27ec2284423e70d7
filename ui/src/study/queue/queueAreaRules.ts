// The Queue area's choices apart from its view: tabs, sorts, the list filter
// they make, the texts above each list, and how each list is paged.

import type { TopicState } from "../scheduling/topicPatch";
import type { CardSort, QueueFilter, QueueOrder, TopicSort } from "./queueLists";

export type QueueTab = "all" | "topics" | "cards";

export const typeTabs: { id: QueueTab; label: string }[] = [
  { id: "all", label: "All" },
  { id: "topics", label: "Topics" },
  { id: "cards", label: "Cards" },
];

export const stateTabs: { id: TopicState; label: string }[] = [
  { id: "active", label: "Active" },
  { id: "suspended", label: "Suspended" },
  { id: "done", label: "Done" },
];

export const allSorts: { id: QueueOrder; label: string }[] = [
  { id: "queue", label: "Priority" },
  { id: "due", label: "Due" },
];
export const topicSorts: { id: TopicSort; label: string }[] = [
  { id: "priority", label: "Priority" },
  { id: "due", label: "Due" },
  { id: "interval", label: "Spacing" },
  { id: "title", label: "Title" },
];
export const cardSorts: { id: CardSort; label: string }[] = [
  { id: "due", label: "Due" },
  { id: "newest", label: "Newest" },
  { id: "oldest", label: "Oldest" },
];

export function queueSubhead(tab: QueueTab, state: TopicState): string {
  if (tab === "cards")
    return "Manage flashcards in due order. Study serves eligible due cards and time-sensitive learning steps.";
  if (tab === "all")
    return "Browse topics and cards by priority. Study uses due work only, then applies learning steps, short fairness runs, daily limits, and any mode you chose.";
  if (state === "suspended")
    return "Suspended topics — hidden from review. Reactivate to return one to the queue.";
  if (state === "done") return "Completed topics — kept for reference.";
  return "All active topics, including future ones, sorted by priority. Drag to re-rank; the list updates when the save completes.";
}

export function queueFilter(tab: QueueTab, state: TopicState): QueueFilter {
  return {
    includeTopics: tab === "all",
    includeItems: tab !== "topics" && state !== "done",
    topicState: state,
    itemStatus: state === "suspended" ? "suspended" : "normal",
  };
}

/** Topics sorted by priority descending without a search page by keyset; other sorts by offset. */
export function topicsUseKeyset(sort: TopicSort, dir: "asc" | "desc", search: string): boolean {
  return sort === "priority" && dir === "desc" && search.trim() === "";
}

export function emptyListText(tab: QueueTab, search: string): string {
  if (search.trim() !== "") return "Nothing matches that search.";
  if (tab === "cards")
    return "No cards here yet. Make cards from your sources or in the Cards browser.";
  return "Nothing in the queue here yet.";
}

/** "N topic(s)", "N item(s)" or "N card(s)". */
export function countLine(tab: QueueTab, n: number): string {
  const noun = tab === "topics" ? "topic" : tab === "cards" ? "card" : "item";
  return `${n.toLocaleString()} ${noun}${n === 1 ? "" : "s"}`;
}

/** Whether the source title adds anything beside the topic's title. */
export function showSourceTitle(title: string, sourceTitle: string | null): boolean {
  if (!sourceTitle) return false;
  return sourceTitle.trim().toLowerCase() !== title.trim().toLowerCase();
}

/** The extension of an image data URL ("png" when unknown). */
export function dataUrlExtension(dataUrl: string): string {
  const m = /^data:image\/([a-z0-9.+-]+);/i.exec(dataUrl);
  const type = m?.[1]?.toLowerCase();
  if (!type) return "png";
  if (type === "jpeg") return "jpg";
  if (type === "svg+xml") return "svg";
  return type;
}
