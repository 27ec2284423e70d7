// Re-linking video sources to files found in the registered video folders:
// every file is known by its name (last path segment, trimmed, lower-cased);
// a name met at two different paths is ambiguous and re-links nothing.

import { invoke } from "../../platform";
import { relinkSource } from "../../storage/relink";
import { listSources } from "../../storage/repositories/sources";

export const RELINK_SOURCE_LIMIT = 5000;

export const fileKey = (path: string): string =>
  (path.split(/[/\\]/).pop() ?? "").trim().toLowerCase();

export interface RelinkPlan {
  relinks: { id: string; path: string }[];
  missing: number;
  ambiguous: number;
  count: number;
}

export function planVideoRelink(
  files: readonly string[],
  sources: readonly { id: string; type: string; path: string | null }[],
): RelinkPlan {
  const byKey = new Map<string, string | null>();
  for (const file of files) {
    const key = fileKey(file);
    if (!key) continue;
    const known = byKey.get(key);
    if (known === undefined) byKey.set(key, file);
    else if (known !== null && known !== file) byKey.set(key, null);
  }
  const plan: RelinkPlan = { relinks: [], missing: 0, ambiguous: 0, count: 0 };
  for (const source of sources) {
    if (source.type !== "video" || !source.path) continue;
    plan.count += 1;
    const key = fileKey(source.path);
    const found = key ? byKey.get(key) : undefined;
    if (found === undefined) plan.missing += 1;
    else if (found === null) plan.ambiguous += 1;
    else plan.relinks.push({ id: source.id, path: found });
  }
  return plan;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function relinkResultText(plan: RelinkPlan, relinked: number): string {
  if (plan.count === 0) return "No video sources to re-link.";
  if (relinked === plan.count) return `Re-linked all ${plural(relinked, "video", "videos")} ✓`;
  const parts: string[] = [];
  if (plan.missing > 0) parts.push(`${plan.missing} not found`);
  if (plan.ambiguous > 0) {
    parts.push(plural(plan.ambiguous, "ambiguous filename", "ambiguous filenames"));
  }
  return `Re-linked ${relinked} / ${plan.count} - ${parts.join(", ")}`;
}

/** Walks every folder, re-links what is found, and returns the result text. A failure throws. */
export async function relinkAllVideos(folders: readonly string[]): Promise<string> {
  const files: string[] = [];
  for (const dir of folders) files.push(...(await invoke<string[]>("walk_dir", { dir })));
  const plan = planVideoRelink(files, await listSources(RELINK_SOURCE_LIMIT, 0));
  let relinked = 0;
  for (const { id, path } of plan.relinks) {
    await relinkSource(id, path);
    relinked += 1;
  }
  return relinkResultText(plan, relinked);
}
