// Only while a WebDriver session drives the page (the end-to-end tests), the
// page lends the driver a few of its modules, so that a test can push an
// undo entry without an area that makes one, or save and load store files
// exactly as the page does. A normal start exposes nothing.

import {
  mediaAssetUrl,
  readArticleFile,
  saveArticleHtml,
  saveMediaBase64,
} from "../media/mediaStore";
import { undoStack } from "./undoStack";

export function exposeAutomationHooks(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  const media = Object.freeze({ mediaAssetUrl, readArticleFile, saveArticleHtml, saveMediaBase64 });
  Object.defineProperty(window, "__quorvaleAutomation", {
    value: Object.freeze({ undoStack, media }),
    configurable: false,
    enumerable: false,
  });
}
