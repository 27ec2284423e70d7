// The eleven built-in readers: for each source type its label, the files it
// imports, and the locator of its root topic. Registered once at start-up,
// before the collection opens.

import type { SourceRow } from "../../storage/repositories/sources";
import { LazyImageReader } from "../image/imageReaderLoader";
import {
  ARTICLE_ROOT_LOCATOR,
  HAND_ROOT_LOCATOR,
  IMAGE_ROOT_LOCATOR,
  markdownRootLocator,
  obsidianRootLocator,
  parseJsonObject,
  pdfRootLocator,
  streamRootLocator,
  timeRootLocator,
} from "../locators/rootLocator";
import { readFileStartAhead } from "../pdf/pdfFileStart";
import { warmPdfWorkerThread } from "../pdf/pdfWorkerThread";
import {
  LazyAudioReader,
  LazyHandReader,
  LazyStreamReader,
  LazyVideoReader,
} from "../time/timeReaderLoaders";
import { parseStreamMeta } from "../time/videoLinks";
import {
  LazyArticleReader,
  LazyBookReader,
  LazyMarkdownReader,
  LazyPdfReader,
  loadPdfReader,
} from "./articleReaderLoaders";
import {
  IMAGE_EXTENSIONS,
  importImage,
  importInPlace,
  importMarkdown,
  importPdf,
  importThroughDialog,
  type PathImporter,
} from "./readerImports";
import { registerReaderKeyTables } from "./readerKeys";
import { registerReader } from "./readerRegistry";
import type { ImportedSource, ReaderDescriptor } from "./readerTypes";
import { isMarkdownPath } from "./sourcePaths";

const articleRoot = () => ARTICLE_ROOT_LOCATOR;
const articleReader = () => LazyArticleReader;

// The HTML and EPUB importers (Readability, the EPUB converter) load at the time of an import.
const importArticle = (path: string): Promise<ImportedSource> =>
  import("../article/articleImports").then((m) => m.importArticle(path));
const importBook = (path: string): Promise<ImportedSource> =>
  import("../article/articleImports").then((m) => m.importBook(path));

/** The by-path import and the dialog around it, for a reader whose files come from disk. */
function fileImport(
  filterName: string,
  fileExtensions: readonly string[],
  importPath: PathImporter,
) {
  return {
    fileExtensions,
    importPath,
    import: importThroughDialog(filterName, fileExtensions, importPath),
  };
}

const nonEmpty = (value: unknown): value is string => typeof value === "string" && value !== "";

/** A vault note's root when its meta names the note; else the article fallback. */
export function obsidianRoot(source: Pick<SourceRow, "meta">): string {
  const meta = parseJsonObject(source.meta) ?? {};
  const { vaultId, vaultName, relativePath, contentHash } = meta;
  if (!nonEmpty(vaultId) || !nonEmpty(vaultName) || !nonEmpty(relativePath)) {
    return ARTICLE_ROOT_LOCATOR;
  }
  return obsidianRootLocator({
    vaultId,
    vaultName,
    relativePath,
    contentHash: typeof contentHash === "string" ? contentHash : "",
  });
}

export const builtInReaders: ReaderDescriptor[] = [
  {
    type: "video",
    label: "Local Video",
    implemented: true,
    ...fileImport(
      "Video",
      ["mp4", "m4v", "webm", "mov", "mkv", "avi", "ogv"],
      importInPlace("video"),
    ),
    rootLocator: (s) => (s.path ? timeRootLocator("video-root", s.path) : null),
    render: () => LazyVideoReader,
  },
  {
    type: "pdf",
    label: "PDF",
    implemented: true,
    ...fileImport("PDF", ["pdf"], importPdf),
    rootLocator: (s) => (s.path ? pdfRootLocator(s.path) : null),
    render: ({ source }) => {
      // The worker's thread, the reader's code and the document itself load
      // while the frame reads the topics.
      warmPdfWorkerThread();
      void loadPdfReader().catch(() => undefined);
      const path = source.path;
      if (path) {
        readFileStartAhead(path);
        void import("../pdf/pdfOpenAhead").then(
          (m) => m.openPdfAhead(path),
          () => undefined,
        );
      }
      return LazyPdfReader;
    },
  },
  {
    type: "article",
    label: "Article / Web page",
    implemented: true,
    fileExtensions: ["html", "htm"],
    importPath: importArticle,
    rootLocator: articleRoot,
    render: articleReader,
  },
  {
    type: "stream",
    label: "YouTube / Vimeo",
    implemented: true,
    rootLocator: (s) => {
      const ref = parseStreamMeta(s.meta);
      return ref ? streamRootLocator(ref.provider, ref.videoId) : null;
    },
    render: () => LazyStreamReader,
  },
  {
    type: "audio",
    label: "Audio / Podcast",
    implemented: true,
    ...fileImport(
      "Audio",
      ["mp3", "m4a", "m4b", "aac", "ogg", "oga", "opus", "flac", "wav", "weba"],
      importInPlace("audio"),
    ),
    rootLocator: (s) => (s.path ? timeRootLocator("audio-root", s.path) : null),
    render: () => LazyAudioReader,
  },
  {
    type: "image",
    label: "Image",
    implemented: true,
    ...fileImport("Image", IMAGE_EXTENSIONS, importImage),
    rootLocator: () => IMAGE_ROOT_LOCATOR,
    render: () => LazyImageReader,
  },
  {
    type: "obsidian",
    label: "Obsidian",
    implemented: true,
    // Vault notes arrive through the vault sync, never through a dialog.
    import: async () => null,
    rootLocator: obsidianRoot,
    render: articleReader,
  },
  {
    type: "markdown",
    label: "Markdown / Obsidian",
    implemented: true,
    ...fileImport("Markdown", ["md", "markdown", "txt"], importMarkdown),
    rootLocator: (s) =>
      isMarkdownPath(s.path) ? markdownRootLocator(s.path) : ARTICLE_ROOT_LOCATOR,
    // A stored copy that is not a Markdown file is shown as an article.
    render: ({ source }) => (isMarkdownPath(source.path) ? LazyMarkdownReader : LazyArticleReader),
  },
  {
    type: "book",
    label: "Book / EPUB",
    implemented: true,
    ...fileImport("EPUB", ["epub"], importBook),
    rootLocator: articleRoot,
    render: () => LazyBookReader,
  },
  {
    type: "website",
    label: "Website",
    implemented: true,
    rootLocator: articleRoot,
    render: articleReader,
  },
  {
    type: "hand",
    label: "Structured text",
    implemented: true,
    rootLocator: () => HAND_ROOT_LOCATOR,
    render: () => LazyHandReader,
  },
];

export function registerBuiltInReaders(): void {
  registerReaderKeyTables();
  for (const descriptor of builtInReaders) registerReader(descriptor);
}
