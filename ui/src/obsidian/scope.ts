// Which notes of a vault are in scope (folders, root notes), which of them
// become topics (tags or all), and the preview that counts what a sync would
// bring in without writing anything.

import { type CardExtractOptions, extractObsidianCards } from "./cards";
import {
  cardExtractOptions,
  cleanTopicTag,
  type ObsidianVaultConfig,
  vaultExcludedFolders,
  vaultIncludedFolders,
  vaultIncludesRootNotes,
  vaultTopicTags,
} from "./config";
import { readVaultNote, scanVault, type VaultNoteEntry } from "./host";
import { noteTitleFromPath, type ParsedObsidianNote, parseObsidianNote } from "./noteText";

export interface ObsidianScanPreview {
  vaultId: string;
  scanned: number;
  ignoredByFolder: number;
  folderSuggestions: string[];
  importableTopics: number;
  parsedCards: number;
  srScheduleComments: number;
  errors: number;
  samples: Array<{ relativePath: string; title: string; tags: string[]; cards: number }>;
}

function folderOf(relativePath: string): string {
  const i = relativePath.lastIndexOf("/");
  return i < 0 ? "" : relativePath.slice(0, i);
}

function folderMatches(configured: string, folder: string): boolean {
  const c = configured.toLowerCase();
  const f = folder.toLowerCase();
  if (c.includes("/")) return f === c || f.startsWith(`${c}/`);
  return f !== "" && f.split("/").includes(c);
}

export function filterNotesByFolders<T extends { relativePath: string }>(
  vault: ObsidianVaultConfig,
  entries: readonly T[],
): T[] {
  const included = vaultIncludedFolders(vault);
  const excluded = vaultExcludedFolders(vault);
  const rootNotes = vaultIncludesRootNotes(vault);
  if (rootNotes && included.length === 0 && excluded.length === 0) return [...entries];
  return entries.filter((entry) => {
    const folder = folderOf(entry.relativePath);
    if (!rootNotes && folder === "") return false;
    if (included.length > 0 && !included.some((c) => folderMatches(c, folder))) return false;
    return !excluded.some((c) => folderMatches(c, folder));
  });
}

// A vault's cleaned topic tags, worked out once per configuration object: a
// sync asks for every note of the vault.
const wantedTags = new WeakMap<ObsidianVaultConfig, string[]>();

export function isTopicNote(vault: ObsidianVaultConfig, tags: readonly string[]): boolean {
  if (vault.mode === "all") return true;
  let wanted = wantedTags.get(vault);
  if (!wanted) {
    wanted = vaultTopicTags(vault).map((t) => cleanTopicTag(t, false).toLowerCase());
    wantedTags.set(vault, wanted);
  }
  const want = wanted;
  return tags.some((raw) => {
    const tag = cleanTopicTag(raw, false).toLowerCase();
    return want.some((w) => tag === w || tag.startsWith(`${w}/`));
  });
}

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

export function folderSuggestions(entries: readonly VaultNoteEntry[]): string[] {
  const folders = new Set<string>();
  for (const entry of entries) {
    const parts = entry.relativePath.split("/").slice(0, -1);
    for (let i = 1; i <= parts.length; i++) folders.add(parts.slice(0, i).join("/"));
  }
  return [...folders].sort(collator.compare).slice(0, 80);
}

/** What the preview counts of one note. */
export interface NoteFigures {
  relativePath: string;
  tags: string[];
  cards: number;
  srScheduleComments: number;
}

/** An empty preview of a scan; notes are added with addNoteFigures. */
export function startPreview(
  vault: ObsidianVaultConfig,
  all: readonly VaultNoteEntry[],
  inScope: number,
  suggestions: string[] = folderSuggestions(all),
): ObsidianScanPreview {
  return {
    vaultId: vault.id,
    scanned: inScope,
    ignoredByFolder: all.length - inScope,
    folderSuggestions: suggestions,
    importableTopics: 0,
    parsedCards: 0,
    srScheduleComments: 0,
    errors: 0,
    samples: [],
  };
}

export function addNoteFigures(
  vault: ObsidianVaultConfig,
  preview: ObsidianScanPreview,
  note: NoteFigures,
  topic = isTopicNote(vault, note.tags),
): void {
  preview.parsedCards += note.cards;
  preview.srScheduleComments += note.srScheduleComments;
  if (!topic) return;
  preview.importableTopics++;
  if (preview.samples.length < 8)
    preview.samples.push({
      relativePath: note.relativePath,
      title: noteTitleFromPath(note.relativePath),
      tags: note.tags,
      cards: note.cards,
    });
}

export function noteFigures(
  relativePath: string,
  text: string,
  options: CardExtractOptions,
): NoteFigures {
  return figuresOf(
    relativePath,
    parseObsidianNote(text),
    extractObsidianCards(text, options).length,
  );
}

/** The figures of a note already parsed, with the number of its cards. */
export function figuresOf(
  relativePath: string,
  note: ParsedObsidianNote,
  cards: number,
): NoteFigures {
  return { relativePath, tags: note.tags, cards, srScheduleComments: note.srScheduleCommentCount };
}

/**
 * The scan's notes, each once (a note and a link to it inside the vault are
 * listed under the same path), and those of them in scope.
 */
export function notesInScope<T extends { relativePath: string }>(
  vault: ObsidianVaultConfig,
  scanned: readonly T[],
): { listed: T[]; entries: T[] } {
  const seen = new Set<string>();
  const listed = scanned.filter(
    (e) => !seen.has(e.relativePath) && seen.add(e.relativePath) !== undefined,
  );
  return { listed, entries: filterNotesByFolders(vault, listed) };
}

export async function previewVaultScan(vault: ObsidianVaultConfig): Promise<ObsidianScanPreview> {
  const { listed, entries: inScope } = notesInScope(vault, await scanVault(vault.path));
  const options = cardExtractOptions(vault);
  const preview = startPreview(vault, listed, inScope.length);
  for (const entry of inScope) {
    try {
      const text = await readVaultNote(vault.path, entry.relativePath);
      addNoteFigures(vault, preview, noteFigures(entry.relativePath, text, options));
    } catch {
      preview.errors++;
    }
  }
  return preview;
}
