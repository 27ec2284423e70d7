// Only while a WebDriver session drives the page (the end-to-end tests), the
// page lends the driver a few of its modules, so that a test can push an
// undo entry without an area that makes one, save and load store files
// exactly as the page does, or open a source in the reader frame. A normal
// start exposes nothing.

import {
  mediaAssetUrl,
  readArticleFile,
  saveArticleHtml,
  saveMediaBase64,
} from "../media/mediaStore";
import type { AutomationReaderOptions } from "../reading/frame/automationReader";
import type { ImportedSource } from "../reading/frame/readerTypes";
import { undoStack } from "./undoStack";

function openReader(sourceId: string, options?: AutomationReaderOptions): Promise<void> {
  return import("../reading/frame/automationReader").then((m) =>
    m.openAutomationReader(sourceId, options),
  );
}

/**
 * Imports a source the way the Add area does, before that area exists: a
 * web article by its address, or a file through its reader's descriptor;
 * the root topic is made as for any new source. Answers the source id.
 */
async function importSource(request: {
  url?: string;
  type?: string;
  path?: string;
}): Promise<string> {
  const [{ getReader }, { ensureRootTopic }, imports] = await Promise.all([
    import("../reading/frame/readerRegistry"),
    import("../reading/locators/rootTopic"),
    import("../reading/article/articleImports"),
  ]);
  let imported: ImportedSource;
  if (request.url) imported = await imports.importArticleFromUrl(request.url);
  else {
    const importPath = getReader(request.type ?? "")?.importPath;
    if (!importPath || !request.path) throw new Error(`no import for ${request.type}`);
    imported = await importPath(request.path);
  }
  await ensureRootTopic(imported.source, getReader(imported.source.type));
  return imported.source.id;
}

function closeReader(): Promise<void> {
  return import("../reading/frame/automationReader").then((m) => m.closeAutomationReader());
}

export function exposeAutomationHooks(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  const media = Object.freeze({ mediaAssetUrl, readArticleFile, saveArticleHtml, saveMediaBase64 });
  Object.defineProperty(window, "__quorvaleAutomation", {
    value: Object.freeze({ undoStack, media, openReader, closeReader, importSource }),
    configurable: false,
    enumerable: false,
  });
}
