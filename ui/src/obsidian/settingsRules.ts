// The rules of the vault settings that are not the view: path keys, input
// cleaning, the ranking of discovered vaults, folder suggestions and the
// card-syntax summary.

import {
  cleanFolder,
  cleanTopicTag,
  DEFAULT_TOPIC_TAG,
  type ObsidianCardSyntax,
  type ObsidianVaultConfig,
} from "./config";

/** "\" as "/", no trailing "/", lower case: the same folder typed two ways. */
export const pathKey = (path: string) => path.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();

/** A leading "\\?\" removed and every "/" shown as "\". */
export const displayPath = (path: string) => path.replace(/^\\\\\?\\/, "").replace(/\//g, "\\");

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export const cleanTagInput = (text: string) => text.replace(/[\r\n[\]{}]/g, "").slice(0, 256);
export const cleanFolderInput = (text: string) =>
  text
    .replace(/\r?\n/g, ", ")
    .replace(/[<>:|?*"]/g, "")
    .slice(0, 512);
export const cleanSeparatorInput = (text: string) => text.replace(/[\r\n]/g, "").slice(0, 48);
export const cleanMarkerInput = (text: string) => text.replace(/\s+/g, "").slice(0, 8);

export function applyTopicTags(text: string): string[] {
  const seen = new Set<string>();
  const tags = text
    .split(/[,\s]+/)
    .map((t) => cleanTopicTag(t))
    .filter((t) => {
      const key = t.toLowerCase();
      if (!t || seen.has(key)) return false;
      seen.add(key);
      return true;
    });
  return tags.length ? tags : [DEFAULT_TOPIC_TAG];
}

export function applyFolders(text: string): string[] {
  const seen = new Set<string>();
  return text
    .split(",")
    .map(cleanFolder)
    .filter((f) => {
      const key = f.toLowerCase();
      if (!f || seen.has(key)) return false;
      seen.add(key);
      return true;
    });
}

export interface VaultCandidate {
  name: string;
  path: string;
  noteCount: number | null;
}

export function rankDiscoveredVault(candidate: VaultCandidate): number {
  const segments = displayPath(candidate.path)
    .split("\\")
    .filter((s) => s)
    .map((s) => s.toLowerCase());
  const any = (words: string[]) => segments.some((s) => words.some((w) => s.includes(w)));
  let score = segments.length;
  if (any(["backup", "backups", "archive", "archives"])) score += 120;
  if (any(["copy", "copies", "old", "temp", "tmp"])) score += 50;
  if (any(["appdata", "roaming", "sandbox"])) score += 35;
  if (segments.includes("obsidian notes")) score -= 30;
  if (segments.includes("documents")) score -= 12;
  if (segments.includes("desktop")) score -= 4;
  if (candidate.noteCount !== null) score -= Math.min(candidate.noteCount, 500) / 100;
  return score;
}

export function sortCandidates(list: VaultCandidate[]): VaultCandidate[] {
  return [...list].sort(
    (a, b) =>
      rankDiscoveredVault(a) - rankDiscoveredVault(b) ||
      a.name.localeCompare(b.name) ||
      displayPath(a.path).localeCompare(displayPath(b.path)),
  );
}

function inOrder(text: string, within: string): boolean {
  let i = 0;
  for (const c of within) if (c === text[i]) i++;
  return i >= text.length;
}

/** Up to 6 folders for the text after the last comma, best first. */
export function suggestFolders(
  input: string,
  folders: readonly string[],
  taken: readonly string[],
): string[] {
  const text = (input.split(",").pop() ?? "").trim().toLowerCase().replace(/\\/g, "/");
  const used = new Set(taken.map((t) => t.toLowerCase()));
  const ranked: Array<[number, string]> = [];
  for (const folder of folders) {
    if (used.has(folder.toLowerCase())) continue;
    const path = folder.toLowerCase();
    const last = path.split("/").pop() ?? path;
    const rank = last.startsWith(text)
      ? 0
      : path.startsWith(text)
        ? 1
        : last.includes(text)
          ? 2
          : path.includes(text)
            ? 3
            : inOrder(text, last)
              ? 4
              : inOrder(text, path)
                ? 5
                : -1;
    if (rank >= 0) ranked.push([rank, folder]);
  }
  ranked.sort((a, b) => a[0] - b[0] || a[1].length - b[1].length || a[1].localeCompare(b[1]));
  return ranked.slice(0, 6).map(([, f]) => f);
}

/**
 * The folder list text after picking a suggestion: the picked folder takes
 * the place of the text after the last comma, unless the list already holds
 * it (ignoring case), in which case the text stays as typed.
 */
export function pickFolderSuggestion(text: string, folder: string): string {
  const parts = text.split(",");
  const earlier = parts.slice(0, -1);
  if (earlier.some((p) => cleanFolder(p).toLowerCase() === folder.toLowerCase())) return text;
  return [...earlier.map((p) => p.trim()), folder].filter(Boolean).join(", ");
}

export function describeCardSyntax(vault: ObsidianVaultConfig): string {
  const s: ObsidianCardSyntax = vault.cardSyntax;
  if (!s.enabled) return "Cards: off";
  const parts: string[] = [];
  if (s.questionAnswer) parts.push(`One-way ${s.questionSeparator}`);
  if (s.reversedQuestionAnswer) parts.push(`Reversed ${s.reversedQuestionSeparator}`);
  if (s.curlyCloze) parts.push(`${s.clozePrefix}c1::${s.clozeSuffix}`);
  if (s.highlightCloze) parts.push(`${s.highlightMarker}highlight${s.highlightMarker}`);
  return parts.length ? `Cards: ${parts.join(", ")}` : "Cards: no syntax selected";
}
