import { expect, it } from "vitest";
import { themeRootCss } from "./themeRootCss";

it("declares the ten highlight variables, current values first, defaults for the rest", () => {
  const css = themeRootCss((name) => (name === "--cloze-highlight-color" ? " #123456 " : ""));
  expect(css.startsWith(":root { ") && css.endsWith(" }")).toBe(true);
  expect(css.match(/--[a-z-]+:/g)).toHaveLength(10);
  expect(css).toContain("--cloze-highlight-color: #123456;");
  expect(css).toContain("--extract-highlight-color: #d98a4f;");
  expect(css).toContain("--extract-highlight-bg: rgba(217, 138, 79, 0.24);");
});
