// Where formulas sit in text: "$$…$$" display math and "$…$" inline math.
// The renderer, the HTML-math helpers and the editor's line styling all use
// these patterns, so a text is read as math the same way everywhere.

/**
 * "$$…$$" not after a backslash; the content holds no "$" and may span
 * lines.
 */
export const DISPLAY_MATH = /(?<!\\)\$\$([^$]+)\$\$/g;

/**
 * "$…$" not after a backslash or "$"; the content holds no "$" or line
 * break, does not open with white space, does not close after white space or
 * a backslash; the closing "$" is not followed by a digit. So "$5 and $6" is
 * no formula: its only possible closing sign follows a blank.
 */
export const INLINE_MATH = /(?<![\\$])\$([^\s$\\]|[^\s$][^$\n]*[^\s\\$])\$(?!\d)/g;

/** Display math confined to one line, as the editor styles it. */
export const DISPLAY_MATH_ONE_LINE = /(?<!\\)\$\$([^$\n]+)\$\$/g;

/** A fresh copy of a global pattern, so callers never share `lastIndex`. */
export function pattern(re: RegExp): RegExp {
  return new RegExp(re.source, re.flags);
}
