// The editor document of an article extract with HTML content, and the
// records its frame posts. Everything that comes back from the frame is
// checked here: records of the wrong shape are dropped, and HTML is
// sanitised again before the pane stores it, since the frame's own script
// shares its document with whatever the extract carries.

import { themeRootCss } from "../../../shell/themeRootCss";
import { extractMarkCss } from "../../html/articleHtml";
import { bidiContentCss } from "../../html/bidiContent";
import { isHttpUrl } from "../../html/httpUrl";
import { sanitizeArticleHtml } from "../../html/sanitize";
import {
  replaceYoutubeIframesInDocument,
  YOUTUBE_PLACEHOLDER_CLASS,
} from "../../html/youtubeEmbeds";
import { type YoutubeEmbedReport, youtubeEmbedReports } from "../articleReaderRules";
import type { MathRenderer } from "./articleDocument";

export const EXTRACT_EDITOR_SANDBOX = "allow-scripts";

export function extractEditorScriptUrl(base: string = document.baseURI): string {
  return new URL("extract-editor.js", base).href;
}

/** An extract's HTML fragment as it may be stored: sanitised, body content only. */
export function cleanExtractHtml(html: string): string {
  const doc = new DOMParser().parseFromString(sanitizeArticleHtml(html), "text/html");
  return doc.body.innerHTML;
}

const escapeAttr = (v: string) =>
  v.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

/** The whole document the frame shows: formulas rendered when the renderer is given. */
export function buildExtractEditorDocument(
  html: string,
  options: {
    baseUrl?: string | null;
    readingCss?: string;
    scriptUrl?: string;
    math?: MathRenderer | null;
  } = {},
): string {
  const doc = new DOMParser().parseFromString(
    `<!DOCTYPE html><html><head></head><body class="bidi-content">${cleanExtractHtml(html)}</body></html>`,
    "text/html",
  );
  const rendered = options.math ? options.math.renderMathInDocument(doc) : 0;
  replaceYoutubeIframesInDocument(doc);
  const base =
    options.baseUrl && isHttpUrl(options.baseUrl)
      ? `<base data-quor-trusted-base href="${escapeAttr(options.baseUrl)}">`
      : "";
  const styles = [
    themeRootCss(),
    `body{margin:0;padding:12px 16px;font:16px/1.6 system-ui,sans-serif;color:var(--text,#222);background:var(--surface,#fff)}img{max-width:100%;height:auto}body:focus{outline:none}.${YOUTUBE_PLACEHOLDER_CLASS}{display:block;width:100%;max-width:720px;aspect-ratio:16/9;height:auto}`,
    bidiContentCss,
    extractMarkCss,
    rendered > 0 && options.math
      ? `${options.math.katexCss}\n.bw-rendered-math{white-space:normal}`
      : "",
    options.readingCss ?? "",
  ]
    .filter((css) => css !== "")
    .map((css) => `<style>${css}</style>`)
    .join("");
  const script = `<script src="${escapeAttr(options.scriptUrl ?? extractEditorScriptUrl())}"></script>`;
  return `<!DOCTYPE html><html><head><meta charset="utf-8">${base}${styles}</head>${doc.body.outerHTML.replace(/<\/body>$/, `${script}</body>`)}</html>`;
}

export type ExtractEditorMessage =
  | { type: "ready" }
  | { type: "selection"; text: string }
  | { type: "extract"; text: string; html: string; markdown: string | null }
  | { type: "card"; text: string }
  | {
      type: "tqCloze";
      text: string;
      noteHtml?: string | null;
      blockHtml?: string | null;
      contextText?: string | null;
      contextStart?: number | null;
      contextEnd?: number | null;
    }
  | { type: "link"; url: string; text: string }
  | { type: "youtubeEmbeds"; embeds: YoutubeEmbedReport[] }
  | { type: "youtubeScroll"; scrollX: number; scrollY: number }
  | { type: "scroll"; scrollX: number; scrollY: number; scrollHeight: number; clientHeight: number }
  | { type: "edited"; html: string }
  | { type: "marked"; eid: string; html: string; ok: boolean }
  | { type: "clozeMarked"; iid: string; html: string; ok: boolean };

const str = (v: unknown): v is string => typeof v === "string";
const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const optNum = (v: unknown) => (num(v) ? v : null);
const optStr = (v: unknown) => (str(v) ? v : null);

/** A record from the frame in its checked form, or null. */
export function validateExtractEditorMessage(data: unknown): ExtractEditorMessage | null {
  if (!data || typeof data !== "object") return null;
  const m = data as Record<string, unknown>;
  if (m.__ae !== 1 || !str(m.type)) return null;
  switch (m.type) {
    case "ready":
      return { type: "ready" };
    case "selection":
      return str(m.text) ? { type: "selection", text: m.text } : null;
    case "extract":
      return str(m.text) && str(m.html)
        ? { type: "extract", text: m.text, html: m.html, markdown: optStr(m.markdown) }
        : null;
    case "card":
      return str(m.text) ? { type: "card", text: m.text } : null;
    case "tqCloze":
      return str(m.text)
        ? {
            type: "tqCloze",
            text: m.text,
            noteHtml: optStr(m.noteHtml),
            blockHtml: optStr(m.blockHtml),
            contextText: optStr(m.contextText),
            contextStart: optNum(m.contextStart),
            contextEnd: optNum(m.contextEnd),
          }
        : null;
    case "link":
      return str(m.url) && isHttpUrl(m.url)
        ? { type: "link", url: m.url, text: str(m.text) ? m.text : "" }
        : null;
    case "scroll":
      return num(m.scrollX) && num(m.scrollY)
        ? {
            type: "scroll",
            scrollX: m.scrollX,
            scrollY: m.scrollY,
            scrollHeight: num(m.scrollHeight) ? m.scrollHeight : 0,
            clientHeight: num(m.clientHeight) ? m.clientHeight : 0,
          }
        : null;
    case "youtubeEmbeds":
      return { type: "youtubeEmbeds", embeds: youtubeEmbedReports(m.embeds) };
    case "youtubeScroll":
      return num(m.scrollX) && num(m.scrollY)
        ? { type: "youtubeScroll", scrollX: m.scrollX, scrollY: m.scrollY }
        : null;
    case "edited":
      return str(m.html) ? { type: "edited", html: m.html } : null;
    case "marked":
      return str(m.eid) && str(m.html)
        ? { type: "marked", eid: m.eid, html: m.html, ok: m.ok === true }
        : null;
    case "clozeMarked":
      return str(m.iid) && str(m.html)
        ? { type: "clozeMarked", iid: m.iid, html: m.html, ok: m.ok === true }
        : null;
    default:
      return null;
  }
}
