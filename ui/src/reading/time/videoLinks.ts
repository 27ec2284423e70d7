// Links to YouTube and Vimeo videos, and the stream metadata stored on a
// stream source ({provider, videoId}).

import { parseJsonObject, type StreamProvider } from "../locators/rootLocator";

export interface StreamRef {
  provider: StreamProvider;
  videoId: string;
}

const YOUTUBE_ID = /^[A-Za-z0-9_-]{11}$/;
const YOUTUBE_PATH_ID = /^\/(?:shorts|embed|live|v)\/([^/]+)/;
const VIMEO_SEGMENT_ID = /\/(\d+)(?=\/|$)/;
const VIMEO_PLAYER_ID = /\/video\/(\d+)/;

function youtube(id: string | null | undefined): StreamRef | null {
  return id && YOUTUBE_ID.test(id) ? { provider: "youtube", videoId: id } : null;
}

function vimeo(match: RegExpExecArray | null): StreamRef | null {
  return match?.[1] ? { provider: "vimeo", videoId: match[1] } : null;
}

/** The host with a leading "www" label and then a leading "m" label removed. */
function bareHost(url: URL): string {
  return url.hostname
    .toLowerCase()
    .replace(/^www\./, "")
    .replace(/^m\./, "");
}

export function parseVideoLink(text: string): StreamRef | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  switch (bareHost(url)) {
    case "youtu.be":
      return youtube(url.pathname.split("/")[1]);
    case "youtube.com":
    case "youtube-nocookie.com": {
      const byQuery = youtube(url.searchParams.get("v"));
      return byQuery ?? youtube(YOUTUBE_PATH_ID.exec(url.pathname)?.[1]);
    }
    case "vimeo.com":
      return vimeo(VIMEO_SEGMENT_ID.exec(url.pathname));
    case "player.vimeo.com":
      return vimeo(VIMEO_PLAYER_ID.exec(url.pathname));
    default:
      return null;
  }
}

export function parseStreamMeta(meta: string | null | undefined): StreamRef | null {
  const parsed = parseJsonObject(meta);
  if (!parsed) return null;
  const { provider, videoId } = parsed;
  if (provider !== "youtube" && provider !== "vimeo") return null;
  if (typeof videoId !== "string" || videoId === "") return null;
  return { provider, videoId };
}
