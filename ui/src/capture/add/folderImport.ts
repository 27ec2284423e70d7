// Imports folders and loose files in one pass: every file goes through the
// reader that claims its extension, folders become suspended topics that hold
// the imported sources in the folder's own order, and two or more loose files
// share one dated group topic. Used by the Add area and by drops onto the
// Contents tree.

import { withEagerMirrorHeldBack } from "../../media/mediaMirror";
import { invoke } from "../../platform";
import { readersByExtension } from "../../reading/frame/readerRegistry";
import type { ReaderDescriptor } from "../../reading/frame/readerTypes";
import { fileExtensionOf, fileNameOf } from "../../reading/frame/sourcePaths";
import { ensureRootTopics, type RootRequest } from "../../reading/locators/rootTopic";
import { deleteSource } from "../../storage/cascadeDelete";
import { listSourcesByUrlOrTitle, type SourceRow } from "../../storage/repositories/sources";
import { tagObjects } from "../../storage/repositories/tags";
import { insertTopic } from "../../storage/repositories/topics";
import { finishOrDiscard } from "./discardOnFailure";
import { buildFolderTree, type FolderNode, filesInImportOrder } from "./folderTree";
import { groupedCalls } from "./groupedCalls";

export interface ImportProgress {
  done: number;
  total: number;
  current: string;
}

export interface FolderImportOptions {
  /** Names attached to every imported root topic. */
  tags?: readonly string[];
  skipDuplicates?: boolean;
  signal?: { cancelled: boolean };
  onProgress?: (progress: ImportProgress) => void;
  /** n strictly increasing finite sort orders for new top-level topics (Contents only). */
  resolveRootSortOrders?: (n: number) => readonly number[] | Promise<readonly number[]>;
}

export interface FailedFile {
  name: string;
  message: string;
}

export interface FolderImportSummary {
  imported: number;
  skipped: number;
  skippedFiles: string[];
  duplicates: number;
  failed: number;
  /** The first failing files with the reason, for the learner. */
  failedFiles: FailedFile[];
  byType: Record<string, number>;
  rootIds: string[];
}

export class ImportStructuralPreflightError extends Error {
  constructor() {
    super("Contents could not verify the import destination. Nothing was changed.");
    this.name = "ImportStructuralPreflightError";
  }
}

const NAMED_FILES = 8;
/**
 * Files imported side by side. Each copy into the store waits for its own
 * flush to disk; many at once share the file system's journal commits, and
 * the lookups and writes of the collection go in groups anyway.
 */
const IMPORTS_AT_ONCE = 32;

export function emptyImportSummary(): FolderImportSummary {
  return {
    imported: 0,
    skipped: 0,
    skippedFiles: [],
    duplicates: 0,
    failed: 0,
    failedFiles: [],
    byType: {},
    rootIds: [],
  };
}

/**
 * A name that was not valid UTF-8 reaches the page with U+FFFD in place of
 * the bad bytes; that text names no file (or, worse, another one), so such a
 * file is refused instead of imported.
 */
const UNREADABLE_NAME = "\uFFFD";

interface LooseFiles {
  files: string[];
}

interface Chosen {
  folders: FolderNode[];
  folderPaths: string[];
  loose: LooseFiles;
}

async function scan(paths: readonly string[]): Promise<Chosen> {
  const folders: FolderNode[] = [];
  const folderPaths: string[] = [];
  const loose: string[] = [];
  for (const path of paths) {
    try {
      const files = await invoke<string[]>("walk_dir", { dir: path });
      folders.push(buildFolderTree(path, files));
      folderPaths.push(path);
    } catch {
      // A file, or a folder that cannot be read: it is tried as a file.
      loose.push(path);
    }
  }
  return { folders, folderPaths, loose: { files: loose } };
}

/**
 * Hands out the reserved sort orders: the first ones to the roots in turn,
 * the rest to the known files in import order. Running out is a preflight
 * failure.
 */
class ReservedOrders {
  private nextRoot = 0;
  private nextFile: number;
  constructor(
    private readonly orders: readonly number[] | null,
    rootCount = 0,
  ) {
    this.nextFile = rootCount;
  }
  takeRoot(): number | undefined {
    return this.at(this.nextRoot++);
  }
  takeFile(): number | undefined {
    return this.at(this.nextFile++);
  }
  private at(index: number): number | undefined {
    if (this.orders === null) return undefined;
    const order = this.orders[index];
    if (order === undefined) throw new ImportStructuralPreflightError();
    return order;
  }
}

function isValidOrderList(orders: unknown, n: number): orders is number[] {
  if (!Array.isArray(orders) || orders.length !== n) return false;
  return orders.every(
    (o, i) => typeof o === "number" && Number.isFinite(o) && (i === 0 || o > orders[i - 1]),
  );
}

async function reserveOrders(
  chosen: Chosen,
  known: (file: string) => boolean,
  resolve: FolderImportOptions["resolveRootSortOrders"],
): Promise<ReservedOrders> {
  if (!resolve) return new ReservedOrders(null);
  const folderFiles = chosen.folders.map(filesInImportOrder);
  const rootCount =
    folderFiles.filter((files) => files.some(known)).length +
    (chosen.loose.files.some(known) ? 1 : 0);
  const knownInFolders = folderFiles.flat().filter(known).length;
  const knownLoose = chosen.loose.files.length >= 2 ? chosen.loose.files.filter(known).length : 0;
  const n = rootCount + knownInFolders + knownLoose;
  let orders: unknown;
  try {
    orders = await resolve(n);
  } catch {
    throw new ImportStructuralPreflightError();
  }
  if (!isValidOrderList(orders, n)) throw new ImportStructuralPreflightError();
  return new ReservedOrders(orders, rootCount);
}

/** A topic made on first use: a folder's or the loose files' group. */
class LazyTopic {
  private created: Promise<string> | null = null;
  constructor(private readonly make: () => Promise<string>) {}
  id(): Promise<string> {
    this.created ??= this.make().catch((error: unknown) => {
      this.created = null;
      throw error;
    });
    return this.created;
  }
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function autoImportPaths(
  paths: readonly string[],
  options: FolderImportOptions = {},
): Promise<FolderImportSummary> {
  const { tags = [], skipDuplicates = true, signal, onProgress } = options;
  const report = (done: number, total: number, current: string) =>
    onProgress?.({ done, total, current });
  const summary = emptyImportSummary();

  report(0, 0, "Scanning…");
  const readers = readersByExtension();
  const readerOf = (file: string) => readers.get(fileExtensionOf(file));
  const known = (file: string) => readerOf(file) !== undefined;

  const chosen = await scan(paths);
  const total =
    chosen.folders.reduce((n, folder) => n + filesInImportOrder(folder).length, 0) +
    chosen.loose.files.length;
  const orders = await reserveOrders(chosen, known, options.resolveRootSortOrders);
  let done = 0;
  const cancelled = () => signal?.cancelled === true;
  // Sources of a reader's type by title, as the collection held them when
  // the import began, and as this import keeps them: the test before a file
  // is imported, without a look at the collection per file.
  const titled = skipDuplicates
    ? await sourcesTitled(
        chosen.folders.flatMap(filesInImportOrder).concat(chosen.loose.files).filter(known),
      )
    : new Set<string>();
  // The duplicate test after the import, and the roots and tags of the
  // files, go in groups: each would cost the files a look or a write each.
  const twinCheck = groupedCalls(discardTwins);
  const rootOf = groupedCalls(rootsOrNone);
  const tagRoot = groupedCalls(async (ids: string[]) => {
    await tagObjects("topic", ids, tags);
    return ids;
  });

  // Failures are named in import order, whichever file finished first.
  const failures: (FailedFile & { at: number })[] = [];
  const fail = (at: number, name: string, reason: string) => {
    summary.failed += 1;
    failures.push({ at, name, message: reason });
  };

  /**
   * One file: the reader's import, the duplicate tests, then its root topic
   * placed under `parent` at `position` (or left at the top level).
   */
  const importOne = async (
    file: string,
    place: { parent: LazyTopic | null; position: number } | null,
    reserve: () => number | undefined = () => orders.takeFile(),
  ) => {
    const name = fileNameOf(file);
    const at = done;
    report(done, total, name);
    done += 1;
    const reader = readerOf(file);
    if (!reader?.importPath) {
      summary.skipped += 1;
      if (summary.skippedFiles.length < NAMED_FILES) summary.skippedFiles.push(name);
      return;
    }
    const reserved = reserve();
    if (file.includes(UNREADABLE_NAME)) {
      fail(at, name, "The file name is not valid UTF-8 text.");
      return;
    }
    try {
      await importWithReader(at, file, name, reader, place, reserved);
    } catch (error) {
      fail(at, name, message(error));
    }
  };

  const importWithReader = async (
    at: number,
    file: string,
    name: string,
    reader: ReaderDescriptor,
    place: { parent: LazyTopic | null; position: number } | null,
    reserved: number | undefined,
  ) => {
    if (titled.has(titleKey(reader.type, name))) {
      summary.duplicates += 1;
      return;
    }
    const imported = await reader.importPath?.(file);
    if (!imported) {
      fail(at, name, "The reader imported nothing.");
      return;
    }
    const { source } = imported;
    // Files import side by side, so two twins may both be in before either
    // looks: one look at a time, and a twin found goes before the next look,
    // keeps exactly one of them.
    if (skipDuplicates) {
      const twin = await twinCheck(source);
      if (twin instanceof Error) throw twin;
      if (twin) {
        summary.duplicates += 1;
        return;
      }
      titled.add(titleKey(source.type, source.title));
    }
    // A file of a folder gets its root in the folder's topic at once, at its
    // position there; a lone file's root takes its reserved top-level order.
    const parentId = place?.parent ? await place.parent.id() : undefined;
    const sortOrder = parentId !== undefined ? place?.position : reserved;
    await finishOrDiscard(source, async () => {
      const root = await rootOf({
        source,
        descriptor: reader,
        ...(parentId === undefined ? {} : { parentId }),
        ...(sortOrder === undefined ? {} : { sortOrder }),
      });
      if (!root) throw new Error(`Could not create a study entry for ${name}.`);
      if (parentId === undefined) summary.rootIds.push(root.id);
      if (tags.some((t) => t.trim())) await tagRoot(root.id);
    });
    summary.imported += 1;
    summary.byType[source.type] = (summary.byType[source.type] ?? 0) + 1;
  };

  const folderTopic = (title: string, parent: LazyTopic | null, sortOrder: () => number) =>
    new LazyTopic(async () => {
      const topic = await insertTopic({
        parent_id: parent ? await parent.id() : null,
        title,
        sort_order: sortOrder(),
        state: "suspended",
      });
      if (!parent) summary.rootIds.push(topic.id);
      return topic.id;
    });

  // Every file's place is fixed up front (its parent topic, its position and
  // its reserved order, taken in import order as each file starts), so the
  // files can be imported side by side: each waits mostly on the host.
  const jobs: (() => Promise<void>)[] = [];

  const queueFolder = (node: FolderNode, topic: LazyTopic) => {
    let position = 0;
    for (const child of node.children) {
      const at = position++;
      queueFolder(
        child,
        folderTopic(child.dirName, topic, () => at),
      );
    }
    for (const file of node.files) {
      const at = position++;
      jobs.push(() => importOne(file, { parent: topic, position: at }));
    }
  };

  for (const [index, folder] of chosen.folders.entries()) {
    const hasKnown = filesInImportOrder(folder).some(known);
    const title = folder.dirName.trim() === "" ? "Imported" : folder.dirName;
    const rootOrder = hasKnown ? orders.takeRoot() : undefined;
    queueFolder(
      folder,
      folderTopic(title, null, () => rootOrder ?? index),
    );
  }

  const loose = chosen.loose.files;
  if (loose.length === 1) {
    // A lone file's root sits at the top level and takes the root's order.
    const [only] = loose as [string];
    jobs.push(() => importOne(only, null, () => orders.takeRoot()));
  } else if (loose.length >= 2) {
    const groupOrder = loose.some(known) ? orders.takeRoot() : undefined;
    const group = folderTopic(
      `Imported ${new Date().toLocaleDateString()}`,
      null,
      () => groupOrder ?? chosen.folders.length,
    );
    for (const [position, file] of loose.entries()) {
      jobs.push(() => importOne(file, { parent: group, position }));
    }
  }

  await withEagerMirrorHeldBack(() => runInOrder(jobs, IMPORTS_AT_ONCE, cancelled));
  summary.failedFiles = failures
    .sort((a, b) => a.at - b.at)
    .slice(0, NAMED_FILES)
    .map(({ name, message }) => ({ name, message }));
  report(total, total, "");
  return summary;
}

const titleKey = (type: string, title: string) => `${type}\n${title}`;

/** The type and title of every source titled like one of the files. */
async function sourcesTitled(files: readonly string[]): Promise<Set<string>> {
  const names = [...new Set(files.map(fileNameOf))];
  const rows = names.length ? await listSourcesByUrlOrTitle([], names) : [];
  return new Set(rows.map((r) => titleKey(r.type, r.title)));
}

/**
 * Each new source in turn goes when another source is its twin: one with
 * its address, else of its type with its title, the sources discarded before
 * it left out. Answers, per source, whether it went, or why it could not.
 */
async function discardTwins(sources: SourceRow[]): Promise<(boolean | Error)[]> {
  const urlOf = (s: SourceRow) => s.url?.trim() ?? "";
  const alive = new Map(
    (
      await listSourcesByUrlOrTitle(
        sources.map(urlOf).filter((u) => u !== ""),
        sources.map((s) => s.title),
      )
    ).map((r) => [r.id, r]),
  );
  const answers: (boolean | Error)[] = [];
  for (const source of sources) {
    const url = urlOf(source);
    const twin = [...alive.values()].some(
      (r) =>
        r.id !== source.id &&
        ((url !== "" && r.url === url) || (r.type === source.type && r.title === source.title)),
    );
    if (!twin) {
      answers.push(false);
      continue;
    }
    try {
      await deleteSource(source.id);
      alive.delete(source.id);
      answers.push(true);
    } catch (error) {
      answers.push(error instanceof Error ? error : new Error(message(error)));
    }
  }
  return answers;
}

/** The roots of a group of new sources; none for each when they cannot be made. */
async function rootsOrNone(requests: RootRequest[]) {
  try {
    return await ensureRootTopics(requests);
  } catch (error) {
    console.warn("[storage] root topics of imported sources could not be made", error);
    return requests.map(() => null);
  }
}

/**
 * Starts the jobs in list order, at most `limit` running at once, and
 * settles when all that started have; none starts once `stop` answers true.
 * Each job handles its own failures.
 */
async function runInOrder(
  jobs: readonly (() => Promise<void>)[],
  limit: number,
  stop: () => boolean,
): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < jobs.length && !stop()) {
      const job = jobs[next++] as () => Promise<void>;
      await job();
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, jobs.length) }, lane));
}
