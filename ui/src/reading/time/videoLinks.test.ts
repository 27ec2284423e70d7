import { describe, expect, it } from "vitest";
import { parseStreamMeta, parseVideoLink } from "./videoLinks";

const yt = (videoId: string) => ({ provider: "youtube", videoId });
const vimeo = (videoId: string) => ({ provider: "vimeo", videoId });

describe("video links", () => {
  it.each([
    ["https://m.youtube.com/watch?v=dQw4w9WgXcQ&t=10", yt("dQw4w9WgXcQ")],
    ["  https://youtu.be/dQw4w9WgXcQ/  ", yt("dQw4w9WgXcQ")],
    ["https://WWW.YouTube.com/shorts/a_b-C1d2E3f", yt("a_b-C1d2E3f")],
    ["https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0", yt("dQw4w9WgXcQ")],
    ["https://youtube.com/live/dQw4w9WgXcQ", yt("dQw4w9WgXcQ")],
    // a bad `v` falls back to the path
    ["https://youtube.com/v/dQw4w9WgXcQ?v=short", yt("dQw4w9WgXcQ")],
    ["https://youtube.com/watch?v=dQw4w9WgXc", null],
    ["https://youtube.com/watch?v=dQw4w9WgXcQQ", null],
    ["https://youtu.be/dQw4w9WgXc", null],
    ["https://music.youtube.com/watch?v=dQw4w9WgXcQ", null],
    ["https://vimeo.com/channels/staffpicks/76979871?share=copy", vimeo("76979871")],
    ["https://vimeo.com/76979871#t=5", vimeo("76979871")],
    ["https://vimeo.com/76979871abc", null],
    ["https://player.vimeo.com/video/76979871?h=aa", vimeo("76979871")],
    ["https://player.vimeo.com/76979871", null],
    ["youtube.com/watch?v=dQw4w9WgXcQ", null],
    ["   ", null],
  ])("%s", (text, expected) => {
    expect(parseVideoLink(text)).toEqual(expected);
  });

  it.each([
    ['{"provider":"vimeo","videoId":"42"}', vimeo("42")],
    ['{"provider":"dailymotion","videoId":"x"}', null],
    ['{"provider":"youtube","videoId":""}', null],
    ['{"provider":"youtube"}', null],
    ["{", null],
    [null, null],
  ])("stream meta %s", (meta, expected) => {
    expect(parseStreamMeta(meta)).toEqual(expected);
  });
});
