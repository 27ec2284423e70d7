// Only while a WebDriver session drives the page (the end-to-end tests), the
// page lends the driver its undo stack, so that a test can push an entry
// without an area that makes one. A normal start exposes nothing.

import { undoStack } from "./undoStack";

export function exposeAutomationHooks(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  Object.defineProperty(window, "__quorvaleAutomation", {
    value: Object.freeze({ undoStack }),
    configurable: false,
    enumerable: false,
  });
}
