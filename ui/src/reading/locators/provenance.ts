// Where an extract's text came from, independent of later moves in the tree:
// the origin source, its title and address, and when it was captured. Blank
// values are never written; a sub-extract inherits its parent's record by
// following `parentLocator` a few levels up.

import type { SourceRow } from "../../storage/repositories/sources";
import { isFiniteNumber, type LocatorObject, parseLocatorObject } from "./rootLocator";

export interface ExtractProvenance {
  originSourceId?: string;
  originTitle?: string;
  originUrl?: string;
  capturedAt?: number;
}

/** How many locators `provenanceFromLocator` looks at: the given one and five parents. */
export const PROVENANCE_MAX_DEPTH = 6;

function trimmed(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const text = value.trim();
  return text ? text : undefined;
}

/** The record with its fields in their stored order and the blank ones left out. */
function record(
  originSourceId: unknown,
  originTitle: unknown,
  originUrl: unknown,
  capturedAt: unknown,
): ExtractProvenance {
  const out: ExtractProvenance = {};
  const id = trimmed(originSourceId);
  const title = trimmed(originTitle);
  const url = trimmed(originUrl);
  if (id) out.originSourceId = id;
  if (title) out.originTitle = title;
  if (url) out.originUrl = url;
  if (isFiniteNumber(capturedAt)) out.capturedAt = capturedAt;
  return out;
}

export function provenanceFromSource(
  source: Pick<SourceRow, "id" | "title" | "url">,
  link?: { url?: string | null; title?: string | null } | null,
  now: number = Date.now(),
): ExtractProvenance {
  return record(
    source.id,
    trimmed(link?.title) ?? source.title,
    trimmed(link?.url) ?? source.url,
    now,
  );
}

function asLocator(value: unknown): LocatorObject | null {
  if (typeof value === "string") return parseLocatorObject(value);
  if (value !== null && typeof value === "object" && !Array.isArray(value)) {
    return value as LocatorObject;
  }
  return null;
}

export function provenanceFromLocator(
  locator: string | LocatorObject | null | undefined,
): ExtractProvenance {
  let current = asLocator(locator);
  for (let level = 1; current && level <= PROVENANCE_MAX_DEPTH; level++) {
    const found = record(
      current.originSourceId,
      current.originTitle,
      current.originUrl,
      current.capturedAt,
    );
    if (Object.keys(found).length > 0) return found;
    current = asLocator(current.parentLocator);
  }
  return {};
}

export interface ProvenanceDescription {
  title: string;
  url: string | null;
  domain: string | null;
  sourceTitle: string | null;
  sourceUrl: string | null;
  sourceType: string | null;
  capturedAt: number | null;
  locatorKind: string | null;
}

/** Host name without a leading "www" label; null when the address does not parse. */
export function domainOf(url: string | null): string | null {
  if (!url) return null;
  try {
    return new URL(url).hostname.replace(/^www\./i, "");
  } catch {
    return null;
  }
}

export function describeProvenance(
  locatorText: string | null | undefined,
  source: Pick<SourceRow, "title" | "url" | "type"> | null | undefined,
): ProvenanceDescription {
  const locator = parseLocatorObject(locatorText);
  const origin = provenanceFromLocator(locator);
  const url = origin.originUrl ?? trimmed(source?.url) ?? null;
  return {
    title: origin.originTitle ?? trimmed(source?.title) ?? url ?? "Source",
    url,
    domain: domainOf(url),
    sourceTitle: source?.title ?? null,
    sourceUrl: source?.url ?? null,
    sourceType: source?.type ?? null,
    capturedAt: origin.capturedAt ?? null,
    locatorKind: typeof locator?.kind === "string" ? locator.kind : null,
  };
}
