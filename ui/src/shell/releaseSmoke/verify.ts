// The checks both phases run: every seeded row, file, link and setting as
// the manifest recorded it. The first difference ends the run with its text.

import { mediaAssetUrl } from "../../media/mediaStore";
import { fetchLocal } from "../../platform";
import { listBookmarks } from "../../reading/bookmarks/bookmarks";
import { dbSelect } from "../../storage/connection";
import { listMarkerTopicsNear, listTopicsInWindow } from "../../storage/locatorWindows";
import {
  getItem,
  getSource,
  getTopic,
  listChildItems,
  listMedia,
  listRootTopics,
  listTopLevelTopics,
  type TopicRow,
} from "../../storage/repositories";
import { getSetting } from "../../storage/settings";
import { getReviewLogEntry } from "../../study/scheduling/gradeStorage";
import { expect, jsonEqual, numEqual } from "./checks";
import type { SmokeManifest, SmokeSourceRecord } from "./manifest";

async function mediaBytes(path: string): Promise<Uint8Array> {
  const response = await fetchLocal(await mediaAssetUrl(path));
  if (!response.ok) throw new Error(`media fetch failed for ${path}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

function checkTopic(
  topic: TopicRow | null,
  which: "root" | "extract",
  r: SmokeSourceRecord,
  expected: {
    parent: string | null;
    title: string;
    content: string;
    locator: string;
    priority: number;
    due: number;
  },
): void {
  const t = r.type;
  expect(topic, `missing ${which} topic for ${t}`);
  expect(topic.source_id === r.sourceId, `${t} ${which} source link changed`);
  expect(topic.parent_id === expected.parent, `${t} ${which} parent link changed`);
  expect(jsonEqual(topic.locator, expected.locator), `${t} ${which} locator changed`);
  expect(topic.title === expected.title, `${which} title changed for ${t}`);
  const noteName = which === "root" ? "root note content" : "extract note content";
  expect(topic.content === expected.content, `${noteName} changed for ${t}`);
  expect(numEqual(topic.priority, expected.priority), `${which} priority changed for ${t}`);
  expect(topic.due === expected.due, `${which} due date changed for ${t}`);
}

async function checkSource(r: SmokeSourceRecord): Promise<void> {
  const t = r.type;
  const source = await getSource(r.sourceId);
  expect(source, `missing source ${t}`);
  expect(source.title === r.sourceTitle, `source title changed for ${t}`);
  expect(source.path === r.sourcePath, `source path changed for ${t}`);
  expect(source.url === r.sourceUrl, `source url changed for ${t}`);
  expect(jsonEqual(source.meta, r.sourceMeta), `source metadata changed for ${t}`);
  if (r.sourcePath === null) return;
  const bytes = await mediaBytes(r.sourcePath);
  if (r.sourceFileText !== null) {
    expect(
      new TextDecoder().decode(bytes) === r.sourceFileText,
      `source text file changed for ${t}`,
    );
  }
  expect(bytes.length >= r.sourceFileMinBytes, `source file missing or truncated for ${t}`);
}

async function checkCard(r: SmokeSourceRecord): Promise<void> {
  const t = r.type;
  const item = await getItem(r.itemId);
  expect(item, `missing item for ${t}`);
  expect(item.source_id === r.sourceId, `item source link changed for ${t}`);
  expect(item.parent_id === r.extractId, `item parent link changed for ${t}`);
  expect(jsonEqual(item.fields, r.itemFields), `card fields changed for ${t}`);
  expect(jsonEqual(item.locator, r.itemLocator), `item locator changed for ${t}`);
  expect(item.queue_status === r.itemQueueStatus, `queue status changed for ${t}`);
  const s = r.itemSchedule;
  const checks: Array<[boolean, string]> = [
    [item.due === s.due, "FSRS due date changed"],
    [item.state === s.state, "FSRS state changed"],
    [numEqual(item.stability, s.stability), "FSRS stability changed"],
    [numEqual(item.difficulty, s.difficulty), "FSRS difficulty changed"],
    [numEqual(item.elapsed_days, s.elapsed_days), "FSRS elapsed days changed"],
    [numEqual(item.scheduled_days, s.scheduled_days), "FSRS scheduled days changed"],
    [item.reps === s.reps, "FSRS reps changed"],
    [item.lapses === s.lapses, "FSRS lapses changed"],
    [item.learning_steps === s.learning_steps, "FSRS learning steps changed"],
    [item.last_review === s.last_review, "FSRS last review changed"],
  ];
  for (const [ok, message] of checks) expect(ok, `${message} for ${t}`);
}

async function checkReviewLog(r: SmokeSourceRecord): Promise<void> {
  const t = r.type;
  const want = r.reviewLog;
  const log = await getReviewLogEntry(want.id);
  expect(log, `missing review_log row for ${t}`);
  const checks: Array<[boolean, string]> = [
    [log.item_id === r.itemId, "review_log item link changed"],
    [log.rating === want.rating, "review_log rating changed"],
    [log.state === want.state, "review_log state changed"],
    [log.due === want.due, "review_log due changed"],
    [numEqual(log.stability, want.stability), "review_log stability changed"],
    [numEqual(log.difficulty, want.difficulty), "review_log difficulty changed"],
    [numEqual(log.elapsed_days, want.elapsed_days), "review_log elapsed days changed"],
    [
      numEqual(log.last_elapsed_days, want.last_elapsed_days),
      "review_log last elapsed days changed",
    ],
    [numEqual(log.scheduled_days, want.scheduled_days), "review_log scheduled days changed"],
    [log.review === want.review, "review_log review time changed"],
    [log.duration === want.duration, "review_log duration changed"],
  ];
  for (const [ok, message] of checks) expect(ok, `${message} for ${t}`);
}

async function checkMedia(
  ownerType: "source" | "topic",
  ownerId: string,
  path: string,
  what: string,
  t: string,
) {
  const rows = await listMedia(ownerType, ownerId);
  expect(
    rows.some((m) => m.kind === "snapshot" && m.path === path),
    `${what} media missing for ${t}`,
  );
  let size = 0;
  try {
    size = (await mediaBytes(path)).length;
  } catch {
    size = 0;
  }
  expect(size > 0, `${what} media file missing for ${t}`);
}

export async function verifySourceRecord(r: SmokeSourceRecord): Promise<void> {
  const t = r.type;
  await checkSource(r);
  checkTopic(await getTopic(r.rootId), "root", r, {
    parent: null,
    title: r.rootTitle,
    content: r.rootContent,
    locator: r.rootLocator,
    priority: r.rootPriority,
    due: r.rootDue,
  });
  checkTopic(await getTopic(r.extractId), "extract", r, {
    parent: r.rootId,
    title: r.extractTitle,
    content: r.extractContent,
    locator: r.extractLocator,
    priority: r.extractPriority,
    due: r.extractDue,
  });
  await checkCard(r);
  await checkReviewLog(r);

  const children = await listChildItems(r.extractId, 10);
  expect(
    children.some((c) => c.id === r.itemId),
    `item not listed under extract for ${t}`,
  );
  const roots = await listRootTopics(r.sourceId);
  expect(
    roots.some((c) => c.id === r.rootId),
    `root lookup failed for ${t}`,
  );

  await checkMedia("source", r.sourceId, r.sourceMediaPath, "source", t);
  await checkMedia("topic", r.extractId, r.topicMediaPath, "topic", t);

  const bookmark = (await listBookmarks(r.sourceId)).find((b) => b.id === r.bookmarkId);
  expect(bookmark, `bookmark missing for ${t}`);
  expect(bookmark.title === r.bookmarkTitle, `bookmark title changed for ${t}`);
  expect(jsonEqual(bookmark.locator, r.bookmarkLocator), `bookmark locator changed for ${t}`);

  const near = await listMarkerTopicsNear(r.sourceId, r.extractLocator, 20);
  expect(
    near.some((x) => x.id === r.extractId),
    `around-locator marker missed ${t}`,
  );
  const inWindow = await listTopicsInWindow(r.sourceId, r.markerWindow, 20);
  expect(
    inWindow.some((x) => x.id === r.extractId),
    `windowed marker missed ${t}`,
  );
}

export async function verifySmokeCollection(manifest: SmokeManifest): Promise<void> {
  expect(
    (await getSetting(manifest.settingKey)) === manifest.settingValue,
    "synced setting was not restored",
  );
  expect(
    (await getSetting(manifest.localSettingKey)) === manifest.localSettingValue,
    "local setting was not restored",
  );
  const [count] = await dbSelect<{ n: number }>("SELECT count(*) AS n FROM review_log");
  expect(Number(count?.n) === manifest.expectedReviewLogCount, "review_log count changed");

  for (const record of manifest.sources) await verifySourceRecord(record);

  const suspended = await getItem(manifest.suspendedItemId);
  expect(suspended, "suspended queue-status item missing");
  expect(suspended.queue_status === "suspended", "queue_status did not persist as suspended");
  expect(suspended.state === manifest.suspendedItemState, "queue_status overwrote FSRS state");

  const top = await listTopLevelTopics(100);
  for (const record of manifest.sources) {
    expect(
      top.some((x) => x.id === record.rootId),
      `root tree node missing for ${record.type}`,
    );
  }
}
