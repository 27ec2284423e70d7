// The Markdown reader: a Markdown file rendered with math on a plain text
// surface (no frame), its headings and reading position, bookmarks, and the
// extracts, cards and clozes cut from selections, addressed by rendered-text
// ranges and drawn back as marks.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CardEditor } from "../../capture/editor/CardEditor";
import { isCardEditorOpen } from "../../capture/editor/cardEditorOpen";
import { serializeCardFields } from "../../capture/editor/cardFields";
import { readMarkdownFile } from "../../media/mediaStore";
import { failureText } from "../../platform";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import { getAction, keybindingsChangedEvent, keyComboFromEvent } from "../../shell/keybindings";
import { insertItem } from "../../storage/repositories/items";
import { getTopic, insertTopic, newTopicId } from "../../storage/repositories/topics";
import { useSemanticCommands } from "../../stream_deck/useSemanticCommands";
import { ContentsPanel } from "../article/ArticlePanels";
import { ArticleToolbar } from "../article/ArticleToolbar";
import { pageStorage } from "../article/articleReaderPort";
import { activeHeading, scrollFraction } from "../article/articleReaderRules";
import { saveRootLocator } from "../article/useArticlePosition";
import { articleBookmarkTarget } from "../bookmarks/bookmarks";
import { useBookmarkList } from "../bookmarks/useBookmarkList";
import { registerArticleReaderActions } from "../frame/readerKeys";
import { READ_WIDTH_PX } from "../frame/readerStyle";
import type { NavTarget, ReaderProps, ReaderTopic } from "../frame/readerTypes";
import { useExtractReaderStylePrefs } from "../frame/useExtractReaderStylePrefs";
import {
  articlePosLocator,
  markdownLinkLocator,
  topicTextRangeLocator,
} from "../locators/extractLocators";
import {
  isFiniteNumber,
  markdownRootLocator,
  parseLocatorObject,
  parseMarkdownRootLocator,
} from "../locators/rootLocator";
import {
  clozeMarkdownRange,
  deriveExtractTitle,
  preferMarkdownSelection,
} from "../text/clozeDrafts";
import { LinkActionBanner } from "../text/LinkActionBanner";
import { undrawnLayout } from "../text/lazyMath";
import { queueLinkedArticle, type ReaderLink } from "../text/linkActions";
import { MarkdownContent, preloadMarkdownRenderer } from "../text/MarkdownContent";
import { type SurfaceHeading, surfaceHeadings, surfaceText } from "../text/markdownTextSurface";
import { type TextSelectionRecord, useTextSelectionActions } from "../text/useTextSelectionActions";
import { useTopicTextMarks } from "../text/useTopicTextMarks";
import {
  defersMath,
  markdownBookmarkTitle,
  markdownExtractOrder,
  opensAtTextTop,
  storedScrollTop,
} from "./markdownReaderRules";
import { MARKDOWN_CONTENTS_OPEN_KEY } from "./markdownSections";
import { useMarkdownAutoExtract } from "./useMarkdownAutoExtract";
import "../article/articleReader.css";
import "./markdownReader.css";

const POSITION_DELAY_MS = 500;
const HEADINGS_DELAY_MS = 200;
const JUMP_MARGIN_PX = 48;
const HEADING_MARGIN_PX = 8;
const LINK_TITLE_LENGTH = 80;

/** The reader's own keys; extract, card and cloze belong to the selection hook. */
const READER_KEYS = [
  "article.toggleContents",
  "article.bookmark",
  "article.setEndpoint",
  "article.goEndpoint",
];

// The renderer and KaTeX's faces load while the reader mounts and reads its file.
preloadMarkdownRenderer();

interface Place {
  top: number;
  frac: number;
}

export function MarkdownReader(props: ReaderProps) {
  const { source, readerChrome } = props;
  const { readerStyle, plainReaderStyle, patchReaderStyle } = useExtractReaderStylePrefs();
  const [markdown, setMarkdown] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [rendered, setRendered] = useState<{ text: string; version: number } | null>(null);
  const [headings, setHeadings] = useState<SurfaceHeading[]>([]);
  const [place, setPlace] = useState<Place>({ top: 0, frac: 0 });
  const [contentsOpen, setContentsOpen] = useState(
    () => pageStorage()?.getItem(MARKDOWN_CONTENTS_OPEN_KEY) !== "false",
  );
  const [link, setLink] = useState<ReaderLink | null>(null);
  const [card, setCard] = useState<{ text: string; locator: string } | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [keysVersion, setKeysVersion] = useState(0);

  const scroller = useRef<HTMLDivElement>(null);
  const surface = useRef<HTMLElement | null>(null);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const positionTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const frameRequest = useRef<number | null>(null);
  /** The root locator as last read or written by this reader. */
  const rootLocator = useRef<string | null>(null);

  const rootLocatorText = props.rootTopic?.locator ?? markdownRootLocator(source.path);
  const latest = useRef({ props, markdown, headings, place, rootLocatorText });
  latest.current = { props, markdown, headings, place, rootLocatorText };

  const flash = useCallback((text: string, ms = 1500) => {
    setStatus(text);
    if (statusTimer.current) clearTimeout(statusTimer.current);
    statusTimer.current = setTimeout(() => setStatus(null), ms);
  }, []);
  const bookmarks = useBookmarkList(source.id, flash);
  const showStatus = useCallback((text: string | null) => {
    if (statusTimer.current) clearTimeout(statusTimer.current);
    setStatus(text);
  }, []);

  // ------------------------------------------------------------ the file

  useEffect(() => {
    let live = true;
    setMarkdown(null);
    setLoadError(null);
    setRendered(null);
    setLink(null);
    if (!source.path) {
      setLoadError("Markdown failed to load: missing path");
      return;
    }
    readMarkdownFile(source.path).then(
      (text) => live && setMarkdown(text),
      (error: unknown) => live && setLoadError(`Markdown failed to load: ${failureText(error)}`),
    );
    return () => {
      live = false;
    };
  }, [source.path]);

  // The headings' places, after each rendering and after formulas drawn as
  // they came into view moved the text below them.
  const measureHeadings = useCallback((root: HTMLDivElement) => {
    const box = scroller.current;
    if (!box) return;
    const next = surfaceHeadings(root, box);
    setHeadings((now) => (sameHeadings(now, next) ? now : next));
  }, []);

  // Formulas are drawn frame after frame while the text scrolls; the headings
  // (and the contents list drawn from them) follow a little later, not in
  // every frame.
  const headingsTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onLayoutChange = useCallback(
    (root: HTMLDivElement) => {
      if (headingsTimer.current) return;
      headingsTimer.current = setTimeout(() => {
        headingsTimer.current = null;
        if (root.isConnected) measureHeadings(root);
      }, HEADINGS_DELAY_MS);
    },
    [measureHeadings],
  );
  useEffect(
    () => () => {
      if (headingsTimer.current) clearTimeout(headingsTimer.current);
    },
    [],
  );

  /** The text of the markup last shown, as read when its marks were drawn. */
  const shownText = useRef<{ root: HTMLDivElement; text: string } | null>(null);
  const textOf = useCallback((root: HTMLDivElement) => {
    const known = shownText.current;
    if (known?.root === root) return known.text;
    const text = surfaceText(root);
    shownText.current = { root, text };
    return text;
  }, []);
  const onRendered = useCallback(
    (root: HTMLDivElement) => {
      surface.current = root;
      const text = textOf(root);
      shownText.current = null;
      setRendered((r) => ({ text, version: (r?.version ?? 0) + 1 }));
      measureHeadings(root);
    },
    [measureHeadings, textOf],
  );
  const deferMath = useMemo(() => markdown !== null && defersMath(markdown), [markdown]);
  const {
    marks,
    addOptimisticMark,
    refresh: refreshMarks,
    marksOf,
    rowsRead,
  } = useTopicTextMarks({
    content: rendered?.text ?? null,
    enabled: rendered !== null,
    topicId: props.rootTopic?.id ?? null,
  });
  const marksOnShow = useCallback(
    (root: HTMLDivElement) => marksOf(textOf(root)),
    [marksOf, textOf],
  );

  // A text that opens at its top shows its first screens before the rest is
  // laid out; one that opens further down needs the text above laid out
  // first. Decided once the text is read and the frame has named the place
  // (null until then: the markup is built meanwhile); later moves do not put
  // it in again.
  // biome-ignore lint/correctness/useExhaustiveDependencies: decided once per text
  const opensAtTop = useMemo(
    () =>
      props.placeKnown ? opensAtTextTop(props.rootTopic?.locator, props.navTarget ?? null) : null,
    [markdown, props.placeKnown],
  );
  // Further down, the marks' rows are awaited too: drawn on the text before
  // its first layout, they cost no second one.
  const inParts = opensAtTop === false && props.rootTopic && !rowsRead ? null : opensAtTop;

  // The frame's list of extracts changed (new, moved or deleted ones): the marks follow.
  const childrenKey = `${props.extracts.length}|${props.deletedExtractIds.join(",")}|${props.deletedClozeIds.join(",")}`;
  // biome-ignore lint/correctness/useExhaustiveDependencies: the list and the deleted ids say when to reload
  useEffect(() => {
    void refreshMarks();
  }, [childrenKey, props.extracts]);

  // ------------------------------------------------------------ position

  /** A place in the text as a fraction of its length. */
  const textFraction = (start: number) =>
    Math.min(1, start / Math.max(1, latest.current.markdown?.length ?? 1));

  const scrollRange = () => {
    const box = scroller.current;
    return box ? Math.max(0, box.scrollHeight - box.clientHeight) : 0;
  };

  // A text whose formulas are drawn as they come into view jumps at once: the
  // view is held still by moving the scroll position as formulas above it are
  // drawn, which would cut a smooth scroll short.
  const deferred = useRef(false);
  deferred.current = deferMath;
  const scrollToTop = useCallback((top: number, smooth: boolean) => {
    const behavior = smooth && !deferred.current ? "smooth" : "auto";
    scroller.current?.scrollTo({ top: Math.max(0, top), behavior });
  }, []);

  // Places are stored as they lie in the text before any formula is drawn:
  // a text whose formulas are drawn as they come into view opens that way.
  const undrawn = useCallback(() => {
    const root = surface.current;
    const box = scroller.current;
    return root && box && deferred.current ? undrawnLayout(root, box) : null;
  }, []);

  /** The reading place as it is stored. */
  const storedPlace = useCallback(
    (now: Place): Place => {
      const layout = undrawn();
      const box = scroller.current;
      if (!layout || !box) return now;
      const top = layout.toUndrawn(now.top);
      const frac = scrollFraction({
        scrollY: top,
        scrollHeight: layout.undrawnHeight,
        clientHeight: box.clientHeight,
      });
      return { top, frac };
    },
    [undrawn],
  );

  /** Where a stored place lies on screen: its pixels, or its fraction of the range. */
  const placeOnScreen = (place: { top: number } | { frac: number }): number => {
    const layout = undrawn();
    const box = scroller.current;
    if (!box) return 0;
    const height = layout ? layout.undrawnHeight : box.scrollHeight;
    const top = "top" in place ? place.top : place.frac * Math.max(0, height - box.clientHeight);
    return layout ? layout.fromUndrawn(top) : top;
  };

  /** The scroll position a stored root locator asks for, on screen. */
  const storedTopOnScreen = useCallback(
    (stored: string | null): number | null => {
      const layout = undrawn();
      const box = scroller.current;
      if (!box) return null;
      const top = storedScrollTop(
        stored,
        layout?.undrawnHeight ?? box.scrollHeight,
        box.clientHeight,
      );
      return top === null || !layout ? top : layout.fromUndrawn(top);
    },
    [undrawn],
  );

  const persistRoot = useCallback(
    async (force: boolean): Promise<boolean> => {
      const { props: p, place: shown } = latest.current;
      if (!p.rootTopic || (!force && !p.autoPersistRootPosition)) return false;
      const now = storedPlace(shown);
      const locator = markdownRootLocator(p.source.path, Math.round(now.top), now.frac);
      rootLocator.current = locator;
      return saveRootLocator(p, locator);
    },
    [storedPlace],
  );

  const persistQuietly = useCallback(() => {
    persistRoot(false).catch((error: unknown) =>
      console.warn("[reading] the reading position could not be saved", error),
    );
  }, [persistRoot]);

  useEffect(
    () => () => {
      if (positionTimer.current) {
        clearTimeout(positionTimer.current);
        persistQuietly();
      }
      if (frameRequest.current !== null) cancelAnimationFrame(frameRequest.current);
    },
    [persistQuietly],
  );

  const onScroll = () => {
    if (frameRequest.current === null) {
      frameRequest.current = requestAnimationFrame(() => {
        frameRequest.current = null;
        const box = scroller.current;
        if (!box) return;
        setPlace({
          top: box.scrollTop,
          frac: scrollFraction({
            scrollY: box.scrollTop,
            scrollHeight: box.scrollHeight,
            clientHeight: box.clientHeight,
          }),
        });
      });
    }
    if (positionTimer.current) clearTimeout(positionTimer.current);
    positionTimer.current = setTimeout(() => {
      positionTimer.current = null;
      persistQuietly();
    }, POSITION_DELAY_MS);
  };

  /** The frame's jump target is the root: the whole source, read from its stored place. */
  const targetsRoot = (p: ReaderProps) =>
    !p.navTarget ||
    (p.rootTopic !== null &&
      p.navTarget.extract.id === p.rootTopic.id &&
      cardTextStart(p.navTarget) === null);

  // The stored place is restored once per root topic, locator and text; a
  // locator this reader wrote itself is where the reader already is. A jump
  // to an extract wins over it; a jump to the root is this restore.
  const restoredNonce = useRef<number | null>(null);
  const restoreKey = `${props.rootTopic?.id ?? ""}|${props.rootTopic?.locator ?? ""}|${markdown?.length ?? -1}`;
  // biome-ignore lint/correctness/useExhaustiveDependencies: the key and the first rendering say when to restore
  useEffect(() => {
    if (rendered === null) return;
    const stored = props.rootTopic?.locator ?? null;
    if (stored !== null && stored === rootLocator.current) return;
    rootLocator.current = stored;
    if (!targetsRoot(props)) return;
    restoredNonce.current = props.navTarget?.nonce ?? null;
    const top = storedTopOnScreen(stored);
    if (top !== null && top > 0) scrollToTop(top, false);
  }, [restoreKey, rendered === null]);

  // A jump to the root ("Resume the whole source") goes to the stored place,
  // once per nonce, unless the restore above has just done so.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the target's nonce and the first rendering say when to jump
  useEffect(() => {
    const target = props.navTarget;
    if (!target || rendered === null || !props.rootTopic) return;
    if (target.extract.id !== props.rootTopic.id || cardTextStart(target) !== null) return;
    if (restoredNonce.current === target.nonce) return;
    restoredNonce.current = target.nonce;
    const stored = rootLocator.current ?? props.rootTopic.locator ?? null;
    const top = storedTopOnScreen(stored);
    if (top !== null) scrollToTop(top, true);
  }, [props.navTarget?.nonce, rendered === null, props.rootTopic?.id]);

  // A jump target: a card's place as a fraction of the text, else the
  // extract's mark, else the extract's place as a fraction of the text.
  const navKey = `${props.navTarget?.extract.id ?? ""}:${props.navTarget?.nonce ?? ""}`;
  // biome-ignore lint/correctness/useExhaustiveDependencies: the target and the first rendering say when to jump
  useEffect(() => {
    const target = props.navTarget?.extract;
    const root = surface.current;
    const box = scroller.current;
    if (!target || rendered === null || !root || !box) return;
    const cardStart = cardTextStart(props.navTarget);
    if (cardStart !== null) {
      scrollToTop(textFraction(cardStart) * scrollRange(), true);
      return;
    }
    if (target.id === props.rootTopic?.id) return;
    const mark = Array.from(root.querySelectorAll<HTMLElement>("[data-extract-ids]")).find((el) =>
      (el.getAttribute("data-extract-ids") ?? "").split(" ").includes(target.id),
    );
    if (mark) {
      const top = mark.getBoundingClientRect().top - box.getBoundingClientRect().top;
      scrollToTop(box.scrollTop + top - JUMP_MARGIN_PX, true);
      return;
    }
    const start = parseTextStart(target.locator);
    if (start !== null) scrollToTop(textFraction(start) * scrollRange(), true);
  }, [navKey, rendered === null, marks]);

  const setEndpoint = useCallback(async () => {
    if (await persistRoot(true)) flash("Endpoint set");
  }, [persistRoot, flash]);

  const goEndpoint = useCallback(() => {
    const stored = rootLocator.current ?? latest.current.props.rootTopic?.locator ?? null;
    const top = storedTopOnScreen(stored);
    if (top === null) return;
    scrollToTop(top, true);
    flash("Endpoint opened");
  }, [scrollToTop, flash, storedTopOnScreen]);

  const hasMarkdownRoot = () =>
    parseMarkdownRootLocator(rootLocator.current ?? props.rootTopic?.locator) !== null;

  // ------------------------------------------------------------ headings

  const activeIndex = activeHeading(
    headings.map((h) => h.top),
    place.top,
  );
  const headingRows = useMemo(
    () => headings.map((h) => ({ level: h.level, text: h.text, index: h.index, id: "" })),
    [headings],
  );

  const toggleContents = useCallback(() => {
    setContentsOpen((open) => {
      try {
        pageStorage()?.setItem(MARKDOWN_CONTENTS_OPEN_KEY, open ? "false" : "true");
      } catch {
        // storage refused
      }
      return !open;
    });
  }, []);

  // ------------------------------------------------------------ bookmarks

  const addBookmark = useCallback(async () => {
    const { headings: hs, place: now } = latest.current;
    const index = activeHeading(
      hs.map((h) => h.top),
      now.top,
    );
    const title = markdownBookmarkTitle(now.frac, index >= 0 ? (hs[index]?.text ?? null) : null);
    const kept = storedPlace(now);
    if (
      await bookmarks.add({ title, locator: articlePosLocator(kept.frac, Math.round(kept.top)) })
    ) {
      flash("Bookmarked");
    }
  }, [bookmarks, flash, storedPlace]);

  // ------------------------------------------------------------ writes

  const parentForNew = useCallback(() => {
    const p = latest.current.props;
    return p.extractParentId ?? p.rootTopic?.id ?? null;
  }, []);

  const checkDestination = useCallback(async (kind: "topic" | "card", parent: string | null) => {
    try {
      return (await latest.current.props.structuralPreflight[kind](parent)) === true;
    } catch {
      return false;
    }
  }, []);

  const rangeLocator = useCallback((selection: TextSelectionRecord) => {
    const { markdown: md, headings: hs, rootLocatorText: rootText } = latest.current;
    const order = markdownExtractOrder(selection.range.start, md?.length ?? 0, hs.length);
    return { locator: topicTextRangeLocator(rootText, selection.range, order), order };
  }, []);

  const onExtract = useCallback(
    async (selection: TextSelectionRecord) => {
      const text = selection.text.trim();
      const content = (selection.markdown || text).trim();
      if (!text || !content) return;
      const p = latest.current.props;
      const parent = parentForNew();
      if (!(await checkDestination("topic", parent))) return;
      const { locator, order } = rangeLocator(selection);
      try {
        const topic = await insertTopic({
          id: newTopicId(),
          source_id: p.source.id,
          parent_id: parent,
          title: deriveExtractTitle(text),
          content,
          locator,
          sort_order: order,
        });
        addOptimisticMark({ id: topic.id, kind: "extract", ...selection.range });
        flash("Extracted");
        await p.reloadExtracts(topic as ReaderTopic);
      } catch (error) {
        flash(`Extract failed: ${failureText(error)}`, 3500);
      }
    },
    [parentForNew, checkDestination, rangeLocator, addOptimisticMark, flash],
  );

  const onCloze = useCallback(
    async (selection: TextSelectionRecord) => {
      const md = latest.current.markdown ?? "";
      const text = clozeMarkdownRange(md, selection.text, selection.range, 1, selection.markdown);
      if (text === null) return;
      const p = latest.current.props;
      const parent = parentForNew();
      if (!(await checkDestination("card", parent))) return;
      try {
        const item = await insertItem({
          source_id: p.source.id,
          parent_id: parent,
          locator: rangeLocator(selection).locator,
          fields: serializeCardFields({ kind: "cloze", text }),
        });
        addOptimisticMark({ id: item.id, kind: "cloze", ...selection.range });
        flash("Cloze created");
        await p.reloadExtracts();
      } catch (error) {
        flash(`Cloze failed: ${failureText(error)}`, 3500);
      }
    },
    [parentForNew, checkDestination, rangeLocator, addOptimisticMark, flash],
  );

  const onCard = useCallback(
    (selection: TextSelectionRecord | null) => {
      const text = selection ? preferMarkdownSelection(selection.text, selection.markdown) : null;
      const locator = selection
        ? rangeLocator(selection).locator
        : topicTextRangeLocator(latest.current.rootLocatorText, null);
      setCard({ text: text ?? "", locator });
    },
    [rangeLocator],
  );

  const selection = useTextSelectionActions({
    actions: { onExtract, onCard, onCloze, cardRequiresSelection: false },
    enabled: rendered !== null,
    readerStyle,
    patchReaderStyle,
    rootRef: surface,
    selectionOwnerKey: `${source.id}|${source.path ?? ""}|${rendered?.version ?? 0}`,
  });

  const extractLink = useCallback(
    async (target: ReaderLink) => {
      const p = latest.current.props;
      const parent = parentForNew();
      if (!(await checkDestination("topic", parent))) return;
      const label = target.text || target.url;
      try {
        const topic = await insertTopic({
          source_id: p.source.id,
          parent_id: parent,
          title: label.slice(0, LINK_TITLE_LENGTH),
          content: `${label}\n\nLink: ${target.url}`,
          locator: markdownLinkLocator(latest.current.rootLocatorText, {
            url: target.url,
            title: target.text,
          }),
        });
        setLink(null);
        flash("Extracted link");
        await p.reloadExtracts(topic as ReaderTopic);
      } catch (error) {
        flash(`Extract failed: ${failureText(error)}`, 3500);
      }
    },
    [parentForNew, checkDestination, flash],
  );

  /** A click on marked text selects the first extract of that mark. */
  const onSurfaceClick = useCallback(async (event: React.MouseEvent) => {
    const mark = (event.target as Element).closest?.("[data-extract-ids]");
    const id = mark
      ?.getAttribute("data-extract-ids")
      ?.split(" ")
      .find((x) => x !== "");
    if (!id || window.getSelection()?.isCollapsed === false) return;
    const p = latest.current.props;
    const loaded = p.extracts.find((t) => t.id === id);
    if (loaded) return p.selectExtract(loaded);
    const topic = await getTopic(id).catch(() => null);
    if (topic?.source_id === p.source.id) p.selectExtract(topic as ReaderTopic);
  }, []);

  // ------------------------------------------------------------ auto extract

  const readAutoInput = useCallback(() => {
    const { props: p, markdown: md, rootLocatorText: rootText } = latest.current;
    const root = surface.current;
    if (md === null || !root) return null;
    return { props: p, markdown: md, surface: root, rootLocatorText: rootText };
  }, []);
  const auto = useMarkdownAutoExtract(readAutoInput, flash, showStatus);

  // ------------------------------------------------------------ keys

  useEffect(() => {
    registerArticleReaderActions();
    const refresh = () => setKeysVersion((v) => v + 1);
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target) || isCardEditorOpen()) return;
      if (!selection.hasAttention()) return;
      const combo = keyComboFromEvent(event);
      const id = READER_KEYS.find((a) => getAction(a)?.key === combo);
      if (!id) return;
      event.preventDefault();
      if (id === "article.toggleContents") toggleContents();
      else if (id === "article.bookmark") void addBookmark();
      else if (id === "article.setEndpoint") void setEndpoint();
      else goEndpoint();
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener(keybindingsChangedEvent, refresh);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener(keybindingsChangedEvent, refresh);
    };
  }, [selection.hasAttention, toggleContents, addBookmark, setEndpoint, goEndpoint]);

  // The surface takes the focus once shown, so that its keys work at once.
  useEffect(() => {
    if (rendered !== null && !props.reviewMode) scroller.current?.focus({ preventScroll: true });
  }, [rendered, props.reviewMode]);

  useSemanticCommands(
    true,
    () => [
      {
        id: "reader.extract",
        execute: () => selection.runExtract(),
        isAvailable: () => selection.selectedText !== "" && selection.actionInFlight === null,
      },
      {
        id: "reader.newCard",
        execute: () => selection.runCard(),
        isAvailable: () => selection.actionInFlight === null,
      },
      {
        id: "reader.bookmark",
        execute: () => addBookmark(),
        isAvailable: () => !bookmarks.busy.current,
      },
      { id: "reader.setEndpoint", execute: () => setEndpoint() },
      {
        id: "reader.goEndpoint",
        execute: () => goEndpoint(),
        isAvailable: hasMarkdownRoot,
      },
    ],
    { surface: props.reviewMode ? "review" : "contents" },
    `${selection.selectedText !== ""}:${selection.actionInFlight}:${props.rootTopic?.locator ?? ""}`,
  );

  // ------------------------------------------------------------ view

  const hint = (id: string) => {
    void keysVersion;
    const key = getAction(id)?.key;
    return key ? ` [${key}]` : "";
  };
  const width = READ_WIDTH_PX[readerStyle.readWidth];
  const percent = Math.round(place.frac * 100);

  let body: React.ReactNode;
  if (loadError) body = <div className="empty-state">{loadError}</div>;
  else if (markdown === null) body = <div className="empty-state reader-loading">Loading…</div>;
  else if (markdown.trim() === "") body = <div className="empty-state">(empty Markdown file)</div>;
  else {
    body = (
      <MarkdownContent
        text={markdown}
        className="markdown-reader-text"
        marks={marks}
        onRendered={onRendered}
        deferMath={deferMath}
        inParts={inParts}
        marksOnShow={marksOnShow}
        onLayoutChange={onLayoutChange}
        onLinkClick={setLink}
        onRenderError={(message) => setLoadError(`Markdown failed to load: ${message}`)}
      />
    );
  }

  return (
    <div className="article-reader markdown-reader">
      <ArticleToolbar
        chrome={readerChrome}
        contents={{
          shown: headings.length > 0,
          open: contentsOpen,
          name: "Contents",
          toggle: toggleContents,
        }}
        hasSelection={selection.selectedText !== ""}
        busy={selection.actionInFlight !== null}
        onExtract={() => void selection.runExtract()}
        onCloze={() => void selection.runCloze()}
        onCard={() => void selection.runCard()}
        position={{
          bookmarks: bookmarks.bookmarks,
          hereLabel: `${percent}%`,
          onAdd: () => void addBookmark(),
          onJump: (bookmark) => {
            const target = articleBookmarkTarget(bookmark.locator);
            if (!target) return;
            if ("frac" in target) scrollToTop(placeOnScreen({ frac: target.frac }), true);
            else scrollToTop(placeOnScreen({ top: target.scrollY }), true);
          },
          onRename: bookmarks.rename,
          onDelete: bookmarks.remove,
          setEnd: () => void setEndpoint(),
          goEnd: goEndpoint,
          canGoEnd: hasMarkdownRoot(),
        }}
        percent={percent}
        progressLabel={`${percent}% read`}
        style={readerStyle}
        onStyle={patchReaderStyle}
        auto={{
          label: "Auto extract · all",
          running: auto.running || rendered === null,
          run: () => void auto.run(),
          options: auto.options,
          chapterCount: null,
          setOptions: auto.setOptions,
          rootLabel: "Root topic (Markdown root)",
        }}
        status={status}
        hint={hint}
      />
      {link ? (
        <LinkActionBanner
          link={link}
          onDismiss={() => setLink(null)}
          onQueue={() => {
            queueLinkedArticle(link);
            setLink(null);
          }}
          onExtract={() => void extractLink(link)}
        />
      ) : null}
      <div className="article-body">
        {contentsOpen && headings.length > 0 ? (
          <ContentsPanel
            name="Contents"
            tocRows={null}
            headings={headingRows}
            activeRow={-1}
            activeHeading={activeIndex}
            onRow={() => undefined}
            onHeading={(index) => {
              const h = headings[index];
              if (h) scrollToTop(h.top - HEADING_MARGIN_PX, true);
            }}
          />
        ) : null}
        {/* biome-ignore lint/a11y/noStaticElementInteractions: marks are clicked with the pointer; the keys act on the selection */}
        {/* biome-ignore lint/a11y/useKeyWithClickEvents: see above */}
        <div
          ref={scroller}
          className="markdown-reader-scroller"
          style={plainReaderStyle}
          tabIndex={-1}
          onScroll={onScroll}
          onClick={(e) => void onSurfaceClick(e)}
        >
          <div
            className="markdown-surface-holder"
            style={{ maxWidth: width ?? undefined, margin: "0 auto", position: "relative" }}
          >
            {body}
          </div>
        </div>
      </div>
      {card ? (
        <CardEditor
          sourceId={source.id}
          parentId={parentForNew()}
          locator={card.locator}
          contextHint={source.title}
          initialText={card.text}
          initialMode={card.text ? "cloze" : "qa"}
          beforeCreate={() => checkDestination("card", parentForNew())}
          onSaved={() => {
            setCard(null);
            void refreshMarks();
            void props.reloadExtracts();
          }}
          onCancel={() => setCard(null)}
        />
      ) : null}
    </div>
  );
}

/** Whether two lists of headings name the same elements at the same places. */
function sameHeadings(a: readonly SurfaceHeading[], b: readonly SurfaceHeading[]): boolean {
  return (
    a.length === b.length &&
    a.every((h, i) => h.element === b[i]?.element && h.top === b[i]?.top && h.text === b[i]?.text)
  );
}

/** The `textStart` of the jump target's card, when it has a text-range locator. */
function cardTextStart(target: NavTarget | null | undefined): number | null {
  return parseTextStart(target?.card?.locator ?? null);
}

/** The `textStart` of a text-range locator, or null. */
function parseTextStart(locator: string | null): number | null {
  const value = parseLocatorObject(locator);
  return value?.kind === "topic-text-range" && isFiniteNumber(value.textStart)
    ? value.textStart
    : null;
}

export default MarkdownReader;
