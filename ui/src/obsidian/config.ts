// Linked vaults as stored under the device-local key `obsidian_vaults`: one
// JSON array, cleaned field by field when read, so a damaged value never
// reaches the sync.

import { getSetting, setSetting } from "../storage/settings";
import { type CardExtractOptions, separatorSet } from "./cards";

export const OBSIDIAN_VAULTS_KEY = "obsidian_vaults";
export const DEFAULT_TOPIC_TAG = "quorvale";

export interface ObsidianCardSyntax {
  enabled: boolean;
  questionAnswer: boolean;
  reversedQuestionAnswer: boolean;
  curlyCloze: boolean;
  highlightCloze: boolean;
  questionSeparator: string;
  reversedQuestionSeparator: string;
  clozePrefix: string;
  clozeSuffix: string;
  highlightMarker: string;
}

export const DEFAULT_CARD_SYNTAX: ObsidianCardSyntax = {
  enabled: true,
  questionAnswer: true,
  reversedQuestionAnswer: true,
  curlyCloze: true,
  highlightCloze: true,
  questionSeparator: "?",
  reversedQuestionSeparator: "??",
  clozePrefix: "{{",
  clozeSuffix: "}}",
  highlightMarker: "==",
};

export interface ObsidianVaultConfig {
  id: string;
  name: string;
  path: string;
  mode: "tag" | "all";
  topicTags: string[];
  topicTag: string;
  hideFlashcardsInTopics: boolean;
  includeRootNotes: boolean;
  includedFolders: string[];
  excludedFolders: string[];
  cardSyntax: ObsidianCardSyntax;
  identityMode: "fingerprint" | "eid";
  paused: boolean;
  lastSyncedAt?: number;
}

type Loose = Record<string, unknown>;

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** One topic tag cleaned; `trailing` also drops one final punctuation mark. */
export function cleanTopicTag(raw: string, trailing = true): string {
  let tag = raw
    .replace(/^#+/, "")
    .replace(/\s+/g, "")
    .replace(/[,.[\]{}]/g, "");
  if (trailing) tag = tag.replace(/[.,;:!?)]$/, "");
  return tag.slice(0, 64);
}

function uniqueIgnoringCase(list: string[]): string[] {
  const seen = new Set<string>();
  return list.filter((item) => {
    const key = item.toLowerCase();
    if (!item || seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export function normalizeTopicTags(value: Loose): string[] {
  const source = Array.isArray(value.topicTags)
    ? value.topicTags.map(str)
    : str(value.topicTag).split(/[,\s]+/);
  const tags = uniqueIgnoringCase(source.map((t) => cleanTopicTag(t)));
  return tags.length > 0 ? tags : [DEFAULT_TOPIC_TAG];
}

export function cleanFolder(raw: string): string {
  return raw
    .replace(/\\/g, "/")
    .replace(/[<>:|?*"]/g, "")
    .replace(/\/+/g, "/")
    .replace(/^\/+|\/+$/g, "")
    .trim()
    .slice(0, 160);
}

export function normalizeFolders(value: unknown): string[] {
  const list = Array.isArray(value)
    ? value.map(str)
    : typeof value === "string"
      ? value.split(/[,\r\n]+/)
      : [];
  return uniqueIgnoringCase(list.map(cleanFolder));
}

function separatorParts(raw: string): { parts: string[]; whole: string } {
  const cut = raw.replace(/[\r\n]/g, "").slice(0, 48);
  return {
    parts: cut
      .split(",")
      .map((p) => p.trim())
      .filter((p) => p),
    whole: cut.trim(),
  };
}

function marker(raw: unknown, fallback: string): string {
  return str(raw).replace(/\s+/g, "").slice(0, 8) || fallback;
}

export function normalizeCardSyntax(raw: unknown): ObsidianCardSyntax {
  const v = (raw && typeof raw === "object" ? raw : {}) as Loose;
  const on = (key: string) => v[key] !== false;
  const question = separatorParts(str(v.questionSeparator));
  const reversedStored =
    typeof v.reversedQuestionSeparator === "string"
      ? separatorParts(v.reversedQuestionSeparator)
      : null;
  return {
    enabled: on("enabled"),
    questionAnswer: on("questionAnswer"),
    reversedQuestionAnswer: on("reversedQuestionAnswer"),
    curlyCloze: on("curlyCloze"),
    highlightCloze: on("highlightCloze"),
    questionSeparator: question.parts[0] ?? (question.whole || "?"),
    reversedQuestionSeparator: reversedStored?.whole || question.parts[1] || "??",
    clozePrefix: marker(v.clozePrefix, "{{"),
    clozeSuffix: marker(v.clozeSuffix, "}}"),
    highlightMarker: marker(v.highlightMarker, "=="),
  };
}

export function normalizeVaultConfig(raw: unknown): ObsidianVaultConfig | null {
  if (!raw || typeof raw !== "object") return null;
  const v = raw as Loose;
  if (typeof v.id !== "string" || !v.id || typeof v.path !== "string" || !v.path) return null;
  const topicTags = normalizeTopicTags(v);
  const config: ObsidianVaultConfig = {
    id: v.id,
    name: str(v.name),
    path: v.path,
    mode: v.mode === "all" ? "all" : "tag",
    topicTags,
    topicTag: topicTags[0] as string,
    hideFlashcardsInTopics: v.hideFlashcardsInTopics !== false,
    includeRootNotes: v.includeRootNotes !== false,
    includedFolders: normalizeFolders(v.includedFolders),
    excludedFolders: normalizeFolders(v.excludedFolders),
    cardSyntax: normalizeCardSyntax(v.cardSyntax),
    identityMode: v.identityMode === "eid" ? "eid" : "fingerprint",
    paused: v.paused === true,
  };
  if (typeof v.lastSyncedAt === "number") config.lastSyncedAt = v.lastSyncedAt;
  return config;
}

/** Text that is not a JSON array, or unreadable, gives an empty list. */
export function parseObsidianVaults(text: string): ObsidianVaultConfig[] {
  try {
    const parsed: unknown = JSON.parse(text);
    if (!Array.isArray(parsed)) return [];
    return parsed.map(normalizeVaultConfig).filter((v): v is ObsidianVaultConfig => v !== null);
  } catch {
    return [];
  }
}

export async function loadObsidianVaults(): Promise<ObsidianVaultConfig[]> {
  try {
    return parseObsidianVaults(await getSetting(OBSIDIAN_VAULTS_KEY));
  } catch {
    return [];
  }
}

export async function saveObsidianVaults(vaults: readonly ObsidianVaultConfig[]): Promise<void> {
  await setSetting(OBSIDIAN_VAULTS_KEY, JSON.stringify(vaults));
}

export function vaultTopicTags(vault: ObsidianVaultConfig): string[] {
  return normalizeTopicTags(vault as unknown as Loose);
}
export const vaultIncludedFolders = (vault: ObsidianVaultConfig) =>
  normalizeFolders(vault.includedFolders);
export const vaultExcludedFolders = (vault: ObsidianVaultConfig) =>
  normalizeFolders(vault.excludedFolders);
export const vaultIncludesRootNotes = (vault: ObsidianVaultConfig) =>
  vault.includeRootNotes !== false;

export function cardExtractOptions(vault: ObsidianVaultConfig): CardExtractOptions {
  const s = normalizeCardSyntax(vault.cardSyntax);
  return {
    qaQuestionSeparators: separatorSet(undefined, s.questionSeparator, "?"),
    qaReversedQuestionSeparators: separatorSet(undefined, s.reversedQuestionSeparator, "??"),
    enableQuestionAnswer: s.enabled && s.questionAnswer,
    enableReversedQuestionAnswer: s.enabled && s.reversedQuestionAnswer,
    enableCurlyCloze: s.enabled && s.curlyCloze,
    clozePrefix: s.clozePrefix,
    clozeSuffix: s.clozeSuffix,
    enableHighlightCloze: s.enabled && s.highlightCloze,
    highlightMarker: s.highlightMarker,
  };
}

export function newObsidianVaultConfig(path: string, name?: string): ObsidianVaultConfig {
  const last =
    path
      .replace(/[\\/]+$/, "")
      .split(/[\\/]/)
      .pop() ?? "";
  return {
    id: crypto.randomUUID(),
    name: name || last || "Obsidian vault",
    path,
    mode: "tag",
    topicTags: [DEFAULT_TOPIC_TAG],
    topicTag: DEFAULT_TOPIC_TAG,
    hideFlashcardsInTopics: true,
    includeRootNotes: true,
    includedFolders: [],
    excludedFolders: [],
    cardSyntax: { ...DEFAULT_CARD_SYNTAX },
    identityMode: "fingerprint",
    paused: false,
  };
}
