// The article reader's reading position and endpoint in the root topic's
// locator: saved automatically 5 s after the reader stops scrolling (only
// further on) and when it closes, set on request, and restored when a
// document is shown or the jump target changes.

import { useCallback, useEffect, useMemo, useRef } from "react";
import { updateTopicLocator } from "../../storage/locatorIndex";
import { readerStyleCss } from "../frame/readerStyle";
import type { ReaderProps } from "../frame/readerTypes";
import { articleRootLocator, isFiniteNumber, parseLocatorObject } from "../locators/rootLocator";
import type { ReaderPort } from "./articleReaderPort";
import { isFurtherOn } from "./articleReaderRules";
import type { FirstPaintTarget } from "./bridge/articleParts";

const POSITION_DELAY_MS = 5000;

/** Writes the root topic's new locator and tells the frame; false without a root topic. */
export async function saveRootLocator(
  props: Pick<ReaderProps, "rootTopic" | "onTopicUpdated">,
  locator: string,
): Promise<boolean> {
  const root = props.rootTopic;
  if (!root) return false;
  await updateTopicLocator(root.id, locator);
  props.onTopicUpdated({ id: root.id, locator });
  return true;
}

export function useArticlePosition(port: ReaderPort, storedRootLocator: string | null) {
  const { latest, post, flash } = port;
  const rootLocator = useRef<string | null>(storedRootLocator);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    rootLocator.current = storedRootLocator;
  }, [storedRootLocator]);

  const persistRoot = useCallback(
    async (force: boolean): Promise<boolean> => {
      const { props, linked, scroll, shown } = latest.current;
      const root = props.rootTopic;
      if (!root || linked) return false;
      // A document still coming in parts has reported no place yet.
      if (shown?.parts.length && scroll.scrollHeight === 0) return false;
      const place = { frac: Math.min(1, Math.max(0, scroll.frac)), scrollY: Math.max(0, scroll.y) };
      if (!force && (!props.autoPersistRootPosition || !isFurtherOn(place, rootLocator.current))) {
        return false;
      }
      const locator = articleRootLocator(place.scrollY, place.frac);
      rootLocator.current = locator;
      return saveRootLocator(props, locator);
    },
    [latest],
  );

  const persistQuietly = useCallback(() => {
    persistRoot(false).catch((error: unknown) =>
      console.warn("[reading] the reading position could not be saved", error),
    );
  }, [persistRoot]);

  // On close the pending save goes at once.
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
      persistQuietly();
    },
    [persistQuietly],
  );

  /** Each scroll report moves the automatic save 5 s on. */
  const armPositionTimer = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      persistQuietly();
    }, POSITION_DELAY_MS);
  }, [persistQuietly]);

  const setEndpoint = useCallback(async () => {
    if (latest.current.linked) return;
    if (await persistRoot(true)) flash("Endpoint set");
  }, [latest, persistRoot, flash]);

  const goEndpoint = useCallback(() => {
    if (latest.current.linked) return;
    const locator = parseLocatorObject(rootLocator.current);
    if (isFiniteNumber(locator?.frac)) post({ type: "article:scrollToFrac", frac: locator.frac });
    else if (isFiniteNumber(locator?.scrollY)) {
      post({ type: "article:scrollTo", scrollY: locator.scrollY });
    } else return;
    flash("Endpoint opened");
  }, [latest, post, flash]);

  /**
   * The reading style, then the jump target: a card's cloze mark, the
   * extract's mark, else the stored position.
   */
  const restorePlace = useCallback(() => {
    const { props, linked, readerStyle } = latest.current;
    post({ type: "article:setReaderStyle", css: readerStyleCss(readerStyle) });
    if (linked) return;
    const target = props.navTarget?.extract;
    const cardId = props.navTarget?.card?.id;
    const locator = parseLocatorObject(target?.locator);
    const root = parseLocatorObject(rootLocator.current);
    const storedFrac = isFiniteNumber(root?.frac) && root.frac > 0 ? root.frac : undefined;
    const storedY = isFiniteNumber(root?.scrollY) && root.scrollY > 0 ? root.scrollY : undefined;
    if (target && locator?.kind === "article-extract") {
      post({
        type: "article:focusTarget",
        iid: cardId,
        eid: typeof locator.eid === "string" && locator.eid ? locator.eid : target.id,
        fallbackEid: typeof locator.parentEid === "string" ? locator.parentEid : undefined,
        anchor: typeof locator.anchor === "string" ? locator.anchor : undefined,
        headingIndex: isFiniteNumber(locator.headingIndex) ? locator.headingIndex : undefined,
        review: props.reviewMode,
      });
    } else if (cardId) {
      // A card cut from the whole article: its mark, else the stored position.
      post({
        type: "article:focusTarget",
        iid: cardId,
        frac: storedFrac,
        scrollY: storedY,
        review: props.reviewMode,
      });
    } else if (storedFrac !== undefined) {
      post({ type: "article:scrollToFrac", frac: storedFrac });
    } else if (storedY !== undefined) {
      post({ type: "article:scrollTo", scrollY: storedY });
    }
  }, [latest, post]);

  /** Where the restore above will look, for showing a long document from there first. */
  const firstPaintTarget = useCallback((): FirstPaintTarget | null => {
    const { props } = latest.current;
    const target = props.navTarget?.extract;
    const locator = parseLocatorObject(target?.locator);
    // Asked as the root topic arrives, before the effect above has taken its locator.
    const root = parseLocatorObject(rootLocator.current ?? props.rootTopic?.locator);
    const cardId = props.navTarget?.card?.id;
    if (target && locator?.kind === "article-extract") {
      return {
        iid: cardId,
        eid: typeof locator.eid === "string" && locator.eid ? locator.eid : target.id,
        fallbackEid: typeof locator.parentEid === "string" ? locator.parentEid : undefined,
        anchor: typeof locator.anchor === "string" ? locator.anchor : undefined,
        headingIndex: isFiniteNumber(locator.headingIndex) ? locator.headingIndex : undefined,
      };
    }
    const frac = isFiniteNumber(root?.frac) && root.frac > 0 ? root.frac : undefined;
    // A place stored only in pixels cannot be found before layout: such a
    // document is shown whole, as the jump there could cross all of it.
    if (frac === undefined && isFiniteNumber(root?.scrollY) && root.scrollY > 0) return null;
    return { iid: cardId, frac };
  }, [latest]);

  return useMemo(
    () => ({
      firstPaintTarget,
      armPositionTimer,
      setEndpoint,
      goEndpoint,
      restorePlace,
      hasArticleRoot: () => parseLocatorObject(rootLocator.current)?.kind === "article-root",
    }),
    [firstPaintTarget, armPositionTimer, setEndpoint, goEndpoint, restorePlace],
  );
}
