// The PDF reader: one page at a time from the host's pdffile scheme, text
// selected with the geometry of pdfGeometry (not the browser's selection),
// rectangles drawn over the page with a picture cut from the canvas, and the
// extracts, cards, clozes, bookmarks and reading endpoint made from them.

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { isCardEditorOpen } from "../../capture/editor/cardEditorOpen";
import { serializeCardFields } from "../../capture/editor/cardFields";
import { insertClozeAtRange } from "../../capture/editor/clozeEdits";
import { saveMediaBase64 } from "../../media/mediaStore";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import { getAction, keybindingsChangedEvent, keyComboFromEvent } from "../../shell/keybindings";
import { parseSettingValue, pdfSettingKeys } from "../../shell/settings/model";
import { updateTopicLocator } from "../../storage/locatorIndex";
import { insertItem } from "../../storage/repositories/items";
import { insertMedia } from "../../storage/repositories/mediaRows";
import { insertTopic } from "../../storage/repositories/topics";
import { getSettings, setSetting } from "../../storage/settings";
import { useSemanticCommands } from "../../stream_deck/useSemanticCommands";
import { BookmarksMenu } from "../bookmarks/BookmarksMenu";
import { type BookmarkRow, pdfBookmarkPage } from "../bookmarks/bookmarks";
import { useBookmarkList } from "../bookmarks/useBookmarkList";
import { navPlaceLocator } from "../frame/cardPlace";
import { registerPdfReaderActions } from "../frame/readerKeys";
import type { ReaderProps, ReaderTopic } from "../frame/readerTypes";
import {
  type FractionRect,
  pdfPageLocator,
  pdfPageNoteLocator,
  pdfRegionLocator,
} from "../locators/extractLocators";
import { pdfRootLocator } from "../locators/rootLocator";
import type { PdfDraft } from "./PdfExtractEditor";
import { PdfMarkers } from "./PdfMarkers";
import { PdfTray } from "./PdfTray";
import { type EditorLayout, readEditorLayout, writeEditorLayout } from "./pdfEditorLayout";
import { type PxRect, pressBox, type TextEnd, textEndAt } from "./pdfGeometry";
import { pdfOpenFailureHint } from "./pdfOpenFailure";
import {
  clampPage,
  clampZoom,
  isForwardMove,
  type PdfFit,
  pageYFraction,
  readPdfPlace,
  readRootPosition,
  saveFailedText,
  selectionTitle,
  stepZoom,
} from "./pdfReaderRules";
import { boxSelection, cropCanvas, type PdfSelection, textSelection } from "./pdfSelection";
import { buildTray } from "./pdfTray";
import { warmPdfWorkerThread } from "./pdfWorkerThread";
import { usePdfOcr } from "./usePdfOcr";
import { usePdfDocument, useRenderedPage, useSettledSize } from "./usePdfPage";
import "./pdfReader.css";

// Loading the reader means a PDF is about to be shown: its worker starts now
// (when the frame has not started it already).
warmPdfWorkerThread();

// The editors, and the Markdown editor under them, load once the first page
// shows: that page does not wait for their code.
const loadExtractEditor = () => import("./PdfExtractEditor");
const PdfExtractEditor = lazy(() =>
  loadExtractEditor().then((m) => ({ default: m.PdfExtractEditor })),
);
const loadCardEditor = () => import("../../capture/editor/CardEditor");
const CardEditor = lazy(() => loadCardEditor().then((m) => ({ default: m.CardEditor })));

const FLASH_MS = 1800;
const POSITION_DELAY_MS = 5000;
const WINDOW_REFRESH_MS = 180;
const ZOOM_SAVE_MS = 400;

type Drag =
  | { kind: "text"; from: TextEnd; to: TextEnd }
  | { kind: "box"; from: { x: number; y: number }; to: { x: number; y: number } };

interface Prefs {
  pane: "auto" | "side" | "bottom";
  allPages: boolean;
  zoom: number;
  fit: PdfFit;
  selectMode: "text" | "box";
  instant: boolean;
  rememberZoom: boolean;
  editorLayout: EditorLayout;
}

async function readPrefs(): Promise<Prefs> {
  let s: Record<string, string> = {};
  try {
    s = await getSettings(Object.values(pdfSettingKeys));
  } catch (error) {
    console.warn("[pdf] reading the reader settings failed", error);
  }
  const v = (key: string) => s[key] ?? "";
  return {
    pane: parseSettingValue("pdfExtractPane", v(pdfSettingKeys.extractPane)),
    allPages: parseSettingValue("pdfExtractScope", v(pdfSettingKeys.extractScope)) === "all",
    zoom: clampZoom(parseSettingValue("pdfDefaultZoom", v(pdfSettingKeys.defaultZoom))),
    fit: parseSettingValue("pdfDefaultFit", v(pdfSettingKeys.fitMode)),
    selectMode: v(pdfSettingKeys.selectMode) === "box" ? "box" : "text",
    instant:
      parseSettingValue("pdfTextExtractMode", v(pdfSettingKeys.textExtractMode)) === "instant",
    rememberZoom: parseSettingValue("pdfRememberZoom", v(pdfSettingKeys.rememberZoom)),
    editorLayout: readEditorLayout(v(pdfSettingKeys.extractEditorLayout)),
  };
}

function pointIn(el: HTMLElement, event: { clientX: number; clientY: number }) {
  const box = el.getBoundingClientRect();
  return { x: event.clientX - box.left, y: event.clientY - box.top };
}

export function PdfReader(props: ReaderProps) {
  const { source } = props;
  const path = source.path || null;
  const docState = usePdfDocument(path);
  const doc = docState.status === "ready" ? docState.doc : null;
  const pageCount = docState.status === "ready" ? docState.pageCount : 0;

  const scroller = useRef<HTMLDivElement | null>(null);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const overlay = useRef<HTMLDivElement | null>(null);
  const readerBox = useRef<HTMLDivElement | null>(null);
  const room = useSettledSize(scroller);

  const [prefs, setPrefs] = useState<Prefs | null>(null);
  const [zoom, setZoom] = useState(1);
  const [fit, setFit] = useState<PdfFit>("width");
  const [selectMode, setSelectMode] = useState<"text" | "box">("text");
  const [page, setPage] = useState(1);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [selection, setSelection] = useState<PdfSelection | null>(null);
  const [draft, setDraft] = useState<PdfDraft | null>(null);
  const [cardOpen, setCardOpen] = useState(false);
  const [editorLayout, setEditorLayout] = useState<EditorLayout>(() => readEditorLayout(null));
  const [flash, setFlashText] = useState<string | null>(null);
  const [, setKeysVersion] = useState(0);
  const saving = useRef(false);
  const rootLocator = useRef<string | null>(props.rootTopic?.locator ?? null);
  const pendingRestore = useRef<{ pageYFrac?: number; scrollTop?: number } | null>(null);

  const { shown, boxes, rendering, error } = useRenderedPage({
    // The first page waits for the settings, which are read while the document opens,
    // so that their zoom and fit do not draw it twice.
    doc: prefs ? doc : null,
    failure: docState.status === "ready" ? docState.failure : undefined,
    pageNumber: page,
    fit,
    zoom,
    room,
    canvas,
  });

  const firstShown = shown !== null;
  useEffect(() => {
    if (!firstShown) return;
    void loadExtractEditor().catch(() => undefined);
    void loadCardEditor().catch(() => undefined);
  }, [firstShown]);

  const flashMs = useRef(FLASH_MS);
  const showFlash = useCallback((text: string, ms = FLASH_MS) => {
    flashMs.current = ms;
    setFlashText(text);
  }, []);
  useEffect(() => {
    if (!flash) return;
    const t = setTimeout(() => setFlashText(null), flashMs.current);
    return () => clearTimeout(t);
  }, [flash]);
  const bookmarkList = useBookmarkList(source.id, showFlash);
  const bookmarking = bookmarkList.busy;

  // Settings first, then the first page: the root's place, or the extract asked for.
  useEffect(() => {
    let live = true;
    readPrefs().then((p) => {
      if (!live) return;
      setPrefs(p);
      setZoom(p.zoom);
      setFit(p.fit);
      setSelectMode(p.selectMode);
      setEditorLayout(p.editorLayout);
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    rootLocator.current = props.rootTopic?.locator ?? null;
  }, [props.rootTopic?.locator]);

  const openedFor = useRef<number | null>(null);
  useEffect(() => {
    if (!pageCount || openedFor.current === pageCount) return;
    // The frame names the place to open at once it has read the source's
    // topics; a document ready before that waits for it instead of settling
    // on the first page.
    if (!props.navTarget && !props.rootTopic) return;
    openedFor.current = pageCount;
    const target = props.navTarget ? readPdfPlace(navPlaceLocator(props.navTarget)) : null;
    if (target?.page && target.kind !== "pdf-root") {
      setPage(clampPage(target.page, pageCount));
      return;
    }
    const root = readRootPosition(rootLocator.current);
    if (root) pendingRestore.current = root;
    setPage(clampPage(root?.page ?? 1, pageCount));
  }, [pageCount, props.navTarget, props.rootTopic]);

  // A later jump to an extract (from the tree or the review session).
  const navNonce = props.navTarget?.nonce;
  // biome-ignore lint/correctness/useExhaustiveDependencies: the nonce alone asks for the jump
  useEffect(() => {
    if (!pageCount || !props.navTarget) return;
    const target = readPdfPlace(navPlaceLocator(props.navTarget));
    if (target?.page && target.kind !== "pdf-root") setPage(clampPage(target.page, pageCount));
  }, [navNonce]);

  // Remembered zoom and fit, 400 ms after they settle.
  useEffect(() => {
    if (!prefs?.rememberZoom) return;
    if (zoom === prefs.zoom && fit === prefs.fit) return;
    const t = setTimeout(() => {
      void setSetting(pdfSettingKeys.defaultZoom, String(zoom)).catch(() => undefined);
      void setSetting(pdfSettingKeys.fitMode, fit).catch(() => undefined);
    }, ZOOM_SAVE_MS);
    return () => clearTimeout(t);
  }, [zoom, fit, prefs]);

  // A page change drops the selection and reloads the markers around it.
  const { refreshExtractWindow } = props;
  useEffect(() => {
    setSelection(null);
    setDrag(null);
    if (!path) return;
    const t = setTimeout(() => {
      void refreshExtractWindow(JSON.stringify({ file: path, kind: "pdf-root", page }));
    }, WINDOW_REFRESH_MS);
    return () => clearTimeout(t);
  }, [page, path, refreshExtractWindow]);

  // After a render: the waiting scroll position, or the reviewed extract in the middle.
  useEffect(() => {
    const el = scroller.current;
    if (!shown || !el) return;
    const restore = pendingRestore.current;
    if (restore && shown.number === page) {
      pendingRestore.current = null;
      requestAnimationFrame(() => {
        const range = el.scrollHeight - el.clientHeight;
        if (restore.pageYFrac !== undefined && range > 1) el.scrollTop = restore.pageYFrac * range;
        else if (restore.scrollTop !== undefined) el.scrollTop = restore.scrollTop;
      });
      return;
    }
    if (props.reviewMode && props.navTarget) {
      const place = readPdfPlace(navPlaceLocator(props.navTarget));
      if (place?.page === shown.number && place.rect) {
        const centre = (place.rect.y + place.rect.h / 2) * shown.height;
        el.scrollTo({ top: centre - el.clientHeight / 2, behavior: "smooth" });
      }
    }
  }, [shown, page, props.reviewMode, props.navTarget]);

  // ------------------------------------------------------------ endpoint

  /**
   * The place in the page as last scrolled: closing the reader saves it after
   * React has already let go of the scroll container, so the container alone
   * cannot say where the reader was.
   */
  const lastScroll = useRef<{ page: number; pageYFrac: number; scrollTop: number } | null>(null);
  const readScroll = useCallback(() => {
    const el = scroller.current;
    if (!el?.isConnected) return null;
    const scrollTop = el.scrollTop;
    const pageYFrac = pageYFraction(scrollTop, el.scrollHeight, el.clientHeight);
    const place = { page, pageYFrac, scrollTop: Math.round(scrollTop) };
    lastScroll.current = place;
    return place;
  }, [page]);

  const currentPosition = useCallback(() => {
    const place = readScroll();
    if (place) return place;
    const last = lastScroll.current;
    return last && last.page === page ? last : { page, pageYFrac: 0, scrollTop: 0 };
  }, [page, readScroll]);

  const latest = useRef({ props, currentPosition, path });
  latest.current = { props, currentPosition, path };

  const persistRoot = useCallback(async (force: boolean): Promise<boolean> => {
    const { props: p, currentPosition: position, path: file } = latest.current;
    const root = p.rootTopic;
    if (!root || !file) return false;
    const place = position();
    if (!force && (!p.autoPersistRootPosition || !isForwardMove(rootLocator.current, place))) {
      return false;
    }
    const locator = pdfRootLocator(file, place.page, place);
    rootLocator.current = locator;
    await updateTopicLocator(root.id, locator);
    p.onTopicUpdated({ id: root.id, locator });
    return true;
  }, []);

  const positionTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const armPositionSave = useCallback(() => {
    if (positionTimer.current) clearTimeout(positionTimer.current);
    positionTimer.current = setTimeout(() => {
      positionTimer.current = null;
      persistRoot(false).catch((e: unknown) =>
        console.warn("[pdf] the reading position could not be saved", e),
      );
    }, POSITION_DELAY_MS);
  }, [persistRoot]);

  // biome-ignore lint/correctness/useExhaustiveDependencies: each page change restarts the timer
  useEffect(() => {
    if (pageCount) armPositionSave();
  }, [page, pageCount, armPositionSave]);

  useEffect(
    () => () => {
      if (positionTimer.current) clearTimeout(positionTimer.current);
      persistRoot(false).catch(() => undefined);
    },
    [persistRoot],
  );

  const setEndpoint = useCallback(async () => {
    if (await persistRoot(true)) showFlash("Endpoint set");
  }, [persistRoot, showFlash]);

  const goEndpoint = useCallback(() => {
    const root = readRootPosition(rootLocator.current);
    if (!root || !pageCount) return;
    pendingRestore.current = root;
    const target = clampPage(root.page, pageCount);
    if (target === page && shown) {
      const el = scroller.current;
      if (el) {
        const range = el.scrollHeight - el.clientHeight;
        el.scrollTop =
          root.pageYFrac !== undefined && range > 1
            ? root.pageYFrac * range
            : (root.scrollTop ?? 0);
      }
      pendingRestore.current = null;
    }
    setPage(target);
    showFlash("Endpoint opened");
  }, [pageCount, page, shown, showFlash]);

  const storeEditorLayout = useCallback((layout: EditorLayout) => {
    setEditorLayout(layout);
    setSetting(pdfSettingKeys.extractEditorLayout, writeEditorLayout(layout)).catch((e: unknown) =>
      console.warn("[pdf] the extract editor's place could not be saved", e),
    );
  }, []);

  // ------------------------------------------------------------ pointer

  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !shown || rendering || draft || cardOpen) return;
    const el = overlay.current;
    if (!el) return;
    const point = pointIn(el, event);
    el.setPointerCapture?.(event.pointerId);
    setSelection(null);
    const pressed =
      selectMode === "text" && !event.altKey ? pressBox(boxes, point.x, point.y) : null;
    if (pressed !== null) {
      const from = textEndAt(boxes, point.x, point.y) as TextEnd;
      setDrag({ kind: "text", from, to: from });
    } else {
      setDrag({ kind: "box", from: point, to: point });
    }
    event.preventDefault();
  };

  const onPointerMove = (event: React.PointerEvent<HTMLDivElement>) => {
    if (!drag || !shown || !overlay.current) return;
    const point = pointIn(overlay.current, event);
    if (drag.kind === "text") {
      const to = textEndAt(boxes, point.x, point.y);
      if (to && (to.index !== drag.to.index || to.offset !== drag.to.offset)) {
        setDrag({ ...drag, to });
      }
    } else {
      setDrag({ ...drag, to: point });
    }
  };

  const onPointerUp = (event: React.PointerEvent<HTMLDivElement>) => {
    if (!drag || !shown || !overlay.current) return;
    const point = pointIn(overlay.current, event);
    const size = { width: shown.width, height: shown.height };
    let next: PdfSelection | null;
    if (drag.kind === "text") {
      const to = textEndAt(boxes, point.x, point.y) ?? drag.to;
      const moved = Math.hypot(
        event.clientX - dragStart.current.x,
        event.clientY - dragStart.current.y,
      );
      next = moved < 5 ? null : textSelection(boxes, drag.from, to, size);
    } else {
      next = boxSelection(boxes, drag.from, point, size);
      if (next && canvas.current) {
        next = { ...next, image: cropCanvas(canvas.current, next.rectPx, shown.dpr) };
      }
    }
    setDrag(null);
    setSelection(next);
  };

  // Where the press happened on screen: a 4 px wobble is a click, not a selection.
  const dragStart = useRef({ x: 0, y: 0 });

  const livePreview: PxRect[] = useMemo(() => {
    if (!drag || !shown) return [];
    if (drag.kind === "box") {
      const { from, to } = drag;
      return [
        {
          x: Math.min(from.x, to.x),
          y: Math.min(from.y, to.y),
          w: Math.abs(to.x - from.x),
          h: Math.abs(to.y - from.y),
        },
      ];
    }
    return textSelection(boxes, drag.from, drag.to, shown)?.lineRects ?? [];
  }, [drag, shown, boxes]);

  // ------------------------------------------------------------ writes

  const preflight = useCallback(async (kind: "topic" | "card" | "occlusion") => {
    const p = latest.current.props;
    try {
      if (kind === "occlusion") return !!(await p.structuralPreflight.occlusion());
      return !!(await p.structuralPreflight[kind](p.extractParentId));
    } catch {
      return false;
    }
  }, []);

  const draftFromSelection = useCallback(
    (sel: PdfSelection | null): PdfDraft => {
      if (!sel) {
        return {
          page,
          text: "",
          image: "",
          rect: null,
          rects: [],
          title: `p.${page}`,
          content: "",
        };
      }
      return {
        page,
        text: sel.text,
        image: sel.image,
        rect: sel.rectFrac,
        rects: sel.mode === "text" ? sel.rectsFrac : [],
        title: selectionTitle(sel.text, page, sel.mode),
        content: sel.text.trim(),
      };
    },
    [page],
  );

  const saveDraft = useCallback(
    async (d: PdfDraft) => {
      const { props: p, path: file } = latest.current;
      if (saving.current || !file) return;
      saving.current = true;
      try {
        const locator = d.rect
          ? pdfRegionLocator(file, d.page, d.rect, d.rects, d.ocr)
          : pdfPageNoteLocator(file, d.page, d.ocr);
        if (!(await preflight("topic"))) return;
        const imagePath = d.image ? await saveMediaBase64(d.image, "png", "images") : null;
        const topic = await insertTopic({
          source_id: p.source.id,
          parent_id: p.extractParentId,
          title: d.title.trim() || `p.${d.page}`,
          content: d.content.trim(),
          locator,
        });
        if (imagePath) {
          await insertMedia({
            owner_type: "topic",
            owner_id: topic.id,
            kind: "image",
            path: imagePath,
          });
        }
        await p.reloadExtracts(topic as ReaderTopic);
        setDraft(null);
        setSelection(null);
        showFlash("✓ Saved");
      } catch (e) {
        console.warn("[pdf] the extract could not be saved", e);
        showFlash(saveFailedText(e));
      } finally {
        saving.current = false;
      }
    },
    [preflight, showFlash],
  );

  const pdfOcr = usePdfOcr({
    canvas,
    dpr: shown?.dpr ?? null,
    page,
    selection,
    flash: showFlash,
    saveDraft,
    resetKey: path,
  });

  const extract = useCallback(
    (edit: boolean) => {
      const sel = selection;
      if (sel?.mode === "text" && prefs?.instant !== false && !edit) {
        void saveDraft(draftFromSelection(sel));
        return;
      }
      setDraft(draftFromSelection(sel));
    },
    [selection, prefs, saveDraft, draftFromSelection],
  );

  const cloze = useCallback(async () => {
    const sel = selection;
    const { props: p, path: file } = latest.current;
    if (!sel?.text || !file) return;
    if (!(await preflight("card"))) return;
    try {
      const text = insertClozeAtRange(sel.text, 0, sel.text.length, 1).text;
      await insertItem({
        source_id: p.source.id,
        parent_id: p.extractParentId,
        locator: pdfRegionLocator(
          file,
          page,
          sel.rectFrac,
          sel.mode === "text" ? sel.rectsFrac : [],
        ),
        fields: serializeCardFields({ kind: "cloze", text }),
      });
      await p.reloadExtracts();
      setSelection(null);
      showFlash("Cloze created");
    } catch (e) {
      showFlash(saveFailedText(e));
    }
  }, [selection, page, preflight, showFlash]);

  const occlude = useCallback(async () => {
    if (!canvas.current || !(await preflight("occlusion"))) return;
    try {
      const dataUrl = canvas.current.toDataURL("image/png");
      window.dispatchEvent(
        new CustomEvent("quorvale:occlude", { detail: { dataUrl, sourceId: source.id } }),
      );
    } catch (e) {
      console.warn("[pdf] the page could not be sent to occlusion", e);
    }
  }, [preflight, source.id]);

  const { add: addBookmarkRow } = bookmarkList;
  const addBookmark = useCallback(async () => {
    const added = await addBookmarkRow({ title: `p.${page}`, locator: pdfPageLocator(page) });
    if (added) showFlash("🔖 Bookmarked");
  }, [addBookmarkRow, page, showFlash]);

  const jumpToBookmark = useCallback(
    (bookmark: BookmarkRow) => {
      const target = pdfBookmarkPage(bookmark.locator);
      if (target === null || !pageCount) return;
      setPage(clampPage(target, pageCount));
    },
    [pageCount],
  );

  const goPage = useCallback(
    (delta: number) => {
      if (!pageCount) return;
      setPage((p) => clampPage(p + delta, pageCount));
    },
    [pageCount],
  );

  const scrollBy = useCallback(
    (direction: 1 | -1) => {
      const el = scroller.current;
      if (!el) return;
      const range = el.scrollHeight - el.clientHeight;
      const atEdge = direction > 0 ? el.scrollTop >= range - 1 : el.scrollTop <= 0;
      if (atEdge) {
        if (direction > 0 ? page < pageCount : page > 1) {
          if (direction < 0) pendingRestore.current = { pageYFrac: 1 };
          goPage(direction);
        }
      } else el.scrollBy({ top: direction * el.clientHeight * 0.9 });
    },
    [page, pageCount, goPage],
  );

  // ------------------------------------------------------------ keys

  const actions = useRef<Record<string, () => void>>({});
  const run = (id: string) => actions.current[id]?.();
  actions.current = {
    "pdf.pageNext": () => goPage(1),
    "pdf.pagePrev": () => goPage(-1),
    "pdf.pageDown": () => scrollBy(1),
    "pdf.pageUp": () => scrollBy(-1),
    "pdf.extract": () => extract(false),
    "pdf.extractEdit": () => extract(true),
    "pdf.newCard": () => setCardOpen(true),
    "pdf.tqCloze": () => void cloze(),
    "pdf.zoomIn": () => {
      setFit("width");
      setZoom((z) => stepZoom(z, 1));
    },
    "pdf.zoomOut": () => {
      setFit("width");
      setZoom((z) => stepZoom(z, -1));
    },
    "pdf.fitPage": () => setFit((f) => (f === "page" ? "width" : "page")),
    "pdf.selectMode": () => setSelectMode((m) => (m === "text" ? "box" : "text")),
    "pdf.bookmark": () => void addBookmark(),
    "pdf.setEndpoint": () => void setEndpoint(),
    "pdf.goEndpoint": () => goEndpoint(),
  };
  const draftOpen = draft !== null;

  useEffect(() => {
    registerPdfReaderActions();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target)) return;
      if (draftOpen || cardOpen || isCardEditorOpen()) return;
      if (event.key === "Escape" && selection) {
        setSelection(null);
        return;
      }
      const combo = keyComboFromEvent(event);
      const id = Object.keys(actions.current).find((a) => getAction(a)?.key === combo);
      if (!id) return;
      event.preventDefault();
      actions.current[id]?.();
    };
    const refresh = () => setKeysVersion((v) => v + 1);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener(keybindingsChangedEvent, refresh);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener(keybindingsChangedEvent, refresh);
    };
  }, [draftOpen, cardOpen, selection]);

  const hasRoot = readRootPosition(props.rootTopic?.locator) !== null;
  useSemanticCommands(
    !draftOpen && !cardOpen,
    () => [
      {
        id: "reader.extract",
        execute: () => extract(false),
        isAvailable: () => selection !== null,
      },
      { id: "reader.newCard", execute: () => setCardOpen(true) },
      {
        id: "reader.bookmark",
        execute: () => addBookmark(),
        isAvailable: () => !bookmarking.current,
      },
      { id: "reader.setEndpoint", execute: () => setEndpoint() },
      { id: "reader.goEndpoint", execute: () => goEndpoint(), isAvailable: () => hasRoot },
      { id: "reader.previousPage", execute: () => goPage(-1), isAvailable: () => page > 1 },
      { id: "reader.nextPage", execute: () => goPage(1), isAvailable: () => page < pageCount },
      {
        id: "reader.fitPage",
        execute: () => setFit((f) => (f === "page" ? "width" : "page")),
        state: () => (fit === "page" ? "active" : "inactive"),
      },
    ],
    { surface: props.reviewMode ? "review" : "contents" },
    `${selection !== null}:${page}:${pageCount}:${fit}:${hasRoot}`,
  );

  // ------------------------------------------------------------ view

  if (!path) return <div className="pdf-reader-message">No file path on source.</div>;
  if (docState.status === "failed") {
    return (
      <div className="pdf-reader-message" role="alert">
        <p>Could not load PDF: {docState.error}</p>
        <p>{pdfOpenFailureHint(path)}</p>
      </div>
    );
  }

  const hint = (id: string) => {
    const key = getAction(id)?.key;
    return key ? ` [${key}]` : "";
  };
  const onPageExtracts = props.extracts.filter((t) => {
    const place = readPdfPlace(t.locator);
    return place?.page === page && place.rect !== null && place.kind !== "pdf-root";
  });

  const tray = buildTray(props.extracts, page, prefs?.allPages ?? false);

  return (
    <div className="pdf-reader" ref={readerBox}>
      <div className="pdf-toolbar" role="toolbar">
        <button
          type="button"
          disabled={page <= 1}
          onClick={() => goPage(-1)}
          title={`Previous page${hint("pdf.pagePrev")}`}
        >
          ‹
        </button>
        <span className="pdf-page-count">
          {docState.status === "ready" ? `${page} / ${pageCount}` : "Loading…"}
        </span>
        <button
          type="button"
          disabled={page >= pageCount}
          onClick={() => goPage(1)}
          title={`Next page${hint("pdf.pageNext")}`}
        >
          ›
        </button>
        <button
          type="button"
          onClick={() => run("pdf.zoomOut")}
          title={`Zoom out${hint("pdf.zoomOut")}`}
        >
          −
        </button>
        <span className="pdf-zoom">{fit === "page" ? "Page" : `${Math.round(zoom * 100)}%`}</span>
        <button
          type="button"
          onClick={() => run("pdf.zoomIn")}
          title={`Zoom in${hint("pdf.zoomIn")}`}
        >
          +
        </button>
        <button
          type="button"
          aria-pressed={fit === "page"}
          onClick={() => run("pdf.fitPage")}
          title={`Fit whole page${hint("pdf.fitPage")}`}
        >
          Fit
        </button>
        <button
          type="button"
          onClick={() => run("pdf.selectMode")}
          title={`Toggle selection tool (text/box)${hint("pdf.selectMode")}`}
        >
          {selectMode === "text" ? "Text" : "Box"}
        </button>
        <button
          type="button"
          onClick={() => extract(false)}
          title={`Extract selection${hint("pdf.extract")}`}
        >
          Extract
        </button>
        <button
          type="button"
          onClick={() => setCardOpen(true)}
          title={`Make card from selection${hint("pdf.newCard")}`}
        >
          + Card
        </button>
        <button
          type="button"
          disabled={!selection?.text}
          onClick={() => void cloze()}
          title={`Cloze${hint("pdf.tqCloze")}`}
        >
          Cloze
        </button>
        <button type="button" onClick={() => void occlude()}>
          Occlude
        </button>
        {pdfOcr.control}
        <BookmarksMenu
          bookmarks={bookmarkList.bookmarks}
          hereLabel={`p.${page}`}
          onAdd={() => void addBookmark()}
          onJump={jumpToBookmark}
          onRename={bookmarkList.rename}
          onDelete={bookmarkList.remove}
        />
        <button
          type="button"
          onClick={() => void setEndpoint()}
          title={`Set reading endpoint${hint("pdf.setEndpoint")}`}
        >
          Set end
        </button>
        <button
          type="button"
          disabled={!hasRoot}
          onClick={goEndpoint}
          title={`Go to reading endpoint${hint("pdf.goEndpoint")}`}
        >
          Go end
        </button>
        {rendering ? <span className="pdf-rendering muted small">Rendering…</span> : null}
        {flash ? (
          <span className="pdf-flash" role="status">
            {flash}
          </span>
        ) : null}
      </div>
      <div className={`pdf-body pdf-tray-${prefs?.pane ?? "auto"}`}>
        <div
          className="pdf-scroll"
          ref={scroller}
          onScroll={() => {
            readScroll();
            armPositionSave();
          }}
        >
          {docState.status === "loading" ? <p className="pdf-reader-message">Loading…</p> : null}
          {error ? (
            <p className="pdf-reader-message" role="alert">
              {error}
            </p>
          ) : null}
          <div className="pdf-page" data-page={page}>
            <canvas ref={canvas} className="pdf-canvas" />
            {shown ? (
              <div
                ref={overlay}
                className={`pdf-overlay pdf-select-${selectMode}`}
                data-page={shown.number}
                style={{ width: shown.width, height: shown.height }}
                onPointerDown={(e) => {
                  dragStart.current = { x: e.clientX, y: e.clientY };
                  onPointerDown(e);
                }}
                onPointerMove={onPointerMove}
                onPointerUp={onPointerUp}
              >
                <PdfMarkers
                  extracts={onPageExtracts}
                  boxes={boxes}
                  width={shown.width}
                  height={shown.height}
                  reviewingId={props.reviewMode ? (props.navTarget?.extract.id ?? null) : null}
                />
                {livePreview.map((r) => (
                  <div key={`d${r.x},${r.y}`} className="pdf-hl pdf-hl-drag" style={rectStyle(r)} />
                ))}
                {selection
                  ? (selection.mode === "box" ? [selection.rectPx] : selection.lineRects).map(
                      (r) => (
                        <div
                          key={`s${r.x},${r.y}`}
                          className="pdf-hl pdf-hl-selection"
                          style={rectStyle(r)}
                        />
                      ),
                    )
                  : null}
                {selection ? (
                  <span
                    className="pdf-selection-hint"
                    style={{
                      left: selection.rectPx.x,
                      top: selection.rectPx.y + selection.rectPx.h + 2,
                    }}
                  >
                    press {getAction("pdf.extract")?.key ?? "e"} to extract
                  </span>
                ) : null}
              </div>
            ) : null}
          </div>
        </div>
        {tray.groups.length > 0 ? (
          <PdfTray tray={tray} onPage={(n) => setPage(clampPage(n, pageCount))} />
        ) : null}
      </div>
      {draft ? (
        <Suspense fallback={null}>
          <PdfExtractEditor
            draft={draft}
            onChange={setDraft}
            onSave={() => void saveDraft(draft)}
            onCancel={() => setDraft(null)}
            float={{ box: readerBox, layout: editorLayout, onLayout: storeEditorLayout }}
          />
        </Suspense>
      ) : null}
      {pdfOcr.panel}
      {pdfOcr.dialog}
      {cardOpen ? (
        <Suspense fallback={null}>
          <CardEditor
            sourceId={source.id}
            parentId={props.extractParentId}
            locator={
              selection && path
                ? pdfRegionLocator(
                    path,
                    page,
                    selection.rectFrac,
                    selection.mode === "text" ? selection.rectsFrac : [],
                  )
                : path
                  ? pdfPageNoteLocator(path, page)
                  : null
            }
            contextHint={`p.${page}${selection?.text ? " · from selection" : ""}`}
            initialText={selection?.text ?? ""}
            beforeCreate={() => preflight("card")}
            onSaved={() => {
              setCardOpen(false);
              setSelection(null);
              showFlash("✓ Saved");
              void props.reloadExtracts();
            }}
            onCancel={() => setCardOpen(false)}
          />
        </Suspense>
      ) : null}
    </div>
  );
}

export function rectStyle(r: PxRect | FractionRect, scale?: { width: number; height: number }) {
  const k = scale ?? { width: 1, height: 1 };
  return { left: r.x * k.width, top: r.y * k.height, width: r.w * k.width, height: r.h * k.height };
}

export default PdfReader;
