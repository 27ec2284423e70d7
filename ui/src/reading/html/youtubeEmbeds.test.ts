// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  normalizeYoutubeEmbedsInHtml,
  parseYoutubeUrl,
  replaceYoutubeIframesWithPlaceholders,
  youtubeEmbedUrl,
  youtubeWatchUrl,
} from "./youtubeEmbeds";

const ID = "dQw4w9WgXcQ";

describe("YouTube references", () => {
  it.each([
    [`https://www.youtube.com/watch?v=${ID}&t=1m30s`, { videoId: ID, start: 90 }],
    [`https://m.youtube.com/watch?v=${ID}&start=75`, { videoId: ID, start: 75 }],
    [`https://youtu.be/${ID}?t=1h2m3s`, { videoId: ID, start: 3723 }],
    [`https://youtu.be/${ID}?t=1m30s`, { videoId: ID, start: 90 }],
    [`https://youtu.be/${ID.slice(0, 10)}`, null],
    [`https://www.youtube.com/watch?v=${ID}x`, null],
    [`https://www.youtube.com/embed/${ID}x?start=3`, null],
    [`https://www.youtube-nocookie.com/embed/${ID}?t=0`, { videoId: ID }],
    [`https://youtube.com/shorts/${ID}`, { videoId: ID }],
    [`https://www.youtube.com/watch?v=short`, null],
    [`https://vimeo.com/123456`, null],
    [`javascript:alert("youtube.com/watch?v=${ID}")`, null],
  ])("%s", (url, expected) => {
    expect(parseYoutubeUrl(url)).toEqual(expected);
  });

  it("builds embed and watch addresses with whole seconds", () => {
    expect(youtubeEmbedUrl({ videoId: ID, start: 90 })).toBe(
      `https://www.youtube.com/embed/${ID}?start=90`,
    );
    expect(youtubeWatchUrl({ videoId: ID, start: 90 })).toBe(
      `https://www.youtube.com/watch?v=${ID}&t=90`,
    );
  });
});

describe("normalising embeds", () => {
  const frame = (html: string) => {
    const host = document.createElement("div");
    host.innerHTML = html;
    return host;
  };

  it("rewrites frames, lazy frames and player elements into the standard embed", () => {
    const out = frame(
      normalizeYoutubeEmbedsInHtml(
        [
          `<iframe src="https://www.youtube.com/watch?v=${ID}" sandbox="allow-scripts" title="Talk"></iframe>`,
          `<iframe src="about:blank" data-src="https://youtu.be/${ID}"></iframe>`,
          `<lite-youtube videoid="${ID}"></lite-youtube>`,
        ].join(""),
      ),
    );
    const frames = out.querySelectorAll("iframe");
    expect(frames.length).toBe(3);
    for (const f of Array.from(frames)) {
      expect(f.getAttribute("src")).toBe(`https://www.youtube.com/embed/${ID}`);
      expect(f.hasAttribute("sandbox")).toBe(false);
      expect(f.getAttribute("referrerpolicy")).toBe("strict-origin-when-cross-origin");
    }
    expect(frames[0]?.getAttribute("title")).toBe("Talk");
    expect(frames[1]?.getAttribute("width")).toBe("560");
    expect(out.querySelector("figure.bw-youtube-figure figcaption a")?.textContent).toBe(
      "Open on YouTube",
    );
  });

  it("turns a link inside a paragraph into a figure between the paragraph's halves, stably", () => {
    const once = normalizeYoutubeEmbedsInHtml(
      `<p>See <b><a href="https://youtu.be/${ID}">the talk</a> now</b> please</p>`,
    );
    expect(normalizeYoutubeEmbedsInHtml(once)).toBe(once);
    const out = frame(once);
    expect(Array.from(out.children).map((c) => c.localName)).toEqual(["p", "figure", "p"]);
    expect(out.children[0]?.textContent).toBe("See ");
    expect(out.children[2]?.textContent).toBe(" now please");
    // Reading the text back as a document keeps the same shape.
    expect(frame(out.innerHTML).innerHTML).toBe(out.innerHTML);
  });

  it("leaves text without YouTube untouched, and a whole document whole", () => {
    const plain = `<p>no video <a href="https://example.org">here</a></p>`;
    expect(normalizeYoutubeEmbedsInHtml(plain)).toBe(plain);
    const doc = normalizeYoutubeEmbedsInHtml(
      `<!DOCTYPE html><html><head><title>t</title></head><body><a href="https://youtu.be/${ID}">v</a></body></html>`,
    );
    expect(doc.startsWith("<!DOCTYPE html>\n<html>")).toBe(true);
  });

  it("reads a document whose only YouTube words are in its style sheet as it is", () => {
    // An article's own style rules name YouTube frames; the document holds
    // none, so its text is not parsed and written out again.
    const style = `<style>iframe[src*='youtube'] { width: 100% }</style>`;
    const loose = `<!DOCTYPE html><html><head>${style}</head><body><p>one<p>two</body></html>`;
    expect(normalizeYoutubeEmbedsInHtml(loose)).toBe(loose);
    const embedded = normalizeYoutubeEmbedsInHtml(
      `<!DOCTYPE html><html><head>${style}</head><body><p><a href="https://youtu.be/${ID}">v</a></p></body></html>`,
    );
    expect(embedded).toContain(`src="https://www.youtube.com/embed/${ID}"`);
  });

  it("puts numbered placeholders in place of frames for shown documents", () => {
    const out = replaceYoutubeIframesWithPlaceholders(
      `<p><iframe src="https://youtu.be/${ID}?t=5" width="640"></iframe></p><a href="https://youtu.be/${ID}">x</a>`,
    );
    const doc = new DOMParser().parseFromString(out, "text/html");
    expect(doc.querySelector("iframe")).toBeNull();
    const holders = Array.from(doc.querySelectorAll(".bw-youtube-embed-placeholder"));
    expect(holders.map((h) => h.getAttribute("data-bw-youtube-embed-id"))).toEqual([
      "yt-0",
      "yt-1",
    ]);
    expect(holders[0]?.getAttribute("data-bw-youtube-src")).toBe(
      `https://www.youtube.com/embed/${ID}?start=5`,
    );
    expect(holders[0]?.getAttribute("data-bw-youtube-width")).toBe("640");
    expect(holders[0]?.getAttribute("contenteditable")).toBe("false");
  });
});
