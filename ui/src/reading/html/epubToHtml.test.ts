// @vitest-environment jsdom
// EPUB books made by pandoc and by zip, read through the real host's zip
// reader: chapters, pictures, the table of contents and its anchors, and
// every way a book can be refused without anything being stored.

import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";
import { collectionPath, sqliteCli } from "../../storage/testSupport";
import { useHarness } from "../../test/harness";
import { builtInReaders } from "../frame/builtInReaders";
import { openEpubArchive } from "./epubArchive";
import { EPUB_TEXTS, epubToHtml } from "./epubToHtml";

const harness = useHarness();
// Files the asset scope serves: the app-data folder.
const work = () => join(harness.appDataDir, "incoming");
const PNG_B64 =
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";

// The end-to-end tests make their book from the same text.
const BOOK_MD = readFileSync(join(__dirname, "../../../../e2e/fixtures/landforms.md"), "utf8");

function pandocBook(name: string, format: "epub3" | "epub2"): string {
  const dir = join(work(), `pandoc-${format}`);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "book.md"), BOOK_MD);
  writeFileSync(join(dir, "ridge.png"), Buffer.from(PNG_B64, "base64"));
  const out = join(work(), name);
  execFileSync("pandoc", ["book.md", "-t", format, "-o", out], { cwd: dir });
  return out;
}

/** An EPUB zipped from the given files (paths inside the book → text). */
function zipBook(name: string, files: Record<string, string>): string {
  const dir = join(work(), `${name}-src`);
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), text);
  }
  const out = join(work(), name);
  execFileSync("zip", ["-q", "-X", "-r", out, "."], { cwd: dir });
  return out;
}

const CONTAINER = `<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OPS/book.opf" media-type="application/oebps-package+xml"/></rootfiles></container>`;

function opf(items: string, spine: string, title = "Zipped"): string {
  return `<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>  </dc:title><dc:title>${title}</dc:title></metadata><manifest>${items}</manifest><spine>${spine}</spine></package>`;
}

const page = (body: string) =>
  `<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>x</title><style>p{}</style></head><body>${body}</body></html>`;

const minimal = (overrides: Record<string, string | null>) => {
  const files: Record<string, string | null> = {
    mimetype: "application/epub+zip",
    "META-INF/container.xml": CONTAINER,
    "OPS/book.opf": opf(
      `<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>`,
      `<itemref idref="c1"/>`,
    ),
    "OPS/c1.xhtml": page("<p>text</p>"),
    ...overrides,
  };
  return Object.fromEntries(Object.entries(files).filter(([, v]) => v !== null)) as Record<
    string,
    string
  >;
};

const convert = async (path: string) => epubToHtml(await openEpubArchive(path));

describe("pandoc books", () => {
  it.each(["epub3", "epub2"] as const)(
    "reads a %s book: chapters, picture and contents",
    async (format) => {
      const book = await convert(pandocBook(`landforms-${format}.epub`, format));
      expect(book.title).toBe("Glacial Landforms");
      // pandoc's EPUB 2 contents also name the title page.
      const titlePage =
        format === "epub2"
          ? [{ label: "Glacial Landforms", anchor: "epub-sec-0", children: [] }]
          : [];
      expect(book.toc).toEqual([
        ...titlePage,
        {
          label: "Eskers",
          anchor: "eskers",
          children: [{ label: "Formation", anchor: "formation", children: [] }],
        },
        { label: "Drumlins", anchor: "drumlins", children: [] },
        { label: "Moraines", anchor: "moraines", children: [] },
      ]);
      const doc = new DOMParser().parseFromString(`<body>${book.bodyHtml}</body>`, "text/html");
      expect(book.bodyHtml.startsWith('<script type="application/json" id="bw-book-toc">')).toBe(
        true,
      );
      const sections = Array.from(doc.querySelectorAll("section.epub-chapter"));
      expect(sections.map((s) => s.id)).toEqual([
        "epub-sec-0",
        "epub-sec-1",
        "epub-sec-2",
        "epub-sec-3",
      ]);
      expect(doc.querySelectorAll("hr.epub-chapter-break").length).toBe(3);
      expect(doc.querySelector("#epub-sec-1 img")?.getAttribute("src")).toBe(
        `data:image/png;base64,${PNG_B64}`,
      );
      expect(doc.querySelector("script:not(#bw-book-toc), style, link")).toBeNull();
    },
  );

  it("imports a book as a sanitised article document named by its title", async () => {
    const book = builtInReaders.find((r) => r.type === "book");
    const { source } = await (book?.importPath?.(pandocBook("import.epub", "epub3")) ??
      Promise.reject());
    expect(source).toMatchObject({
      type: "book",
      title: "Glacial Landforms",
      meta: '{"scrollY":0}',
    });
    const stored = readFileSync(join(harness.appDataDir, "media", source.path as string), "utf8");
    expect(stored.startsWith("<!DOCTYPE html>\n")).toBe(true);
    const doc = new DOMParser().parseFromString(stored, "text/html");
    expect(doc.title).toBe("Glacial Landforms");
    expect(doc.getElementById("bw-book-toc")).not.toBeNull();
    expect(doc.querySelectorAll("section.epub-chapter").length).toBe(4);
    expect(doc.querySelector("h1")?.getAttribute("dir")).toBe("auto");
  });
});

describe("zipped books", () => {
  it("resolves anchors, joins entries, skips non-linear and empty chapters, inlines pictures", async () => {
    const path = zipBook("anchors.epub", {
      mimetype: "application/epub+zip",
      "META-INF/container.xml": CONTAINER,
      "OPS/book.opf": opf(
        [
          `<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>`,
          `<item id="c1" href="text/chapter1.xhtml" media-type="application/xhtml+xml"/>`,
          `<item id="notes" href="text/notes.xhtml" media-type="application/xhtml+xml"/>`,
          `<item id="empty" href="text/empty.xhtml" media-type="application/xhtml+xml"/>`,
          `<item id="c2" href="text/chapter%202.xhtml" media-type="application/xhtml+xml"/>`,
          `<item id="pic" href="img/pic.bin" media-type="image/gif"/>`,
        ].join(""),
        `<itemref idref="c1"/><itemref idref="notes" linear="no"/><itemref idref="empty"/><itemref idref="c2"/>`,
      ),
      "OPS/nav.xhtml": page(
        `<nav id="landmarks"><ol><li><a href="text/chapter1.xhtml">Wrong list</a></li></ol></nav><nav epub:type="toc"><ol>` +
          `<li><a href="text/chapter1.xhtml">Part One</a></li><li><a href="text/chapter1.xhtml"> Introduction </a></li>` +
          `<li><a href="text/chapter%202.xhtml#sec3">Section three</a></li>` +
          `<li><a href="text/chapter%202.xhtml#gone">Lost anchor</a></li>` +
          `<li><span></span><ol><li><a href="missing.xhtml">Nowhere</a></li></ol></li></ol></nav>`,
      ),
      "OPS/text/chapter1.xhtml": page(
        `<p>One <img src="../img/pic.bin"/><img src="../img/none.png"/></p><svg><image href="../img/pic.bin"/></svg>`,
      ),
      "OPS/text/notes.xhtml": page("<p>Notes that are not read in order</p>"),
      "OPS/text/empty.xhtml": page("   "),
      "OPS/text/chapter 2.xhtml": page(`<h2 id="sec3">Three</h2><p>Two</p>`),
      "OPS/img/pic.bin": "GIF89a",
    });
    const book = await convert(path);
    expect(book.title).toBe("Zipped");
    expect(book.toc).toEqual([
      { label: "Part One Introduction", anchor: "epub-sec-0", children: [] },
      { label: "Section three", anchor: "sec3", children: [] },
      { label: "Lost anchor", anchor: "epub-sec-1", children: [] },
      {
        label: "(untitled)",
        anchor: "",
        children: [{ label: "Nowhere", anchor: "", children: [] }],
      },
    ]);
    const doc = new DOMParser().parseFromString(`<body>${book.bodyHtml}</body>`, "text/html");
    expect(Array.from(doc.querySelectorAll("section")).map((s) => s.id)).toEqual([
      "epub-sec-0",
      "epub-sec-1",
    ]);
    expect(doc.body.textContent).not.toContain("Notes that are not read");
    const gif = `data:image/gif;base64,${Buffer.from("GIF89a").toString("base64")}`;
    expect(Array.from(doc.querySelectorAll("img")).map((i) => i.getAttribute("src"))).toEqual([
      gif,
    ]);
    const image = doc.querySelector("image");
    expect(image?.getAttribute("href")).toBe(gif);
    expect(image?.getAttributeNS("http://www.w3.org/1999/xlink", "href")).toBe(gif);
  });

  it.each([
    ["no container", { "META-INF/container.xml": null }, EPUB_TEXTS.noContainer],
    [
      "no rootfile",
      { "META-INF/container.xml": "<container><rootfiles/></container>" },
      EPUB_TEXTS.noRootfile,
    ],
    ["no package file", { "OPS/book.opf": null }, EPUB_TEXTS.noPackage],
    [
      "only non-linear chapters",
      {
        "OPS/book.opf": opf(`<item id="c1" href="c1.xhtml"/>`, `<itemref idref="c1" linear="no"/>`),
      },
      EPUB_TEXTS.emptySpine,
    ],
    ["no readable text", { "OPS/c1.xhtml": page(" \n ") }, EPUB_TEXTS.noText],
  ])("refuses a book with %s", async (name, overrides, text) => {
    await expect(
      convert(zipBook(`${name.replace(/ /g, "-")}.epub`, minimal(overrides))),
    ).rejects.toThrow(text);
  });
});

describe("damaged and hostile files", () => {
  const sourceCount = () =>
    sqliteCli(collectionPath(harness.appDataDir), "SELECT count(*) FROM sources;").trim();
  const importBook = (path: string) =>
    builtInReaders.find((r) => r.type === "book")?.importPath?.(path) ?? Promise.reject();

  it("refuses random bytes and a cut-short book with the unzip text, storing nothing", async () => {
    const random = join(work(), "random.epub");
    writeFileSync(random, Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7919) % 251)));
    const whole = readFileSync(pandocBook("whole.epub", "epub3"));
    const cut = join(work(), "cut.epub");
    writeFileSync(cut, whole.subarray(0, Math.floor(whole.length / 2)));
    const before = sourceCount();
    for (const path of [random, cut])
      await expect(importBook(path)).rejects.toThrow(EPUB_TEXTS.unzip);
    expect(sourceCount()).toBe(before);
  });

  it("refuses a chapter that unpacks beyond the cap while it inflates", async () => {
    const path = zipBook(
      "bomb.epub",
      minimal({ "OPS/c1.xhtml": `<p>${"\0".repeat(40 * 1024 * 1024)}</p>` }),
    );
    const before = sourceCount();
    await expect(importBook(path)).rejects.toThrow(
      `${EPUB_TEXTS.unzip} (zip entry OPS/c1.xhtml unpacks to more than 32 MiB)`,
    );
    expect(sourceCount()).toBe(before);
  });
});
