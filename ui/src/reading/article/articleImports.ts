// Imports of HTML sources: a saved web page (its readable article when
// Readability finds one, else the whole page) and an EPUB book, each stored
// as one sanitised article document in the media store.

import {
  copyFileForImport,
  mediaAssetUrl,
  saveArticleHtml,
  storeFilePath,
  writeTextFile,
} from "../../media/mediaStore";
import { fetchLocal, invoke } from "../../platform";
import { insertSource } from "../../storage/repositories/sources";
import type { ImportedSource } from "../frame/readerTypes";
import { fileNameOf } from "../frame/sourcePaths";
import { withBaseHref, wrapArticleHtml } from "../html/articleHtml";
import { decodeHtmlBytes } from "../html/htmlBytes";
import { sanitizeArticleHtml } from "../html/sanitize";

export const ARTICLE_META = '{"scrollY":0}';

async function readStoreBytes(mediaPath: string, what: string): Promise<ArrayBuffer> {
  const response = await fetchLocal(await mediaAssetUrl(mediaPath));
  if (!response.ok) throw new Error(`read ${what} file failed: ${response.status}`);
  return response.arrayBuffer();
}

export const NO_ARTICLE_TEXT = "Could not extract article content from this page.";

/** Readability's article of a page (run on a copy of the parsed page), or null. */
export async function readableArticle(
  pageText: string,
): Promise<{ content: string; title: string } | null> {
  const { Readability } = await import("@mozilla/readability");
  const doc = new DOMParser().parseFromString(pageText, "text/html");
  const article = new Readability(doc.cloneNode(true) as Document).parse();
  return article ? { content: article.content ?? "", title: article.title?.trim() ?? "" } : null;
}

// A chosen file is first copied into the store as the article file to be,
// and read there: the host copies whatever the path leads to (a link in a
// chosen folder included), as for every other imported file. The stored
// article then replaces the copy under the same name.

export async function importArticle(path: string): Promise<ImportedSource> {
  const copy = await copyFileForImport(path, "articles", "html");
  const text = decodeHtmlBytes(await readStoreBytes(copy, "article"));
  const ownTitle = new DOMParser().parseFromString(text, "text/html").title.trim();
  const fallbackTitle = ownTitle || fileNameOf(path) || "Article";
  const article = await readableArticle(text);
  const html = article
    ? sanitizeArticleHtml(wrapArticleHtml(article.content, fallbackTitle))
    : sanitizeArticleHtml(text);
  await writeTextFile(copy, html);
  const title = article?.title || fallbackTitle;
  return {
    source: await insertSource({ type: "article", title, path: copy, meta: ARTICLE_META }),
  };
}

export async function importBook(path: string): Promise<ImportedSource> {
  const [{ openEpubArchive }, { epubToHtml }] = await Promise.all([
    import("../html/epubArchive"),
    import("../html/epubToHtml"),
  ]);
  const copy = await copyFileForImport(path, "articles", "html");
  const book = await epubToHtml(await openEpubArchive(await storeFilePath(copy)));
  const title = book.title.trim() || fileNameOf(path).replace(/\.epub$/i, "");
  await writeTextFile(copy, sanitizeArticleHtml(wrapArticleHtml(book.bodyHtml, title)));
  return {
    source: await insertSource({ type: "book", title, path: copy, meta: ARTICLE_META }),
  };
}

/**
 * A web article by its address: the page fetched by the host, its readable
 * article stored with the page's address (relative links resolve against it).
 */
export async function importArticleFromUrl(url: string, title = ""): Promise<ImportedSource> {
  const page = withBaseHref(await invoke<string>("fetch_url", { url }), url);
  const article = await readableArticle(page);
  if (!article) throw new Error(NO_ARTICLE_TEXT);
  const name = title.trim() || article.title || url || "Article";
  const stored = await saveArticleHtml(sanitizeArticleHtml(wrapArticleHtml(article.content, name)));
  return {
    source: await insertSource({
      type: "article",
      title: name.trim() || "Article",
      path: stored,
      url,
      meta: ARTICLE_META,
    }),
  };
}
