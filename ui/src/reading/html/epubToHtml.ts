// An EPUB book as the body of one article document: each readable chapter of
// the spine becomes a section, pictures travel inline as data URLs, and the
// book's own table of contents (the EPUB 3 navigation document, else the
// EPUB 2 NCX) points at the sections and the elements inside them.
//
// The archive is read by the host's zip reader (see epubArchive), which
// holds only the entries asked for and caps what it inflates.

import { type BookTocEntry, bookTocScript, mergeTocEntries } from "../article/bookToc";

/** The entries of an opened EPUB, read on demand. */
export interface EpubArchive {
  has(name: string): boolean;
  /** The entries as UTF-8 text; a name that is not in the archive is left out. */
  readText(names: string[]): Promise<Map<string, string>>;
  /** The entries as base64; a name that is not in the archive is left out. */
  readBase64(names: string[]): Promise<Map<string, string>>;
}

export interface EpubBook {
  bodyHtml: string;
  title: string;
  toc: BookTocEntry[];
}

export const EPUB_TEXTS = {
  unzip: "Could not unzip the EPUB file — it may be corrupt or DRM-protected.",
  noContainer: "Not a valid EPUB (missing META-INF/container.xml).",
  noRootfile: "Not a valid EPUB (no rootfile in container.xml).",
  noPackage: "EPUB package file is missing.",
  emptySpine: "EPUB has an empty spine (no readable chapters).",
  noText: "No readable text found in this EPUB.",
} as const;

const byLocalName = (root: Document | Element, name: string): Element[] =>
  Array.from(root.getElementsByTagName("*")).filter((el) => el.localName === name);

function parseXml(text: string): Document {
  const doc = new DOMParser().parseFromString(text, "application/xml");
  // Some books ship package files a strict XML parser refuses; read those as HTML.
  if (doc.getElementsByTagName("parsererror").length > 0) {
    return new DOMParser().parseFromString(text, "text/html");
  }
  return doc;
}

const dirOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");

/** A reference resolved against the folder of the file that makes it: no fragment, no query, no dots. */
export function resolveEpubPath(baseDir: string, href: string): string {
  let ref = href;
  const hash = ref.indexOf("#");
  if (hash >= 0) ref = ref.slice(0, hash);
  const query = ref.indexOf("?");
  if (query >= 0) ref = ref.slice(0, query);
  const out: string[] = [];
  for (const segment of `${baseDir}/${ref}`.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") out.pop();
    else out.push(segment);
  }
  return out.join("/");
}

function fragmentOf(href: string): string {
  const hash = href.indexOf("#");
  return hash >= 0 ? href.slice(hash + 1) : "";
}

/** The entry an href names: as written, else with its %-escapes decoded (names with spaces). */
function entryFor(archive: EpubArchive, baseDir: string, href: string): string | null {
  const path = resolveEpubPath(baseDir, href);
  if (archive.has(path)) return path;
  try {
    const decoded = decodeURIComponent(path);
    if (archive.has(decoded)) return decoded;
  } catch {
    // a stray "%" is part of the name
  }
  return null;
}

const IMAGE_TYPES: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  svg: "image/svg+xml",
};

function typeByExtension(path: string): string {
  const ext = path.includes(".") ? path.slice(path.lastIndexOf(".") + 1).toLowerCase() : "";
  return IMAGE_TYPES[ext] ?? "application/octet-stream";
}

interface ManifestItem {
  id: string;
  path: string;
  type: string;
  properties: string;
}

interface Chapter {
  path: string;
  body: HTMLElement;
}

const IMAGE_REFS: [selector: string, attributes: string[]][] = [
  ["img[src]", ["src"]],
  ["image", ["href", "xlink:href"]],
];

async function readOne(archive: EpubArchive, name: string, missing: string): Promise<string> {
  const text = (await archive.readText([name])).get(name);
  if (text === undefined) throw new Error(missing);
  return text;
}

export async function epubToHtml(archive: EpubArchive): Promise<EpubBook> {
  const CONTAINER = "META-INF/container.xml";
  if (!archive.has(CONTAINER)) throw new Error(EPUB_TEXTS.noContainer);
  const container = parseXml(await readOne(archive, CONTAINER, EPUB_TEXTS.noContainer));
  const packagePath = byLocalName(container, "rootfile")[0]?.getAttribute("full-path")?.trim();
  if (!packagePath) throw new Error(EPUB_TEXTS.noRootfile);
  if (!archive.has(packagePath)) throw new Error(EPUB_TEXTS.noPackage);
  const pkg = parseXml(await readOne(archive, packagePath, EPUB_TEXTS.noPackage));
  const packageDir = dirOf(packagePath);

  const metadata = byLocalName(pkg, "metadata")[0];
  const title =
    (metadata ? byLocalName(metadata, "title") : [])
      .map((el) => el.textContent?.trim() ?? "")
      .find((t) => t !== "") ?? "";

  const manifest = new Map<string, ManifestItem>();
  const typeByPath = new Map<string, string>();
  for (const item of byLocalName(pkg, "item")) {
    const id = item.getAttribute("id");
    const href = item.getAttribute("href");
    if (!id || href === null) continue;
    const path = entryFor(archive, packageDir, href) ?? resolveEpubPath(packageDir, href);
    const entry = {
      id,
      path,
      type: item.getAttribute("media-type") ?? "",
      properties: item.getAttribute("properties") ?? "",
    };
    manifest.set(id, entry);
    if (entry.type) typeByPath.set(path, entry.type);
  }
  const spineEl = byLocalName(pkg, "spine")[0];
  const spine = byLocalName(pkg, "itemref")
    .filter((ref) => (ref.getAttribute("linear") ?? "").trim().toLowerCase() !== "no")
    .map((ref) => ref.getAttribute("idref") ?? "");
  if (spine.length === 0) throw new Error(EPUB_TEXTS.emptySpine);

  const chapterPaths = spine
    .map((id) => manifest.get(id)?.path)
    .filter((p): p is string => p !== undefined && archive.has(p));
  const texts = await archive.readText(chapterPaths);

  // Chapters parsed, cleaned and their pictures collected; the pictures are read in one go.
  const chapters: Chapter[] = [];
  const pictures = new Map<string, Element[]>();
  for (const path of chapterPaths) {
    const text = texts.get(path);
    if (text === undefined) continue;
    const doc = new DOMParser().parseFromString(text, "text/html");
    for (const el of Array.from(doc.querySelectorAll("script, style, link"))) el.remove();
    for (const [selector, attributes] of IMAGE_REFS) {
      for (const el of Array.from(doc.body.querySelectorAll(selector))) {
        const ref = attributes.map((a) => el.getAttribute(a)).find((v) => v);
        if (!ref || ref.trim().toLowerCase().startsWith("data:")) continue;
        const entry = entryFor(archive, dirOf(path), ref);
        if (entry === null) {
          if (el.localName === "img") el.remove();
          continue;
        }
        pictures.set(entry, [...(pictures.get(entry) ?? []), el]);
      }
    }
    chapters.push({ path, body: doc.body });
  }
  const encoded = await archive.readBase64([...pictures.keys()]);
  for (const [entry, elements] of pictures) {
    const data = encoded.get(entry);
    const url =
      data === undefined
        ? null
        : `data:${typeByPath.get(entry) ?? typeByExtension(entry)};base64,${data}`;
    for (const el of elements) {
      if (el.localName === "img") {
        if (url) el.setAttribute("src", url);
        else el.remove();
      } else if (url) {
        el.setAttribute("href", url);
        el.setAttributeNS("http://www.w3.org/1999/xlink", "xlink:href", url);
      }
    }
  }

  const sections: string[] = [];
  const sectionByPath = new Map<string, string>();
  const ids = new Set<string>();
  for (const chapter of chapters) {
    const inner = chapter.body.innerHTML;
    if (inner.trim() === "") continue;
    const id = `epub-sec-${sections.length}`;
    sections.push(`<section class="epub-chapter" id="${id}">${inner}</section>`);
    if (!sectionByPath.has(chapter.path)) sectionByPath.set(chapter.path, id);
    for (const el of Array.from(chapter.body.querySelectorAll("[id]"))) ids.add(el.id);
  }
  if (sections.length === 0) throw new Error(EPUB_TEXTS.noText);

  const anchorFor = (baseDir: string, href: string): string => {
    const fragment = fragmentOf(href);
    if (fragment && ids.has(fragment)) return fragment;
    const path = entryFor(archive, baseDir, href) ?? resolveEpubPath(baseDir, href);
    return sectionByPath.get(path) ?? "";
  };

  let toc = await navToc(archive, [...manifest.values()], anchorFor);
  if (toc.length === 0) {
    const ncx =
      manifest.get(spineEl?.getAttribute("toc") ?? "") ??
      [...manifest.values()].find((m) => m.type === "application/x-dtbncx+xml");
    if (ncx && archive.has(ncx.path)) toc = await ncxToc(archive, ncx.path, anchorFor);
  }
  toc = mergeTocEntries(toc);

  const body = sections.join('\n<hr class="epub-chapter-break">\n');
  return { bodyHtml: toc.length > 0 ? bookTocScript(toc) + body : body, title, toc };
}

type AnchorFor = (baseDir: string, href: string) => string;

function entry(label: string, anchor: string, children: BookTocEntry[]): BookTocEntry | null {
  if (!label && children.length === 0) return null;
  return { label: label || "(untitled)", anchor, children };
}

async function navToc(
  archive: EpubArchive,
  items: ManifestItem[],
  anchorFor: AnchorFor,
): Promise<BookTocEntry[]> {
  const nav = items.find((m) => m.properties.split(/\s+/).includes("nav"));
  if (!nav || !archive.has(nav.path)) return [];
  const text = (await archive.readText([nav.path])).get(nav.path);
  if (text === undefined) return [];
  const doc = new DOMParser().parseFromString(text, "text/html");
  const navs = Array.from(doc.querySelectorAll("nav"));
  const kind = (n: Element) =>
    `${n.getAttribute("epub:type") ?? ""} ${n.getAttribute("type") ?? ""}`;
  const chosen =
    navs.find((n) => kind(n).includes("toc")) ??
    navs.find((n) => (n.getAttribute("id") ?? "").includes("toc")) ??
    navs[0];
  const list = chosen?.querySelector("ol");
  if (!list) return [];
  const baseDir = dirOf(nav.path);
  const read = (ol: Element): BookTocEntry[] =>
    Array.from(ol.children)
      .filter((li) => li.localName === "li")
      .map((li) => {
        const head = Array.from(li.children).find(
          (c) => c.localName === "a" || c.localName === "span",
        );
        const href = head?.localName === "a" ? (head.getAttribute("href") ?? "") : "";
        const nested = Array.from(li.children).find((c) => c.localName === "ol");
        return entry(
          head?.textContent?.trim() ?? "",
          href ? anchorFor(baseDir, href) : "",
          nested ? read(nested) : [],
        );
      })
      .filter((e): e is BookTocEntry => e !== null);
  return read(list);
}

async function ncxToc(
  archive: EpubArchive,
  path: string,
  anchorFor: AnchorFor,
): Promise<BookTocEntry[]> {
  const text = (await archive.readText([path])).get(path);
  if (text === undefined) return [];
  const doc = parseXml(text);
  const navMap = byLocalName(doc, "navMap")[0];
  if (!navMap) return [];
  const baseDir = dirOf(path);
  const read = (parent: Element): BookTocEntry[] =>
    Array.from(parent.children)
      .filter((c) => c.localName === "navPoint")
      .map((point) => {
        const label = Array.from(point.children).find((c) => c.localName === "navLabel");
        const labelText = label ? (byLocalName(label, "text")[0]?.textContent?.trim() ?? "") : "";
        const content = Array.from(point.children).find((c) => c.localName === "content");
        const src = content?.getAttribute("src") ?? "";
        return entry(labelText, src ? anchorFor(baseDir, src) : "", read(point));
      })
      .filter((e): e is BookTocEntry => e !== null);
  return read(navMap);
}
