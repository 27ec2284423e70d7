// Line-level facts about Markdown that more than one reader of the source
// needs: where fenced code runs, and where a long text may be cut into
// pieces that parse exactly as the whole would.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

export type Fence = { char: string; length: number } | null;

/**
 * One line's effect on fenced code: the fence open after it, and whether
 * the line is code (a fence line or inside one). A fence of three or more
 * backquotes or tildes opens; one of the same sign at least as long closes.
 */
export function fenceStep(fence: Fence, text: string): { fence: Fence; code: boolean } {
  const marker = FENCE.exec(text)?.[1];
  if (fence) {
    const closes =
      !!marker &&
      marker[0] === fence.char &&
      marker.length >= fence.length &&
      text.trim() === marker;
    return { fence: closes ? null : fence, code: true };
  }
  if (marker) return { fence: { char: marker[0] as string, length: marker.length }, code: true };
  return { fence: null, code: false };
}

// Raw HTML blocks that run on across blank lines, with what ends them.
const RAW_BLOCKS: [RegExp, RegExp][] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:\s|>|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

const LIST_ITEM = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;

/**
 * The text cut into pieces of at least `size` characters, each ending with
 * a blank line after which a new top-level block starts: never inside
 * fenced code or a raw HTML block, never before an indented line or a list
 * item (either could continue what came before). A text shorter than
 * `size` stays whole.
 */
export function topLevelChunks(text: string, size: number): string[] {
  if (text.length <= size) return [text];
  const chunks: string[] = [];
  let chunkStart = 0;
  let fence: Fence = null;
  let rawEnd: RegExp | null = null;
  let previousBlank = false;
  let at = 0;
  while (at < text.length) {
    const newline = text.indexOf("\n", at);
    const lineEnd = newline < 0 ? text.length : newline;
    const line = text.slice(at, lineEnd);
    const blank = line.trim() === "";
    if (
      previousBlank &&
      !fence &&
      !rawEnd &&
      !blank &&
      at - chunkStart >= size &&
      !/^\s/.test(line) &&
      !LIST_ITEM.test(line)
    ) {
      chunks.push(text.slice(chunkStart, at));
      chunkStart = at;
    }
    if (rawEnd) {
      if (rawEnd.test(line)) rawEnd = null;
    } else {
      const step = fenceStep(fence, line);
      fence = step.fence;
      if (!step.code) {
        const raw = RAW_BLOCKS.find(([open]) => open.test(line));
        if (raw && !raw[1].test(line.replace(raw[0], ""))) rawEnd = raw[1];
      }
    }
    previousBlank = blank && !fence;
    at = newline < 0 ? text.length : newline + 1;
  }
  chunks.push(text.slice(chunkStart));
  return chunks;
}
