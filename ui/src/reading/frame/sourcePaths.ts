// Names taken from file paths at import: the title (last path segment), the
// extension, and whether a path is a Markdown text the Markdown reader shows.

/** The last segment after splitting on "/" or "\"; the whole path when that segment is empty. */
export function fileNameOf(path: string): string {
  const last = path.split(/[/\\]/).pop() ?? "";
  return last === "" ? path : last;
}

/**
 * The text after the last "." of the file name, lower-cased; "" when there
 * is none or the only dot starts the name (".png").
 */
export function fileExtensionOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

const MARKDOWN_SUFFIX = /\.(md|markdown|txt)$/i;

export function isMarkdownPath(path: string | null | undefined): boolean {
  return typeof path === "string" && MARKDOWN_SUFFIX.test(path);
}

/** A Markdown file's title: its name without ".md", ".markdown" or ".txt". */
export function markdownTitleOf(path: string): string {
  return fileNameOf(path).replace(MARKDOWN_SUFFIX, "");
}
