// Single sources made in the Add area: a YouTube or Vimeo link, a pasted
// structured text, and the steps every single capture ends with (root topic,
// tags, then the duplicate test that decides whether to ask the learner).

import { invoke } from "../../platform";
import { getReader } from "../../reading/frame/readerRegistry";
import type { ReaderDescriptor } from "../../reading/frame/readerTypes";
import { parseVideoLink, type StreamRef } from "../../reading/time/videoLinks";
import {
  findDuplicateSource,
  insertSource,
  type SourceRow,
} from "../../storage/repositories/sources";
import { addTags } from "../../storage/repositories/tags";
import { ensureRootOrDiscard } from "./discardOnFailure";

export interface CaptureResult {
  source: SourceRow;
  /** The older source this one looks like, when there is one. */
  duplicateOf: SourceRow | null;
}

export function descriptorFor(type: string): ReaderDescriptor {
  const descriptor = getReader(type);
  if (!descriptor) throw new Error(`No reader is registered for ${type} sources.`);
  return descriptor;
}

/**
 * Gives a new source its root topic and tags (a source that cannot get them
 * is removed again), then looks for an older source it duplicates.
 */
export async function finishCapture(
  source: SourceRow,
  descriptor: ReaderDescriptor,
  tags: readonly string[],
): Promise<CaptureResult> {
  await ensureRootOrDiscard(source, descriptor, {
    afterRoot: async (rootId) => {
      if (tags.length > 0) await addTags("topic", rootId, tags);
    },
  });
  const duplicateOf = await findDuplicateSource({
    type: source.type,
    title: source.title,
    url: source.url,
    excludeId: source.id,
  });
  return { source, duplicateOf };
}

export function duplicatePromptText(existing: Pick<SourceRow, "type" | "title">): string {
  return `You already have a ${existing.type} source titled “${existing.title}”. This new import looks like the same thing.`;
}

export const NOT_A_VIDEO_LINK = "Not a recognised YouTube or Vimeo link.";

/** The providers' oEmbed endpoints (tests point them elsewhere). */
export interface OembedBases {
  youtube: string;
  vimeo: string;
}

export const OEMBED_BASES: OembedBases = {
  youtube: "https://www.youtube.com/oembed",
  vimeo: "https://vimeo.com/api/oembed.json",
};

export function oembedUrl(ref: StreamRef, link: string, bases: OembedBases = OEMBED_BASES): string {
  const url = encodeURIComponent(link);
  return ref.provider === "youtube"
    ? `${bases.youtube}?url=${url}&format=json`
    : `${bases.vimeo}?url=${url}`;
}

/** The provider's own title of the video, trimmed; null on any failure. */
async function oembedTitle(
  ref: StreamRef,
  link: string,
  bases: OembedBases,
): Promise<string | null> {
  try {
    const body = await invoke<string>("fetch_url", { url: oembedUrl(ref, link, bases) });
    const title = (JSON.parse(body) as { title?: unknown })?.title;
    return typeof title === "string" && title.trim() !== "" ? title.trim() : null;
  } catch {
    return null;
  }
}

/** The title of a new stream source: the provider's, else "YouTube video" or "Vimeo video". */
export async function streamTitle(
  ref: StreamRef,
  link: string,
  bases: OembedBases = OEMBED_BASES,
): Promise<string> {
  return (
    (await oembedTitle(ref, link, bases)) ??
    (ref.provider === "youtube" ? "YouTube video" : "Vimeo video")
  );
}

export async function captureStream(
  link: string,
  typedTitle: string,
  tags: readonly string[],
): Promise<CaptureResult> {
  const trimmed = link.trim();
  const ref = parseVideoLink(trimmed);
  if (!ref) throw new Error(NOT_A_VIDEO_LINK);
  const descriptor = descriptorFor("stream");
  const title = typedTitle.trim() || (await streamTitle(ref, trimmed));
  const source = await insertSource({
    type: "stream",
    title,
    url: trimmed,
    meta: JSON.stringify({ provider: ref.provider, videoId: ref.videoId }),
  });
  return finishCapture(source, descriptor, tags);
}

const HAND_TITLE_LENGTH = 60;

/** The first non-blank line, cut before a colon that is not its first character, at most 60 characters. */
export function handTitleOf(text: string): string {
  const line = text.split(/\r?\n/).find((l) => l.trim() !== "");
  if (line === undefined) return "Structured text";
  const colon = line.indexOf(":");
  const head = (colon > 0 ? line.slice(0, colon) : line).trim().slice(0, HAND_TITLE_LENGTH);
  return head === "" ? "Structured text" : head;
}

/** Null for an empty text: nothing to import. */
export async function captureHand(
  text: string,
  typedTitle: string,
  tags: readonly string[],
): Promise<CaptureResult | null> {
  const body = text.trim();
  if (body === "") return null;
  const descriptor = descriptorFor("hand");
  const source = await insertSource({
    type: "hand",
    title: typedTitle.trim() || handTitleOf(body),
    meta: JSON.stringify({ text: body }),
  });
  return finishCapture(source, descriptor, tags);
}

/** A reader tile: the reader's own dialog; null when nothing was chosen. */
export async function captureWithReader(
  descriptor: ReaderDescriptor,
  tags: readonly string[],
): Promise<CaptureResult | null> {
  const imported = await descriptor.import?.();
  if (!imported) return null;
  return finishCapture(imported.source, descriptor, tags);
}
