// Article sources made in the Add area: a web page by its address, a saved
// HTML file, or what was copied from a web page and pasted. Each ends like
// every single capture: root topic, tags, then the duplicate test.

import { saveArticleHtml, saveMediaBase64 } from "../../media/mediaStore";
import { ARTICLE_META, importArticleFromUrl } from "../../reading/article/articleImports";
import { inlineDataImagesAsMedia, wrapArticleHtml } from "../../reading/html/articleHtml";
import { sanitizeArticleHtml } from "../../reading/html/sanitize";
import { insertMedia } from "../../storage/repositories/mediaRows";
import { insertSource, renameSource } from "../../storage/repositories/sources";
import { clipboardFragment, clipboardSourceUrl, plainTextAsHtml } from "./clipboardHtml";
import { finishOrDiscard } from "./discardOnFailure";
import { cleanPastedDocument, pastedImageHtml } from "./pastedArticle";
import { type CaptureResult, descriptorFor, finishCapture } from "./sourceCapture";
import { webAddress } from "./webAddress";

export const UNREADABLE_HTML_FILE_TEXT = "Could not read that HTML file.";

/** The page's readable article through the article reader's own import by address. */
export async function captureArticleFromUrl(
  address: string,
  typedTitle: string,
  tags: readonly string[],
): Promise<CaptureResult> {
  const { source } = await importArticleFromUrl(webAddress(address), typedTitle);
  return finishCapture(source, descriptorFor("article"), tags);
}

/** A saved HTML file through the article reader's own import; null when none was chosen. */
export async function captureHtmlFile(
  file: string,
  typedTitle: string,
  tags: readonly string[],
): Promise<CaptureResult> {
  const descriptor = descriptorFor("article");
  const imported = await descriptor.importPath?.(file);
  if (!imported) throw new Error(UNREADABLE_HTML_FILE_TEXT);
  let { source } = imported;
  const title = typedTitle.trim();
  if (title) {
    await renameSource(source.id, title);
    source = { ...source, title };
  }
  return finishCapture(source, descriptor, tags);
}

export interface ClipboardContent {
  html: string;
  text: string;
  /** The first picture on the clipboard as a data URL, when there is one. */
  imageDataUrl: string | null;
}

/** Null when the clipboard holds nothing to import. */
export async function capturePaste(
  clipboard: ClipboardContent,
  typedTitle: string,
  tags: readonly string[],
): Promise<CaptureResult | null> {
  const { html, text, imageDataUrl } = clipboard;
  if (!html && !text && !imageDataUrl) return null;
  const sourceUrl = html ? clipboardSourceUrl(html) : null;
  let body: string;
  let detectedTitle: string;
  if (html || text) {
    const fragment = html ? clipboardFragment(html) : plainTextAsHtml(text);
    const cleaned = cleanPastedDocument(fragment, sourceUrl);
    body = cleaned.bodyHtml;
    detectedTitle = cleaned.title;
  } else {
    body = pastedImageHtml(imageDataUrl as string);
    detectedTitle = "Pasted image";
  }
  const title = typedTitle.trim() || detectedTitle;
  const inlined = await inlineDataImagesAsMedia(wrapArticleHtml(body, title), (dataUrl, ext) =>
    saveMediaBase64(dataUrl, ext, "images"),
  );
  const path = await saveArticleHtml(sanitizeArticleHtml(inlined.html));
  const source = await insertSource({
    type: "article",
    title,
    path,
    url: sourceUrl,
    meta: ARTICLE_META,
  });
  await finishOrDiscard(source, async () => {
    for (const mediaPath of inlined.mediaPaths) {
      await insertMedia({
        owner_type: "source",
        owner_id: source.id,
        kind: "image",
        path: mediaPath,
      });
    }
  });
  return finishCapture(source, descriptorFor("article"), tags);
}
