// HTML fragments (a selection of an article, an extract's HTML) as note
// Markdown: headings, paragraphs, lists, quotes, code, tables, links and
// images, with rendered formulas given back as their source.

import { resolveHttpUrl } from "../html/httpUrl";

const BLOCKS = new Set([
  "address",
  "article",
  "aside",
  "blockquote",
  "dd",
  "div",
  "dl",
  "dt",
  "figcaption",
  "figure",
  "footer",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "header",
  "hr",
  "li",
  "main",
  "nav",
  "ol",
  "p",
  "pre",
  "section",
  "table",
  "ul",
]);

const SKIPPED = new Set(["script", "style", "template", "noscript"]);

const isElement = (node: Node): node is Element => node.nodeType === 1;
const isBlock = (node: Node) => isElement(node) && BLOCKS.has(node.localName);
const hasBlockChildren = (el: Element) => Array.from(el.childNodes).some(isBlock);

/** The source a rendered formula or Markdown block stands for, or null. */
export function renderedSource(el: Element): string | null {
  const md = el.getAttribute("data-md-source");
  if (md !== null) {
    try {
      return decodeURIComponent(md);
    } catch {
      return md;
    }
  }
  return el.getAttribute("data-quor-math");
}

const escapeMarkdown = (text: string) => text.replace(/[\\`*_{}[\]]/g, "\\$&");
const escapeTarget = (url: string) => url.replace(/\(/g, "%28").replace(/\)/g, "%29");
const collapse = (text: string) => text.replace(/\s+/g, " ");

class Converter {
  constructor(private readonly base: string | null) {}

  inline(node: Node): string {
    if (node.nodeType === 3) return escapeMarkdown(collapse(node.nodeValue ?? ""));
    if (!isElement(node)) return "";
    const tag = node.localName;
    if (SKIPPED.has(tag)) return "";
    const source = renderedSource(node);
    if (source !== null) return source;
    switch (tag) {
      case "br":
        return "\n";
      case "strong":
      case "b": {
        const inner = this.children(node).trim();
        return inner ? `**${inner}**` : "";
      }
      case "i":
      case "em": {
        const inner = this.children(node).trim();
        return inner ? `*${inner}*` : "";
      }
      case "code": {
        const text = collapse(node.textContent ?? "");
        return text.includes("`") ? `\`\` ${text} \`\`` : `\`${text}\``;
      }
      case "a": {
        const href = node.getAttribute("href") ?? "";
        const text = this.children(node).trim() || escapeMarkdown(href);
        const url = resolveHttpUrl(href, this.base);
        return url ? `[${text}](${escapeTarget(url)})` : text;
      }
      case "img": {
        const src = node.getAttribute("src");
        if (!src) return "";
        return `![${node.getAttribute("alt") ?? ""}](${escapeTarget(src)})`;
      }
      default:
        return this.children(node);
    }
  }

  children(el: Node): string {
    let out = "";
    for (const child of Array.from(el.childNodes)) out += this.inline(child);
    return out;
  }

  inlineRun(nodes: Node[]): string {
    return cleanRun(nodes.map((n) => this.inline(n)).join(""));
  }

  blocks(container: Element): string {
    const pieces: string[] = [];
    let run: Node[] = [];
    const flush = () => {
      const text = this.inlineRun(run);
      if (text) pieces.push(text);
      run = [];
    };
    for (const child of Array.from(container.childNodes)) {
      if (isBlock(child)) {
        flush();
        const text = this.block(child as Element);
        if (text) pieces.push(text);
      } else {
        run.push(child);
      }
    }
    flush();
    return pieces.join("\n\n");
  }

  block(el: Element): string {
    const tag = el.localName;
    const heading = /^h([1-6])$/.exec(tag);
    if (heading) {
      const text = this.inlineRun([el]);
      return text ? `${"#".repeat(Number(heading[1]))} ${text}` : "";
    }
    switch (tag) {
      case "p":
      case "figcaption":
      case "dt":
      case "dd":
        return hasBlockChildren(el) ? this.blocks(el) : this.inlineRun([el]);
      case "hr":
        return "---";
      case "pre":
        return `\`\`\`\n${(el.textContent ?? "").replace(/\n+$/, "")}\n\`\`\``;
      case "ul":
      case "ol":
        return this.list(el);
      case "blockquote":
        return this.blocks(el)
          .split("\n")
          .map((line) => (line.trim() ? `> ${line}` : line))
          .join("\n");
      case "table":
        return this.table(el);
      default:
        return tag === "figure" || hasBlockChildren(el) ? this.blocks(el) : this.inlineRun([el]);
    }
  }

  list(list: Element): string {
    const ordered = list.localName === "ol";
    const start = Number.parseInt(list.getAttribute("start") ?? "", 10);
    let n = ordered && Number.isFinite(start) && start >= 1 ? start : 1;
    const items: string[] = [];
    for (const li of Array.from(list.children)) {
      if (li.localName !== "li") continue;
      const marker = ordered ? `${n++}. ` : "- ";
      const pad = " ".repeat(marker.length);
      const inlineNodes = Array.from(li.childNodes).filter((c) => !isBlock(c));
      const blocks = Array.from(li.childNodes).filter(isBlock) as Element[];
      let first = this.inlineRun(inlineNodes).replace(/\s*\n\s*/g, " ");
      const lines: string[] = [];
      for (const child of blocks) {
        const nested = child.localName === "ul" || child.localName === "ol";
        const text = this.block(child);
        if (!text) continue;
        if (!nested && first === "" && lines.length === 0) {
          const [head = "", ...rest] = text.split("\n");
          first = head;
          lines.push(...rest.map((l) => (l ? pad + l : l)));
          continue;
        }
        const indent = nested ? "  " : pad;
        lines.push(...text.split("\n").map((l) => (l ? indent + l : l)));
      }
      items.push([marker + first, ...lines].join("\n"));
    }
    return items.join("\n");
  }

  table(table: Element): string {
    const rows = Array.from(table.querySelectorAll("tr")).filter(
      (tr) => tr.closest("table") === table,
    );
    const cells = rows.map((tr) =>
      Array.from(tr.children)
        .filter((c) => c.localName === "th" || c.localName === "td")
        .map((c) => collapse(this.children(c)).trim().replace(/\|/g, "\\|")),
    );
    if (cells.length === 0) return "";
    const width = Math.max(...cells.map((r) => r.length));
    if (width === 0) return "";
    const padded = cells.map((r) => [...r, ...Array<string>(width - r.length).fill("")]);
    let headerIndex = rows.findIndex((tr) =>
      Array.from(tr.children).some((c) => c.localName === "th"),
    );
    if (headerIndex < 0) headerIndex = 0;
    const line = (r: string[]) => `| ${r.join(" | ")} |`;
    const body = padded.filter((_, i) => i !== headerIndex).map(line);
    return [
      line(padded[headerIndex] as string[]),
      line(Array<string>(width).fill("---")),
      ...body,
    ].join("\n");
  }
}

const FOOTNOTE =
  /[ \t]+((?:\[\d+\]|\\\[\d+\\\])(?:\([^)\s]*\))?|\[(?:\[\d+\]|\\\[\d+\\\])\]\([^)\s]*\))/g;

/** Cleans one inline run: white space, quotes next to links, footnote references. */
function cleanRun(text: string): string {
  return text
    .replace(/[ \t]*\n[ \t]*/g, "\n")
    .replace(/[ \t]+/g, " ")
    .replace(/(["“”'‘’])\s+\[/g, "$1[")
    .replace(/\)\s+(["“”'‘’])/g, ")$1")
    .replace(FOOTNOTE, "$1")
    .trim();
}

function finish(text: string): string {
  return text
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

export function htmlFragmentToMarkdown(html: string, baseUrl?: string | null): string {
  const doc = new DOMParser().parseFromString(`<body>${html}`, "text/html");
  const base = baseUrl && resolveHttpUrl(baseUrl) ? baseUrl.trim() : null;
  return finish(new Converter(base).blocks(doc.body));
}
