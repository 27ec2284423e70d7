// What the seed phase writes down, stored in the collection so the verify
// phase (a later start, perhaps of a newer build) checks the same things.

import { getSetting } from "../../storage/settings";
import type { CardSchedule } from "../../study/scheduling/cardScheduler";
import { expect, parseJsonText } from "./checks";

export const SMOKE_TYPES = [
  "pdf",
  "article",
  "book",
  "markdown",
  "video",
  "audio",
  "stream",
  "hand",
] as const;
export type SmokeType = (typeof SMOKE_TYPES)[number];

export interface MarkerWindow {
  kind: "time" | "page" | "order";
  start: number;
  end: number;
}

export interface SmokeReviewLog {
  id: string;
  rating: number;
  state: string;
  due: number;
  stability: number;
  difficulty: number;
  elapsed_days: number;
  last_elapsed_days: number;
  scheduled_days: number;
  review: number;
  duration: number;
}

export interface SmokeSourceRecord {
  type: SmokeType;
  sourceId: string;
  sourceTitle: string;
  sourcePath: string | null;
  sourceUrl: string | null;
  sourceMeta: string;
  sourceFileText: string | null;
  sourceFileMinBytes: number;
  rootId: string;
  rootTitle: string;
  rootContent: string;
  rootLocator: string;
  rootPriority: number;
  rootDue: number;
  extractId: string;
  extractTitle: string;
  extractContent: string;
  extractLocator: string;
  extractPriority: number;
  extractDue: number;
  itemId: string;
  itemFields: string;
  itemLocator: string;
  itemQueueStatus: string;
  itemSchedule: CardSchedule;
  reviewLog: SmokeReviewLog;
  sourceMediaPath: string;
  topicMediaPath: string;
  bookmarkId: string;
  bookmarkTitle: string;
  bookmarkLocator: string;
  markerWindow: MarkerWindow;
}

export interface SmokeManifest {
  runId: string;
  dbName: string;
  manifestKey: string;
  settingKey: string;
  settingValue: string;
  localSettingKey: string;
  localSettingValue: string;
  mediaPrefix: string;
  backupLabel: string;
  backupName: string;
  expectedReviewLogCount: number;
  suspendedItemId: string;
  suspendedItemState: string;
  sources: SmokeSourceRecord[];
}

export const manifestKeyFor = (runId: string) => `release_smoke_manifest_${runId}`;

export async function readManifest(runId: string): Promise<SmokeManifest> {
  const key = manifestKeyFor(runId);
  const text = await getSetting(key);
  expect(text !== "", `missing release smoke manifest setting ${key}`);
  const manifest = parseJsonText(text, "release smoke manifest") as SmokeManifest;
  expect(manifest?.runId === runId, "manifest run id mismatch");
  return manifest;
}
