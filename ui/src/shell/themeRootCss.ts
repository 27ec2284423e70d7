// The highlight colours of the page as one `:root` rule, for documents shown
// in isolated frames (readers, extract panes) that cannot see the page's
// style variables.

import { type AppSettings, defaultSettings, highlightVariables } from "./settings";

function computedOnRoot(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name);
}

/** Each of the ten variables with its current value, else the value of the default settings. */
export function themeRootCss(read: (name: string) => string = computedOnRoot): string {
  const fallback = highlightVariables(defaultSettings as AppSettings);
  const declarations = Object.entries(fallback).map(
    ([name, value]) => `${name}: ${read(name).trim() || value};`,
  );
  return `:root { ${declarations.join(" ")} }`;
}
