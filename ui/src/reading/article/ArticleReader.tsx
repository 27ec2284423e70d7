// The article reader: every HTML source (saved articles, websites, EPUB
// books, notes shown as HTML) in a sandboxed frame with the document bridge.
// This module holds the reader's state, the document's messages, its keys
// and its layout; the writes, the reading position and auto extract live in
// their own hooks.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CardEditor } from "../../capture/editor/CardEditor";
import { isCardEditorOpen } from "../../capture/editor/cardEditorOpen";
import { readArticleFile } from "../../media/mediaStore";
import { failureText, opener } from "../../platform";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import { getAction, keybindingsChangedEvent, keyComboFromEvent } from "../../shell/keybindings";
import { getTopic } from "../../storage/repositories/topics";
import { useSemanticCommands } from "../../stream_deck/useSemanticCommands";
import { articleBookmarkTarget, type BookmarkRow } from "../bookmarks/bookmarks";
import { useBookmarkList } from "../bookmarks/useBookmarkList";
import { type ExtractDraft, ExtractEditPanel } from "../frame/ExtractEditPanel";
import { registerArticleReaderActions } from "../frame/readerKeys";
import { readerStyleCss } from "../frame/readerStyle";
import type { ReaderTopic } from "../frame/readerTypes";
import { useExtractReaderStylePrefs } from "../frame/useExtractReaderStylePrefs";
import { isHttpUrl } from "../html/httpUrl";
import { articleCardLocator, articlePosLocator } from "../locators/extractLocators";
import { deriveExtractTitle, selectionToNoteMarkdown } from "../text/clozeDrafts";
import { LinkActionBanner } from "../text/LinkActionBanner";
import { openLinkInReader, queueLinkedArticle, type ReaderLink } from "../text/linkActions";
import { ContentsPanel, YoutubeOverlayLayer } from "./ArticlePanels";
import { ArticleToolbar } from "./ArticleToolbar";
import {
  type ArticleReaderProps,
  bridgeKeys,
  NO_CONTENT,
  pageStorage,
  prepareShown,
  type ReaderPort,
  type ReaderSnapshot,
  type ScrollPlace,
  type ShownDocument,
  warmPrepare,
} from "./articleReaderPort";
import {
  type ArticleBridgeMessage,
  activeAnchor,
  activeHeading,
  bookmarkTitle,
  CONTENTS_OPEN_KEY,
  type ExtractMessage,
  headingRows,
  parseBridgeMessage,
  scrollFraction,
  styleAfterIntent,
  type YoutubeEmbedReport,
} from "./articleReaderRules";
import { flattenToc, readBookToc } from "./bookToc";
import { ARTICLE_FRAME_SANDBOX } from "./bridge/articleDocument";
import { SPLIT_SIZES } from "./bridge/articleParts";
import { useArticleAutoExtract } from "./useArticleAutoExtract";
import { useArticleCreates } from "./useArticleCreates";
import { useArticlePosition } from "./useArticlePosition";
import { fetchWebPage, saveWebPageSourceFromUrl } from "./webPages";
import "./articleReader.css";

export type { ArticleReaderProps };

const NO_SCROLL: ScrollPlace = { x: 0, y: 0, frac: 0, scrollHeight: 0, clientHeight: 0 };
const NO_PLAYERS = { embeds: [] as YoutubeEmbedReport[], x: 0, y: 0 };
/** How long a long document waits for the frame to name the place to show first. */
const PLACE_WAIT_MS = 500;

/** The reader's own keys while the focus is in the page rather than the document. */
const PAGE_KEYS = [
  "article.extract",
  "article.extractEdit",
  "article.tqCloze",
  "article.newCard",
  "article.toggleContents",
  "article.bookmark",
  "article.setEndpoint",
  "article.goEndpoint",
];

export function ArticleReader(props: ArticleReaderProps) {
  const { source, bookMode = false, readerChrome } = props;
  const frame = useRef<HTMLIFrameElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const { readerStyle, patchReaderStyle, themeVersion } = useExtractReaderStylePrefs();
  const [shown, setShown] = useState<ShownDocument | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [ready, setReady] = useState(0);
  const [selectionText, setSelectionText] = useState("");
  const [editDraft, setEditDraft] = useState<(ExtractDraft & { message: ExtractMessage }) | null>(
    null,
  );
  const [card, setCard] = useState<{ text: string } | null>(null);
  const [link, setLink] = useState<ReaderLink | null>(null);
  const [linkedOpening, setLinkedOpening] = useState(false);
  const [scroll, setScroll] = useState<ScrollPlace>(NO_SCROLL);
  const [players, setPlayers] = useState(NO_PLAYERS);
  const [headingOffsets, setHeadingOffsets] = useState<number[]>([]);
  const [anchorOffsets, setAnchorOffsets] = useState<{ anchor: string; top: number }[]>([]);
  const [chosenRow, setChosenRow] = useState<number | null>(null);
  const [contentsOpen, setContentsOpen] = useState(
    () => pageStorage()?.getItem(CONTENTS_OPEN_KEY) !== "false",
  );
  const [status, setStatus] = useState<string | null>(null);
  const [keysVersion, setKeysVersion] = useState(0);

  const linked = shown?.linked ?? null;
  const tocRows = useMemo(() => {
    if (!shown || shown.linked) return null;
    const toc = readBookToc(shown.rawDocument);
    return toc ? flattenToc(toc) : null;
  }, [shown]);
  const headings = useMemo(() => (shown ? headingRows(shown.rawDocument) : []), [shown]);
  const activeHeadingIndex = activeHeading(headingOffsets, scroll.y);
  const activeRow = chosenRow ?? activeAnchor(anchorOffsets, scroll.y);

  const snapshot: ReaderSnapshot = {
    props,
    shown,
    selectionText,
    tocRows,
    headings,
    activeRow,
    activeHeadingIndex,
    scroll,
    readerStyle,
    linked,
  };
  const latest = useRef(snapshot);
  latest.current = snapshot;
  const currentPath = useRef<string | null>(source.path);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const linkedNonce = useRef<number | null>(null);

  const port: ReaderPort = useMemo(
    () => ({
      latest,
      currentPath,
      post: (command) => {
        try {
          frame.current?.contentWindow?.postMessage(command, "*");
        } catch {
          // the frame is gone
        }
      },
      flash: (text, ms = 1500) => {
        setStatus(text);
        if (statusTimer.current) clearTimeout(statusTimer.current);
        statusTimer.current = setTimeout(() => setStatus(null), ms);
      },
      setStatus: (text) => {
        if (statusTimer.current) clearTimeout(statusTimer.current);
        setStatus(text);
      },
    }),
    [],
  );
  const { post, flash } = port;

  const clearSelection = useCallback(() => setSelectionText(""), []);
  const creates = useArticleCreates(port, clearSelection);
  const { parentForNew, runExtract, runCloze, onMarked } = creates;
  const position = useArticlePosition(port, props.rootTopic?.locator ?? null);
  const latestPosition = useRef(position);
  latestPosition.current = position;
  const placeKnown = useRef<(() => void) | null>(null);
  useEffect(() => {
    if (props.navTarget) placeKnown.current?.();
  }, [props.navTarget]);
  const auto = useArticleAutoExtract(port, creates.parentForNew);

  // ------------------------------------------------------------ documents

  const showSource = useCallback(async (): Promise<void> => {
    const src = latest.current.props.source;
    const path = currentPath.current;
    if (!path) {
      setLoadError(NO_CONTENT);
      return;
    }
    const text = await readArticleFile(path);
    const pageUrl = src.url && isHttpUrl(src.url) ? src.url : null;
    // A long document is shown first where the reader will look: the frame
    // names that place (the root topic, the extract) once it has read it,
    // mostly while the document is being cleaned.
    const place = async () => {
      if (!latest.current.props.navTarget && text.length >= SPLIT_SIZES.minText) {
        await new Promise<void>((resolve) => {
          placeKnown.current = resolve;
          setTimeout(resolve, PLACE_WAIT_MS);
        });
        placeKnown.current = null;
      }
      return latestPosition.current?.firstPaintTarget() ?? null;
    };
    const doc = await prepareShown(
      text,
      readerStyleCss(latest.current.readerStyle),
      pageUrl,
      place,
    );
    setShown({ ...doc, linked: null });
    setLoadError(null);
  }, []);

  // A new source path starts over: document, linked page, players, scroll, rows and selection.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the path is what reloads; the rest is read from refs
  useEffect(() => {
    let live = true;
    currentPath.current = source.path;
    setShown(null);
    setLoadError(null);
    setReady(0);
    setLink(null);
    setPlayers(NO_PLAYERS);
    setScroll(NO_SCROLL);
    setHeadingOffsets([]);
    setAnchorOffsets([]);
    setChosenRow(null);
    setSelectionText("");
    warmPrepare();
    showSource().catch((error: unknown) => {
      if (!live) return;
      console.warn("[reading] the article file could not be read", error);
      setLoadError(NO_CONTENT);
    });
    return () => {
      live = false;
    };
  }, [source.path]);

  const openLinkedPage = useCallback(
    async (target: ReaderLink) => {
      setLinkedOpening(true);
      port.setStatus("Opening linked page...");
      const previous = latest.current.shown;
      try {
        const page = await fetchWebPage(target.url, target.text);
        const doc = await prepareShown(
          page.html,
          readerStyleCss(latest.current.readerStyle),
          page.url,
        );
        setReady(0);
        setShown({ ...doc, linked: { url: page.url, title: page.title } });
        flash("Linked page opened");
      } catch (error) {
        if (previous) setShown(previous);
        flash(`Open failed: ${failureText(error)}`, 3500);
      } finally {
        setLinkedOpening(false);
      }
    },
    [port, flash],
  );

  const backToSource = useCallback(async () => {
    port.setStatus("Returning to source...");
    setReady(0);
    try {
      await showSource();
      flash("Source restored");
    } catch (error) {
      flash(`Restore failed: ${failureText(error)}`, 3500);
    }
  }, [port, showSource, flash]);

  // A linked page the frame asks for opens once per nonce, when the document is there.
  useEffect(() => {
    const target = props.linkedPageTarget;
    if (!target || !shown || linkedNonce.current === target.nonce) return;
    linkedNonce.current = target.nonce;
    void openLinkedPage({ url: target.url, text: target.text });
  }, [props.linkedPageTarget, shown, openLinkedPage]);

  // ------------------------------------------------------- restore, style, marks

  const navKey = `${props.navTarget?.extract.id ?? ""}:${props.navTarget?.nonce ?? ""}:${props.reviewMode}`;
  // biome-ignore lint/correctness/useExhaustiveDependencies: the jump target, review mode and document say when to restore again
  useEffect(() => {
    if (ready > 0) position.restorePlace();
  }, [navKey, ready, position.restorePlace]);

  // The style goes to the document again when the app theme changes: an "app"
  // style takes its colours from the theme.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the theme version says when the app colours changed
  useEffect(() => {
    if (ready > 0) post({ type: "article:setReaderStyle", css: readerStyleCss(readerStyle) });
  }, [readerStyle, ready, post, themeVersion]);

  // The full reader takes the focus once its document is there, so that its
  // keys work at once; an inline or review reader leaves it where it is.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the first ready document is the moment
  useEffect(() => {
    if (ready !== 1 || !props.readerChrome || props.reviewMode) return;
    const active = document.activeElement;
    if (!active || active === document.body) root.current?.focus({ preventScroll: true });
  }, [ready]);

  // Marks of deleted extracts and cards leave the document (saved with the next revision).
  useEffect(() => {
    if (ready === 0) return;
    if (props.deletedExtractIds.length === 0 && props.deletedClozeIds.length === 0) return;
    post({
      type: "article:removePersistedMarks",
      extractIds: props.deletedExtractIds,
      clozeIds: props.deletedClozeIds,
    });
  }, [props.deletedExtractIds, props.deletedClozeIds, ready, post]);

  // ------------------------------------------------------------ bookmarks

  const {
    bookmarks,
    add: createBookmarkHere,
    rename: renameBookmark,
    remove: removeBookmark,
    busy: bookmarkBusy,
  } = useBookmarkList(source.id, flash);

  const addBookmark = useCallback(async () => {
    const now = latest.current;
    if (now.linked) return;
    const row = now.tocRows && now.activeRow >= 0 ? now.tocRows[now.activeRow]?.label : null;
    const heading = now.activeHeadingIndex >= 0 ? now.headings[now.activeHeadingIndex]?.text : null;
    const added = await createBookmarkHere({
      title: bookmarkTitle(now.scroll.frac, row ?? heading ?? null),
      locator: articlePosLocator(now.scroll.frac, Math.max(0, now.scroll.y)),
    });
    if (added) flash("Bookmarked 🔖");
  }, [createBookmarkHere, flash]);

  const jumpToBookmark = useCallback(
    (bookmark: BookmarkRow) => {
      const target = articleBookmarkTarget(bookmark.locator);
      if (!target) return;
      if ("frac" in target) post({ type: "article:scrollToFrac", frac: target.frac });
      else post({ type: "article:scrollTo", scrollY: target.scrollY });
    },
    [post],
  );

  // ------------------------------------------------------------ actions

  const openCard = useCallback((text?: string) => {
    if (text?.trim()) setSelectionText(text.trim());
    setEditDraft(null);
    setCard({ text: (text ?? latest.current.selectionText).trim() });
  }, []);

  const openExtractEdit = useCallback((message: ExtractMessage) => {
    const text = message.text.trim();
    if (!text) return;
    setCard(null);
    const base = latest.current.linked?.url ?? latest.current.props.source.url;
    setEditDraft({
      title: deriveExtractTitle(text),
      content: message.markdown.trim() || selectionToNoteMarkdown(text, message.html, base),
      message,
    });
  }, []);

  const toggleContents = useCallback(() => {
    setContentsOpen((open) => {
      try {
        pageStorage()?.setItem(CONTENTS_OPEN_KEY, open ? "false" : "true");
      } catch {
        // storage refused
      }
      return !open;
    });
  }, []);

  const selectClickedExtract = useCallback(async (eid: string) => {
    const p = latest.current.props;
    const loaded = p.extracts.find((t) => t.id === eid);
    if (loaded) return p.selectExtract(loaded);
    const topic = await getTopic(eid).catch(() => null);
    if (topic?.source_id === p.source.id) p.selectExtract(topic as ReaderTopic);
  }, []);

  const openLinkInContents = useCallback(
    (target: ReaderLink) => {
      const p = latest.current.props;
      setLink(null);
      if (p.reviewMode) {
        openLinkInReader(p.source.id, target, {
          topicId: parentForNew(),
          returnToReview: true,
        });
      } else {
        void openLinkedPage(target);
      }
    },
    [openLinkedPage, parentForNew],
  );

  // ------------------------------------------------------------ messages

  const handle = useCallback(
    (message: ArticleBridgeMessage) => {
      switch (message.type) {
        case "ready": {
          // A long document's other parts follow once its first screen is painted.
          const shownNow = latest.current.shown;
          if (shownNow?.parts.length) {
            requestAnimationFrame(() =>
              setTimeout(() => {
                if (latest.current.shown !== shownNow) return;
                for (const part of shownNow.parts) {
                  post({ type: "article:insertPart", key: shownNow.partsKey, ...part });
                }
              }, 0),
            );
          }
          setReady((n) => n + 1);
          post({
            type: "article:setTocAnchors",
            ids: (latest.current.tocRows ?? []).map((r) => r.anchor),
          });
          post({ type: "article:setKeybindings", keys: bridgeKeys() });
          break;
        }
        case "selection":
          setSelectionText(message.text);
          break;
        case "extract":
          void runExtract(message);
          break;
        case "extractEdit":
          openExtractEdit(message);
          break;
        case "card":
          openCard(message.text);
          break;
        case "tqCloze":
          void runCloze(message);
          break;
        case "marked":
          onMarked(message.html, message.ok, message.eid);
          break;
        case "clozeMarked":
          onMarked(message.html, message.ok);
          break;
        case "extractClick":
          if (message.eid) void selectClickedExtract(message.eid);
          break;
        case "link":
          // The banner offers only what suits the address: its web actions
          // are disabled for anything that is not http or https.
          setLink({ url: message.url, text: message.text });
          break;
        case "youtubeEmbeds":
          setPlayers((p) => ({ ...p, embeds: message.embeds }));
          break;
        case "youtubeScroll":
          setPlayers((p) => ({ ...p, x: message.scrollX, y: message.scrollY }));
          break;
        case "scroll":
          setScroll({
            x: message.scrollX,
            y: message.scrollY,
            frac: scrollFraction(message),
            scrollHeight: message.scrollHeight,
            clientHeight: message.clientHeight,
          });
          setPlayers((p) => ({ ...p, x: message.scrollX, y: message.scrollY }));
          setChosenRow(null);
          if (!latest.current.linked) position.armPositionTimer();
          break;
        case "styleIntent":
          patchReaderStyle(styleAfterIntent(latest.current.readerStyle, message.action));
          break;
        case "headingOffsets":
          setHeadingOffsets(message.offsets);
          break;
        case "tocAnchorOffsets":
          setAnchorOffsets(message.offsets);
          break;
        case "toggleContents":
          toggleContents();
          break;
        case "toggleSourcePanel":
          latest.current.props.readerChrome?.togglePanel();
          break;
        case "bookmark":
          void addBookmark();
          break;
        case "setEndpoint":
          void position.setEndpoint();
          break;
        case "goEndpoint":
          position.goEndpoint();
          break;
      }
    },
    [
      post,
      runExtract,
      runCloze,
      onMarked,
      position,
      openExtractEdit,
      openCard,
      selectClickedExtract,
      patchReaderStyle,
      toggleContents,
      addBookmark,
    ],
  );

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const own = frame.current?.contentWindow;
      if (!own || event.source !== own) return;
      const message = parseBridgeMessage(event.data);
      if (message) handle(message);
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [handle]);

  // Keys while the focus is in the reader but outside the document (its
  // toolbar, panels or the reader itself); inside the document the bridge
  // reads them. Keys pressed elsewhere (the Contents tree beside an inline
  // reader) are not the reader's.
  useEffect(() => {
    registerArticleReaderActions();
    const refresh = () => {
      setKeysVersion((v) => v + 1);
      post({ type: "article:setKeybindings", keys: bridgeKeys() });
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target)) return;
      if (isCardEditorOpen() || document.querySelector(".article-edit-panel")) return;
      if (!root.current?.contains(document.activeElement)) return;
      const combo = keyComboFromEvent(event);
      const id = PAGE_KEYS.find((a) => getAction(a)?.key === combo);
      if (!id) return;
      event.preventDefault();
      if (id === "article.extract") post({ type: "article:doExtract" });
      else if (id === "article.extractEdit") post({ type: "article:doExtractEdit" });
      else if (id === "article.tqCloze") post({ type: "article:doTqCloze" });
      else if (id === "article.newCard") openCard();
      else if (id === "article.toggleContents") toggleContents();
      else if (id === "article.bookmark") void addBookmark();
      else if (id === "article.setEndpoint") void position.setEndpoint();
      else position.goEndpoint();
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener(keybindingsChangedEvent, refresh);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener(keybindingsChangedEvent, refresh);
    };
  }, [post, openCard, toggleContents, addBookmark, position]);

  // The reader's Stream Deck commands while it is shown.
  const bookmarkBusyNow = () => bookmarkBusy.current;
  useSemanticCommands(
    true,
    () => {
      const positionOpen = () => !latest.current.linked && !linkedOpening;
      return [
        {
          id: "reader.extract",
          execute: () => post({ type: "article:doExtract" }),
          isAvailable: () => latest.current.selectionText !== "",
        },
        { id: "reader.newCard", execute: () => openCard() },
        {
          id: "reader.bookmark",
          execute: () => addBookmark(),
          isAvailable: () => positionOpen() && !bookmarkBusyNow(),
        },
        {
          id: "reader.setEndpoint",
          execute: () => position.setEndpoint(),
          isAvailable: positionOpen,
        },
        {
          id: "reader.goEndpoint",
          execute: () => position.goEndpoint(),
          isAvailable: () => positionOpen() && position.hasArticleRoot(),
        },
      ];
    },
    { surface: props.reviewMode ? "review" : "contents" },
    `${selectionText !== ""}:${linkedOpening}:${linked !== null}:${props.rootTopic?.locator ?? ""}`,
  );

  // ------------------------------------------------------------ view

  const hint = (id: string) => {
    void keysVersion;
    const key = getAction(id)?.key;
    return key ? ` [${key}]` : "";
  };
  const panelName = bookMode ? "Chapters" : "Contents";
  const hasRows = tocRows ? tocRows.length > 0 : headings.length > 0;
  const percent = Math.round(scroll.frac * 100);
  const saveDraft = () => {
    if (!editDraft) return;
    setEditDraft(null);
    void creates.runExtract(editDraft.message, {
      title: editDraft.title,
      content: editDraft.content,
    });
  };

  return (
    <div ref={root} className="article-reader" tabIndex={-1}>
      <ArticleToolbar
        chrome={readerChrome}
        linked={linked}
        linkedActions={{
          back: () => void backToSource(),
          saveAsSource: () => {
            if (!linked) return;
            saveWebPageSourceFromUrl(linked.url, linked.title).then(
              (saved) => flash(`Saved source: ${saved.title.slice(0, 50)}`, 2500),
              (error: unknown) => flash(`Save failed: ${failureText(error)}`, 3500),
            );
          },
          queue: () => {
            if (linked && queueLinkedArticle({ url: linked.url, text: linked.title })) {
              flash("Page queued");
            } else flash("Only http and https pages can be queued", 3000);
          },
          openInBrowser: () => {
            if (linked)
              opener.openUrl(linked.url).catch((e: unknown) => console.warn("[reading]", e));
          },
        }}
        contents={{ shown: hasRows, open: contentsOpen, name: panelName, toggle: toggleContents }}
        hasSelection={selectionText !== ""}
        onExtract={() => post({ type: "article:doExtract" })}
        onCloze={() => post({ type: "article:doTqCloze" })}
        onCard={() => openCard()}
        position={
          linked || linkedOpening
            ? null
            : {
                bookmarks,
                hereLabel: `${percent}%`,
                onAdd: () => void addBookmark(),
                onJump: jumpToBookmark,
                onRename: renameBookmark,
                onDelete: removeBookmark,
                setEnd: () => void position.setEndpoint(),
                goEnd: position.goEndpoint,
                canGoEnd: position.hasArticleRoot(),
              }
        }
        percent={percent}
        style={readerStyle}
        onStyle={patchReaderStyle}
        auto={
          linked
            ? null
            : {
                label: tocRows ? "Auto extract · chapters" : "Auto extract · all",
                running: auto.running || !shown,
                run: () => void auto.run(),
                options: auto.options,
                chapterCount: tocRows ? tocRows.length : null,
                setOptions: auto.setOptions,
              }
        }
        status={status}
        revisionError={creates.revisionError}
        onRetryRevision={creates.retryRevision}
        hint={hint}
      />
      {link ? (
        <LinkActionBanner
          link={link}
          onDismiss={() => setLink(null)}
          onOpenContents={() => openLinkInContents(link)}
          onQueue={() => {
            queueLinkedArticle(link);
            setLink(null);
          }}
          onExtract={() =>
            void creates.extractLink(link).then((done) => {
              if (done) setLink(null);
            })
          }
        />
      ) : null}
      <div className="article-body">
        {contentsOpen && hasRows && shown ? (
          <ContentsPanel
            name={panelName}
            tocRows={tocRows}
            headings={headings}
            activeRow={activeRow}
            activeHeading={activeHeadingIndex}
            onRow={(i) => {
              const row = tocRows?.[i];
              if (!row?.anchor) return;
              setChosenRow(i);
              post({ type: "article:scrollToAnchor", anchor: row.anchor });
            }}
            onHeading={(index) => post({ type: "article:scrollToHeading", index })}
          />
        ) : null}
        <div className="article-stage">
          {loadError ? (
            <div className="empty-state">
              <span>{loadError}</span>
            </div>
          ) : shown ? (
            <>
              <iframe
                ref={frame}
                className="article-frame"
                title={linked ? linked.title : source.title}
                sandbox={ARTICLE_FRAME_SANDBOX}
                srcDoc={shown.rendered}
              />
              <YoutubeOverlayLayer
                embeds={players.embeds}
                scrollX={players.x}
                scrollY={players.y}
              />
            </>
          ) : (
            <div className="empty-state reader-loading">
              <span>Loading article…</span>
            </div>
          )}
        </div>
      </div>
      {editDraft ? (
        <ExtractEditPanel
          draft={editDraft}
          onChange={(draft) => setEditDraft({ ...editDraft, ...draft })}
          onSave={saveDraft}
          onCancel={() => setEditDraft(null)}
        />
      ) : null}
      {card ? (
        <CardEditor
          sourceId={source.id}
          parentId={creates.parentForNew()}
          locator={articleCardLocator("article-card", creates.provenance())}
          contextHint={source.title}
          initialText={card.text}
          initialMode={card.text ? "cloze" : "qa"}
          beforeCreate={() => creates.checkDestination("card", creates.parentForNew())}
          onSaved={() => {
            setCard(null);
            void props.reloadExtracts();
          }}
          onCancel={() => setCard(null)}
        />
      ) : null}
    </div>
  );
}

export default ArticleReader;
