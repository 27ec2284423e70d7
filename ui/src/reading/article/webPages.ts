// Web pages the article reader reaches through links: fetched by the host
// (the page cannot fetch other sites itself), shown sanitised with their own
// address, and saved whole as a website source when the learner asks.

import { ensureRootOrDiscard, finishOrDiscard } from "../../capture/add/discardOnFailure";
import { saveArticleHtml } from "../../media/mediaStore";
import { invoke } from "../../platform";
import { insertSource } from "../../storage/repositories/sources";
import { getReader } from "../frame/readerRegistry";
import { pickArticleTitle, withBaseHref } from "../html/articleHtml";
import { sanitizeArticleHtml } from "../html/sanitize";
import { ensureRootTopic } from "../locators/rootTopic";
import { ARTICLE_META } from "./articleImports";

export interface FetchedPage {
  url: string;
  title: string;
  /** The sanitised page with a base element naming its address. */
  html: string;
}

export async function fetchWebPage(url: string, linkText: string): Promise<FetchedPage> {
  const text = await invoke<string>("fetch_url", { url });
  return {
    url,
    title: pickArticleTitle(text, linkText, url),
    html: withBaseHref(sanitizeArticleHtml(text), url),
  };
}

/** Saves a whole page as a website source with its root topic. */
export async function saveWebPageSourceFromUrl(
  url: string,
  title: string,
): Promise<{ sourceId: string; title: string }> {
  const page = await fetchWebPage(url, title);
  const path = await saveArticleHtml(page.html);
  const source = await insertSource({
    type: "website",
    title: page.title,
    path,
    url,
    meta: ARTICLE_META,
  });
  const descriptor = getReader("website") ?? getReader("article");
  // A source without its root topic would stay unseen: it goes again on failure.
  if (descriptor) await ensureRootOrDiscard(source, descriptor);
  else await finishOrDiscard(source, () => ensureRootTopic(source, descriptor));
  return { sourceId: source.id, title: page.title };
}
