// A large, realistic collection for benchmarks: sources of three media with
// root topics and extracts, cards in every state, and a long review history.
// The schema comes from the program's own open sequence (run against a
// private quorvale-stdio); the rows are streamed into the file through the
// sqlite3 CLI as multi-row INSERTs inside one transaction. Generated files are
// cached by scale under $QV_BENCH_DATA (default build/bench-data), never in
// the source tree.

import { spawn } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTransport, type Transport } from "../src/platform";
import { type Harness, startHarness } from "../src/platform/stdioTransport";
import { closeCollection, openCollection } from "../src/storage/connection";
import { LOCATOR_INDEX_BACKFILL_STATEMENTS } from "../src/storage/locatorIndexBackfill";
import { applySchema, type SqlRunner } from "../src/storage/migrations";
import { ITEM_COLUMNS } from "../src/storage/repositories/items";
import { TOPIC_COLUMNS } from "../src/storage/repositories/topics";

export interface CollectionScale {
  topics: number;
  cards: number;
  reviews: number;
}

export const FULL_SCALE: CollectionScale = { topics: 100_000, cards: 100_000, reviews: 1_000_000 };

/** The scale from $QV_BENCH_SCALE ("topics,cards,reviews"), else the full scale. */
export function scaleFromEnv(fallback: CollectionScale = FULL_SCALE): CollectionScale {
  const parts = (process.env.QV_BENCH_SCALE ?? "").split(",").map((p) => Number(p.trim()));
  if (parts.length !== 3 || parts.some((n) => !Number.isInteger(n) || n < 0)) return fallback;
  const [topics, cards, reviews] = parts as [number, number, number];
  return { topics, cards, reviews };
}

/** The root topic with more children than a tree page holds (6,000 at full scale). */
export const BIG_PARENT_ID = "00000000-0000-4000-8000-000000000001";

/**
 * One PDF source whose root holds a deep tree of descendant topics: 10,000 at
 * full scale (a tenth of the topics when fewer), in chapters of 1,000 topics
 * (the chapter, ten sections of 100 and their extracts, every tenth extract
 * under the one before it), with a card on every second extract, three
 * reviews per card and tags on cards and topics. Cascade deletes and marker
 * windows are measured on it. Its rows count toward the scale.
 */
export const BIG_SOURCE_ID = "00000000-0000-4000-8000-000000000010";
export const BIG_SOURCE_ROOT_ID = "00000000-0000-4000-8000-000000000011";
export const BIG_SOURCE_CHAPTER_SIZE = 1000;
export const BIG_SOURCE_SECTION_SIZE = 100;
/** A word only a handful of the big source's extracts hold (one in 1,000). */
export const RARE_WORD = "quorvalite";

const bigTopicId = (k: number) => `00000000-0000-4000-8001-${String(k).padStart(12, "0")}`;
/** The chapter topic c of the big source: its subtree holds 1,000 topics. */
export const bigSourceChapterId = (c: number) => bigTopicId(c * BIG_SOURCE_CHAPTER_SIZE);
/** Section s (1 to 9) of chapter c: its subtree holds 100 topics. */
export const bigSourceSectionId = (c: number, s: number) =>
  bigTopicId(c * BIG_SOURCE_CHAPTER_SIZE + s * BIG_SOURCE_SECTION_SIZE);

export function bigSourceShape(scale: CollectionScale): {
  topics: number;
  cards: number;
  reviews: number;
} {
  const descendants = Math.min(10_000, Math.floor(scale.topics / 10));
  const cards = Math.min(Math.floor(descendants / 2), scale.cards);
  return { topics: descendants + 1, cards, reviews: Math.min(cards * 3, scale.reviews) };
}

// Bump when the generated shape changes, so cached files are made anew.
const GENERATOR_VERSION = 3;
const ROWS_PER_INSERT = 400;
const DAY = 86_400_000;

export function benchDataDir(): string {
  const dir = process.env.QV_BENCH_DATA ?? resolve(__dirname, "../../build/bench-data");
  mkdirSync(dir, { recursive: true });
  return dir;
}

function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const VOCABULARY =
  `the of and to in a is that for it as was with be by on not he this are or his from
at which but have an they you were her she there been one all we their has would when what if can
its more will so no said who may out about some them into time only could new these two over like
other then than first water energy cell cells protein membrane glacier valley river climate carbon
oxygen theory evidence history empire trade market price labour capital memory learning attention
recall spacing interval review practice reading extract summary argument chapter section figure
equation function variable integral derivative matrix vector probability distribution sample mean
variance model neural network language grammar syntax meaning context author century revolution
war treaty city kingdom culture religion philosophy ethics logic proof theorem lemma structure
process system method result analysis experiment observation measurement temperature pressure
volume density mass force velocity acceleration orbit planet star galaxy light wave particle atom
molecule reaction enzyme gene genome species evolution selection population ecosystem forest ocean`
    .split(/\s+/)
    .filter((w) => w);

class Text {
  constructor(readonly rand: () => number) {}
  int(min: number, max: number): number {
    return min + Math.floor(this.rand() * (max - min + 1));
  }
  pick<T>(list: readonly T[]): T {
    return list[Math.floor(this.rand() * list.length)] as T;
  }
  words(min: number, max: number): string {
    const n = this.int(min, max);
    const out: string[] = [];
    for (let i = 0; i < n; i++) out.push(this.pick(VOCABULARY));
    return out.join(" ");
  }
  sentences(min: number, max: number): string {
    const n = this.int(min, max);
    const out: string[] = [];
    for (let i = 0; i < n; i++) {
      const s = this.words(6, 18);
      out.push(`${s.charAt(0).toUpperCase()}${s.slice(1)}.`);
    }
    return out.join(" ");
  }
  uuid(): string {
    const h = Array.from({ length: 32 }, () => Math.floor(this.rand() * 16).toString(16)).join("");
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-4${h.slice(13, 16)}-a${h.slice(17, 20)}-${h.slice(20)}`;
  }
}

function sqlValue(v: unknown): string {
  if (v === null || v === undefined) return "NULL";
  if (typeof v === "number") return Number.isFinite(v) ? String(v) : "NULL";
  return `'${String(v).replaceAll("'", "''")}'`;
}

/** Streams SQL text into a sqlite3 CLI process, honouring back-pressure. */
class SqlStream {
  private readonly child;
  private readonly done: Promise<void>;
  private stderr = "";
  constructor(file: string) {
    this.child = spawn("sqlite3", ["-batch", "-bail", file], { stdio: ["pipe", "ignore", "pipe"] });
    this.child.stderr.on("data", (d: Buffer) => {
      this.stderr += d.toString();
    });
    this.done = new Promise((res, rej) =>
      this.child.on("exit", (code) =>
        code === 0 ? res() : rej(new Error(`sqlite3 exited ${code}: ${this.stderr}`)),
      ),
    );
  }
  async write(sql: string): Promise<void> {
    if (!this.child.stdin.write(sql)) {
      await new Promise<void>((res) => this.child.stdin.once("drain", () => res()));
    }
  }
  async end(): Promise<void> {
    this.child.stdin.end();
    await this.done;
  }
}

class RowWriter {
  private rows: string[] = [];
  constructor(
    private readonly out: SqlStream,
    private readonly table: string,
    private readonly columns: readonly string[],
  ) {}
  async add(values: readonly unknown[]): Promise<void> {
    this.rows.push(`(${values.map(sqlValue).join(",")})`);
    if (this.rows.length >= ROWS_PER_INSERT) await this.flush();
  }
  async flush(): Promise<void> {
    if (this.rows.length === 0) return;
    const sql = `INSERT INTO ${this.table}(${this.columns.join(",")}) VALUES ${this.rows.join(",")};\n`;
    this.rows = [];
    await this.out.write(sql);
  }
}

/** Creates the current schema in a new file through the program's open-sequence code. */
async function createSchemaFile(target: string): Promise<void> {
  const dataHome = mkdtempSync(join(tmpdir(), "qv-bench-gen-"));
  const harness = startHarness({ dataHome });
  try {
    const { transport } = harness;
    const db = String(await transport.invoke("sql_load", { db: "sqlite:collection.db" }));
    const runner: SqlRunner = {
      execute: (query, values = []) => transport.invoke("sql_execute", { db, query, values }),
      select: async <T>(query: string, values: unknown[] = []) =>
        (await transport.invoke("sql_select", { db, query, values })) as T[],
    };
    await runner.execute("PRAGMA busy_timeout = 5000");
    await applySchema(runner);
    await transport.invoke("sql_close", { db });
    copyFileSync(join(harness.appDataDir, "collection.db"), target);
  } finally {
    await harness.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
}

const SOURCE_COLUMNS = ["id", "type", "title", "path", "url", "meta", "created", "modified"];
const REVIEW_COLUMNS = [
  "id",
  "item_id",
  "rating",
  "state",
  "due",
  "stability",
  "difficulty",
  "elapsed_days",
  "last_elapsed_days",
  "scheduled_days",
  "review",
  "duration",
  "predicted_recall",
];
const DECKS = ["bench-deck-1", "bench-deck-2", "bench-deck-3", "bench-deck-4"];
const MEDIA = ["pdf", "article", "video"] as const;

function rootLocator(kind: (typeof MEDIA)[number], file: string): string {
  if (kind === "pdf") return JSON.stringify({ file, kind: "pdf-root", page: 1 });
  if (kind === "article") return JSON.stringify({ kind: "article-root", scrollY: 0 });
  return JSON.stringify({ file, kind: "video-root", position: 0 });
}

function childLocator(kind: (typeof MEDIA)[number], file: string, n: number, eid: string): string {
  if (kind === "pdf") {
    return JSON.stringify({
      file,
      page: 1 + (n % 400),
      rect: { x: 0.1, y: 0.2, w: 0.6, h: 0.1 },
      kind: "pdf-region",
    });
  }
  if (kind === "article") {
    return JSON.stringify({ kind: "article-extract", eid, headingIndex: n % 50, order: n + 0.5 });
  }
  return JSON.stringify({ file, start: n * 7.5, end: n * 7.5 + 20 });
}

async function writeBigSource(
  out: SqlStream,
  t: Text,
  now: number,
  shape: ReturnType<typeof bigSourceShape>,
): Promise<void> {
  const file = `pdfs/${BIG_SOURCE_ID}.pdf`;
  const created = now - 200 * DAY;
  await out.write(
    `INSERT INTO sources(${SOURCE_COLUMNS.join(",")}) VALUES (${[BIG_SOURCE_ID, "pdf", "Big nested source", file, null, null, created, created].map(sqlValue).join(",")});\n`,
  );
  const tags = ["bench-tag-a", "bench-tag-b", "bench-tag-c"];
  for (const id of tags) {
    await out.write(
      `INSERT INTO tags(id, name, created, modified) VALUES ('${id}', '${id}', ${now}, ${now});\n`,
    );
  }
  const topics = new RowWriter(out, "topics", TOPIC_COLUMNS);
  const tagged = new RowWriter(out, "object_tags", ["tag_id", "object_type", "object_id"]);
  const topicRow = (id: string, parent: string | null, k: number, locator: string) => [
    id,
    BIG_SOURCE_ID,
    parent,
    null,
    t.words(3, 8),
    k % 1000 === 7 ? `${t.sentences(1, 4)} ${RARE_WORD} ${t.sentences(1, 3)}` : t.sentences(2, 8),
    locator,
    Math.round(t.rand() * 1000) / 1000,
    2.5,
    t.int(0, 60),
    now + Math.round((t.rand() * 100 - 20) * DAY),
    "active",
    locator.includes('"pdf-root"') ? 1 : 0,
    k,
    created + k * 1000,
    created + k * 1000,
  ];
  await topics.add(
    topicRow(BIG_SOURCE_ROOT_ID, null, 0, JSON.stringify({ file, kind: "pdf-root", page: 1 })),
  );
  const extracts: string[] = [];
  for (let k = 0; k < shape.topics - 1; k++) {
    const j = k % BIG_SOURCE_CHAPTER_SIZE;
    const chapter = bigTopicId(k - j);
    const section = bigTopicId(k - (j % BIG_SOURCE_SECTION_SIZE));
    let parent: string;
    if (j === 0) parent = BIG_SOURCE_ROOT_ID;
    else if (j % BIG_SOURCE_SECTION_SIZE === 0) parent = chapter;
    else if (j % 10 === 0 && j % BIG_SOURCE_SECTION_SIZE > 10) parent = bigTopicId(k - 1);
    else parent = section;
    const id = bigTopicId(k);
    const locator = JSON.stringify({
      file,
      page: 1 + (k % 800),
      rect: { x: 0.1, y: (k % 9) / 10, w: 0.6, h: 0.1 },
      kind: "pdf-region",
    });
    await topics.add(topicRow(id, parent, k + 1, locator));
    if (j % BIG_SOURCE_SECTION_SIZE !== 0) extracts.push(id);
    if (k % 5 === 0) await tagged.add([tags[k % 3], "topic", id]);
  }
  await topics.flush();

  const items = new RowWriter(out, "items", ITEM_COLUMNS);
  const log = new RowWriter(out, "review_log", REVIEW_COLUMNS);
  let reviews = 0;
  for (let c = 0; c < shape.cards && c * 2 < extracts.length; c++) {
    const id = `00000000-0000-4000-8002-${String(c).padStart(12, "0")}`;
    const last = now - t.int(1, 30) * DAY;
    await items.add([
      id,
      BIG_SOURCE_ID,
      extracts[c * 2],
      null,
      null,
      JSON.stringify({ front: `${t.words(3, 9)}?`, back: t.sentences(1, 2) }),
      null,
      now + t.int(-5, 30) * DAY,
      "review",
      "normal",
      1 + t.rand() * 100,
      1 + t.rand() * 9,
      t.int(0, 30),
      t.int(1, 60),
      3,
      0,
      0,
      last,
      created,
      created,
    ]);
    await tagged.add([tags[c % 3], "item", id]);
    for (let r = 0; r < 3 && reviews < shape.reviews; r++, reviews++) {
      await log.add([
        `00000000-0000-4000-8003-${String(c * 3 + r).padStart(12, "0")}`,
        id,
        3,
        "review",
        last + DAY,
        1 + t.rand() * 100,
        1 + t.rand() * 9,
        r * 3,
        r * 2,
        r * 5 + 1,
        last - (2 - r) * 5 * DAY,
        t.int(1500, 30_000),
        0.9,
      ]);
    }
  }
  await items.flush();
  await log.flush();
  await tagged.flush();
}

export const CARD_TAG_COUNT = 300;
export const cardTagName = (k: number) => `topic-${String(k).padStart(3, "0")}`;

/**
 * Tags on the generated cards: 300 tags, one to three a card, skewed so a
 * few tags hold most cards (tag k is drawn with weight falling as k grows).
 * A generator of its own, so the other rows stay as they were.
 */
async function writeCardTags(out: SqlStream, cardIds: readonly string[], now: number) {
  const rand = mulberry32(7_310_581);
  for (let k = 0; k < CARD_TAG_COUNT; k++) {
    await out.write(
      `INSERT INTO tags(id, name, created, modified) VALUES ('bench-card-tag-${k}', '${cardTagName(k)}', ${now}, ${now});\n`,
    );
  }
  const tagged = new RowWriter(out, "object_tags", ["tag_id", "object_type", "object_id"]);
  for (const id of cardIds) {
    const n = 1 + Math.floor(rand() * 3);
    const chosen = new Set<number>();
    for (let j = 0; j < n; j++) chosen.add(Math.floor(CARD_TAG_COUNT * rand() ** 3));
    for (const k of chosen) await tagged.add([`bench-card-tag-${k}`, "item", id]);
  }
  await tagged.flush();
}

async function writeRows(file: string, fullScale: CollectionScale): Promise<void> {
  const big = bigSourceShape(fullScale);
  const scale: CollectionScale = {
    topics: Math.max(0, fullScale.topics - big.topics),
    cards: Math.max(0, fullScale.cards - big.cards),
    reviews: Math.max(0, fullScale.reviews - big.reviews),
  };
  const t = new Text(mulberry32(20240611));
  const now = Date.now();
  const out = new SqlStream(file);
  await out.write(
    "PRAGMA journal_mode = DELETE; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -1048576; PRAGMA foreign_keys = OFF; BEGIN;\n",
  );
  for (const [i, id] of DECKS.entries()) {
    await out.write(
      `INSERT INTO decks(id, name, weight, created, modified) VALUES ('${id}', 'Bench deck ${i + 1}', ${1 + i}, ${now}, ${now});\n`,
    );
  }

  const sourceCount = Math.max(1, Math.ceil(scale.topics / 1000));
  const sources = new RowWriter(out, "sources", SOURCE_COLUMNS);
  const sourceIds: string[] = [];
  const sourceKinds: Array<(typeof MEDIA)[number]> = [];
  for (let s = 0; s < sourceCount; s++) {
    const id = t.uuid();
    const kind = MEDIA[s % MEDIA.length] as (typeof MEDIA)[number];
    const created = now - t.int(30, 900) * DAY;
    sourceIds.push(id);
    sourceKinds.push(kind);
    const title = t.words(3, 9);
    const path =
      kind === "article"
        ? `articles/${id}.html`
        : kind === "pdf"
          ? `pdfs/${id}.pdf`
          : `/home/learner/Videos/${id}.mp4`;
    await sources.add([
      id,
      kind,
      title,
      path,
      kind === "article" ? `https://example.org/${id}` : null,
      null,
      created,
      created,
    ]);
  }
  await sources.flush();

  // Topic n of each source: 0 is its root; the first source's root holds the big child list.
  const topics = new RowWriter(out, "topics", TOPIC_COLUMNS);
  const childTopics: Array<{ id: string; source: number }> = [];
  const rootIds: string[] = [];
  let written = 0;
  const bigChildren = Math.min(6000, Math.max(0, scale.topics - sourceCount));
  const restPerSource =
    sourceCount > 1
      ? Math.floor((scale.topics - sourceCount - bigChildren) / (sourceCount - 1))
      : 0;
  for (let s = 0; s < sourceCount && written < scale.topics; s++) {
    const kind = sourceKinds[s] as (typeof MEDIA)[number];
    const file = kind === "article" ? "" : `pdfs/${sourceIds[s]}.pdf`;
    const rootId = s === 0 ? BIG_PARENT_ID : t.uuid();
    rootIds.push(rootId);
    const base = now - t.int(30, 900) * DAY;
    await topics.add([
      rootId,
      sourceIds[s],
      null,
      null,
      t.words(3, 9),
      "",
      rootLocator(kind, file),
      0.5,
      1.2,
      0,
      now,
      "active",
      1,
      s,
      base,
      base,
    ]);
    written++;
    const children =
      s === 0 ? bigChildren : s === sourceCount - 1 ? scale.topics - written : restPerSource;
    for (let n = 0; n < children && written < scale.topics; n++, written++) {
      const id = t.uuid();
      // Every tenth extract sits under an earlier extract of its source.
      const parent =
        n > 10 && n % 10 === 0
          ? (childTopics[childTopics.length - t.int(1, 10)]?.id ?? rootId)
          : rootId;
      const interval = t.rand() < 0.3 ? 0 : t.int(1, 120) * (1 + t.rand());
      const state = t.rand() < 0.9 ? "active" : t.rand() < 0.5 ? "done" : "suspended";
      const created = base + n * 60_000;
      await topics.add([
        id,
        sourceIds[s],
        parent,
        t.rand() < 0.5 ? null : t.pick(DECKS),
        t.words(3, 10),
        t.sentences(2, 10),
        childLocator(kind, file, n, id),
        Math.round(t.rand() * 1000) / 1000,
        1.1 + t.rand() * 2,
        interval,
        now + Math.round((t.rand() * 150 - 30) * DAY),
        state,
        0,
        n,
        created,
        created,
      ]);
      childTopics.push({ id, source: s });
    }
  }
  await topics.flush();

  const items = new RowWriter(out, "items", ITEM_COLUMNS);
  const reviewed: Array<{ id: string; state: string }> = [];
  const cardIds: string[] = [];
  for (let c = 0; c < scale.cards; c++) {
    const id = t.uuid();
    cardIds.push(id);
    const host = childTopics.length > 0 ? t.pick(childTopics) : null;
    const roll = t.rand();
    const state =
      roll < 0.3 ? "new" : roll < 0.38 ? "learning" : roll < 0.42 ? "relearning" : "review";
    const qroll = t.rand();
    const queue = qroll < 0.95 ? "normal" : qroll < 0.98 ? "suspended" : "buried";
    const isNew = state === "new";
    const reps = isNew ? 0 : t.int(1, 40);
    const lastReview = isNew ? null : now - t.int(0, 60) * DAY - t.int(0, DAY);
    const created = now - t.int(1, 700) * DAY;
    const front = t.words(4, 16);
    const fields =
      t.rand() < 0.25
        ? JSON.stringify({ text: `${t.words(3, 8)} {{c1::${t.words(1, 3)}}} ${t.words(3, 8)}` })
        : JSON.stringify({
            front: `${front.charAt(0).toUpperCase()}${front.slice(1)}?`,
            back: t.sentences(1, 3),
          });
    await items.add([
      id,
      host ? sourceIds[host.source] : null,
      host ? host.id : null,
      t.rand() < 0.5 ? null : t.pick(DECKS),
      null,
      fields,
      null,
      isNew ? now + t.int(-5, 5) * DAY : now + Math.round((t.rand() * 200 - 40) * DAY),
      state,
      queue,
      isNew ? 0 : 0.5 + t.rand() * 300,
      isNew ? 0 : 1 + t.rand() * 9,
      isNew ? 0 : t.int(0, 60),
      isNew ? 0 : t.int(1, 300),
      reps,
      isNew ? 0 : t.int(0, Math.min(12, reps)),
      state === "learning" || state === "relearning" ? t.int(0, 2) : 0,
      lastReview,
      created,
      created,
    ]);
    if (!isNew) reviewed.push({ id, state });
  }
  await items.flush();

  const log = new RowWriter(out, "review_log", REVIEW_COLUMNS);
  for (let r = 0; r < scale.reviews && reviewed.length > 0; r++) {
    const card = t.pick(reviewed);
    const roll = t.rand();
    const rating = roll < 0.12 ? 1 : roll < 0.25 ? 2 : roll < 0.9 ? 3 : 4;
    // Reviews are written in time order, as a real log grows: the r-th falls
    // in the r-th slice of the last 730 days, at a random time within it.
    const slice = (730 * DAY) / scale.reviews;
    const review = now - 730 * DAY + Math.round((r + t.rand()) * slice);
    const elapsed = t.int(0, 90);
    await log.add([
      t.uuid(),
      card.id,
      rating,
      t.pick(["learning", "review", "review", "review", "relearning"]),
      review + t.int(1, 60) * DAY,
      0.5 + t.rand() * 300,
      1 + t.rand() * 9,
      elapsed,
      t.int(0, 90),
      t.int(1, 120),
      review,
      t.int(1500, 60_000),
      t.rand() < 0.2 ? null : 0.5 + t.rand() / 2,
    ]);
  }
  await log.flush();

  await writeBigSource(out, t, now, big);
  await writeCardTags(out, cardIds, now);

  for (const sql of LOCATOR_INDEX_BACKFILL_STATEMENTS) await out.write(`${sql};\n`);
  await out.write("COMMIT; PRAGMA journal_mode = WAL; ANALYZE;\n");
  await out.end();
}

export function scaleName(scale: CollectionScale): string {
  return `collection-t${scale.topics}-c${scale.cards}-r${scale.reviews}-g${GENERATOR_VERSION}.db`;
}

/**
 * The cached file for this scale, generated first when missing. Callers copy
 * it before opening it with the program (an open writes to the file).
 */
function processAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/**
 * One generator per scale across processes (benchmarks of several areas may
 * ask for the same file at once): the holder of "<file>.lock" builds, the
 * others wait for the file. A lock whose process is gone is taken over.
 */
async function withGenerationLock(target: string, build: () => Promise<void>): Promise<void> {
  const lock = `${target}.lock`;
  for (;;) {
    if (existsSync(target)) return;
    try {
      writeFileSync(lock, String(process.pid), { flag: "wx" });
      break;
    } catch {
      const holder = Number(readFileSync(lock, "utf8") || "0");
      if (holder > 0 && !processAlive(holder)) rmSync(lock, { force: true });
      else await new Promise((res) => setTimeout(res, 1000));
    }
  }
  try {
    if (!existsSync(target)) await build();
  } finally {
    rmSync(lock, { force: true });
  }
}

/**
 * The cached file for this scale, generated first when missing. Callers copy
 * it before opening it with the program (an open writes to the file).
 */
export async function ensureLargeCollection(scale: CollectionScale = FULL_SCALE): Promise<string> {
  const target = join(benchDataDir(), scaleName(scale));
  await withGenerationLock(target, async () => {
    const started = performance.now();
    const partial = `${target}.${process.pid}.partial`;
    rmSync(partial, { force: true });
    try {
      await createSchemaFile(partial);
      await writeRows(partial, scale);
      renameSync(partial, target);
    } finally {
      for (const suffix of ["", "-wal", "-shm", "-journal"])
        rmSync(partial + suffix, { force: true });
    }
    const secs = ((performance.now() - started) / 1000).toFixed(1);
    console.log(`[bench] generated ${scaleName(scale)} in ${secs} s`);
  });
  return target;
}

/** A private copy of the cached file, placed as the collection of a new app-data folder. */
export function copyIntoDataHome(file: string): { dataHome: string; collection: string } {
  const dataHome = mkdtempSync(join(benchDataDir(), "run-"));
  const appData = join(dataHome, "com.quorvale.app");
  mkdirSync(appData, { recursive: true, mode: 0o700 });
  const collection = join(appData, "collection.db");
  copyFileSync(file, collection);
  return { dataHome, collection };
}

/**
 * Runs `body` on a private copy of the large collection of the run's scale
 * ($QV_BENCH_SCALE; else the full scale, or `small` when QV_BENCH_FULL=0),
 * opened through a harness of its own, with `wrap` standing between the page
 * and the host. Closes, stops and removes it all afterwards.
 */
export async function onLargeCollection(
  small: CollectionScale,
  body: (run: { scale: CollectionScale; dataHome: string; harness: Harness }) => Promise<void>,
  wrap: (transport: Transport) => Transport = (transport) => transport,
): Promise<void> {
  const scale = scaleFromEnv(process.env.QV_BENCH_FULL === "0" ? small : FULL_SCALE);
  const { dataHome } = copyIntoDataHome(await ensureLargeCollection(scale));
  const harness = startHarness({ dataHome });
  setTransport(wrap(harness.transport));
  try {
    await openCollection();
    await body({ scale, dataHome, harness });
  } finally {
    await closeCollection().catch(() => undefined);
    setTransport(null);
    await harness.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
}
