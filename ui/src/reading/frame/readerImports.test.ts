// @vitest-environment jsdom
// Imports by path against the real host: files land in the media store byte
// for byte, the source rows and root locators are those of their medium,
// linked files import like the rest, and refused or failing files register
// nothing.

import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { makePdf, makePng } from "../../media/mediaFixtures";
import { collectionPath, sqliteCli } from "../../storage/testSupport";
import { useHarness } from "../../test/harness";
import { ensureRootTopic } from "../locators/rootTopic";
import { builtInReaders } from "./builtInReaders";
import { emptyMarkdownText, notAPdfText } from "./readerImports";
import type { ReaderDescriptor } from "./readerTypes";

const harness = useHarness();
const work = mkdtempSync(join(tmpdir(), "qv-import-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const UUID = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
const reader = (type: string) => builtInReaders.find((r) => r.type === type) as ReaderDescriptor;
const importPath = (type: string, path: string) =>
  reader(type).importPath?.(path) as ReturnType<NonNullable<ReaderDescriptor["importPath"]>>;
const stored = (subpath: string) => join(harness.appDataDir, "media", subpath);
const elsewhere = join(work, "elsewhere");
mkdirSync(elsewhere, { recursive: true });
/** A page or a book made by pandoc from a short Markdown text. */
function pandoc(name: string, format: "html" | "epub"): string {
  const file = join(elsewhere, name);
  const args = ["-f", "markdown", "-t", format, "--metadata", "title=Moraines", "-o", file];
  if (format === "html") args.push("-s");
  execFileSync("pandoc", args, { input: "# Moraines\n\nRidges of rock left by a glacier.\n" });
  return file;
}
const sourceCount = () =>
  sqliteCli(collectionPath(harness.appDataDir), "SELECT count(*) FROM sources;").trim();

describe("imports by path", () => {
  it("copies an image byte for byte under a lower-cased extension", async () => {
    const photo = makePng(work, "Photo.JPG");
    const { source } = await importPath("image", photo);
    expect(source).toMatchObject({ type: "image", title: "Photo.JPG" });
    expect(source.path).toMatch(new RegExp(`^images/${UUID}\\.jpg$`));
    execFileSync("cmp", [photo, stored(source.path as string)]);
    expect(reader("image").rootLocator(source)).toBe('{"kind":"image-root"}');
  });

  it.each(["x.tiff", ".png", "noextension"])(
    "refuses the image %s and registers nothing",
    async (name) => {
      const file = join(work, name);
      copyFileSync(makePng(work), file);
      const before = sourceCount();
      await expect(importPath("image", file)).rejects.toThrow(
        "Unsupported image format. V1 supports PNG, JPG/JPEG, WebP, GIF, BMP, AVIF, ICO and SVG.",
      );
      expect(sourceCount()).toBe(before);
    },
  );

  it("gives a PDF made by ghostscript a copy in the store and its first page as root", async () => {
    const pdf = makePdf(work, "Glaciers.pdf");
    const { source } = await importPath("pdf", pdf);
    expect(source).toMatchObject({ type: "pdf", title: "Glaciers.pdf" });
    execFileSync("cmp", [pdf, stored(source.path as string)]);
    const root = await ensureRootTopic(source, reader("pdf"));
    const locator = sqliteCli(
      collectionPath(harness.appDataDir),
      `SELECT locator FROM topics WHERE id = '${root?.id}';`,
    ).trim();
    expect(locator).toMatch(
      new RegExp(`^\\{"file":"pdfs/${UUID}\\.pdf","kind":"pdf-root","page":1\\}$`),
    );
    expect(locator).toBe(`{"file":"${source.path}","kind":"pdf-root","page":1}`);
  });

  it("saves a copy of a Markdown text and names the source without its extension", async () => {
    const text = "# Eskers\n\nRidges of *sand* — ∑ $x^2$\n";
    // Outside the app-data folder and never handed over by a dialog or a
    // drop: the host copies it in, as it does a PDF.
    const file = join(work, "Ice Notes.Markdown");
    writeFileSync(file, text);
    const { source } = await importPath("markdown", file);
    expect(source).toMatchObject({
      type: "markdown",
      title: "Ice Notes",
      meta: '{"format":"markdown"}',
    });
    expect(source.path).toMatch(new RegExp(`^markdown/${UUID}\\.markdown$`));
    expect(readFileSync(stored(source.path as string), "utf8")).toBe(text);
    expect(reader("markdown").rootLocator(source)).toBe(
      `{"kind":"markdown-root","file":"${source.path}","scrollTop":0,"frac":0}`,
    );
  });

  it("leaves video and audio files where they are", async () => {
    const { source } = await importPath("audio", "/srv/podcasts/Episode 1.mp3");
    expect(source).toMatchObject({
      type: "audio",
      title: "Episode 1.mp3",
      path: "/srv/podcasts/Episode 1.mp3",
    });
    expect(reader("audio").rootLocator(source)).toBe(
      '{"file":"/srv/podcasts/Episode 1.mp3","kind":"audio-root","position":0}',
    );
  });

  it.each([
    ["pdf", "Report.pdf", "<html>not a pdf</html>", notAPdfText("Report.pdf")],
    ["pdf", "Empty.pdf", "", notAPdfText("Empty.pdf")],
    ["markdown", "Blank.md", "  \n\t\n", emptyMarkdownText("Blank.md")],
    ["markdown", "Nothing.md", "", emptyMarkdownText("Nothing.md")],
  ])(
    "refuses the %s file %s, which is not what its extension says",
    async (type, name, body, text) => {
      const file = join(work, name);
      writeFileSync(file, body);
      const before = sourceCount();
      await expect(importPath(type, file)).rejects.toThrow(text);
      expect(sourceCount()).toBe(before);
    },
  );

  it("takes a PDF whose header follows some leading bytes", async () => {
    const file = join(work, "Prefixed.pdf");
    writeFileSync(
      file,
      Buffer.concat([Buffer.alloc(300, 0x20), readFileSync(makePdf(work, "plain.pdf"))]),
    );
    const { source } = await importPath("pdf", file);
    expect(source).toMatchObject({ type: "pdf", title: "Prefixed.pdf" });
  });

  // A folder of links to files elsewhere (a synced library, say): each kind
  // is copied by the host through the link, none read where it lies.
  it.each([
    ["pdf", "Glaciers.pdf", () => makePdf(elsewhere, "Glaciers.pdf")],
    [
      "markdown",
      "Notes.md",
      () => {
        writeFileSync(join(elsewhere, "Notes.md"), "# Notes\n\nRidges of rock.\n");
        return join(elsewhere, "Notes.md");
      },
    ],
    ["article", "Page.html", () => pandoc("Page.html", "html")],
    ["book", "Book.epub", () => pandoc("Book.epub", "epub")],
  ])("imports the linked %s file %s like any other", async (type, name, make) => {
    const target = make();
    const link = join(work, "chosen", name);
    mkdirSync(join(work, "chosen"), { recursive: true });
    symlinkSync(target, link);
    const { source } = await importPath(type, link);
    expect(source.type).toBe(type);
    expect(statSync(stored(source.path as string)).size).toBeGreaterThan(0);
    if (type !== "pdf") {
      expect(readFileSync(stored(source.path as string), "utf8")).toContain("Ridges of rock");
    }
  });

  it("rejects with the host's text when the file cannot be copied, registering nothing", async () => {
    const before = sourceCount();
    await expect(importPath("pdf", join(work, "missing.pdf"))).rejects.toMatch(/^copy: /);
    expect(sourceCount()).toBe(before);
  });
});
