// Anki field HTML to the Markdown of `CardFields`: sounds become audio
// paths, local images become media references, MathJax delimiters become
// dollar math, a few tags become line breaks or emphasis and every other tag
// goes. Fields can be megabytes of hostile HTML, so every step is a single
// forward scan (indexOf), never a backtracking expression.

export interface ConvertedField {
  text: string;
  /** Audio paths "<dir>/<file>" in the order they appear. */
  audio: string[];
}

/** &nbsp; &lt; &gt; &quot; &#39; &#039; decoded, &amp; last so "&amp;lt;" stays "&lt;". */
export function decodeAnkiEntities(text: string): string {
  if (!text.includes("&")) return text;
  return text
    .split("&nbsp;")
    .join(" ")
    .split("&lt;")
    .join("<")
    .split("&gt;")
    .join(">")
    .split("&quot;")
    .join('"')
    .split("&#039;")
    .join("'")
    .split("&#39;")
    .join("'")
    .split("&amp;")
    .join("&");
}

/** Every `open`…`close` span replaced by `replace(inner)`; an opener without a closer ends the scan. */
function replaceSpans(
  text: string,
  open: string,
  close: string,
  replace: (inner: string) => string,
  caseInsensitive = false,
): string {
  const hay = caseInsensitive ? text.toLowerCase() : text;
  let out = "";
  let at = 0;
  for (;;) {
    const start = hay.indexOf(open, at);
    if (start < 0) break;
    const end = hay.indexOf(close, start + open.length);
    if (end < 0) break;
    out += text.slice(at, start) + replace(text.slice(start + open.length, end));
    at = end + close.length;
  }
  return out + text.slice(at);
}

function takeSounds(text: string, dir: string, audio: string[]): string {
  return replaceSpans(text, "[sound:", "]", (file) => {
    audio.push(`${dir}/${decodeAnkiEntities(file)}`);
    return "";
  });
}

/** The quoted src of an img tag's inner text, "" when it has none. */
function imageSource(tag: string): string {
  const lower = tag.toLowerCase();
  let at = 0;
  for (;;) {
    const i = lower.indexOf("src", at);
    if (i < 0) return "";
    at = i + 3;
    const before = i > 0 ? lower[i - 1] : " ";
    if (before !== undefined && !/\s/.test(before)) continue;
    let j = at;
    while (j < tag.length && /\s/.test(tag[j] ?? "")) j++;
    if (tag[j] !== "=") continue;
    j++;
    while (j < tag.length && /\s/.test(tag[j] ?? "")) j++;
    const quote = tag[j];
    if (quote !== '"' && quote !== "'") return "";
    const end = tag.indexOf(quote, j + 1);
    return end < 0 ? "" : tag.slice(j + 1, end);
  }
}

function isNameChar(c: string | undefined): boolean {
  return c !== undefined && /[A-Za-z0-9]/.test(c);
}

function replaceImages(text: string, dir: string): string {
  const lower = text.toLowerCase();
  let out = "";
  let at = 0;
  for (;;) {
    let start = lower.indexOf("<img", at);
    while (start >= 0 && isNameChar(lower[start + 4])) start = lower.indexOf("<img", start + 4);
    if (start < 0) break;
    const end = text.indexOf(">", start);
    if (end < 0) break;
    const src = decodeAnkiEntities(imageSource(text.slice(start + 4, end)));
    const s = src.toLowerCase();
    const remote =
      s === "" || s.startsWith("http:") || s.startsWith("https:") || s.startsWith("data:");
    out += text.slice(at, start) + (remote ? "" : `\n![](media:${dir}/${src})\n`);
    at = end + 1;
  }
  return out + text.slice(at);
}

const BREAK_TAGS = new Set([
  "br",
  "div",
  "/div",
  "/p",
  "/li",
  "/tr",
  "/h1",
  "/h2",
  "/h3",
  "/h4",
  "/h5",
  "/h6",
]);
const BOLD_TAGS = new Set(["b", "/b", "strong", "/strong"]);
const ITALIC_TAGS = new Set(["i", "/i", "em", "/em"]);

/** Tags to breaks and emphasis; the rest removed. A "<" that starts no tag stays text. */
function replaceTags(text: string): string {
  let out = "";
  let at = 0;
  for (;;) {
    const start = text.indexOf("<", at);
    if (start < 0) break;
    const next = text[start + 1];
    const startsTag =
      next === "!" || isNameChar(next) || (next === "/" && isNameChar(text[start + 2]));
    if (!startsTag) {
      out += text.slice(at, start + 1);
      at = start + 1;
      continue;
    }
    const end = text.indexOf(">", start);
    if (end < 0) break;
    let k = start + 1;
    if (text[k] === "/") k++;
    while (isNameChar(text[k])) k++;
    const name = text.slice(start + 1, k).toLowerCase();
    let replacement = "";
    if (BREAK_TAGS.has(name)) replacement = "\n";
    else if (BOLD_TAGS.has(name)) replacement = "**";
    else if (ITALIC_TAGS.has(name)) replacement = "*";
    out += text.slice(at, start) + replacement;
    at = end + 1;
  }
  return out + text.slice(at);
}

/** Blanks and tabs before each line break dropped, runs of blank lines cut to one, trimmed. */
export function tidyLines(text: string): string {
  const lines = text.split("\n");
  for (let i = 0; i < lines.length - 1; i++) {
    const line = lines[i] ?? "";
    let end = line.length;
    while (end > 0 && (line[end - 1] === " " || line[end - 1] === "\t")) end--;
    lines[i] = line.slice(0, end);
  }
  return lines
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

/** One Anki field (or rendered side) as Markdown; `dir` is the import's media folder "anki/<seconds>". */
export function convertAnkiField(html: string, dir: string): ConvertedField {
  const audio: string[] = [];
  let text = takeSounds(html, dir, audio);
  text = replaceImages(text, dir);
  text = replaceSpans(text, "\\[", "\\]", (inner) => `$$${inner}$$`);
  text = replaceSpans(text, "\\(", "\\)", (inner) => `$${inner}$`);
  text = replaceTags(text);
  text = decodeAnkiEntities(text);
  return { text: tidyLines(text), audio };
}
