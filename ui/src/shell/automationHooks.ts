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
import type { AutomationReaderOptions } from "../reading/automationReader";
import { undoStack } from "./undoStack";

function openReader(sourceId: string, options?: AutomationReaderOptions): Promise<void> {
  return import("../reading/automationReader").then((m) =>
    m.openAutomationReader(sourceId, options),
  );
}

function closeReader(): Promise<void> {
  return import("../reading/automationReader").then((m) => m.closeAutomationReader());
}

export function exposeAutomationHooks(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  const media = Object.freeze({ mediaAssetUrl, readArticleFile, saveArticleHtml, saveMediaBase64 });
  Object.defineProperty(window, "__quorvaleAutomation", {
    value: Object.freeze({ undoStack, media, openReader, closeReader }),
    configurable: false,
    enumerable: false,
  });
}
