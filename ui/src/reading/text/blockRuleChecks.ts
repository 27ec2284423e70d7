// Quick tests run before some of marked's block rules. marked tries every
// block rule at the start of every block, and the web view's regex engine
// runs several of these patterns without compiling them; the rule for
// underlined ("setext") headings also walks the whole paragraph one
// character at a time with look-aheads at every line break, about a tenth
// of a millisecond per paragraph. Together they were the largest part of
// parsing a card. Each test answers false where its rule may match (marked
// then runs the rule itself) and nothing where the rule cannot match, so
// the tokens are exactly marked's own.

const LINE_FEED = 10;
const SPACE = 32;
const TAB = 9;

/** The index of the first character after at most three spaces from `at`. */
function afterIndent(src: string, at: number): number {
  let i = at;
  while (i < at + 3 && src.charCodeAt(i) === SPACE) i++;
  return i;
}

/**
 * False only when no underlined heading can start at the front of `src`:
 * no line after the first and before the first blank line starts with "="
 * or "-" after at most three spaces. Every text the rule would take as such
 * a heading answers true; so may others, which the rule then reads itself.
 */
export function mayOpenSetextHeading(src: string): boolean {
  for (let at = src.indexOf("\n"); at >= 0; at = src.indexOf("\n", at + 1)) {
    let i = afterIndent(src, at + 1);
    const c = src[i];
    if (c === "=" || c === "-") return true;
    while (src.charCodeAt(i) === SPACE || src.charCodeAt(i) === TAB) i++;
    // A blank line ends the paragraph, and no heading's text runs past it.
    if (i >= src.length || src.charCodeAt(i) === LINE_FEED) return false;
  }
  return false;
}

/**
 * A rule whose every match starts, after at most three spaces, with one of
 * `opening`: a thematic break, a block quote, an HTML block.
 */
function opensWith(opening: string) {
  return (src: string): false | undefined => {
    const c = src[afterIndent(src, 0)];
    return c !== undefined && opening.includes(c) ? false : undefined;
  };
}

/**
 * Tokenizer methods for `new Marked({ tokenizer })`: marked runs its own
 * rule when one answers false and takes nothing when one answers nothing.
 */
export const BLOCK_RULE_CHECKS = {
  hr: opensWith("-_*"),
  blockquote: opensWith(">"),
  html: opensWith("<"),
  lheading: (src: string): false | undefined => (mayOpenSetextHeading(src) ? false : undefined),
};
