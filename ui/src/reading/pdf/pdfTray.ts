// The PDF reader's tray of saved extracts: grouped by page around the page
// on show, a few per page, with the head line that says what is listed.

import { isRootLocator } from "../locators/rootLocator";
import { readPdfPlace, shortenText } from "./pdfReaderRules";

export interface TrayTopic {
  id: string;
  title: string;
  content: string | null;
  locator: string | null;
  created: number;
}

export interface TrayEntry {
  id: string;
  kind: "Text" | "Region" | "Page note";
  title: string;
  preview: string;
}

export interface TrayGroup {
  page: number;
  entries: TrayEntry[];
  more: number;
}

export interface Tray {
  head: string;
  groups: TrayGroup[];
}

const MAX_GROUPS = 9;
const PER_GROUP = 4;

export function buildTray(
  topics: readonly TrayTopic[],
  currentPage: number,
  allPages: boolean,
): Tray {
  const byPage = new Map<number, TrayTopic[]>();
  for (const t of topics) {
    if (isRootLocator(t.locator)) continue;
    const place = readPdfPlace(t.locator);
    if (!place?.page) continue;
    const list = byPage.get(place.page) ?? [];
    list.push(t);
    byPage.set(place.page, list);
  }
  const loaded = [...byPage.values()].reduce((n, l) => n + l.length, 0);
  const pages = [...byPage.keys()].sort(
    (a, b) => Math.abs(a - currentPage) - Math.abs(b - currentPage) || a - b,
  );
  const groups = pages.slice(0, MAX_GROUPS).map((page) => {
    const list = [...(byPage.get(page) ?? [])].sort((a, b) => a.created - b.created);
    return {
      page,
      entries: list.slice(0, PER_GROUP).map((t): TrayEntry => {
        const place = readPdfPlace(t.locator);
        const kind = place?.rect ? (place.rects.length > 0 ? "Text" : "Region") : "Page note";
        return {
          id: t.id,
          kind,
          title: shortenText(t.title, 72) || `p.${page}`,
          preview: shortenText(t.content ?? "", 140),
        };
      }),
      more: Math.max(0, list.length - PER_GROUP),
    };
  });
  const shown = groups.reduce((n, g) => n + g.entries.length, 0);
  const onThisPage = byPage.get(currentPage)?.length ?? 0;
  const shownPages = groups.map((g) => g.page);
  const low = Math.min(...shownPages);
  const high = Math.max(...shownPages);
  const where =
    onThisPage > 0
      ? `${onThisPage} on this page`
      : shownPages.length === 0
        ? ""
        : low === high
          ? `p.${low}`
          : `p.${low}-p.${high}`;
  const count = shown < loaded ? `${shown} shown of ${loaded} loaded` : `${loaded} loaded`;
  const head = [allPages ? "PDF extracts" : "Nearby extracts", where, count]
    .filter(Boolean)
    .join(" · ");
  return { head, groups };
}
