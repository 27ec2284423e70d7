// The player document's frame: our own page served by the host under an
// origin of its own (the page's frame-src names only that origin), in a
// sandbox that lets it run scripts under that origin and nothing else. The
// stream reader drives it by messages; the article reader's YouTube overlays
// show a provider's plain embed inside it.

import type { YoutubeRef } from "../html/youtubeEmbeds";
import type { StreamRef } from "./videoLinks";

export const PLAYER_ORIGIN = "quorvale-player://player";
const PLAYER_PAGE = `${PLAYER_ORIGIN}/player/stream-player.html`;

export const STREAM_FRAME_SANDBOX = "allow-scripts allow-same-origin allow-presentation";
export const STREAM_FRAME_ALLOW = "autoplay; encrypted-media; picture-in-picture; fullscreen";

export function streamPlayerUrl(ref: StreamRef): string {
  return `${PLAYER_PAGE}?${new URLSearchParams({ provider: ref.provider, id: ref.videoId })}`;
}

/** A YouTube video shown as the provider's plain embed, from its start when it has one. */
export function embeddedYoutubeUrl(ref: YoutubeRef): string {
  const query = new URLSearchParams({ provider: "youtube", id: ref.videoId, embed: "1" });
  if (ref.start) query.set("start", String(Math.floor(ref.start)));
  return `${PLAYER_PAGE}?${query}`;
}
