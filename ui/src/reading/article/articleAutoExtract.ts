// Auto extract: a whole article split into topics at its headings, or a book
// split at the entries of its table of contents, each with its text or HTML
// and its place in the document.

import { isYoutubeEmbedElement } from "../html/youtubeEmbeds";
import { articleExtractLocator } from "../locators/extractLocators";
import type { ExtractProvenance } from "../locators/provenance";
import { htmlFragmentToMarkdown } from "../text/htmlToMarkdown";
import type { AutoExtractOptions } from "./articleReaderRules";
import type { TocRow } from "./bookToc";

export interface ArticleSection {
  title: string;
  text: string;
  html: string;
  headingIndex?: number;
  anchor?: string;
  /** Chapters only: the entry's depth in the table of contents. */
  depth?: number;
}

const CONTENT_BASE =
  "p, ul, ol, li, table, td, dl, dt, dd, blockquote, pre, figcaption, figure, img, video, iframe, .bw-youtube-embed-placeholder";
const BLOCK_INSIDE = `${CONTENT_BASE.replace(", iframe, .bw-youtube-embed-placeholder", "")}, iframe, video, div, h1, h2, h3, h4, h5, h6`;
const LEAF_DIV = `div:not(:has(${BLOCK_INSIDE}))`;

function lastSegment(src: string | null): string {
  const path = (src ?? "").split(/[?#]/)[0] ?? "";
  return (
    path
      .split("/")
      .filter((s) => s !== "")
      .pop() ?? ""
  );
}

function imageLine(img: Element): string {
  return `[Image: ${img.getAttribute("alt")?.trim() || lastSegment(img.getAttribute("src")) || "image"}]`;
}

function videoLine(el: Element, fallback: string): string {
  const title =
    el.getAttribute("title")?.trim() || el.getAttribute("data-bw-youtube-title")?.trim();
  const src = el.getAttribute("src") ?? el.getAttribute("data-bw-youtube-src");
  return `[Video: ${title || lastSegment(src) || fallback}]`;
}

/** The text an element stands for: its own text and a line per picture in it. */
function elementText(el: Element): string {
  const tag = el.localName;
  if (tag === "img") return imageLine(el);
  if (tag === "video") return videoLine(el, "video");
  if (tag === "iframe" || el.classList.contains("bw-youtube-embed-placeholder")) {
    return videoLine(el, "embedded video");
  }
  const lines = [el.textContent?.trim() ?? ""];
  for (const img of Array.from(el.querySelectorAll("img"))) lines.push(imageLine(img));
  return lines.filter((l) => l !== "").join("\n");
}

function inDocumentOrder(elements: Element[]): Element[] {
  return elements.sort((a, b) =>
    a === b ? 0 : a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1,
  );
}

function contentElements(body: HTMLElement, headingSelector: string): Element[] {
  const base = `${headingSelector}, ${CONTENT_BASE}`;
  let found: Element[];
  try {
    found = Array.from(body.querySelectorAll(`${base}, ${LEAF_DIV}`));
  } catch {
    // Without :has the leaf-div rule is left out.
    found = Array.from(body.querySelectorAll(base));
  }
  // Some selector engines group a list's matches by selector; the walk needs document order.
  return inDocumentOrder(found);
}

/** Sections at the chosen heading levels, from the document before math and placeholders. */
export function headingSections(
  doc: Document,
  options: AutoExtractOptions,
  documentTitle: string,
): ArticleSection[] {
  const levels = options.headingLevels.length > 0 ? options.headingLevels : [1, 2, 3, 4, 5, 6];
  const headingSelector = levels.map((l) => `h${l}`).join(", ");
  const allHeadings = Array.from(doc.querySelectorAll("h1, h2, h3, h4, h5, h6"));
  const body = doc.body;
  if (!body) return [];
  const picked = contentElements(body, headingSelector);
  const chosen = new Set(picked);
  const sections: ArticleSection[] = [];
  let current: ArticleSection & { texts: string[]; htmls: string[] } = {
    title: documentTitle,
    text: "",
    html: "",
    texts: [],
    htmls: [],
  };
  const close = () => {
    current.text = current.texts.join("\n\n");
    current.html = current.htmls.join("\n");
    const { texts: _t, htmls: _h, ...section } = current;
    if (section.title || section.text || section.html) sections.push(section);
  };
  for (const el of picked) {
    if (/^h[1-6]$/.test(el.localName) && levels.includes(Number(el.localName.slice(1)))) {
      close();
      current = {
        title: el.textContent?.trim() ?? "",
        text: "",
        html: "",
        headingIndex: allHeadings.indexOf(el),
        anchor: el.id || undefined,
        texts: [],
        htmls: [],
      };
      continue;
    }
    let nested = false;
    for (let p = el.parentElement; p && p !== body; p = p.parentElement) {
      if (chosen.has(p) && !/^h[1-6]$/.test(p.localName)) {
        nested = true;
        break;
      }
    }
    if (nested || el.querySelector(headingSelector)) continue;
    if (el.localName === "iframe" && !isYoutubeEmbedElement(el)) continue;
    let node = el;
    if (!options.includeImages) {
      if (el.localName === "img" || el.localName === "figure") continue;
      node = el.cloneNode(true) as Element;
      for (const img of Array.from(node.querySelectorAll("img, figure"))) img.remove();
    }
    const text = elementText(node);
    if (text) current.texts.push(text);
    current.htmls.push(node.outerHTML);
  }
  close();
  return sections;
}

/** Chapters of a book: each entry runs from its element to the next entry's (other) element. */
export function chapterSections(
  doc: Document,
  rows: TocRow[],
  options: AutoExtractOptions,
): ArticleSection[] {
  const body = doc.body;
  const elements = rows.map((r) => (r.anchor ? doc.getElementById(r.anchor) : null));
  return rows.map((row, i) => {
    const start = elements[i];
    const section: ArticleSection = { title: row.label, text: "", html: "", depth: row.depth };
    if (row.anchor) section.anchor = row.anchor;
    if (!start || !body) return section;
    let end: Element | null = null;
    for (let j = i + 1; j < elements.length; j++) {
      const next = elements[j];
      if (next && next !== start) {
        end = next;
        break;
      }
    }
    const range = doc.createRange();
    range.setStartBefore(start);
    if (end && start.compareDocumentPosition(end) & Node.DOCUMENT_POSITION_FOLLOWING) {
      range.setEndBefore(end);
    } else {
      range.setEnd(body, body.childNodes.length);
    }
    const holder = doc.createElement("div");
    holder.appendChild(range.cloneContents());
    for (const s of Array.from(holder.querySelectorAll("script"))) s.remove();
    if (!options.includeImages) {
      for (const img of Array.from(holder.querySelectorAll("img, figure, svg"))) img.remove();
    }
    section.text = holder.textContent?.trim() ?? "";
    section.html = holder.innerHTML.trim();
    return section;
  });
}

export interface AutoExtractPlan {
  id: string;
  parentId: string | null;
  title: string;
  content: string;
  priority: number;
  sortOrder: number;
  locator: string;
}

/**
 * The topics to write for the sections: skipped ones left out, the others
 * with their content in the chosen format and a priority from the spread. A
 * chapter goes under the most recent kept chapter one level up, else under
 * the chosen parent.
 */
export function planSectionTopics(input: {
  sections: ArticleSection[];
  chapters: boolean;
  options: AutoExtractOptions;
  parentId: string | null;
  sourceTitle: string;
  priorities: number[];
  provenance: ExtractProvenance;
  newId: () => string;
}): AutoExtractPlan[] {
  const { sections, chapters, options, parentId } = input;
  const plans: AutoExtractPlan[] = [];
  const keptAtDepth: (string | undefined)[] = [];
  sections.forEach((section, i) => {
    const depth = section.depth ?? 0;
    const empty = section.text === "" && section.html === "";
    const short = options.minContentLength > 0 && section.text.length < options.minContentLength;
    if ((options.skipEmpty && empty) || short) return;
    const id = input.newId();
    let content: string;
    if (options.extractContentFormat === "markdown") {
      content = htmlFragmentToMarkdown(section.html) || section.text;
    } else {
      content = section.html || section.text;
    }
    if (chapters && content === "") content = section.title;
    const parent = chapters && depth > 0 ? (keptAtDepth[depth - 1] ?? parentId) : parentId;
    keptAtDepth[depth] = id;
    keptAtDepth.length = depth + 1;
    plans.push({
      id,
      parentId: parent,
      title: (section.title || input.sourceTitle).slice(0, 200),
      content,
      priority: input.priorities[i] ?? 0.5,
      sortOrder: i,
      locator: articleExtractLocator({
        eid: id,
        provenance: input.provenance,
        order: i,
        anchor: section.anchor,
        headingIndex: chapters ? undefined : section.headingIndex,
      }),
    });
  });
  return plans;
}
