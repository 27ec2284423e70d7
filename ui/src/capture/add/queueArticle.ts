// A linked page queued from a reader as an article source: its readable
// article, or the sanitised page as it came when Readability finds none. The
// page is read with its own address as base, whatever base it names itself.

import { saveArticleHtml } from "../../media/mediaStore";
import { invoke } from "../../platform";
import { ARTICLE_META, readableArticle } from "../../reading/article/articleImports";
import { withBaseHref, wrapArticleHtml } from "../../reading/html/articleHtml";
import { sanitizeArticleHtml } from "../../reading/html/sanitize";
import { insertSource } from "../../storage/repositories/sources";
import { ensureRootOrDiscard } from "./discardOnFailure";
import { descriptorFor } from "./sourceCapture";

export interface QueuedArticle {
  sourceId: string;
  title: string;
}

/** No tags and no duplicate test: the learner goes on reading. */
export async function queueArticleFromUrl(url: string, linkText: string): Promise<QueuedArticle> {
  const page = await invoke<string>("fetch_url", { url });
  const article = await readableArticle(withBaseHref(page, url));
  const title = article?.title || linkText.trim() || url;
  const html = article
    ? sanitizeArticleHtml(wrapArticleHtml(article.content, title))
    : sanitizeArticleHtml(page);
  const source = await insertSource({
    type: "article",
    title,
    path: await saveArticleHtml(html),
    url,
    meta: ARTICLE_META,
  });
  await ensureRootOrDiscard(source, descriptorFor("article"));
  return { sourceId: source.id, title };
}
