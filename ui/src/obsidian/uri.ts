// Obsidian locators and the "obsidian://open" link that opens a note (at a
// heading or block) in Obsidian.

export interface ObsidianLocator {
  kind: "obsidian-card" | "obsidian-note" | "obsidian-root";
  vaultId: string;
  vaultName: string;
  relativePath: string;
  heading?: string;
  block?: string;
  lineStart?: number;
  lineEnd?: number;
}

const KINDS = new Set(["obsidian-card", "obsidian-note", "obsidian-root"]);

function parseObject(text: string | null | undefined): Record<string, unknown> | null {
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

export function parseObsidianLocator(text: string | null | undefined): ObsidianLocator | null {
  const v = parseObject(text);
  if (!v || typeof v.kind !== "string" || !KINDS.has(v.kind)) return null;
  if (typeof v.vaultName !== "string" || typeof v.relativePath !== "string") return null;
  const out: ObsidianLocator = {
    kind: v.kind as ObsidianLocator["kind"],
    vaultId: typeof v.vaultId === "string" ? v.vaultId : "",
    vaultName: v.vaultName,
    relativePath: v.relativePath,
  };
  if (typeof v.heading === "string") out.heading = v.heading;
  if (typeof v.block === "string") out.block = v.block;
  if (typeof v.lineStart === "number") out.lineStart = v.lineStart;
  if (typeof v.lineEnd === "number") out.lineEnd = v.lineEnd;
  return out;
}

/** A source of type "obsidian" names its note in its meta. */
export function locatorFromSource(
  source: { type: string; meta: string | null } | null | undefined,
) {
  if (source?.type !== "obsidian") return null;
  const meta = parseObject(source.meta);
  if (!meta || typeof meta.vaultName !== "string" || typeof meta.relativePath !== "string")
    return null;
  return parseObsidianLocator(
    JSON.stringify({
      kind: "obsidian-root",
      vaultId: typeof meta.vaultId === "string" ? meta.vaultId : "",
      vaultName: meta.vaultName,
      relativePath: meta.relativePath,
    }),
  );
}

export function buildObsidianUri(locator: ObsidianLocator): string {
  const pairs: Array<[string, string]> = [];
  if (locator.vaultName) pairs.push(["vault", locator.vaultName]);
  pairs.push(["file", locator.relativePath.replace(/\\/g, "/").replace(/\.md$/i, "")]);
  let uri = `obsidian://open?${pairs.map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`).join("&")}`;
  if (locator.block) uri += `#^${encodeURIComponent(locator.block)}`;
  else if (locator.heading) uri += `#${encodeURIComponent(locator.heading)}`;
  return uri;
}
