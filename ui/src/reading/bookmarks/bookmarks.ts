// Bookmarks: named places in a source (a PDF page, a scroll position in an
// article or Markdown document) kept per source, oldest first. They are not
// topics: never scheduled, never in the Contents tree, gone with the source.

import { dbExecute, dbSelect } from "../../storage/connection";
import { newId } from "../../storage/repositories/common";
import { isFiniteNumber, parseLocatorObject } from "../locators/rootLocator";

export interface BookmarkRow {
  id: string;
  source_id: string;
  title: string;
  locator: string;
  created: number;
  modified: number;
}

export function listBookmarks(sourceId: string): Promise<BookmarkRow[]> {
  return dbSelect<BookmarkRow>(
    "SELECT * FROM bookmarks WHERE source_id = $1 ORDER BY created ASC",
    [sourceId],
  );
}

export async function createBookmark(input: {
  source_id: string;
  title: string;
  locator: string;
}): Promise<BookmarkRow> {
  const now = Date.now();
  const row: BookmarkRow = { id: newId(), ...input, created: now, modified: now };
  await dbExecute(
    "INSERT INTO bookmarks(id,source_id,title,locator,created,modified) VALUES($1,$2,$3,$4,$5,$6)",
    [row.id, row.source_id, row.title, row.locator, row.created, row.modified],
  );
  return row;
}

/** A blank title keeps the old one (nothing is written). */
export async function renameBookmark(id: string, title: string): Promise<void> {
  if (title.trim() === "") return;
  await dbExecute("UPDATE bookmarks SET title = $1, modified = $2 WHERE id = $3", [
    title,
    Date.now(),
    id,
  ]);
}

export async function deleteBookmark(id: string): Promise<void> {
  await dbExecute("DELETE FROM bookmarks WHERE id = $1", [id]);
}

/** Where an "article-pos" bookmark points: a fraction when it has one, else pixels; null when unreadable. */
export function articleBookmarkTarget(
  locator: string,
): { frac: number } | { scrollY: number } | null {
  const parsed = parseLocatorObject(locator);
  if (!parsed) return null;
  if (isFiniteNumber(parsed.frac)) return { frac: parsed.frac };
  if (isFiniteNumber(parsed.scrollY)) return { scrollY: parsed.scrollY };
  return null;
}

/** The page a "pdf-page" bookmark points to; null when unreadable. */
export function pdfBookmarkPage(locator: string): number | null {
  const parsed = parseLocatorObject(locator);
  if (!parsed || !isFiniteNumber(parsed.page)) return null;
  return parsed.page;
}
