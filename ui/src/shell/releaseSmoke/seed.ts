// The seed phase: eight sources of every kind, each with a root topic, an
// extract, a graded card, media, a bookmark; then a delete undone, a move,
// settings, a backup, damage and a restore from that backup.

import { createReleaseSmokeBackup } from "../../backups/releaseSmokeBackup";
import { restoreReleaseSmokeBackup } from "../../backups/restore";
import { invoke } from "../../platform";
import { createBookmark } from "../../reading/bookmarks/bookmarks";
import { lastAtomicBatchMode } from "../../storage/atomicBatch";
import { deleteTopic } from "../../storage/cascadeDelete";
import { ensureCollectionOpen } from "../../storage/connection";
import { restoreDeleteSnapshot, snapshotTopicDelete } from "../../storage/deleteSnapshot";
import { updateTopicLocator } from "../../storage/locatorIndex";
import {
  getSource,
  insertItem,
  insertMedia,
  insertSource,
  insertTopic,
} from "../../storage/repositories";
import { setSetting } from "../../storage/settings";
import type { CardSchedule } from "../../study/scheduling/cardScheduler";
import { commitGrade, setCardQueueStatus } from "../../study/scheduling/gradeStorage";
import { expect } from "./checks";
import {
  type MarkerWindow,
  manifestKeyFor,
  readManifest,
  SMOKE_TYPES,
  type SmokeManifest,
  type SmokeSourceRecord,
  type SmokeType,
} from "./manifest";
import { verifySmokeCollection, verifySourceRecord } from "./verify";

const STREAM_VIDEO_ID = "M7lc1UVf-VE";

const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));
const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));

const MINIMAL_PDF = ascii(
  "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n",
);
// An "ftyp" box: size 24, brand isom, compatible isom and mp41.
const MINIMAL_MP4 = [0, 0, 0, 24, ...ascii("ftypisom"), 0, 0, 2, 0, ...ascii("isommp41")];
// An empty ID3v2 tag and one MPEG-1 Layer III frame header.
const MINIMAL_MP3 = [
  ...ascii("ID3"),
  3,
  0,
  0,
  0,
  0,
  0,
  0,
  0xff,
  0xfb,
  0x90,
  0x64,
  0,
  0,
  0,
  0,
  0,
  0,
];
// A 1 x 1 transparent PNG.
const ONE_PIXEL_PNG =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

const BINARY_FILES: Partial<
  Record<SmokeType, { folder: string; name: string; mime: string; bytes: number[] }>
> = {
  pdf: { folder: "pdfs", name: "release-smoke.pdf", mime: "application/pdf", bytes: MINIMAL_PDF },
  video: { folder: "video", name: "release-smoke.mp4", mime: "video/mp4", bytes: MINIMAL_MP4 },
  audio: { folder: "audio", name: "release-smoke.mp3", mime: "audio/mpeg", bytes: MINIMAL_MP3 },
};

const TEXT_TYPES: ReadonlySet<SmokeType> = new Set(["article", "book", "markdown"]);

async function seedSourceFile(
  type: SmokeType,
  prefix: string,
): Promise<{ path: string | null; text: string | null; minBytes: number }> {
  const binary = BINARY_FILES[type];
  if (binary) {
    const path = `${prefix}/${binary.folder}/${binary.name}`;
    await invoke("save_media_file", {
      subpath: path,
      b64: `data:${binary.mime};base64,${b64(binary.bytes)}`,
    });
    return { path, text: null, minBytes: Math.max(16, binary.bytes.length) };
  }
  if (TEXT_TYPES.has(type)) {
    const path = `${prefix}/articles/${type}.html`;
    const text = `<article><h1>${type} release smoke</h1><p id="${type}-anchor">Durable highlighted text.</p></article>`;
    await invoke("save_text_file", { subpath: path, content: text });
    return { path, text, minBytes: new TextEncoder().encode(text).length };
  }
  return { path: null, text: null, minBytes: 0 };
}

function rootLocator(type: SmokeType, file: string | null): Record<string, unknown> {
  switch (type) {
    case "pdf":
      return { kind: "pdf-root", file, page: 3 };
    case "video":
      return { kind: "video-root", file, position: 12.5 };
    case "audio":
      return { kind: "audio-root", file, position: 9.25 };
    case "stream":
      return { kind: "stream-root", provider: "youtube", videoId: STREAM_VIDEO_ID, position: 41 };
    case "hand":
      return { kind: "hand-root" };
    default:
      return { kind: "article-root", scrollY: 0 };
  }
}

function extractLocator(type: SmokeType, file: string | null, n: number): Record<string, unknown> {
  switch (type) {
    case "pdf":
      return {
        file,
        kind: "pdf-region",
        page: 3,
        rect: { x: 0.11, y: 0.22, w: 0.33, h: 0.12 },
        rects: [
          { x: 0.11, y: 0.22, w: 0.22, h: 0.04 },
          { x: 0.12, y: 0.28, w: 0.31, h: 0.04 },
        ],
      };
    case "video":
      return { file, start: 65, end: 74 };
    case "audio":
      return { file, start: 31, end: 44 };
    case "stream":
      return { provider: "youtube", videoId: STREAM_VIDEO_ID, start: 120, end: 138 };
    default:
      return { kind: "text", order: n * 10, anchor: `${type}-anchor-${n}` };
  }
}

export function markerWindowOf(locator: Record<string, unknown>): MarkerWindow {
  const num = (v: unknown) => (typeof v === "number" ? v : null);
  const start = num(locator.start);
  if (start !== null) return { kind: "time", start: Math.max(0, start - 1), end: start + 30 };
  const page = num(locator.page);
  if (page !== null) return { kind: "page", start: page, end: page };
  const order = num(locator.order) ?? num(locator.headingIndex) ?? 0;
  return { kind: "order", start: order, end: order };
}

async function seedSource(type: SmokeType, n: number, prefix: string): Promise<SmokeSourceRecord> {
  const now = Date.now();
  const file = await seedSourceFile(type, prefix);
  const source = await insertSource({
    type,
    title: `Release smoke ${type}`,
    path: file.path,
    url: type === "stream" ? `https://www.youtube.com/watch?v=${STREAM_VIDEO_ID}` : null,
    meta: JSON.stringify({ releaseSmoke: true, type }),
  });
  const root = await insertTopic({
    source_id: source.id,
    title: `Release smoke ${type} root`,
    content: `Root topic for ${type}`,
    priority: 0.9 - n * 0.01,
    due: now - 60_000,
    locator: JSON.stringify(rootLocator(type, file.path)),
  });
  const extractLoc = extractLocator(type, file.path, n);
  const extract = await insertTopic({
    source_id: source.id,
    parent_id: root.id,
    title: `Release smoke ${type} extract`,
    content: `Extract body for ${type}`,
    priority: 0.8 - n * 0.01,
    due: now - 30_000,
    locator: JSON.stringify(extractLoc),
  });
  const item = await insertItem({
    source_id: source.id,
    parent_id: extract.id,
    locator: extract.locator,
    fields: JSON.stringify({ front: `${type} front`, back: `${type} back` }),
    due: now - 5_000,
  });
  const reviewed = Date.now();
  const schedule: CardSchedule = {
    due: reviewed + 86_400_000,
    state: "review",
    stability: 4 + n,
    difficulty: 5 + n / 10,
    elapsed_days: 1,
    scheduled_days: 1 + n,
    reps: 1,
    lapses: 0,
    learning_steps: 0,
    last_review: reviewed,
  };
  const log = {
    rating: 3,
    state: schedule.state,
    due: schedule.due,
    stability: schedule.stability,
    difficulty: schedule.difficulty,
    elapsed_days: 1,
    last_elapsed_days: 0,
    scheduled_days: schedule.scheduled_days,
    review: reviewed,
    duration: 1200 + n,
  };
  const logId = await commitGrade(item.id, schedule, {
    item_id: item.id,
    predicted_recall: null,
    ...log,
  });

  const sourceMediaPath = `${prefix}/snapshots/${type}-source.png`;
  const topicMediaPath = `${prefix}/snapshots/${type}-topic.png`;
  for (const path of [sourceMediaPath, topicMediaPath]) {
    await invoke("save_media_file", { subpath: path, b64: ONE_PIXEL_PNG });
  }
  await insertMedia({
    owner_type: "source",
    owner_id: source.id,
    kind: "snapshot",
    path: sourceMediaPath,
  });
  await insertMedia({
    owner_type: "topic",
    owner_id: extract.id,
    kind: "snapshot",
    path: topicMediaPath,
  });

  const bookmarkLocator = JSON.stringify(
    type === "pdf"
      ? { kind: "pdf-page", page: 3 }
      : { kind: "article-pos", frac: 0.42, scrollY: 420 },
  );
  const bookmark = await createBookmark({
    source_id: source.id,
    title: `${type} bookmark`,
    locator: bookmarkLocator,
  });

  return {
    type,
    sourceId: source.id,
    sourceTitle: source.title,
    sourcePath: source.path,
    sourceUrl: source.url,
    sourceMeta: source.meta ?? "",
    sourceFileText: file.text,
    sourceFileMinBytes: file.minBytes,
    rootId: root.id,
    rootTitle: root.title,
    rootContent: root.content,
    rootLocator: root.locator ?? "",
    rootPriority: root.priority,
    rootDue: root.due,
    extractId: extract.id,
    extractTitle: extract.title,
    extractContent: extract.content,
    extractLocator: extract.locator ?? "",
    extractPriority: extract.priority,
    extractDue: extract.due,
    itemId: item.id,
    itemFields: item.fields,
    itemLocator: item.locator ?? "",
    itemQueueStatus: item.queue_status,
    itemSchedule: schedule,
    reviewLog: { id: logId, ...log },
    sourceMediaPath,
    topicMediaPath,
    bookmarkId: bookmark.id,
    bookmarkTitle: bookmark.title,
    bookmarkLocator,
    markerWindow: markerWindowOf(extractLoc),
  };
}

const recordOf = (records: SmokeSourceRecord[], type: SmokeType) =>
  records.find((r) => r.type === type);

async function deleteAndUndo(records: SmokeSourceRecord[]): Promise<void> {
  const markdown = recordOf(records, "markdown");
  const article = recordOf(records, "article");
  expect(markdown && article, "undo target/sibling setup failed");
  const snapshot = await snapshotTopicDelete(markdown.rootId);
  await deleteTopic(markdown.rootId);
  expect(lastAtomicBatchMode() === "atomic", "cascade delete did not run atomically");
  expect((await getSource(markdown.sourceId)) === null, "tree delete did not remove target source");
  expect((await getSource(article.sourceId)) !== null, "tree delete removed sibling source");
  await restoreDeleteSnapshot(snapshot);
  expect(lastAtomicBatchMode() === "atomic", "undo restore did not run atomically");
  await verifySourceRecord(markdown);
}

async function storeManifest(manifest: SmokeManifest): Promise<void> {
  await setSetting(manifest.manifestKey, JSON.stringify(manifest));
}

export async function seedReleaseSmoke(runId: string, dbName: string): Promise<SmokeManifest> {
  const prefix = `release-smoke/${runId}`;
  const records: SmokeSourceRecord[] = [];
  for (const [i, type] of SMOKE_TYPES.entries())
    records.push(await seedSource(type, i + 1, prefix));

  const pdf = recordOf(records, "pdf");
  expect(pdf, "cannot suspend missing smoke item");
  await setCardQueueStatus(pdf.itemId, "suspended");
  pdf.itemQueueStatus = "suspended";

  await deleteAndUndo(records);

  const moved = {
    file: pdf.sourcePath,
    kind: "pdf-region",
    page: 4,
    rect: { x: 0.21, y: 0.18, w: 0.25, h: 0.16 },
    rects: [{ x: 0.21, y: 0.18, w: 0.25, h: 0.05 }],
  };
  pdf.extractLocator = JSON.stringify(moved);
  await updateTopicLocator(pdf.extractId, pdf.extractLocator);
  pdf.markerWindow = markerWindowOf(moved);

  const manifest: SmokeManifest = {
    runId,
    dbName,
    manifestKey: manifestKeyFor(runId),
    settingKey: `release_smoke_synced_${runId}`,
    settingValue: `synced-${runId}`,
    localSettingKey: "pdf_extract_pane_position",
    localSettingValue: "bottom",
    mediaPrefix: prefix,
    backupLabel: `release-smoke-${runId}`,
    backupName: "",
    expectedReviewLogCount: 8,
    suspendedItemId: pdf.itemId,
    suspendedItemState: pdf.itemSchedule.state,
    sources: records,
  };
  await setSetting(manifest.settingKey, manifest.settingValue);
  await setSetting(manifest.localSettingKey, manifest.localSettingValue);
  await storeManifest(manifest);

  const backup = await createReleaseSmokeBackup(manifest.backupLabel);
  manifest.backupName = backup.name;
  await storeManifest(manifest);

  const markdown = recordOf(records, "markdown");
  expect(markdown, "undo target/sibling setup failed");
  await deleteTopic(markdown.rootId);
  expect((await getSource(markdown.sourceId)) === null, "destructive pre-restore delete failed");

  await restoreReleaseSmokeBackup(manifest.backupName);
  await ensureCollectionOpen();

  const restored = await readManifest(runId);
  restored.backupName = manifest.backupName;
  await storeManifest(restored);
  await verifySmokeCollection(restored);
  return restored;
}
