// @vitest-environment jsdom
// Article captures against the real host and a local web server: pages by
// address (readable article, queued link, whole page), pasted web content
// and saved HTML files become sanitised article files with their sources;
// failures store nothing.

import { mkdtempSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { readArticleFile } from "../../media/mediaStore";
import { NO_ARTICLE_TEXT } from "../../reading/article/articleImports";
import { registerBuiltInReaders } from "../../reading/frame/builtInReaders";
import { dbExecute, dbSelect } from "../../storage/connection";
import { insertSource } from "../../storage/repositories/sources";
import { useHarness } from "../../test/harness";
import { captureArticleFromUrl, captureHtmlFile, capturePaste } from "./articleCapture";
import { queueArticleFromUrl } from "./queueArticle";

const harness = useHarness();
registerBuiltInReaders();

const paragraph = (n: number) =>
  `<p>Glaciers move slowly downhill under their own weight, carving valleys and carrying rock for many kilometres; paragraph ${n} explains how moraines and eskers are left behind when the ice retreats.</p>`;

const ARTICLE_PAGE = `<!DOCTYPE html><html><head><title>Ice Ages | Site</title><base href="https://elsewhere.example/"><script>alert(1)</script></head>
<body><nav><a href="/home">Home</a></nav><article><h1>How glaciers shape land</h1>
${[1, 2, 3, 4, 5, 6].map(paragraph).join("\n")}
<p><img src="pics/moraine.png" alt="Moraine"> <a href="next.html" onclick="steal()">Next part</a></p>
</article><footer>© site</footer></body></html>`;

const pages: Record<string, string> = {
  "/article.html": ARTICLE_PAGE,
  "/empty.html": "<html><head><title>Nothing</title></head><body></body></html>",
};

let server: Server;
let base: string;
beforeAll(async () => {
  server = createServer((req, res) => {
    const body = pages[req.url ?? ""];
    res.writeHead(body ? 200 : 404, { "Content-Type": "text/html; charset=utf-8" });
    res.end(body ?? "<h1>Not here</h1>");
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((r) => server.close(() => r())));

beforeEach(async () => {
  for (const table of ["media", "object_tags", "tags", "items", "topics", "sources"]) {
    await dbExecute(`DELETE FROM ${table}`);
  }
});

const count = async (table: string) =>
  (await dbSelect<{ n: number }>(`SELECT count(*) AS n FROM ${table}`))[0]?.n ?? 0;
const rootLocator = async (sourceId: string) =>
  (
    await dbSelect<{ locator: string }>(
      "SELECT locator FROM topics WHERE source_id = $1 AND is_root = 1",
      [sourceId],
    )
  )[0]?.locator;

describe("a web page by its address", () => {
  it("keeps the readable article, sanitised, with absolute links and its root", async () => {
    const url = `${base}/article.html`;
    const { source, duplicateOf } = await captureArticleFromUrl(`  ${url} `, "", ["geo"]);
    expect(source).toMatchObject({ type: "article", url, meta: '{"scrollY":0}' });
    expect(source.title).toMatch(/Ice Ages|How glaciers shape land/);
    expect(source.path).toMatch(/^articles\/[0-9a-f-]{36}\.html$/);
    expect(await rootLocator(source.id)).toBe('{"kind":"article-root","scrollY":0}');
    expect(duplicateOf).toBeNull();

    const html = await readArticleFile(source.path ?? "");
    expect(html.startsWith("<!DOCTYPE html>")).toBe(true);
    expect(html).toContain("paragraph 6 explains");
    expect(html).not.toContain("alert(1)");
    expect(html).not.toContain("onclick");
    expect(html).not.toContain("© site");
    // Readability resolved the links against the page, not the page's own base.
    expect(html).toContain(`${base}/pics/moraine.png`);
    expect(html).toContain(`${base}/next.html`);
  });

  it("uses a typed title and offers the duplicate prompt for the same address of another type", async () => {
    const url = `${base}/article.html`;
    const older = await insertSource({ type: "website", title: "Saved before", url });
    const { source, duplicateOf } = await captureArticleFromUrl(url, " My title ", []);
    expect(source.title).toBe("My title");
    expect(duplicateOf?.id).toBe(older.id);
  });

  it.each([["a page without an article", "/empty.html", NO_ARTICLE_TEXT]])(
    "stores nothing for %s",
    async (_, path, message) => {
      await expect(captureArticleFromUrl(`${base}${path}`, "", [])).rejects.toThrow(message);
      expect(await count("sources")).toBe(0);
    },
  );

  it("stores nothing when the page cannot be fetched", async () => {
    const failure = await captureArticleFromUrl("http://127.0.0.1:9/none", "", []).then(
      () => null,
      (e: unknown) => String(e instanceof Error ? e.message : e),
    );
    expect(failure).not.toBeNull();
    expect(await count("sources")).toBe(0);
  });
});

describe("a linked page queued from a reader", () => {
  it("takes the article's title, else the link text, else the address", async () => {
    const queued = await queueArticleFromUrl(`${base}/article.html`, "link text");
    expect(queued.title).toMatch(/Ice Ages|How glaciers shape land/);
    const empty = await queueArticleFromUrl(`${base}/empty.html`, "  The link  ");
    expect(empty.title).toBe("The link");
    const bare = await queueArticleFromUrl(`${base}/empty.html`, "");
    expect(bare.title).toBe(`${base}/empty.html`);
    // Without an article the sanitised page itself is kept; no tags, no prompt.
    const [row] = await dbSelect<{ path: string; type: string }>(
      "SELECT path, type FROM sources WHERE id = $1",
      [empty.sourceId],
    );
    expect(row?.type).toBe("article");
    expect(await readArticleFile(row?.path ?? "")).toContain("<title>Nothing</title>");
    expect(await count("object_tags")).toBe(0);
  });
});

// A 1 × 1 PNG.
const PIXEL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

describe("pasted web content", () => {
  it("cleans the fragment, resolves it against the page and saves each picture once", async () => {
    const fragment = `<div class="x" style="color:red" data-track="1"><p>Copied <a href="/wiki/Ice">ice</a></p>
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" data-src="img/lazy.png">
<img src="${PIXEL}"><img src="${PIXEL}" srcset="${PIXEL} 2x"><script>bad()</script></div>`;
    const html = `Version:0.9\nSourceURL:https://en.example.org/wiki/Glacier\n<html><body><!--StartFragment-->${fragment}<!--EndFragment--></body></html>`;
    const result = await capturePaste({ html, text: "Copied ice", imageDataUrl: null }, "", ["p"]);
    expect(result?.source).toMatchObject({
      type: "article",
      title: "Pasted article",
      url: "https://en.example.org/wiki/Glacier",
    });
    const media = await dbSelect<{ path: string; kind: string; owner_type: string }>(
      "SELECT path, kind, owner_type FROM media WHERE owner_id = $1",
      [result?.source.id],
    );
    expect(media).toHaveLength(1);
    expect(media[0]).toMatchObject({ kind: "image", owner_type: "source" });
    const stored = await readArticleFile(result?.source.path ?? "");
    expect(stored.match(new RegExp(`src="media:${media[0]?.path}"`, "g"))).toHaveLength(2);
    expect(stored).not.toContain("srcset");
    expect(stored).toContain('href="https://en.example.org/wiki/Ice"');
    expect(stored).toContain('src="https://en.example.org/wiki/img/lazy.png"');
    expect(stored).not.toMatch(/class="x"|data-track|color:red|bad\(\)/);
  });

  it("keeps plain text as preformatted text and a lone picture as a figure", async () => {
    const text = await capturePaste({ html: "", text: "a < b\nline", imageDataUrl: null }, "", []);
    expect(await readArticleFile(text?.source.path ?? "")).toContain("<pre>a &lt; b\nline</pre>");
    const picture = await capturePaste({ html: "", text: "", imageDataUrl: PIXEL }, "", []);
    expect(picture?.source.title).toBe("Pasted image");
    const stored = await readArticleFile(picture?.source.path ?? "");
    expect(stored).toMatch(
      /<figure><img src="media:images\/[0-9a-f-]{36}\.png" alt="Pasted image"/,
    );
    expect(await capturePaste({ html: "", text: "", imageDataUrl: null }, "", [])).toBeNull();
  });
});

describe("a saved HTML file", () => {
  it("goes through the article reader's import and takes a typed title", async () => {
    // The file is read through the asset scheme, which serves app data to the harness.
    const dir = mkdtempSync(join(harness.appDataDir, "saved-"));
    const file = join(dir, "page.html");
    writeFileSync(file, ARTICLE_PAGE);
    const { source } = await captureHtmlFile(file, "Renamed", []);
    expect(source).toMatchObject({ type: "article", title: "Renamed" });
    const [row] = await dbSelect<{ title: string }>("SELECT title FROM sources");
    expect(row?.title).toBe("Renamed");
  });
});
